#pragma once

#include "app/Base64.h"

#include <string>
#include <string_view>

namespace tarnel {

// The content of a MIME entity undone from its Content-Transfer-Encoding, fed a line at a time
// (lines without their line breaks), so that a part of any size streams through:
// - "base64": the Base64 alphabet decoded across lines, other characters skipped;
// - "quoted-printable": "=" and two hexadecimal digits (either case) give that byte, any other "="
//   stays; blanks at a line's end are dropped (transports add them), and a line ending in "=" is
//   joined to the next one (a soft line break);
// - anything else: the lines as they are.
// Lines are joined by CR LF; the last line gets no line break (the one before a delimiter line
// belongs to the delimiter).
class TTransferDecoder {
  public:
    explicit TTransferDecoder(std::string_view encoding = {});
    void Line(std::string_view line, std::string& out);
    // The end of the content: a last partial Base64 group gives its bytes.
    void Finish(std::string& out);
    // The data ended properly: Base64 on a whole group (or one closed by "=" padding).
    bool Complete() const;

  private:
    enum class TKind { Identity, QuotedPrintable, Base64 };
    TKind Kind_ = TKind::Identity;
    TBase64Decoder Base64_;
    bool First_ = true;
    bool Soft_ = false; // the last quoted-printable line ended in a soft line break
};

// Whether the lines can be Base64 at all: nothing but the alphabet and "=" once the blanks at
// either end of each line are set aside. Text that names base64 and fails this is plain words.
class TBase64Check {
  public:
    void Line(std::string_view line);
    bool Plausible() const { return Plausible_; }

  private:
    bool Plausible_ = true;
};

// A whole text through TTransferDecoder, its lines split at CR LF, lone CR or lone LF.
std::string DecodeTransferEncoding(std::string_view text, std::string_view encoding);

} // namespace tarnel
