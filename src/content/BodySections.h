#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

enum class TSectionKind { PlainText, MimeText, MimeHtml, MimeBase64, UUEncoded, YEncoded };

struct TBodySection {
    TSectionKind Kind = TSectionKind::PlainText;
    std::string Text; // the section's lines joined by CR LF
};

// Splits a body text into typed sections: a uuencoded layout is tried first, then MIME parts,
// then yEnc blocks; when none yields a section the whole text is one PlainText section.
class TBodySections {
  public:
    explicit TBodySections(std::string_view text);
    size_t Count() const { return Sections_.size(); }
    const TBodySection& operator[](size_t i) const { return Sections_[i]; }
    const std::vector<TBodySection>& Sections() const { return Sections_; }
    bool Has(TSectionKind kind) const;

  private:
    bool DetectUU(const std::vector<std::string>& lines);
    bool DetectMime(const std::vector<std::string>& lines);
    bool DetectYEnc(const std::vector<std::string>& lines);
    // Blocks that start at a line isBegin accepts among the first lines searched and end at a line
    // starting with endPrefix; the text before the first becomes a plain-text section.
    bool DetectBlocks(const std::vector<std::string>& lines, bool (*isBegin)(std::string_view),
                      std::string_view endPrefix, TSectionKind kind);
    void Add(TSectionKind kind, const std::vector<std::string>& lines, size_t from, size_t to);
    std::vector<TBodySection> Sections_;
};

// One line of quoted-printable text decoded on its own: "=" and two hex digits give that byte,
// any other "=" stays, and an "=" among the last two characters is dropped with what follows.
std::string DecodeQuotedPrintableLine(std::string_view line);

// An article as stored (header lines, a blank line, the body): the body, that is everything
// after the first line that is empty after trimming (the whole text when there is none).
std::string ArticleBody(std::string_view article);

// Attachment tests over a stored article: the uuencode test parses the whole text, the Base64
// and yEnc tests the body without its header block.
bool HasUUAttachment(std::string_view article);
bool HasBase64Attachment(std::string_view article);
bool HasYEncAttachment(std::string_view article);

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
