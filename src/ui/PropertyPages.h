#pragma once

#include <QString>

#include <functional>
#include <string>

class QDialog;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QWidget;

namespace tarnel::ui {

// The frame of a properties dialog (an account's, a group's): an options tree ("OptionsTree")
// whose bold root "Settings" lists the pages of a stack beside it ("Pages"), each page a bold title
// over a rule, and the buttons OK, Cancel and Apply below. The dialog adds and fills its pages
// between the constructor and Finish. Every widget belongs to the dialog.
class TPropertyPages {
  public:
    // Makes the tree with its root and the stack in the dialog; the texts come from the language
    // section.
    TPropertyPages(QDialog* dialog, std::string langSection);

    // A text of the dialog's language section with its default.
    QString Lang(const char* key, const char* defaultText) const;
    // A new page: a node under the root and a page titled by the key's text (the title's object
    // name is the key). Returns the widget under the title, for the dialog to fill.
    QWidget* AddPage(const char* key, const char* defaultText);
    // Opens the tree on the first page, makes the buttons (OK accepts the dialog, Cancel rejects
    // it, Apply calls apply) and lays the dialog out. Called once, after the last AddPage.
    void Finish(const std::function<void()>& apply);
    // Brings a page to the front (from 0, in the order added), as a click on its node does.
    void ShowPage(int page);
    QPushButton* ApplyButton() const { return Apply_; }

  private:
    QDialog* Dialog_;
    std::string LangSection_;
    QTreeWidget* Tree_;
    QStackedWidget* Pages_;
    QPushButton* Apply_ = nullptr;
};

} // namespace tarnel::ui
