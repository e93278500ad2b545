/*
 * Undoes a transfer encoding line by line. TTransferDecoder picks base64, quoted-printable or
 * pass-through from the encoding name and appends each decoded line to an output string, joining
 * lines with CR LF where the encoding calls for it. Finish must follow the last line so that
 * buffered base64 input is flushed; DecodeTransferEncoding runs this whole sequence over one text.
 */
#include "content/TransferDecoding.h"

#include "app/TextUtils.h"
#include "content/ArticleReader.h"

namespace tarnel {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Appends one quoted-printable line decoded; true when it ended in a soft line break.
bool DecodeQuotedPrintableLine(std::string_view line, std::string& out) {
    // Trailing blanks are dropped before looking for the soft-break "=", so "abc= " still
    // continues onto the next line without a break.
    while (!line.empty() && IsBlank(line.back()))
        line.remove_suffix(1);
    const bool soft = !line.empty() && line.back() == '=';
    if (soft) line.remove_suffix(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        int hi = -1, lo = -1;
        // An escape needs two hex digits after "=": "a=3Db" gives "a=b", while "=ZZ", or an "="
        // too near the end, is copied literally.
        if (c == '=' && i + 2 < line.size()) {
            hi = HexValue(line[i + 1]);
            lo = HexValue(line[i + 2]);
        }
        if (hi < 0 || lo < 0) {
            out.push_back(c);
            continue;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return soft;
}

} // namespace

TTransferDecoder::TTransferDecoder(std::string_view encoding) {
    const std::string e = LowerCase(TrimView(encoding));
    if (e == "base64")
        Kind_ = TKind::Base64;
    else if (e == "quoted-printable")
        Kind_ = TKind::QuotedPrintable;
}

void TTransferDecoder::Line(std::string_view line, std::string& out) {
    switch (Kind_) {
    case TKind::Base64:
        Base64_.Feed(line, out);
        break;
    case TKind::QuotedPrintable:
        // The CR LF goes before each line except the first and any line that follows a soft break,
        // so no CR LF is added after the last line.
        if (!First_ && !Soft_) out += "\r\n";
        Soft_ = DecodeQuotedPrintableLine(line, out);
        break;
    case TKind::Identity:
        if (!First_) out += "\r\n";
        out.append(line);
        break;
    }
    First_ = false;
}

void TTransferDecoder::Finish(std::string& out) {
    if (Kind_ == TKind::Base64) Base64_.Finish(out);
}

bool TTransferDecoder::Complete() const {
    return Kind_ != TKind::Base64 || Base64_.Complete();
}

void TBase64Check::Line(std::string_view line) {
    if (!Plausible_) return;
    for (char c : TrimView(line)) {
        if (!IsBase64Char(c) && c != '=') {
            Plausible_ = false;
            return;
        }
    }
}

std::string DecodeTransferEncoding(std::string_view text, std::string_view encoding) {
    TTransferDecoder decoder(encoding);
    std::string out;
    out.reserve(text.size());
    TLineSplitter split;
    auto line = [&](std::string_view l) { decoder.Line(l, out); };
    split.Feed(text, line);
    split.Finish(line);
    decoder.Finish(out);
    return out;
}

} // namespace tarnel
