/*
 * Splits an article body into sections for display and decoding, and tests articles for
 * attachments. TBodySections first feeds every line to a TMimeParser whose TSectionSink turns each
 * multipart part into a section; when the body is not multipart with parts, it undoes the root
 * transfer encoding and looks for uuencode, then yEnc blocks whose begin line lies among the first
 * 151 lines, else keeps the body as one section. TAttachmentScan takes a stored article a line at
 * a time, reads header lines into MIME root headers until the first blank line, and reports
 * uuencode, Base64 and yEnc attachments once enough lines have been seen.
 */
#include "content/BodySections.h"

#include "app/Log.h"
#include "app/TextUtils.h"
#include "content/ArticleReader.h"
#include "content/MimeParser.h"
#include "content/TransferDecoding.h"

namespace tarnel {

namespace {

// Block markers are looked for in the first 151 lines only.
constexpr size_t kSearchLines = 151;

bool IsBlank(std::string_view s) {
    return IsBlankLine(s);
}

// Calls f for each line of a text, cut as SplitLines cuts them, as views into the text.
template <class F> void ForEachLine(std::string_view text, F&& f) {
    // CR, LF and CRLF each end a line, and a final line break gives no empty line after it:
    // "a\r\nb\n" gives "a" and "b", "a\r\rb" gives "a", "" and "b". An empty text gives no call.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        f(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

std::vector<std::string_view> ViewLines(std::string_view text) {
    std::vector<std::string_view> lines;
    ForEachLine(text, [&](std::string_view l) { lines.push_back(l); });
    return lines;
}

// Joins lines [from, to) with CRLF between them and none after; an empty range gives an empty
// string.
std::string JoinViews(const std::vector<std::string_view>& lines, size_t from, size_t to) {
    std::string r;
    for (size_t i = from; i < to; ++i) {
        if (i > from) r += "\r\n";
        r.append(lines[i]);
    }
    return r;
}

bool IsYEncBeginLine(std::string_view line) {
    return line.starts_with("=ybegin");
}

// Blocks that start at a line isBegin accepts among the first lines searched and end at a line
// starting with endPrefix, each a section of the kind; withText: the text before the first
// becomes a PlainText section.
bool FindBlocks(const std::vector<std::string_view>& lines, bool (*isBegin)(std::string_view),
                std::string_view endPrefix, TSectionKind kind, bool withText,
                std::vector<TBodySection>& out) {
    // Only the begin line must lie among the first kSearchLines lines; end lines are looked for
    // through the whole rest of the text.
    size_t begin = lines.size();
    for (size_t i = 0; i < lines.size() && i < kSearchLines; ++i)
        if (isBegin(lines[i])) {
            begin = i;
            break;
        }
    if (begin == lines.size()) return false;
    auto add = [&](TSectionKind k, std::string text) {
        TBodySection s;
        s.Kind = k;
        s.Text = std::move(text);
        out.push_back(std::move(s));
    };
    // Added even when empty, when the block starts at the first line.
    if (withText) add(TSectionKind::PlainText, JoinViews(lines, 0, begin));
    std::vector<std::string_view> block;
    for (size_t i = begin; i < lines.size(); ++i) {
        // Blank lines are dropped, and an end line closes its block and stays in it. The next
        // non-blank line opens a new block without needing a begin line, so text after the last
        // block also becomes a section of the kind: "hi", "begin 644 a", "M", "end", "bye" give
        // PlainText "hi", UUEncoded "begin 644 a\r\nM\r\nend" and UUEncoded "bye".
        if (IsBlank(lines[i])) continue;
        block.push_back(lines[i]);
        if (lines[i].starts_with(endPrefix)) {
            add(kind, JoinViews(block, 0, block.size()));
            block.clear();
        }
    }
    if (!block.empty()) add(kind, JoinViews(block, 0, block.size()));
    return true;
}

// The parts of a MIME multipart made sections.
class TSectionSink : public TMimeParser::TEvents {
  public:
    // Holds a reference to the section list, which must outlive the sink; one sink serves every
    // part, so Begin resets all per-part state.
    explicit TSectionSink(std::vector<TBodySection>& sections) : Sections_(sections) {}

    void Begin(const TMimePart& part) override {
        if (IsDebug()) {
            const std::string& type = part.Headers->TypeField();
            WriteLog("MimeTerminater: " + part.Delimiter);
            WriteLog("Content: " + part.Headers->EncodingField());
            WriteLog("ContentType: " + type);
            WriteLog("CharSetText: " + (part.Charset.empty() ? std::string() : type));
        }
        Role_ = part.Role;
        Base64_ = part.Encoding == "base64";
        Section_ = TBodySection();
        Section_.Type = part.Type;
        Section_.Charset = part.Charset;
        Decoder_ = TTransferDecoder(part.Encoding);
        Check_ = TBase64Check();
        Raw_.clear();
        FirstLine_ = true;
    }

    // Base64 text parts are checked and buffered raw, Base64 attachments are kept still encoded
    // for a later decoding step, other encodings are decoded line by line, uuencoded parts keep
    // their non-blank lines as they are, and undecodable parts are dropped.
    void Content(std::string_view line) override {
        switch (Role_) {
        case TMimeRole::Text:
            if (Base64_) {
                // Kept as received until it is known to be Base64 at all.
                Check_.Line(line);
                AppendLine(Raw_, line);
            } else {
                Decoder_.Line(line, Section_.Text);
            }
            return;
        case TMimeRole::Attachment:
            if (Base64_)
                AppendLine(Section_.Text, line);
            else
                Decoder_.Line(line, Section_.Text);
            return;
        case TMimeRole::MoreText:
            Decoder_.Line(line, Section_.Text);
            return;
        case TMimeRole::UUEncoded:
            if (!IsBlank(line)) AppendLine(Section_.Text, line);
            return;
        case TMimeRole::Undecodable:
            return;
        }
    }

    void End(bool) override {
        switch (Role_) {
        case TMimeRole::Text:
            if (Base64_) {
                // Decoded only if the check accepts the buffered lines; otherwise the raw text is
                // kept as it came.
                if (Check_.Plausible()) {
                    ForEachLine(Raw_, [&](std::string_view l) { Decoder_.Line(l, Section_.Text); });
                    Decoder_.Finish(Section_.Text);
                } else {
                    Section_.Text = std::move(Raw_); // words that only claim to be Base64
                }
            }
            Section_.Kind = Section_.Type == "text/html" ? TSectionKind::MimeHtml : TSectionKind::MimeText;
            break;
        case TMimeRole::Attachment:
            Section_.Kind = Base64_ ? TSectionKind::MimeBase64 : TSectionKind::MimeAttachment;
            break;
        case TMimeRole::MoreText:
            // Not shown; uuencoded blocks in it (a forwarded post) are found all the same.
            Decoder_.Finish(Section_.Text);
            // Its blocks go straight into the list with no PlainText section before them, and the
            // return skips the push below, so the MoreText text itself never becomes a section.
            FindBlocks(ViewLines(Section_.Text), IsUUBeginLine, "end", TSectionKind::UUEncoded, false,
                       Sections_);
            return;
        case TMimeRole::UUEncoded:
            Section_.Kind = TSectionKind::UUEncoded;
            break;
        case TMimeRole::Undecodable:
            return;
        }
        Sections_.push_back(std::move(Section_));
    }

  private:
    // FirstLine_ is reset per part and shared by Raw_ and Section_.Text; within one part only one
    // of them receives lines.
    void AppendLine(std::string& to, std::string_view line) {
        if (!FirstLine_) to += "\r\n";
        FirstLine_ = false;
        to.append(line);
    }

    std::vector<TBodySection>& Sections_;
    TMimeRole Role_ = TMimeRole::Undecodable;
    bool Base64_ = false;
    TBodySection Section_;
    TTransferDecoder Decoder_;
    TBase64Check Check_;
    std::string Raw_;
    bool FirstLine_ = true;
};

} // namespace

TBodySections::TBodySections(std::string_view text, std::string_view headers) {
    const TMimeHeaders root = TMimeHeaders::Parse(headers);
    {
        // The sink and parser live in an inner scope so they are gone before Sections_ is cleared.
        // Mime_ is set only when the parser saw a multipart with parts; otherwise whatever
        // sections it made are thrown away and the body is handled as one text.
        TSectionSink sink(Sections_);
        TMimeParser parser(sink, root);
        ForEachLine(text, [&](std::string_view l) { parser.Line(l); });
        parser.Finish();
        if (parser.Multipart() && parser.HasParts()) {
            Mime_ = true;
            return;
        }
    }
    Sections_.clear();
    // One text: undone from the article's transfer encoding first.
    std::string decoded;
    std::string_view body = text;
    // Without headers the text is taken as it stands. Quoted-printable is always undone; Base64
    // only when the check accepts its lines.
    if (!headers.empty()) {
        const std::string encoding = MimeEncodingName(root.TransferEncoding());
        TBase64Check check;
        if (encoding == "base64") ForEachLine(text, [&](std::string_view l) { check.Line(l); });
        if (encoding == "quoted-printable" || (encoding == "base64" && check.Plausible())) {
            decoded = DecodeTransferEncoding(text, encoding);
            body = decoded;
        }
    }
    std::vector<std::string_view> lines = ViewLines(body);
    // uuencode is tried first, so a body with both kinds of begin line gives only uuencode
    // sections. Block texts are copies, so body may still point into decoded here.
    if (DetectUU(lines) || DetectYEnc(lines)) return;
    const TMimeValue type(root.ContentType());
    const bool html = !headers.empty() && type.Value() == "text/html";
    TBodySection whole;
    whole.Kind = html ? TSectionKind::MimeHtml : TSectionKind::PlainText;
    // Moves the decoded text when there is one, else copies the body view.
    whole.Text = decoded.empty() ? std::string(body) : std::move(decoded);
    whole.Type = type.Value();
    Sections_.push_back(std::move(whole));
}

bool TBodySections::Has(TSectionKind kind) const {
    for (auto& s : Sections_)
        if (s.Kind == kind) return true;
    return false;
}

const TBodySection* TBodySections::Shown(bool viewHTML) const {
    // Without MIME the first PlainText or MimeHtml section wins at once. With MIME: the first HTML
    // part when viewHTML is set and one exists, else the first text/plain part, else the first
    // MimeText part of any type, else the HTML part even without viewHTML; null when there is
    // none.
    const TBodySection *plain = nullptr, *html = nullptr, *other = nullptr;
    for (const TBodySection& s : Sections_) {
        if (!Mime_ && (s.Kind == TSectionKind::PlainText || s.Kind == TSectionKind::MimeHtml)) return &s;
        if (s.Kind == TSectionKind::MimeHtml && !html) html = &s;
        if (s.Kind == TSectionKind::MimeText) {
            if (s.Type == "text/plain" && !plain) plain = &s;
            if (!other) other = &s;
        }
    }
    if (viewHTML && html) return html;
    if (plain) return plain;
    return other ? other : html;
}

bool TBodySections::DetectBlocks(const std::vector<std::string_view>& lines,
                                 bool (*isBegin)(std::string_view), std::string_view endPrefix,
                                 TSectionKind kind) {
    return FindBlocks(lines, isBegin, endPrefix, kind, true, Sections_);
}

bool TBodySections::DetectUU(const std::vector<std::string_view>& lines) {
    return DetectBlocks(lines, IsUUBeginLine, "end", TSectionKind::UUEncoded);
}

bool TBodySections::DetectYEnc(const std::vector<std::string_view>& lines) {
    return DetectBlocks(lines, IsYEncBeginLine, "=yend", TSectionKind::YEncoded);
}

namespace {

// Where the body of a stored article starts: after the first line that is empty after trimming;
// npos when there is none. headerEnd: where that line starts.
size_t BodyStart(std::string_view article, size_t& headerEnd) {
    // A line of only spaces or control characters also ends the header. Example: "A:
    // b\r\n\r\nbody" gives headerEnd 6 and returns 8, where "body" starts.
    size_t pos = 0;
    while (pos < article.size()) {
        size_t end = article.find_first_of("\r\n", pos);
        std::string_view line =
            article.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        size_t next = end == std::string_view::npos ? article.size() : end + 1;
        // A CRLF pair counts as one break; a lone CR or LF is a break too.
        if (end != std::string_view::npos && article[end] == '\r' && next < article.size() &&
            article[next] == '\n')
            ++next;
        if (IsBlank(line)) {
            headerEnd = pos;
            return next;
        }
        pos = next;
    }
    return std::string_view::npos;
}

} // namespace

std::string ArticleBody(std::string_view article) {
    // With no blank line the whole article is taken as body.
    size_t headerEnd = 0, start = BodyStart(article, headerEnd);
    return std::string(start == std::string_view::npos ? article : article.substr(start));
}

std::string_view ArticleHeaders(std::string_view article) {
    size_t headerEnd = 0, start = BodyStart(article, headerEnd);
    // No blank line means no headers: an empty view is returned.
    return start == std::string_view::npos ? std::string_view() : article.substr(0, headerEnd);
}

namespace {

TAttachmentScan ScanArticle(std::string_view article) {
    TAttachmentScan scan;
    TLineSplitter split;
    // Lines are no longer passed once the scan is done, since Feed may still hand over the rest of
    // the current step.
    auto line = [&](std::string_view l) {
        if (!scan.Done()) scan.Line(l);
    };
    // In steps, so that a long article is read only as far as the answers need.
    constexpr size_t kStep = 65536;
    for (size_t at = 0; at < article.size() && !scan.Done(); at += kStep)
        split.Feed(article.substr(at, kStep), line);
    split.Finish(line);
    scan.Finish();
    return scan;
}

} // namespace

// Each of these three calls scans the article on its own, from its start.
bool HasUUAttachment(std::string_view article) {
    return ScanArticle(article).HasUU();
}

bool HasBase64Attachment(std::string_view article) {
    return ScanArticle(article).HasBase64();
}

bool HasYEncAttachment(std::string_view article) {
    return ScanArticle(article).HasYEnc();
}

// ---------------------------------------------------------------- attachment tests

bool IsUUBeginLine(std::string_view line) {
    // Requires "begin " and then three digits at positions 6 to 8; what follows is not checked.
    // "begin 644 a.jpg" passes, "begin 64" is too short, "begin abc" fails.
    if (!line.starts_with("begin ") || line.size() < 9) return false;
    for (size_t i = 6; i < 9; ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    return true;
}

// Every byte up to the space, control characters included, counts as blank; bytes of 0x80 and
// above do not, being read unsigned. An empty line is blank.
bool IsBlankLine(std::string_view line) {
    for (unsigned char c : line)
        if (c > ' ') return false;
    return true;
}

// The section tests over a body: its MIME structure as TMimeParser reads it, and uuencode and
// yEnc begin lines among its first lines.
class TAttachmentScan::TBody : public TMimeParser::TEvents {
  public:
    explicit TBody(const TMimeHeaders& root) : Parser_(*this, root) {}

    // Begin lines count only among the first kSearchLines lines, where FindBlocks looks for them;
    // every line still goes to the parser.
    void Line(std::string_view line) {
        if (Lines_ < kSearchLines) {
            if (IsUUBeginLine(line)) UU_ = true;
            if (line.starts_with("=ybegin")) YEnc_ = true;
        }
        ++Lines_;
        Parser_.Line(line);
    }
    void Finish() { Parser_.Finish(); }

    // A part that is a file: a MimeBase64 or MimeAttachment section.
    bool HasAttachment() const { return Attachment_; }
    // yEnc blocks make sections only where the body is not MIME parts, nor uuencoded.
    bool HasYEnc() const { return YEnc_ && !UU_ && !Parts(); }
    bool Done() const {
        // Never done before kSearchLines lines, since a begin line may still appear. After that,
        // done once a part in the Attachment role is found or multipart is ruled out, and once the
        // yEnc answer can no longer change: no yEnc line, a uuencode line, parts already found, or
        // no multipart possible.
        if (Lines_ < kSearchLines) return false;
        const bool mimeKnown = Attachment_ || !Parser_.MayBeMultipart();
        const bool yEncKnown = !YEnc_ || UU_ || Parts() || !Parser_.MayBeMultipart();
        return mimeKnown && yEncKnown;
    }
    const TMimeHeaders& Root() const { return Parser_.Root(); }

    // Only parts in the Attachment role matter here; Content and End ignore everything.
    void Begin(const TMimePart& part) override {
        if (part.Role == TMimeRole::Attachment) Attachment_ = true;
    }
    void Content(std::string_view) override {}
    void End(bool) override {}

  private:
    bool Parts() const { return Parser_.Multipart() && Parser_.HasParts(); }

    TMimeParser Parser_;
    size_t Lines_ = 0;
    bool UU_ = false, YEnc_ = false, Attachment_ = false;
};

// In body-only mode the text has no header part. Body_ reads from the first line so that, when no
// blank line comes, the text read as body is already parsed.
TAttachmentScan::TAttachmentScan(bool bodyOnly)
    : BodyOnly_(bodyOnly), InHeader_(!bodyOnly), Body_(std::make_unique<TBody>(Root_)) {}

TAttachmentScan::~TAttachmentScan() = default;
TAttachmentScan::TAttachmentScan(TAttachmentScan&&) noexcept = default;
TAttachmentScan& TAttachmentScan::operator=(TAttachmentScan&&) noexcept = default;

void TAttachmentScan::Line(std::string_view line) {
    // WholeUU_ looks at the whole text, header lines included, unlike the body's own test.
    if (WholeLines_ < kSearchLines && IsUUBeginLine(line)) WholeUU_ = true;
    ++WholeLines_;
    if (InHeader_) {
        if (IsBlankLine(line)) {
            // The body starts after this line; until now the text was read as if it had no header.
            InHeader_ = false;
            // Only the first blank line ends the header, and it is not passed to the new body.
            Body_ = std::make_unique<TBody>(Root_);
            return;
        }
        // Header lines also go to the body below, for the case that no blank line follows.
        Root_.Line(line);
    }
    Body_->Line(line);
}

bool TAttachmentScan::Done() const {
    if (Finished_) return true;
    bool wholeDone = WholeUU_ || WholeLines_ >= kSearchLines;
    // Until Finish, the scan stays open while it is still in the header.
    return wholeDone && !InHeader_ && Body_->Done();
}

void TAttachmentScan::Finish() {
    if (Finished_) return;
    // Without a blank line the whole text is the body, as it was read.
    InHeader_ = false;
    // Done is true from here on, and a second call does nothing.
    Finished_ = true;
    Body_->Finish();
}

bool TAttachmentScan::HasBase64() const {
    return Body_->HasAttachment();
}

bool TAttachmentScan::HasYEnc() const {
    return Body_->HasYEnc();
}

const TMimeHeaders& TAttachmentScan::MimeRoot() const {
    return Body_->Root();
}

} // namespace tarnel
