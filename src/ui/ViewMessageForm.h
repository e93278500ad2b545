#pragma once

#include "model/MessageDocument.h"
#include "model/NewsMessage.h"

#include <QHash>
#include <QMainWindow>

#include <functional>
#include <vector>

class QLineEdit;
class QPrinter;
class QToolBar;
class QUrl;

namespace tarnel {
class TNewsgroup;
class TSettingsList;
class TServer;
} // namespace tarnel

namespace tarnel::ui {

class THTMLView;
class TMain;

// An action of the message viewer: its name, its number (the Tag its key binding and its toolbar
// entry are stored by; 0 takes part in neither), caption, hint, and the text the key bindings page
// names it by (empty for those without a number).
struct TViewerAction {
    const char* Name;
    int Tag;
    const char* Caption;
    const char* Hint;
    const char* BindingText;
};
// The viewer's actions in the order of its action list.
const std::vector<TViewerAction>& ViewerActions();

// The message viewer: one news message in a window of its own, beside the main window. It shows
// the message as the reading pane does, or with all its header lines, or the article exactly as
// stored (the raw view), or its text turned by ROT-13; it moves through the main window's message
// list (which moves along) and starts a follow-up through the main window's editor. Its key
// bindings are those of form 2, its toolbar the list "ViewToolbar", its placement the options
// ViewMessageLeft, ViewMessageTop, ViewMessageWidth and ViewMessageHeight. It frees itself when
// closed.
class TViewMessage : public QMainWindow {
    Q_OBJECT
  public:
    explicit TViewMessage(TMain& main);
    ~TViewMessage() override;

    void SetServer(TServer* server) { Server_ = server; }
    void SetNewsgroup(TNewsgroup* group) { Newsgroup_ = group; }
    // Shows the message; with none, the message shown stays.
    void SetMessage(const TNewsMessage& message);
    const TNewsMessage& Message() const { return Message_; }
    TServer* Server() const { return Server_; }
    TNewsgroup* Newsgroup() const { return Newsgroup_; }

    QAction* Action(const QString& name) const;
    const QHash<QString, QAction*>& Actions() const { return Actions_; }
    THTMLView* View() const { return View_; }
    QToolBar* Toolbar() const { return Toolbar_; }
    // The three rows above the message: sender, newsgroups, subject.
    QLineEdit* Field(const char* name) const;

    // Rebuilds the toolbar from the list "ViewToolbar".
    void BuildToolbar();
    // Gives every action its key from the bindings of form 2 (none without a binding).
    void ApplyShortcuts();
    // Writes the message to a file: the article exactly as stored (".eml"), its text as the
    // window shows it without markup, or the HTML of "Save as HTML". False (with a message) on
    // failure.
    enum class TSaveKind { HTML, Text, Article };
    bool SaveTo(const QString& path, TSaveKind kind);
    bool PrintTo(QPrinter& printer);
    // What a click on a link of the page does.
    void LinkClicked(const QUrl& url);
    // Stands in for the toolbar customising dialog over the list "ViewToolbar" and the window's
    // actions when set (tests); true when the list was changed (the toolbar is built again).
    static inline std::function<bool(QWidget* parent, TSettingsList& list,
                                     const QHash<QString, QAction*>& actions)>
        CustomiseDialog;

  public slots:
    void SaveAs();
    void PrintMessage();
    void CopyText();
    void SelectAll();
    void DeselectAll();
    void ShowHeaders();
    void ShowRawMessage();
    void Unscramble();
    void NextMessage();
    void NextUnread();
    void NextThread();
    void PreviousThread();
    void PreviousMessage();
    void ReplyToGroup();
    void ChangeFont();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void CreateActions();
    void CreateMenus();
    void CreateWidgets();
    void RestoreLayout();
    void SaveLayout();
    // The document of the message as the window's views ask for it.
    TMessageDocument Render(bool wholeText, bool summary) const;
    void Rebuild(bool wholeText = false);
    // Runs a move of the main window's list and shows the message it reached, if any.
    void Follow(void (*move)(TMain&));

    TMain& Main_;
    TServer* Server_ = nullptr;
    TNewsgroup* Newsgroup_ = nullptr;
    TNewsMessage Message_;
    QHash<QString, QAction*> Actions_;
    THTMLView* View_ = nullptr;
    QToolBar* Toolbar_ = nullptr;
    QLineEdit *Sender_ = nullptr, *Newsgroups_ = nullptr, *Subject_ = nullptr;
    // A style rule for the font chosen for this window (empty: the options' fonts).
    QString FontOverride_;
};

// The main window's "View message": the focused message of its list in a new viewer, with the
// message's group and account, listed in the Windows menu. Null when no message is focused.
TViewMessage* ViewNewsMessage(TMain& main);

} // namespace tarnel::ui
