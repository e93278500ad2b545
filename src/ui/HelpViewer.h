#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QTextBrowser>

#include <functional>
#include <string>

class QAbstractButton;
class QAction;
class QPrinter;

namespace tarnel::ui {

// The help window's page view: it loads no resource but the files of the help folder.
class THelpBrowser : public QTextBrowser {
    Q_OBJECT
  public:
    using QTextBrowser::QTextBrowser;
    // The page the relative names of the document are taken from.
    void SetPage(const QString& path) { Page_ = path; }

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    QString Page_;
};

// The help window: the program's own HTML pages (the program folder's "help" folder) with a
// history of the pages shown, printing, the font and its size, links between the pages, links out
// to the desktop's browser (http, https, mailto and the other safe schemes) and the program's own
// "tarnel://" links, which act only from these pages (each page's links are keyed when it is
// loaded). Its placement is kept in the options HelpLeft, HelpTop, HelpWidth and HelpHeight.
class TViewHelp : public QMainWindow {
    Q_OBJECT
  public:
    explicit TViewHelp(QWidget* parent = nullptr);
    ~TViewHelp() override;

    // The folder of the help pages, ending in "/".
    static QString HelpDir();
    // Loads a page of the help folder by its name ("contents.htm", "views.htm#filters") when the
    // window is on screen, now when it is already shown.
    void OpenPage(const QString& name);
    // Loads a page by its full path; a missing or unreadable page, or one outside the help
    // folder, loads "contents.htm" instead.
    void LoadPage(const QString& path, const QString& anchor = {});

    THelpBrowser* Browser() const { return Browser_; }
    QAction* Action(const QString& name) const;
    // The full paths of the pages shown, oldest first, and the place of the page shown (-1: none).
    const QStringList& History() const { return History_; }
    int HistoryPosition() const { return Position_; }
    // The page shown (its full path).
    QString CurrentPage() const;

    // What a click on this link does (the view's own clicks come here).
    void LinkClicked(const QUrl& url);
    // The program's own links ("tarnel://" + action) of the help pages are run by this; unset,
    // they do nothing.
    static inline std::function<void(const std::string& action)> RunAction;

  public slots:
    void Contents();
    void Support();
    void PrintHelp();
    void ChangeFont();
    void BrowseBackward();
    void BrowseForward();
    void LargerText();
    void SmallerText();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QAction* MakeAction(const char* name, const QString& caption, void (TViewHelp::*slot)(),
                        const QKeySequence& key = {}, const char* icon = nullptr);
    // The page loaded becomes the newest entry of the history unless it is the one at its place.
    void Loaded(const QString& path);
    void UpdateHistoryActions();
    void SaveLayout();
    void ApplyFont();

    THelpBrowser* Browser_;
    QHash<QString, QAction*> Actions_;
    QString Pending_, PendingAnchor_;
    QStringList History_;
    int Position_ = -1;
    std::string Token_;
    int FontSize_ = 10;
    bool WasShown_ = false;
    QString FontFamily_;
};

// Opens a help page by name in the shared help window (made on first use, kept until the program
// ends), shown and brought to the front.
void ShowHelp(const QString& page);
// Opens a help page in a help window of its own, modal over the parent, freed when it closes.
void ShowHelpModal(QWidget* parent, const QString& page);
// The shared help window, or null when none was made yet.
TViewHelp* SharedHelp();
// The Help button of a window: a click opens the page its window names in the dynamic property
// "helpPage" ("contents.htm" when it names none), modal over that window.
void ConnectHelp(QAbstractButton* button);
// F1 anywhere in the program opens the help page of the active window ("helpPage" of the window,
// else "contents.htm"): modal over a modal window, in the shared help window otherwise. The shared
// window goes with the owner.
void InstallHelp(QObject* owner);

} // namespace tarnel::ui
