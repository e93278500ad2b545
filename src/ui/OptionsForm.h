#pragma once

#include "ui/FontColourDialog.h"
#include "ui/OptionPages.h"

#include <QColor>

#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace tarnel::ui {

class TMain;
class TShortcutTree;

// The program's options: a tree of eight headings with their pages (confirmation, performance,
// behaviour; spelling, encoding, custom headers, netiquette; My Threads; thread highlighting,
// message display, header colouring, HTML, display encoding; downloading headers and bodies;
// e-mail; attachments sent and received; keyboard shortcuts). Every value comes from settings.ini
// and the shortcuts table when the dialog opens; OK and Apply write them all when anything
// changed, and the program takes them up at once (ApplyOptions); Cancel writes nothing.
class TOptions : public TOptionPages {
    Q_OBJECT
  public:
    explicit TOptions(TMain& main);

    // The fonts the dialog holds: the four of the reading pane (0 headers, 1 body, 2 links,
    // 3 signature) and the eight of the message list, in the order of the header colouring rows.
    const TFontChoice& PaneFont(int index) const { return PaneFonts_.at(static_cast<size_t>(index)); }
    const TFontChoice& ListFont(int index) const { return ListFonts_.at(static_cast<size_t>(index)); }
    QColor Background() const { return Background_; }

  protected:
    bool Validate() override;
    void Save() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildPages();
    void Load();
    void ChoosePaneFont(int index);
    void ChooseBackground();
    void ChooseListFont();
    void ShowSamples();
    void AddHeader();
    void UpdateDependents();

    TMain& Main_;
    // Confirmation, performance, behaviour
    QCheckBox *ConfirmExit_, *ConfirmTrash_, *CheckDefault_;
    QRadioButton *KeepHeaders_, *RemoveHeaders_;
    QCheckBox *ShowTrayIcon_, *MinimizeToTray_, *ShowPopup_, *PopupWhenMinimized_, *SuppressErrorLog_,
        *EnableQuickReply_;
    QComboBox* Theme_;
    // Editing
    QCheckBox* LiveSpell_;
    QComboBox* Dictionary_;
    QListWidget *Encodings_, *DisplayEncodings_;
    QListWidget* HeaderList_;
    QPushButton *AddHeader_, *RemoveHeader_;
    QRadioButton *TopPost_, *BottomPost_;
    QCheckBox* CheckQuoting_;
    // My Threads
    QCheckBox* MTWatched_;
    QRadioButton *MTAutoSyncTrue_, *MTAutoSyncFalse_;
    // Display
    QCheckBox *HighlightThread_, *HighlightSubThread_;
    QFrame* BackgroundShape_;
    std::array<QLabel*, 4> Samples_{};
    std::array<TFontChoice, 4> PaneFonts_;
    QColor Background_;
    QLineEdit* WebSearchAddress_;
    QTreeWidget* HighlightTree_;
    std::array<TFontChoice, 8> ListFonts_;
    QCheckBox* ViewHTML_;
    // Downloading
    QCheckBox *MarkReadOnDownload_, *DownloadOnStartup_, *DoubleClickHeaders_, *AutoHeaders_;
    QRadioButton *DownloadAllHeaders_, *DownloadCountHeaders_;
    QSpinBox *DownloadHeaderCount_, *AutoHeadersDelay_, *MaxArticleSize_;
    QRadioButton *MarkDownload_, *DoubleClickDownload_, *SingleClickDownload_;
    // Sending, attachments
    QLineEdit *SMTP_, *SMTPUsername_, *SMTPPassword_;
    QCheckBox* SMTPLogin_;
    QRadioButton *UseUUE_, *UseMIME_, *UseYENC_;
    QCheckBox *SplitAttachments_, *ZeroPartAttachment_;
    QSpinBox* SplitSize_;
    QLabel* SplitLabel_;
    QRadioButton *SelectAttachmentDirectory_, *SingleAttachmentDirectory_;
    QLineEdit* AttachmentDirectory_;
    QPushButton* AttachmentButton_;
    // Keyboard
    TShortcutTree* Shortcuts_;
};

// Opens the options dialog over the main window.
void OpenOptions(TMain& main);

// What the program reads from the options once, read again: the theme, the reading pane's and
// the message list's fonts and colours (the message shown is drawn again), the keys of the
// actions of the main window and of the open editors, the tray icon, the quick reply panel and
// live spelling.
void ApplyOptions(TMain& main);

// The theme action of the File menu: stores the theme and applies it.
void SelectTheme(TMain& main, int theme);

} // namespace tarnel::ui
