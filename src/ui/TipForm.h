#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextBrowser;

namespace tarnel::ui {

// The tip of the day: the tips of the program folder's "tips.dat" (one HTML fragment a line),
// starting at the option CurrentTip; "Next Tip" and "Previous Tip" step round them. Closing it
// stores the number of the tip after the one shown as CurrentTip, so each opening shows a new
// one; the check box "Show on startup" is the option ShowTip.
class TTipForm : public QDialog {
    Q_OBJECT
  public:
    explicit TTipForm(QWidget* parent = nullptr);
    ~TTipForm() override;

    // The tips read, and the number of the one shown (from 1; 0 when there is none).
    const QStringList& Tips() const { return Tips_; }
    int Current() const { return Current_; }
    QTextBrowser* View() const { return View_; }

    void done(int result) override;

  public slots:
    void NextTip();
    void PreviousTip();

  private:
    void ShowTip();

    QStringList Tips_;
    int Current_ = 0;
    QTextBrowser* View_;
    QLabel* Counter_;
    QCheckBox* ShowOnStartup_;
};

// The tip window once the main window is on screen, when the option ShowTip asks for it and the
// first-run wizard did not just run.
void ShowTipAtStart(QWidget* mainWindow, bool wizardRan);

} // namespace tarnel::ui
