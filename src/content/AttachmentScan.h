#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

// Line tests shared by the section parser and the attachment scan.
bool IsUUBeginLine(std::string_view line);  // "begin " and a three-digit number
bool IsMimeBoundary(std::string_view line); // "--", 7 or more characters, not a ruler or "-- "
bool IsBlankLine(std::string_view line);    // nothing but blanks and control characters
// Case-insensitive tests of a Content-Transfer-Encoding line for its tokens.
bool NamesEncoding(std::string_view line, std::string_view token);

// The attachment tests of a stored article (uuencoded, MIME Base64, yEnc: whether the text
// parses into such a section, as TBodySections would parse it), worked out from its lines in one
// pass that can stop as soon as the answers are known.
class TAttachmentScan {
  public:
    // bodyOnly: the text has no header block (a BODY response).
    explicit TAttachmentScan(bool bodyOnly = false);
    void Line(std::string_view line);
    // The answers are known; more lines would not change them.
    bool Done() const;
    // The end of the text.
    void Finish();

    bool HasUU() const { return WholeUU_; }
    bool HasBase64() const { return !Body_.UU && Body_.Mime && Body_.Base64Part; }
    bool HasYEnc() const { return !Body_.UU && !(Body_.Mime && Body_.AnyPart) && Body_.YEnc; }

  private:
    // The section tests over the body.
    struct TBody {
        enum class TState { Seek, Header, Content };
        size_t Lines = 0;
        bool UU = false, YEnc = false, Mime = false;
        bool AnyPart = false, Base64Part = false;
        TState State = TState::Seek;
        std::string Boundary, Encoding, Type;
        bool ContentCounts = false; // the part is a section once a content line is not blank
        bool QuotedPrintable = false;
        void Line(std::string_view line);
        bool Done() const;
    };

    bool BodyOnly_;
    bool InHeader_;
    bool Finished_ = false;
    size_t WholeLines_ = 0;
    bool WholeUU_ = false;
    TBody Body_;
};

} // namespace tarnel
