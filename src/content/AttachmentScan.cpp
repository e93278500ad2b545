#include "content/AttachmentScan.h"

#include "app/TextUtils.h"
#include "content/BodySections.h"

namespace tarnel {

namespace {

// Block markers are looked for in the first 151 lines only.
constexpr size_t kSearchLines = 151;
// The MIME test looks at the first four lines.
constexpr size_t kMimeLines = 4;

bool Contains(std::string_view s, std::string_view what) {
    return s.find(what) != std::string_view::npos;
}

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
