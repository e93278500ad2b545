#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

#include <memory>
#include <string>

namespace tarnel {
class TSpellChecker;
}

namespace tarnel::ui {

// The dictionary language chosen last (in the editor or the options), kept in registry.ini;
// empty when none was chosen.
std::string StoredSpellLanguage();
void StoreSpellLanguage(const std::string& language);

// Underlines the words of each line that the dictionary does not know (red wavy line) and shows
// quoted lines in the colour of their depth.
class TSpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    explicit TSpellHighlighter(QTextDocument* document);
    void SetChecker(TSpellChecker* checker);
    void SetLive(bool live);
    bool Live() const { return Live_; }

  protected:
    void highlightBlock(const QString& text) override;

  private:
    TSpellChecker* Checker_ = nullptr;
    bool Live_ = true;
};

// A plain-text editor with spell checking: misspelt words are underlined while typing (when live
// checking is on), and the context menu of a misspelt word offers the dictionary's suggestions,
// "Ignore all" and the dictionaries installed. Without any dictionary it is a plain editor.
class TSpellEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit TSpellEdit(QWidget* parent = nullptr);
    ~TSpellEdit() override;

    // Loads the dictionary of a language ("": the one of the locale); false when there is none
    // (the editor then checks nothing).
    bool SetLanguage(const std::string& language);
    QString Language() const;
    bool HasDictionary() const { return Checker_ != nullptr; }
    TSpellChecker* Checker() const { return Checker_.get(); }
    void SetLive(bool live);
    bool Live() const;

    // The misspelt words of the whole text, in order ("Spell check").
    QStringList MisspeltWords() const;
    // Selects the next misspelt word after the cursor (wrapping to the start when asked); false
    // when there is none.
    bool SelectNextMisspelling(bool wrap = true);
    // Accepts a word for the rest of the session ("Ignore all") and marks the text again.
    void IgnoreAll(const QString& word);
    // Whether the character at this position of the text carries the misspelling mark.
    bool IsMarked(int position) const;
    // The word under a position and the suggestions for it (empty when it is spelt right).
    QStringList SuggestionsAt(int position, QTextCursor* word = nullptr) const;

  signals:
    void LanguageChanged(const QString& language);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    std::unique_ptr<TSpellChecker> Checker_;
    TSpellHighlighter* Highlighter_;
};

// Turns UTF-8 byte offsets of a text into positions of the QString made from it.
int Utf16Position(const QString& text, size_t utf8Offset);

} // namespace tarnel::ui
