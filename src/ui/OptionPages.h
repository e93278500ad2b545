#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarnel::ui {

// A settings dialog of pages chosen from a tree with a bold "Settings" root, and the buttons OK,
// Cancel, Apply and Help. Any change the user makes enables Apply (not while the dialog fills
// itself); Apply validates and saves and then disables itself, OK validates, saves and closes, and
// a refusal keeps the dialog open with nothing saved.
class TOptionPages : public QDialog {
    Q_OBJECT
  public:
    TOptionPages(const char* name, const QString& caption, QWidget* parent);

    // Validates and saves; false when refused (the reason was shown).
    bool Apply();
    QPushButton* ApplyButton() const { return Apply_; }
    // The page shown ("General", ...).
    QString CurrentPage() const;
    void ShowPage(int index);

    void accept() override;

  protected:
    // A new page under the root (or under a node of AddNode), with its language key and text; the
    // caller fills it.
    QWidget* AddPage(const char* key, const char* text, QTreeWidgetItem* node = nullptr);
    // A bold top-level node of the tree; selecting it shows the page of its first child. A dialog
    // that makes nodes has no "Settings" root.
    QTreeWidgetItem* AddNode(const char* key, const char* text);
    void SetTreeWidth(int width);
    QTreeWidget* Tree() const { return Tree_; }
    // Lays out the tree, the pages and the buttons; call once every page is built.
    void Finish();
    // Watches every editing control below the widget.
    void WatchChanges(QWidget* widget);
    // The refusal of a save, in an information box with an OK button.
    void Refuse(const QString& text);
    // Filling the controls from the stored object: changes do not count.
    bool Filling_ = false;
    // A change the watched controls do not report (a list edited, a font chosen): enables Apply.
    void Changed();
    // Apply is enabled: something changed since the last save.
    bool HasChanges() const;
    virtual bool Validate() = 0;
    virtual void Save() = 0;
    QString Lang(const char* key, const char* fallback) const;

  private:
    QTreeWidgetItem* Root();

    QTreeWidget* Tree_;
    QTreeWidgetItem* Root_ = nullptr;
    QStackedWidget* Pages_;
    QPushButton *OK_, *Cancel_, *Apply_, *Help_;
};

} // namespace tarnel::ui
