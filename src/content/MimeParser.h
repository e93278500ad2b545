#pragma once

#include "content/MimeHeader.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// What a body part is to the reader.
enum class TMimeRole {
    // A form of the message's text: the first text part that is not an attachment, or another
    // form of it in the same multipart/alternative (its HTML or plain version).
    Text,
    // A part that is a file: one named as a file or marked as an attachment, or of a type other
    // than text/* and message/* (an image, a signature, ...), in a transfer encoding known here.
    Attachment,
    // Another text part, neither named as a file nor marked as an attachment (a footer, a
    // forwarded message shown inline): not shown, not a file.
    MoreText,
    // A part in uuencode transfer encoding: uuencoded blocks, decoded as such.
    UUEncoded,
    // A part in a transfer encoding not known here: neither shown nor decoded.
    Undecodable,
};

// A body part (a leaf of the MIME tree) as its header block describes it.
struct TMimePart {
    std::string Type;     // "text/plain" (lower case); the default of its multipart when it names none
    std::string Encoding; // the Content-Transfer-Encoding, lower case; empty when none is named
    std::string Charset;  // the charset parameter as written; empty when none
    std::string FileName; // UTF-8 (see MimeFileName), not yet a bare name; empty when none
    TMimeRole Role = TMimeRole::Text;
    size_t Depth = 1;                      // multiparts around it
    std::string Delimiter;                 // the delimiter line that opened it
    const TMimeHeaders* Headers = nullptr; // its header fields, while Begin runs
};

// The MIME structure of a text, read a line at a time (lines without their line breaks), so that
// a text of any size streams through: the body parts are handed over as they come, with their
// content lines. RFC 2046 is followed:
// - a multipart's boundary comes from its Content-Type (quoted or not, RFC 2231 form too); a
//   delimiter line is "--" and the boundary, and the close delimiter adds "--", either followed
//   by nothing but blanks; any other line is content, however much it looks like one;
// - the innermost open multipart is matched first, so an inner boundary that equals, extends or
//   is a prefix of an outer one works; a delimiter of an outer multipart also ends the inner ones;
// - the preamble and the epilogue are passed over; a missing close delimiter ends the parts at
//   the end of the text; a part's header block ends at a blank line or at its first line that
//   cannot be a header line;
// - a multipart without a boundary, or one nested deeper than 32 levels, is one part; a part
//   that is not multipart stays a leaf, whatever parameters it carries.
// A text whose Content-Type is not multipart gives no parts, except that a text with no
// Content-Type or a text/plain one is looked at for the layout older posting programs use
// without a multipart Content-Type: one of its first four lines is "This is a multi-part
// message in MIME format" or starts with "--", and a line "--" + boundary is followed by a
// "Content-...:" field. That line is taken as the first delimiter of a multipart/mixed.
class TMimeParser {
  public:
    class TEvents {
      public:
        virtual ~TEvents() = default;
        // A part begins; its content lines follow.
        virtual void Begin(const TMimePart& part) = 0;
        virtual void Content(std::string_view line) = 0;
        // The part ends: closed by a delimiter line, or (closed false) by the end of the text.
        virtual void End(bool closed) = 0;
    };

    // root: the header fields of the text (an article's header block).
    TMimeParser(TEvents& events, const TMimeHeaders& root);
    void Line(std::string_view line);
    // The end of the text.
    void Finish();

    // The text is read as multipart (declared, or found by its lines so far).
    bool Multipart() const { return Mode_ == TMode::Multipart; }
    // The text may still turn out to be multipart (it is, or is still being looked at).
    bool MayBeMultipart() const { return Mode_ == TMode::Multipart || Mode_ == TMode::Looking; }
    // A part has begun.
    bool HasParts() const { return Parts_ > 0; }
    // The root as read: for a multipart found by its lines, a Content-Type naming its boundary.
    const TMimeHeaders& Root() const { return Root_; }

  private:
    enum class TMode { Multipart, Looking, Single };
    enum class TState { Preamble, Headers, Content, Skip, Epilogue };
    struct TLevel {
        std::string Boundary;
        std::string Subtype; // "mixed", "alternative", ...
        size_t Id = 0;       // unique within the text
    };

    void Look(std::string_view line);
    void Delimiter(size_t level, bool close, std::string_view line);
    void EndHeaders();
    TMimeRole RoleOf(const TMimePart& part, bool shownInline);

    TEvents& Events_;
    TMimeHeaders Root_;
    TMode Mode_ = TMode::Single;
    TState State_ = TState::Preamble;
    std::vector<TLevel> Levels_;
    TMimeHeaders Part_;
    std::string Delimiter_;
    size_t Parts_ = 0;
    size_t NextId_ = 0;
    // The message's text was found; the Id of the outermost multipart/alternative it is in (0: none).
    bool TextFound_ = false;
    size_t TextGroup_ = 0;
    // Looking for the older layout.
    size_t LookedAt_ = 0;
    bool LookGate_ = false;
    std::string Candidate_;
    bool HasCandidate_ = false;
};

} // namespace tarnel
