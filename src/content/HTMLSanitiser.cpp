#include "content/HTMLSanitiser.h"

#include "app/Charset.h"
#include "app/TextUtils.h"
#include "content/HTMLText.h"
#include "content/MisleadingLinks.h"
#include "content/OwnLinks.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace tarnel {

namespace {

// What becomes of an element.
enum class TKind : uint8_t {
    Keep,   // written with its allowed attributes
    Void,   // written, has no content or end tag
    Unwrap, // left out, its content kept
    Drop,   // left out with all its content
    Ignore, // an empty element left out
    Image,  // its alternative text instead
};

enum class TAttr : uint8_t {
    Text,
    Number,
    Colour,
    Align,
    VAlign,
    Dir,
    Face,
    FontSize,
    ListType,
    Style,
    Flag,
    Href
};

struct TAttrRule {
    const char* Name;
    TAttr Kind;
};

struct TElementRule {
    const char* Name;
    TKind Kind;
    std::vector<TAttrRule> Attrs;
};

const std::vector<TAttrRule> kCellAttrs = {{"width", TAttr::Number},   {"height", TAttr::Number},
                                           {"colspan", TAttr::Number}, {"rowspan", TAttr::Number},
                                           {"bgcolor", TAttr::Colour}, {"valign", TAttr::VAlign},
                                           {"nowrap", TAttr::Flag}};
const std::vector<TAttrRule> kRowAttrs = {{"bgcolor", TAttr::Colour}, {"valign", TAttr::VAlign}};

const std::vector<TElementRule>& Rules() {
    static const std::vector<TElementRule> rules = [] {
        std::vector<TElementRule> r;
        for (const char* n :
             {"abbr",  "acronym", "address", "b",      "big", "blockquote", "center", "cite", "code", "dd",
              "del",   "dfn",     "div",     "dl",     "dt",  "em",         "h1",     "h2",   "h3",   "h4",
              "h5",    "h6",      "i",       "ins",    "kbd", "p",          "pre",    "q",    "s",    "samp",
              "small", "span",    "strike",  "strong", "sub", "sup",        "tt",     "u",    "var"})
            r.push_back({n, TKind::Keep, {}});
        r.push_back({"a", TKind::Keep, {{"href", TAttr::Href}}});
        r.push_back({"font",
                     TKind::Keep,
                     {{"color", TAttr::Colour}, {"size", TAttr::FontSize}, {"face", TAttr::Face}}});
        r.push_back({"ol", TKind::Keep, {{"type", TAttr::ListType}, {"start", TAttr::Number}}});
        r.push_back({"ul", TKind::Keep, {{"type", TAttr::ListType}}});
        r.push_back({"li", TKind::Keep, {{"type", TAttr::ListType}, {"value", TAttr::Number}}});
        r.push_back({"table",
                     TKind::Keep,
                     {{"width", TAttr::Number},
                      {"border", TAttr::Number},
                      {"cellpadding", TAttr::Number},
                      {"cellspacing", TAttr::Number},
                      {"bgcolor", TAttr::Colour}}});
        r.push_back({"caption", TKind::Keep, {}});
        for (const char* n : {"thead", "tbody", "tfoot", "tr"})
            r.push_back({n, TKind::Keep, kRowAttrs});
        r.push_back({"td", TKind::Keep, kCellAttrs});
        r.push_back({"th", TKind::Keep, kCellAttrs});
        r.push_back({"br", TKind::Void, {}});
        r.push_back({"hr",
                     TKind::Void,
                     {{"width", TAttr::Number},
                      {"size", TAttr::Number},
                      {"noshade", TAttr::Flag},
                      {"color", TAttr::Colour}}});
        r.push_back({"img", TKind::Image, {}});
        for (const char* n : {"script",   "style",    "head",   "title",    "iframe",  "frameset", "frame",
                              "noframes", "object",   "applet", "svg",      "math",    "template", "textarea",
                              "select",   "button",   "xml",    "noembed",  "audio",   "video",    "canvas",
                              "map",      "datalist", "option", "optgroup", "colgroup"})
            r.push_back({n, TKind::Drop, {}});
        for (const char* n : {"meta", "link", "base", "basefont", "bgsound", "embed", "param", "input",
                              "area", "col", "isindex", "keygen", "source", "track", "wbr", "image"})
            r.push_back({n, TKind::Ignore, {}});
        return r;
    }();
    return rules;
}

const TElementRule* FindRule(std::string_view name) {
    for (const TElementRule& r : Rules())
        if (name == r.Name) return &r;
    return nullptr;
}

const std::vector<TAttrRule> kGlobalAttrs = {
    {"title", TAttr::Text}, {"dir", TAttr::Dir}, {"align", TAttr::Align}, {"style", TAttr::Style}};

bool OneOf(std::string_view v, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (v == w) return true;
    return false;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "#rgb", "#rrggbb", a bare "rrggbb", or a colour name.
std::string CleanColour(std::string_view v) {
    if (!v.empty() && v[0] == '#') v.remove_prefix(1);
    bool hex = (v.size() == 3 || v.size() == 6);
    for (char c : v)
        hex = hex && IsHex(c);
    if (hex) return "#" + std::string(v);
    if (v.empty() || v.size() > 24) return {};
    for (char c : v)
        if (!IsLetter(c)) return {};
    return LowerCase(v);
}

// Digits with an optional "%" (a trailing "px" is taken off).
std::string CleanNumber(std::string_view v) {
    if (v.size() > 2 && SameText(v.substr(v.size() - 2), "px")) v.remove_suffix(2);
    size_t digits = 0;
    while (digits < v.size() && IsDigit(v[digits]))
        ++digits;
    if (digits == 0 || digits > 6) return {};
    if (digits == v.size() || (digits + 1 == v.size() && v[digits] == '%')) return std::string(v);
    return {};
}

// A CSS value made only of words, numbers, "#", "%", ",", "." , "-", "'", "!" and blanks, with
// rgb()/rgba() as the only functions.
bool SafeCssValue(std::string_view v) {
    if (v.empty() || v.size() > 200) return false;
    std::string lower = LowerCase(v);
    for (size_t i = 0; i < lower.size(); ++i) {
        char c = lower[i];
        if (IsLetter(c) || IsDigit(c) || c == ' ' || c == '#' || c == '%' || c == ',' || c == '.' ||
            c == '-' || c == '\'' || c == '!')
            continue;
        if (c == '(') {
            bool rgb =
                (i >= 3 && lower.compare(i - 3, 3, "rgb") == 0 && (i == 3 || !IsLetter(lower[i - 4]))) ||
                (i >= 4 && lower.compare(i - 4, 4, "rgba") == 0 && (i == 4 || !IsLetter(lower[i - 5])));
            if (!rgb) return false;
            size_t close = lower.find(')', i);
            if (close == std::string::npos) return false;
            for (size_t k = i + 1; k < close; ++k) {
                char d = lower[k];
                if (!(IsDigit(d) || d == ' ' || d == ',' || d == '.' || d == '%')) return false;
            }
            i = close;
            continue;
        }
        return false;
    }
    return true;
}

std::string CleanStyle(std::string_view style) {
    static const std::initializer_list<std::string_view> kProps = {
        "color",          "background-color", "font-family",     "font-size",    "font-style",
        "font-weight",    "font-variant",     "text-decoration", "text-align",   "text-indent",
        "text-transform", "vertical-align",   "white-space",     "line-height",  "letter-spacing",
        "word-spacing",   "direction",        "margin",          "margin-top",   "margin-bottom",
        "margin-left",    "margin-right",     "padding",         "padding-top",  "padding-bottom",
        "padding-left",   "padding-right",    "border",          "border-width", "border-style",
        "border-color",   "border-collapse",  "width",           "height"};
    std::string out;
    size_t at = 0;
    while (at <= style.size()) {
        size_t end = style.find(';', at);
        if (end == std::string_view::npos) end = style.size();
        std::string_view decl = style.substr(at, end - at);
        at = end + 1;
        size_t colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        std::string prop = LowerCase(Trim(decl.substr(0, colon)));
        std::string value = Trim(decl.substr(colon + 1));
        if (!OneOf(prop, kProps) || !SafeCssValue(value)) continue;
        if (!out.empty()) out += "; ";
        out += prop + ": " + value;
    }
    return out;
}

std::string CleanAttr(TAttr kind, std::string_view name, std::string_view raw) {
    std::string_view v = TrimView(raw);
    switch (kind) {
    case TAttr::Text:
        return std::string(raw.substr(0, 1000));
    case TAttr::Number:
        return CleanNumber(v);
    case TAttr::Colour:
        return CleanColour(v);
    case TAttr::Align: {
        std::string l = LowerCase(v);
        return OneOf(l, {"left", "right", "center", "justify"}) ? l : std::string();
    }
    case TAttr::VAlign: {
        std::string l = LowerCase(v);
        return OneOf(l, {"top", "middle", "bottom", "baseline"}) ? l : std::string();
    }
    case TAttr::Dir: {
        std::string l = LowerCase(v);
        return OneOf(l, {"ltr", "rtl"}) ? l : std::string();
    }
    case TAttr::Face:
        if (v.empty() || v.size() > 200) return {};
        for (char c : v)
            if (!(IsLetter(c) || IsDigit(c) || c == ' ' || c == ',' || c == '-' || c == '_' || c == '\''))
                return {};
        return std::string(v);
    case TAttr::FontSize:
        if (v.size() == 1 && v[0] >= '1' && v[0] <= '7') return std::string(v);
        if (v.size() == 2 && (v[0] == '+' || v[0] == '-') && v[1] >= '1' && v[1] <= '7')
            return std::string(v);
        return {};
    case TAttr::ListType:
        return OneOf(v, {"1", "a", "A", "i", "I", "disc", "circle", "square"}) ? std::string(v)
                                                                               : std::string();
    case TAttr::Style:
        return CleanStyle(v);
    case TAttr::Flag:
        return std::string(name);
    case TAttr::Href: {
        // Blanks, quotes and angle brackets are escaped as a browser would before sending it.
        std::string url;
        for (char c : v) {
            if (c == ' ')
                url += "%20";
            else if (c == '"')
                url += "%22";
            else if (c == '<')
                url += "%3C";
            else if (c == '>')
                url += "%3E";
            else
                url += c;
        }
        return IsSafeExternalLink(url) ? url : std::string();
    }
    }
    return {};
}

// Input the parser can take: valid UTF-8 without NUL and other control characters (TAB, LF, CR
// and FF stay).
std::string CleanInput(std::string_view html) {
    auto control = [](unsigned char c) {
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F;
    };
    bool clean = IsValidUtf8(html);
    for (size_t i = 0; clean && i < html.size(); ++i)
        clean = !control(static_cast<unsigned char>(html[i]));
    std::string text = clean ? std::string(html) : SanitiseUtf8(html);
    if (!clean) {
        size_t w = 0;
        for (char c : text)
            if (!control(static_cast<unsigned char>(c))) text[w++] = c;
        text.resize(w);
    }
    return text;
}

constexpr int kMaxDepth = 64;
constexpr int kMaxTables = 8;
// A reader lays a table out whole, and lays out what its cells hold once more for each table
// around it, to measure the columns. A table's weight is twice its own text and cells (each cell
// counts as kCellWeight bytes of text) and the weights of the tables inside it; a table heavier
// than kMaxTableWeight is written as blocks, and so is every table past the kMaxTableCount-th
// (a reader keeps account of each whenever the document grows).
constexpr size_t kCellWeight = 100;
constexpr size_t kMaxTableWeight = 256 * 1024;
constexpr int kMaxTableCount = 500;

bool IsTablePart(std::string_view name) {
    return OneOf(name, {"table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption"});
}

// Writes the table that starts at start in out, up to its end, as blocks: its own table, row and
// cell tags become "<div>" and "</div>", those of the tables inside it stay. Every "<" of the
// text is a tag of the sanitiser's own writing (text and attribute values are escaped).
void WriteTableAsBlocks(std::string& out, size_t start) {
    std::string blocks;
    blocks.reserve(out.size() - start);
    int depth = 0;
    size_t at = start;
    while (at < out.size()) {
        const size_t open = out.find('<', at);
        if (open == std::string::npos) break;
        blocks.append(out, at, open - at);
        const size_t close = out.find('>', open);
        const bool end = out[open + 1] == '/';
        size_t n = open + (end ? 2 : 1);
        while (n < close && IsLetter(out[n]))
            ++n;
        const std::string_view name =
            std::string_view(out).substr(open + (end ? 2 : 1), n - open - (end ? 2 : 1));
        if (name == "table" && !end) ++depth;
        if (depth == 1 && IsTablePart(name))
            blocks += end ? "</div>" : "<div>";
        else
            blocks.append(out, open, close + 1 - open);
        if (name == "table" && end) --depth;
        at = close + 1;
    }
    blocks.append(out, at, std::string::npos);
    out.replace(start, std::string::npos, blocks);
}
// Elements open in the parser at most. The parser looks through its open elements for each end
// tag, so markup nested without end would cost time by the square of its depth; past this depth
// the parser stops and the rest of the text is read by a fresh one.
constexpr size_t kMaxParseDepth = 256;

class TSanitiser {
  public:
    // tablesWritten: the tables written so far by the sanitisers of the same text.
    TSanitiser(bool makeLinks, htmlParserCtxtPtr ctxt, std::vector<TMisleadingLink>* misleading,
               int& tablesWritten)
        : MakeLinks_(makeLinks), Ctxt_(ctxt), Misleading_(misleading), TablesWritten_(tablesWritten) {}

    // Where the parser was stopped for depth (the offset after the start tag that went too deep),
    // 0 when it read the whole text.
    size_t StoppedAt() const { return StoppedAt_; }

    void Start(std::string_view name, const xmlChar** attrs) {
        Flush();
        const TElementRule* rule = FindRule(name);
        TKind kind = rule ? rule->Kind : TKind::Unwrap;
        if (kind == TKind::Ignore) return;
        if (kind == TKind::Image) {
            if (Dropping_ == 0) Image(attrs);
            return;
        }
        if (kind == TKind::Void) {
            if (Dropping_ == 0) {
                Out_ += '<';
                Out_ += name;
                WriteAttrs(*rule, attrs);
                Out_ += '>';
            }
            return;
        }
        TOpen open{std::string(name), false, kind == TKind::Drop};
        if (open.Drop) ++Dropping_;
        if (Dropping_ == 0 && kind == TKind::Keep && MayOpen(name, attrs)) {
            open.Written = true;
            if (IsTablePart(name)) {
                // A table past the caps, and every part of it, is written as blocks.
                if (name == "table")
                    open.AsBlock = Tables_ >= kMaxTables || TablesWritten_ >= kMaxTableCount;
                else
                    open.AsBlock = !TableBlocks_.empty() && TableBlocks_.back();
            }
            if (open.AsBlock) {
                Out_ += "<div>";
            } else {
                if (name == "td" || name == "th") CountTableText(kCellWeight);
                if (name == "table") OpenTables_.push_back({Out_.size()});
                Out_ += '<';
                Out_ += name;
                WriteAttrs(*rule, attrs);
                Out_ += '>';
            }
            Written_.push_back(Stack_.size());
            if (name == "a") {
                ++Anchors_;
                AnchorHref_ = CleanAttr(TAttr::Href, "href", Attr(attrs, "href"));
                AnchorText_.clear();
            }
            if (name == "table") {
                TableBlocks_.push_back(open.AsBlock);
                if (!open.AsBlock) {
                    ++Tables_;
                    ++TablesWritten_;
                }
            }
        }
        Stack_.push_back(std::move(open));
        if (Stack_.size() > kMaxParseDepth && !StoppedAt_) {
            const xmlParserInput* in = Ctxt_->input;
            StoppedAt_ = in && in->cur > in->base ? static_cast<size_t>(in->cur - in->base) : 0;
            xmlStopParser(Ctxt_);
        }
    }

    void End(std::string_view name) {
        Flush();
        // The parser's depth is bounded (kMaxParseDepth), so this search is too.
        for (size_t i = Stack_.size(); i-- > 0;) {
            if (Stack_[i].Name == name) {
                while (Stack_.size() > i)
                    Pop();
                return;
            }
        }
    }

    void Text(std::string_view text) {
        if (Dropping_ == 0) Pending_.append(text);
    }

    std::string Finish() {
        Flush();
        while (!Stack_.empty())
            Pop();
        return std::move(Out_);
    }

  private:
    struct TOpen {
        std::string Name;
        bool Written = false;
        bool Drop = false;
        bool AsBlock = false; // a table or a part of one, written as "div"
    };

    // A table written as a table, while it is open.
    struct TOpenTable {
        size_t Start;     // where its tag begins in the output
        size_t Own = 0;   // its text and cells, less those of the tables it holds
        size_t Inner = 0; // the weights of the tables it holds
    };

    void Flush() {
        if (Pending_.empty()) return;
        AppendLinkedText(Out_, Pending_, MakeLinks_ && Anchors_ == 0);
        if (Anchors_ > 0) KeepAnchorText(Pending_);
        CountTableText(Pending_.size());
        Pending_.clear();
    }

    void CountTableText(size_t bytes) {
        if (!OpenTables_.empty()) OpenTables_.back().Own += bytes;
    }

    // The end of a table written as a table: one too heavy to lay out is written as blocks
    // instead, and its text and tables then weigh in the table around it.
    void CloseTable() {
        const TOpenTable table = OpenTables_.back();
        OpenTables_.pop_back();
        const size_t weight = 2 * (table.Own + table.Inner);
        const bool blocks = weight > kMaxTableWeight;
        if (blocks) WriteTableAsBlocks(Out_, table.Start);
        if (OpenTables_.empty()) return;
        TOpenTable& outer = OpenTables_.back();
        if (blocks) {
            outer.Own += table.Own;
            outer.Inner += table.Inner;
        } else {
            outer.Inner += weight;
        }
    }

    // The text of the open link, as much as an address may take.
    void KeepAnchorText(std::string_view text) {
        constexpr size_t kMaxAnchorText = 4096;
        if (AnchorText_.size() < kMaxAnchorText)
            AnchorText_.append(text.substr(0, kMaxAnchorText - AnchorText_.size()));
    }

    // After a link whose text shows another address than the one it leads to: a mark that names
    // where it leads, in its own colours and size so that the article's styles around it cannot
    // hide it.
    void MarkMisleading() {
        const std::string shown = MisleadingAddress(AnchorText_, AnchorHref_);
        if (shown.empty()) return;
        std::string host = UrlHost(AnchorHref_);
        if (host.empty()) host = AnchorHref_;
        Out_ += "<span style=\"color: #ffffff; background-color: #b00000; font-weight: bold; "
                "font-style: normal; font-size: medium; text-decoration: none; vertical-align: baseline; "
                "letter-spacing: normal; word-spacing: normal\">&nbsp;\u26A0 misleading link: it opens ";
        AppendEscaped(Out_, ShowDirectionControls(host));
        Out_ += "&nbsp;</span>";
        if (Misleading_) Misleading_->push_back({AnchorHref_, shown});
    }

    void Pop() {
        TOpen& top = Stack_.back();
        if (top.Drop) --Dropping_;
        if (top.Written) {
            Out_ += "</";
            Out_ += top.AsBlock ? std::string_view("div") : std::string_view(top.Name);
            Out_ += '>';
            Written_.pop_back();
            if (top.Name == "a") {
                --Anchors_;
                MarkMisleading();
            }
            if (top.Name == "table") {
                TableBlocks_.pop_back();
                if (!top.AsBlock) {
                    --Tables_;
                    CloseTable();
                }
            }
        }
        Stack_.pop_back();
    }

    // The innermost element written, empty when none.
    std::string_view WrittenParent() const {
        return Written_.empty() ? std::string_view() : std::string_view(Stack_[Written_.back()].Name);
    }

    static const char* Attr(const xmlChar** attrs, const char* wanted) {
        for (size_t i = 0; attrs && attrs[i]; i += 2)
            if (std::strcmp(reinterpret_cast<const char*>(attrs[i]), wanted) == 0)
                return attrs[i + 1] ? reinterpret_cast<const char*>(attrs[i + 1]) : "";
        return nullptr;
    }

    // Whether an allowed element is written here: within the nesting caps, table parts only in
    // their table, links only with a safe target and never inside another link.
    bool MayOpen(std::string_view name, const xmlChar** attrs) const {
        if (Written_.size() >= kMaxDepth) return false;
        std::string_view parent = WrittenParent();
        if (name == "table") return true;
        if (name == "tr") return OneOf(parent, {"table", "thead", "tbody", "tfoot"});
        if (name == "td" || name == "th") return parent == "tr";
        if (OneOf(name, {"thead", "tbody", "tfoot", "caption"})) return parent == "table";
        if (name == "a") {
            const char* href = Attr(attrs, "href");
            return Anchors_ == 0 && href && !CleanAttr(TAttr::Href, "href", href).empty();
        }
        return true;
    }

    void WriteAttrs(const TElementRule& rule, const xmlChar** attrs) {
        for (size_t i = 0; attrs && attrs[i]; i += 2) {
            std::string_view name = reinterpret_cast<const char*>(attrs[i]);
            const char* raw = attrs[i + 1] ? reinterpret_cast<const char*>(attrs[i + 1]) : "";
            const TAttrRule* found = nullptr;
            for (const TAttrRule& a : rule.Attrs)
                if (name == a.Name) found = &a;
            for (const TAttrRule& a : kGlobalAttrs)
                if (!found && name == a.Name) found = &a;
            if (!found) continue;
            std::string value = CleanAttr(found->Kind, name, raw);
            if (value.empty()) continue;
            Out_ += ' ';
            Out_ += name;
            Out_ += "=\"";
            AppendEscaped(Out_, value);
            Out_ += '"';
        }
    }

    void Image(const xmlChar** attrs) {
        const char* alt = Attr(attrs, "alt");
        std::string_view text = alt ? TrimView(alt) : std::string_view();
        if (text.empty()) return;
        Out_ += '[';
        AppendEscaped(Out_, text.substr(0, 1000));
        Out_ += ']';
        if (Anchors_ > 0) KeepAnchorText(text);
        CountTableText(std::min<size_t>(text.size(), 1000));
    }

    bool MakeLinks_;
    htmlParserCtxtPtr Ctxt_;
    std::vector<TMisleadingLink>* Misleading_;
    std::string Out_, Pending_;
    std::string AnchorHref_, AnchorText_; // of the link open in the output
    std::vector<TOpen> Stack_;            // every element the parser has open
    std::vector<size_t> Written_;         // indexes of those written, innermost last
    std::vector<bool> TableBlocks_;       // of each table written: as blocks
    std::vector<TOpenTable> OpenTables_;  // the tables written as tables, innermost last
    int Dropping_ = 0, Anchors_ = 0, Tables_ = 0;
    int& TablesWritten_;
    size_t StoppedAt_ = 0;
};

TSanitiser& Of(void* ctx) {
    return *static_cast<TSanitiser*>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
}

void OnStart(void* ctx, const xmlChar* name, const xmlChar** attrs) {
    Of(ctx).Start(reinterpret_cast<const char*>(name), attrs);
}
void OnEnd(void* ctx, const xmlChar* name) {
    Of(ctx).End(reinterpret_cast<const char*>(name));
}
void OnText(void* ctx, const xmlChar* ch, int len) {
    Of(ctx).Text({reinterpret_cast<const char*>(ch), static_cast<size_t>(len)});
}
void OnError(void*, xmlErrorPtr) {}

void InitLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

} // namespace

namespace {

// Sanitises the text from one parser; offset where the parser stopped for depth, 0 at the end.
size_t SanitisePart(std::string_view input, bool makeLinks, std::string& out,
                    std::vector<TMisleadingLink>* misleading, int& tablesWritten) {
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(input.data(), static_cast<int>(input.size()));
    if (!ctxt) return 0;
    TSanitiser sanitiser(makeLinks, ctxt, misleading, tablesWritten);
    htmlSAXHandler* sax = ctxt->sax;
    std::memset(sax, 0, sizeof *sax);
    sax->initialized = XML_SAX2_MAGIC;
    sax->startElement = OnStart;
    sax->endElement = OnEnd;
    sax->characters = OnText;
    sax->ignorableWhitespace = OnText;
    sax->cdataBlock = OnText;
    sax->serror = OnError;
    ctxt->_private = &sanitiser;
    htmlCtxtUseOptions(ctxt, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                 HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_NODEFDTD |
                                 HTML_PARSE_NOIMPLIED);
    xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    htmlParseDocument(ctxt);
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(ctxt);
    out += sanitiser.Finish();
    size_t stopped = sanitiser.StoppedAt();
    return stopped < input.size() ? stopped : 0;
}

} // namespace

std::string SanitiseHTML(std::string_view html, bool makeLinks, std::vector<TMisleadingLink>* misleading) {
    std::string input = CleanInput(html);
    if (input.size() > INT_MAX) input.resize(CutPoint(input, INT_MAX));
    InitLibxml();
    std::string out;
    std::string_view rest = input;
    int tablesWritten = 0;
    while (!rest.empty()) {
        size_t stopped = SanitisePart(rest, makeLinks, out, misleading, tablesWritten);
        if (stopped == 0) break;
        rest.remove_prefix(stopped);
    }
    return out;
}

} // namespace tarnel
