#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tarnel::ui {

class TSpellEdit;

// "Spell check": walks through the misspelt words of an editor from its start, each selected in
// the text, with the dictionary's suggestions; Change puts the chosen word in its place, Ignore
// passes over it, Ignore all accepts it for the session.
class TSpellCheckForm : public QDialog {
    Q_OBJECT
  public:
    explicit TSpellCheckForm(TSpellEdit& edit, QWidget* parent = nullptr);
    // The word shown (empty once the check is complete).
    QString Word() const { return Word_; }
    QListWidget* Suggestions() const { return Suggestions_; }
    void Change();
    void Ignore();
    void IgnoreAll();

  private:
    // Moves to the next misspelt word; false (and the check complete) when none is left.
    bool Next();

    TSpellEdit& Edit_;
    QString Word_;
    QLabel* Status_;
    QLineEdit* NotFound_;
    QLineEdit* ChangeTo_;
    QListWidget* Suggestions_;
    QPushButton* Change_;
    QPushButton* Ignore_;
    QPushButton* IgnoreAll_;
};

} // namespace tarnel::ui
