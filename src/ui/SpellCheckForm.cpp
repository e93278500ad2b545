/*
 * Walks through an editor's misspelt words one at a time. The constructor puts the editor's cursor
 * at the start and calls Next. Next asks the editor to select the next misspelling after the
 * cursor, without wrapping, and fills the suggestion list. Change, Ignore and Ignore all each act
 * on the selected word and then call Next again, so the editor's cursor carries the walk's
 * position between steps. When no word is left, Word_ is empty, a completion message shows, and
 * the three action buttons are disabled.
 */
#include "ui/SpellCheckForm.h"

#include "ui/SpellEdit.h"
#include "ui/TranslateForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel::ui {

TSpellCheckForm::TSpellCheckForm(TSpellEdit& edit, QWidget* parent) : QDialog(parent), Edit_(edit) {
    setObjectName("SpellCheck");
    setProperty("helpPage", "spellcheck.htm");
    setWindowTitle("Spell check");
    NotFound_ = new QLineEdit(this);
    NotFound_->setObjectName("NotFound");
    NotFound_->setReadOnly(true);
    ChangeTo_ = new QLineEdit(this);
    ChangeTo_->setObjectName("ChangeTo");
    Suggestions_ = new QListWidget(this);
    Suggestions_->setObjectName("Suggestions");
    Status_ = new QLabel(this);
    Status_->setObjectName("StatusLabel");
    // Choosing a suggestion copies it into Change to, whose text Change inserts. A double-click on
    // a suggestion changes the word at once.
    connect(Suggestions_, &QListWidget::currentTextChanged, ChangeTo_, &QLineEdit::setText);
    connect(Suggestions_, &QListWidget::itemDoubleClicked, this, &TSpellCheckForm::Change);

    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    Change_ = button("ChangeButton", "&Change");
    Ignore_ = button("IgnoreButton", "&Ignore");
    IgnoreAll_ = button("IgnoreAllButton", "Ignore &all");
    QPushButton* close = button("CloseButton", "Close");
    connect(Change_, &QPushButton::clicked, this, &TSpellCheckForm::Change);
    connect(Ignore_, &QPushButton::clicked, this, &TSpellCheckForm::Ignore);
    connect(IgnoreAll_, &QPushButton::clicked, this, &TSpellCheckForm::IgnoreAll);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    Change_->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow("Not in the dictionary:", NotFound_);
    form->addRow("Change to:", ChangeTo_);
    form->addRow("Suggestions:", Suggestions_);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {Change_, Ignore_, IgnoreAll_})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Status_);
    resize(460, 300);
    TranslateForm(this);

    // SelectNextMisspelling searches from the selection's end, so a cursor at position 0 makes the
    // first step find the text's first misspelling.
    QTextCursor start = Edit_.textCursor();
    start.movePosition(QTextCursor::Start);
    Edit_.setTextCursor(start);
    Next();
}

bool TSpellCheckForm::Next() {
    Suggestions_->clear();
    // false turns off wrapping, so the walk ends after the last misspelling instead of starting
    // over.
    const bool found = Edit_.SelectNextMisspelling(false);
    Word_ = found ? Edit_.textCursor().selectedText() : QString();
    NotFound_->setText(Word_);
    if (found) {
        const QStringList suggestions = Edit_.SuggestionsAt(Edit_.textCursor().selectionStart());
        // Empty entries are skipped, because SuggestionsAt returns a single empty string for a
        // misspelt word that has no suggestions.
        for (const QString& s : suggestions)
            if (!s.isEmpty()) Suggestions_->addItem(s);
        // Selecting row 0 fills Change to through currentTextChanged. Without suggestions, Change
        // to holds the word itself, so Change leaves the text as it is unless the user edits the
        // field.
        if (Suggestions_->count() > 0)
            Suggestions_->setCurrentRow(0);
        else
            ChangeTo_->setText(Word_);
        Edit_.ensureCursorVisible();
    } else {
        ChangeTo_->clear();
        Status_->setText("The spell check is complete");
    }
    for (QPushButton* b : {Change_, Ignore_, IgnoreAll_})
        b->setEnabled(found);
    return found;
}

void TSpellCheckForm::Change() {
    if (Word_.isEmpty()) return;
    QTextCursor c = Edit_.textCursor();
    // insertText replaces the selected misspelling and leaves the cursor after the new text, where
    // Next goes on searching.
    c.insertText(ChangeTo_->text());
    Edit_.setTextCursor(c);
    Next();
}

void TSpellCheckForm::Ignore() {
    if (Word_.isEmpty()) return;
    QTextCursor c = Edit_.textCursor();
    // Moving the cursor to the word's end makes Next search from there. The word stays in the
    // text, still misspelt.
    c.setPosition(c.selectionEnd());
    Edit_.setTextCursor(c);
    Next();
}

void TSpellCheckForm::IgnoreAll() {
    if (Word_.isEmpty()) return;
    // The word goes to the checker first, so Next, reached through Ignore, no longer stops at its
    // other occurrences.
    Edit_.IgnoreAll(Word_);
    Ignore();
}

} // namespace tarnel::ui
