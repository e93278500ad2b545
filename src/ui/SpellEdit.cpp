/*
 * Spell checking for a plain-text editor. TSpellEdit owns the TSpellChecker that SetLanguage
 * creates and hands a raw pointer to TSpellHighlighter, which underlines misspellings block by
 * block. The checker works on UTF-8 and reports byte offsets, so every caller converts the block
 * text to UTF-8 and maps the offsets back to QString positions with Utf16Position. Selecting,
 * suggesting and the context menu run the checker again on the block text. Only IsMarked reads the
 * underlines the highlighter left. The chosen language is kept in the registry under one key.
 */
#include "ui/SpellEdit.h"

#include "app/Folders.h"
#include "app/Registry.h"

#include "content/SpellChecker.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTextLayout>

namespace tarnel::ui {

namespace {
constexpr const char* kSpellKey = "\\Software\\Quarlstad\\Tarnel2\\Spelling";
} // namespace

std::string StoredSpellLanguage() {
    // A missing value reads as an empty language.
    return TRegistry(CreateHomeDir()).ReadString(kSpellKey, "Language").value_or("");
}

void StoreSpellLanguage(const std::string& language) {
    TRegistry(CreateHomeDir()).WriteString(kSpellKey, "Language", language);
}

// Adds up the UTF-8 length of each UTF-16 unit until utf8Offset is reached: one byte below 0x80,
// two below 0x800, otherwise three, and four for a surrogate pair. Example: for "aé€" and offset
// 3, 'a' adds 1 and 'é' (0xE9) adds 2, giving 2. An offset past the end returns the text's length.
int Utf16Position(const QString& text, size_t utf8Offset) {
    size_t bytes = 0;
    int i = 0;
    while (i < text.size() && bytes < utf8Offset) {
        const char32_t c = text.at(i).unicode();
        // A high surrogate with a unit after it is counted as a pair, as one four-byte character,
        // and both units are skipped.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size()) {
            bytes += 4;
            i += 2;
            continue;
        }
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        ++i;
    }
    return i;
}

TSpellHighlighter::TSpellHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void TSpellHighlighter::SetChecker(TSpellChecker* checker) {
    // The pointer is not owned here. rehighlight marks every block again, with the new checker or
    // with none.
    Checker_ = checker;
    rehighlight();
}

void TSpellHighlighter::SetLive(bool live) {
    if (Live_ == live) return;
    Live_ = live;
    rehighlight();
}

void TSpellHighlighter::highlightBlock(const QString& text) {
    if (text.startsWith('>')) {
        // Quoted lines take a colour by their depth and are not checked.
        static const QColor kDepths[] = {QColor(0x1f, 0x5f, 0xa8), QColor(0x2e, 0x7d, 0x32),
                                         QColor(0x8e, 0x44, 0xad)};
        // Counts the '>' signs before the first character that is neither '>' nor a space.
        // Example: ">> >x" gives 3. Depth is at least 1 here, and depths above 3 cycle through the
        // colours, so depth 4 takes the first colour.
        int depth = 0;
        for (QChar c : text) {
            if (c == '>')
                ++depth;
            else if (c != ' ')
                break;
        }
        QTextCharFormat quote;
        quote.setForeground(kDepths[(depth - 1) % 3]);
        setFormat(0, text.size(), quote);
        return;
    }
    // With no checker, or with live checking off, the line gets no underline. The rehighlight in
    // SetLive clears any marks made earlier.
    if (!Checker_ || !Live_ || text.isEmpty()) return;
    QTextCharFormat mark;
    mark.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    mark.setUnderlineColor(Qt::red);
    const std::string utf8 = text.toStdString();
    for (const auto& m : Checker_->Misspellings(utf8)) {
        const int from = Utf16Position(text, m.Offset);
        const int to = Utf16Position(text, m.Offset + m.Length);
        setFormat(from, to - from, mark);
    }
}

TSpellEdit::TSpellEdit(QWidget* parent) : QPlainTextEdit(parent) {
    Highlighter_ = new TSpellHighlighter(document());
}

// Checker_ is destroyed before the highlighter, which lives as long as the document, so the
// highlighter's pointer is cleared first.
TSpellEdit::~TSpellEdit() {
    Highlighter_->SetChecker(nullptr);
}

bool TSpellEdit::SetLanguage(const std::string& language) {
    std::unique_ptr<TSpellChecker> checker;
    // A language without a dictionary makes the constructor throw. The call then retries with "".
    // If that fails too, the editor ends with no checker and returns false.
    try {
        checker = std::make_unique<TSpellChecker>(language);
    } catch (const std::exception&) {
        if (!language.empty()) return SetLanguage("");
    }
    // The highlighter drops the old pointer before the move destroys the old checker, and receives
    // the new one only afterwards.
    Highlighter_->SetChecker(nullptr);
    Checker_ = std::move(checker);
    Highlighter_->SetChecker(Checker_.get());
    emit LanguageChanged(Language());
    return Checker_ != nullptr;
}

QString TSpellEdit::Language() const {
    return Checker_ ? QString::fromStdString(Checker_->Language()) : QString();
}

void TSpellEdit::SetLive(bool live) {
    Highlighter_->SetLive(live);
}

bool TSpellEdit::Live() const {
    return Highlighter_->Live();
}

QStringList TSpellEdit::MisspeltWords() const {
    QStringList out;
    if (!Checker_) return out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        const std::string utf8 = text.toStdString();
        for (const auto& m : Checker_->Misspellings(utf8))
            out << QString::fromStdString(utf8.substr(m.Offset, m.Length));
    }
    return out;
}

void TSpellEdit::IgnoreAll(const QString& word) {
    if (!Checker_) return;
    Checker_->AddWord(word.toStdString());
    Highlighter_->rehighlight();
}

bool TSpellEdit::SelectNextMisspelling(bool wrap) {
    if (!Checker_) return false;
    // The search starts at the selection's end, so a word that is already selected is passed over.
    const int from = textCursor().selectionEnd();
    QTextCursor first;
    // Every block is scanned from the start. The first misspelling of the text is kept for
    // wrapping, and the first one that starts at or after from is selected.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        const std::string utf8 = text.toStdString();
        for (const auto& m : Checker_->Misspellings(utf8)) {
            const int start = b.position() + Utf16Position(text, m.Offset);
            const int end = b.position() + Utf16Position(text, m.Offset + m.Length);
            QTextCursor c(document());
            c.setPosition(start);
            c.setPosition(end, QTextCursor::KeepAnchor);
            if (first.isNull()) first = c;
            if (start >= from) {
                setTextCursor(c);
                return true;
            }
        }
    }
    if (first.isNull() || !wrap) return false;
    setTextCursor(first);
    return true;
}

// Reads the formats the highlighter set in the block's layout. With live checking off, or without
// a checker, no position is marked.
bool TSpellEdit::IsMarked(int position) const {
    const QTextBlock b = document()->findBlock(position);
    if (!b.isValid() || !b.layout()) return false;
    const int inBlock = position - b.position();
    for (const QTextLayout::FormatRange& r : b.layout()->formats())
        if (inBlock >= r.start && inBlock < r.start + r.length &&
            r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            return true;
    return false;
}

QStringList TSpellEdit::SuggestionsAt(int position, QTextCursor* word) const {
    if (!Checker_) return {};
    const QTextBlock b = document()->findBlock(position);
    const QString text = b.text();
    const std::string utf8 = text.toStdString();
    for (const auto& m : Checker_->Misspellings(utf8)) {
        const int start = b.position() + Utf16Position(text, m.Offset);
        const int end = b.position() + Utf16Position(text, m.Offset + m.Length);
        // Both ends count as inside the word, so a position just after its last character, such as
        // a click at the word's end, still finds it.
        if (position < start || position > end) continue;
        if (word) {
            *word = QTextCursor(document());
            word->setPosition(start);
            word->setPosition(end, QTextCursor::KeepAnchor);
        }
        QStringList out;
        for (const std::string& s : Checker_->Suggest(utf8.substr(m.Offset, m.Length)))
            out << QString::fromStdString(s);
        if (out.isEmpty()) out << QString(); // misspelt, without suggestions
        return out;
    }
    return {};
}

void TSpellEdit::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is owned here and deleted after exec. The added actions are its children and are
    // deleted with it.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    const int position = cursorForPosition(event->pos()).position();
    QTextCursor word;
    const QStringList suggestions = SuggestionsAt(position, &word);
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    if (!suggestions.isEmpty()) {
        QList<QAction*> top;
        int shown = 0;
        for (const QString& s : suggestions) {
            // At most eight suggestions are shown. The short-circuit skips the empty entry without
            // counting it.
            if (s.isEmpty() || ++shown > 8) continue;
            auto* a = new QAction(s, menu.get());
            QFont bold = a->font();
            bold.setBold(true);
            a->setFont(bold);
            // The cursor over the word is captured by value. Inserting through it replaces the
            // word when the action is chosen.
            connect(a, &QAction::triggered, this, [this, word, s] {
                QTextCursor c = word;
                c.insertText(s);
            });
            top << a;
        }
        if (top.isEmpty()) {
            auto* none = new QAction(tr("(no suggestions)"), menu.get());
            none->setEnabled(false);
            top << none;
        }
        const QString misspelt = word.selectedText();
        auto* ignore = new QAction(tr("Ignore all"), menu.get());
        connect(ignore, &QAction::triggered, this, [this, misspelt] { IgnoreAll(misspelt); });
        top << ignore;
        // The suggestions and Ignore all go above the standard entries, with a separator between
        // them. When the standard menu is empty, first is null and both are appended instead.
        menu->insertActions(first, top);
        menu->insertSeparator(first);
    }
    const std::vector<std::string> languages = TSpellChecker::Languages();
    if (!languages.empty()) {
        menu->addSeparator();
        QMenu* dictionaries = menu->addMenu(tr("Dictionary"));
        for (const std::string& l : languages) {
            QAction* a = dictionaries->addAction(QString::fromStdString(l));
            a->setCheckable(true);
            a->setChecked(Checker_ && Checker_->Language() == l);
            // Choosing a dictionary only loads it through SetLanguage. StoreSpellLanguage is not
            // called here.
            connect(a, &QAction::triggered, this, [this, l] { SetLanguage(l); });
        }
    }
    menu->exec(event->globalPos());
}

} // namespace tarnel::ui
