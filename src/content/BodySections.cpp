#include "content/BodySections.h"

#include "app/Log.h"
#include "app/TextUtils.h"
#include "content/ArticleReader.h"

namespace tarnel {

namespace {

// Block markers are looked for in the first 151 lines only.
constexpr size_t kSearchLines = 151;

bool IsBlank(std::string_view s) {
    return IsBlankLine(s);
}

bool Contains(std::string_view s, std::string_view what) {
    return s.find(what) != std::string_view::npos;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string DecodeQuotedPrintableLine(std::string_view line) {
    std::string r;
    r.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c != '=') {
            r.push_back(c);
            continue;
        }
        if (i + 2 >= line.size()) break; // soft break: the "=" and what follows are dropped
        int hi = HexValue(line[i + 1]), lo = HexValue(line[i + 2]);
        if (hi < 0 || lo < 0) {
            r.push_back(c);
            continue;
        }
        r.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return r;
}

TBodySections::TBodySections(std::string_view text) {
    std::vector<std::string> lines = SplitLines(text);
    if (DetectUU(lines) || DetectMime(lines) || DetectYEnc(lines)) return;
    Sections_.clear();
    Sections_.push_back({TSectionKind::PlainText, std::string(text)});
}

bool TBodySections::Has(TSectionKind kind) const {
    for (auto& s : Sections_)
        if (s.Kind == kind) return true;
    return false;
}

void TBodySections::Add(TSectionKind kind, const std::vector<std::string>& lines, size_t from, size_t to) {
    std::vector<std::string> part(lines.begin() + static_cast<long>(from),
                                  lines.begin() + static_cast<long>(to));
    Sections_.push_back({kind, JoinLines(part)});
}

bool TBodySections::DetectBlocks(const std::vector<std::string>& lines, bool (*isBegin)(std::string_view),
                                 std::string_view endPrefix, TSectionKind kind) {
    size_t begin = lines.size();
    for (size_t i = 0; i < lines.size() && i < kSearchLines; ++i)
        if (isBegin(lines[i])) {
            begin = i;
            break;
        }
    if (begin == lines.size()) return false;
    Add(TSectionKind::PlainText, lines, 0, begin);
    std::vector<std::string> block;
    for (size_t i = begin; i < lines.size(); ++i) {
        if (IsBlank(lines[i])) continue;
        block.push_back(lines[i]);
        if (std::string_view(lines[i]).starts_with(endPrefix)) {
            Sections_.push_back({kind, JoinLines(block)});
            block.clear();
        }
    }
    if (!block.empty()) Sections_.push_back({kind, JoinLines(block)});
    return true;
}

bool TBodySections::DetectUU(const std::vector<std::string>& lines) {
    return DetectBlocks(lines, IsUUBeginLine, "end", TSectionKind::UUEncoded);
}

bool TBodySections::DetectMime(const std::vector<std::string>& lines) {
    bool mime = false;
    for (size_t i = 0; i < lines.size() && i < 4 && !mime; ++i) {
        const std::string& l = lines[i];
        mime = UpperCase(l.substr(0, 43)) == "THIS IS A MULTI-PART MESSAGE IN MIME FORMAT" ||
               UpperCase(l.substr(0, 42)) == "THIS IS A MULTIPART MESSAGE IN MIME FORMAT" ||
               (std::string_view(l).starts_with("--") && l.size() > 2);
    }
    if (!mime) return false;
    const size_t n = lines.size();
    size_t i = 0;
    while (i < n) {
        if (!IsMimeBoundary(lines[i])) {
            ++i;
            continue;
        }
        if (i + 2 >= n) break; // a boundary on one of the last two lines ends the scan
        const std::string& boundary = lines[i];
        WriteLog("MimeTerminater: " + boundary);
        std::string encoding, type, charset;
        size_t j = i + 1;
        for (; j < n && !IsBlank(lines[j]); ++j) {
            std::string up = UpperCase(lines[j]);
            if (Contains(up, "CONTENT-TRANSFER-ENCODING")) encoding = lines[j];
            if (Contains(up, "CONTENT-TYPE")) type = lines[j];
            if (Contains(up, "CHARSET=")) charset = lines[j];
        }
        if (j >= n) break; // the part's header block runs to the end of the text
        WriteLog("Content: " + encoding);
        WriteLog("ContentType: " + type);
        WriteLog("CharSetText: " + charset);
        size_t k = j + 1;
        while (k < n && !std::string_view(lines[k]).starts_with(boundary))
            ++k;
        if (encoding.empty() || NamesEncoding(encoding, "7bit") ||
            NamesEncoding(encoding, "quoted-printable")) {
            std::vector<std::string> content(lines.begin() + static_cast<long>(j + 1),
                                             lines.begin() + static_cast<long>(k));
            if (NamesEncoding(encoding, "quoted-printable"))
                for (auto& l : content)
                    l = DecodeQuotedPrintableLine(l);
            std::string text = JoinLines(content);
            if (Contains(type, "text/plain"))
                Sections_.push_back({TSectionKind::MimeText, std::move(text)});
            else if (Contains(type, "text/html"))
                Sections_.push_back({TSectionKind::MimeHtml, std::move(text)});
            else if (!IsBlank(text))
                Sections_.push_back({TSectionKind::MimeText, std::move(text)});
            i = k;
        } else if (NamesEncoding(encoding, "base64")) {
            Add(TSectionKind::MimeBase64, lines, j + 1, k);
            i = k;
        } else {
            i = j + 1; // other encodings are skipped
        }
    }
    return !Sections_.empty();
}

bool TBodySections::DetectYEnc(const std::vector<std::string>& lines) {
    return DetectBlocks(
        lines, [](std::string_view l) { return std::string_view(l).starts_with("=ybegin"); }, "=yend",
        TSectionKind::YEncoded);
}

std::string ArticleBody(std::string_view article) {
    size_t pos = 0;
    while (pos < article.size()) {
        size_t end = article.find_first_of("\r\n", pos);
        std::string_view line =
            article.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        size_t next = end == std::string_view::npos ? article.size() : end + 1;
        if (end != std::string_view::npos && article[end] == '\r' && next < article.size() &&
            article[next] == '\n')
            ++next;
        if (IsBlank(line)) return std::string(article.substr(next));
        pos = next;
    }
    return std::string(article);
}

namespace {

TAttachmentScan ScanArticle(std::string_view article) {
    TAttachmentScan scan;
    TLineSplitter split;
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

namespace {

// The MIME test looks at the first four lines.
constexpr size_t kMimeLines = 4;

bool IsMimeStart(std::string_view l) {
    return UpperCase(l.substr(0, 43)) == "THIS IS A MULTI-PART MESSAGE IN MIME FORMAT" ||
           UpperCase(l.substr(0, 42)) == "THIS IS A MULTIPART MESSAGE IN MIME FORMAT" ||
           (l.starts_with("--") && l.size() > 2);
}

} // namespace

bool IsUUBeginLine(std::string_view line) {
    if (!line.starts_with("begin ") || line.size() < 9) return false;
    for (size_t i = 6; i < 9; ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    return true;
}

bool IsMimeBoundary(std::string_view line) {
    if (!line.starts_with("--") || line.size() < 7 || line.starts_with("-- ")) return false;
    return Trim(line).find_first_not_of('-') != std::string::npos;
}

bool IsBlankLine(std::string_view line) {
    for (unsigned char c : line)
        if (c > ' ') return false;
    return true;
}

bool NamesEncoding(std::string_view line, std::string_view token) {
    return Contains(LowerCase(line), token);
}

TAttachmentScan::TAttachmentScan(bool bodyOnly) : BodyOnly_(bodyOnly), InHeader_(!bodyOnly) {}

void TAttachmentScan::Line(std::string_view line) {
    if (WholeLines_ < kSearchLines && IsUUBeginLine(line)) WholeUU_ = true;
    ++WholeLines_;
    if (InHeader_ && IsBlankLine(line)) {
        // The body starts after this line; until now the text was read as if it had no header.
        InHeader_ = false;
        Body_ = TBody();
        return;
    }
    Body_.Line(line);
}

bool TAttachmentScan::Done() const {
    if (Finished_) return true;
    bool wholeDone = WholeUU_ || WholeLines_ >= kSearchLines;
    return wholeDone && !InHeader_ && Body_.Done();
}

void TAttachmentScan::Finish() {
    // Without a blank line the whole text is the body, as it was read.
    InHeader_ = false;
    Finished_ = true;
}

void TAttachmentScan::TBody::Line(std::string_view line) {
    if (Lines < kSearchLines) {
        if (IsUUBeginLine(line)) UU = true;
        if (line.starts_with("=ybegin")) YEnc = true;
    }
    if (Lines < kMimeLines && IsMimeStart(line)) Mime = true;
    ++Lines;
    switch (State) {
    case TState::Content:
        if (!line.starts_with(Boundary)) {
            if (ContentCounts &&
                !IsBlankLine(QuotedPrintable ? std::string_view(DecodeQuotedPrintableLine(line)) : line)) {
                AnyPart = true;
                ContentCounts = false;
            }
            return;
        }
        State = TState::Seek; // the line that ends a part is looked at as a boundary
        [[fallthrough]];
    case TState::Seek:
        if (IsMimeBoundary(line)) {
            Boundary = line;
            Encoding.clear();
            Type.clear();
            State = TState::Header;
        }
        return;
    case TState::Header:
        if (!IsBlankLine(line)) {
            std::string up = UpperCase(line);
            if (Contains(up, "CONTENT-TRANSFER-ENCODING")) Encoding = line;
            if (Contains(up, "CONTENT-TYPE")) Type = line;
            return;
        }
        QuotedPrintable = NamesEncoding(Encoding, "quoted-printable");
        ContentCounts = false;
        if (Encoding.empty() || NamesEncoding(Encoding, "7bit") || QuotedPrintable) {
            if (Contains(Type, "text/plain") || Contains(Type, "text/html"))
                AnyPart = true;
            else
                ContentCounts = true;
            State = TState::Content;
        } else if (NamesEncoding(Encoding, "base64")) {
            AnyPart = Base64Part = true;
            State = TState::Content;
        } else {
            State = TState::Seek; // other encodings: the scan goes on after the blank line
        }
        return;
    }
}

bool TAttachmentScan::TBody::Done() const {
    if (UU) return true;
    if (Lines < kSearchLines) return false;
    return !Mime || Base64Part;
}

} // namespace tarnel
