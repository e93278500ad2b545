#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarnel::ui {

// A wizard page: a white band with a picture, a bold title and a subtitle above the page's own
// content.
class TWizardChild : public QWidget {
    Q_OBJECT
  public:
    TWizardChild(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    // Whether Next may leave the page (the base allows it).
    virtual bool CanAdvance() { return true; }
    // Where the page puts its controls.
    QVBoxLayout* Content() const { return Content_; }
    QLabel* Title() const { return Title_; }
    QLabel* Subtitle() const { return Subtitle_; }

  private:
    QLabel* Title_;
    QLabel* Subtitle_;
    QVBoxLayout* Content_;
};

// A page of a wizard with its header texts, named for the language file.
TWizardChild* WizardPage(QWidget* parent, const char* name, const QString& title, const QString& subtitle);
// A wrapping text of a wizard page.
QLabel* WizardText(QWidget* parent, const char* name, const QString& text);

// The wizard window: a host for the pages and the buttons Previous, Next (default) and Cancel.
// Next asks the current page's CanAdvance and then navigates forward; Previous navigates back.
class TWizardBase : public QDialog {
    Q_OBJECT
  public:
    explicit TWizardBase(QWidget* parent = nullptr);
    // Shows the wizard modally; true when it ended with OK.
    virtual bool Execute();
    // 1 forward, 2 back.
    virtual void Navigate(int direction) = 0;

    QWidget* Host() const { return Host_; }
    QPushButton* PreviousButton() const { return Previous_; }
    QPushButton* NextButton() const { return Next_; }
    QPushButton* CancelButton() const { return Cancel_; }
    // Shows a page in the host (hiding the others).
    void ShowPage(TWizardChild* page);
    TWizardChild* CurrentPage() const { return Current_; }

  private:
    QWidget* Host_;
    QPushButton* Previous_;
    QPushButton* Next_;
    QPushButton* Cancel_;
    TWizardChild* Current_ = nullptr;
};

} // namespace tarnel::ui
