#pragma once

#include "content/MimeHeader.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

enum class TSectionKind { PlainText, MimeText, MimeHtml, MimeBase64, MimeAttachment, UUEncoded, YEncoded };

struct TBodySection {
    TSectionKind Kind = TSectionKind::PlainText;
    // The section's lines joined by CR LF. A MIME part's content is undone from its transfer
    // encoding, except a MimeBase64 section's, which holds the Base64 lines as received.
    std::string Text;
    // A MIME part's: its type ("text/plain", lower case) and charset parameter (empty when none).
    std::string Type;
    std::string Charset;
};

// Splits a body text into typed sections. A MIME multipart (see TMimeParser) gives a section per
// body part: MimeText and MimeHtml for the forms of the message's text (the first text part, and
// its other forms in a multipart/alternative), MimeBase64 and MimeAttachment for the parts that
// are files (in Base64 or another transfer encoding), UUEncoded for parts in uuencode transfer
// encoding and for the uuencoded blocks of other text parts (which are not shown). Any other text is tried
// for a uuencoded layout, then for yEnc blocks; when neither yields a section, the whole text is one
// PlainText section (MimeHtml when headers say text/html). headers: the article's header block; with it, a
// text that is not multipart is first undone from the article's transfer encoding (quoted-printable, or
// base64 unless the text is plain words). Without it the text is taken as already decoded, and only the older
// multipart layout is recognised (see TMimeParser).
class TBodySections {
  public:
    explicit TBodySections(std::string_view text, std::string_view headers = {});
    size_t Count() const { return Sections_.size(); }
    const TBodySection& operator[](size_t i) const { return Sections_[i]; }
    const std::vector<TBodySection>& Sections() const { return Sections_; }
    bool Has(TSectionKind kind) const;
    // The section a reader is shown: of the MIME text forms the HTML one when viewHTML (if there is
    // one), else the text/plain one, else any; otherwise the first PlainText section. nullptr when
    // a MIME message has no text at all.
    const TBodySection* Shown(bool viewHTML) const;

  private:
    bool DetectUU(const std::vector<std::string_view>& lines);
    bool DetectYEnc(const std::vector<std::string_view>& lines);
    // Blocks that start at a line isBegin accepts among the first lines searched and end at a line
    // starting with endPrefix; the text before the first becomes a plain-text section.
    bool DetectBlocks(const std::vector<std::string_view>& lines, bool (*isBegin)(std::string_view),
                      std::string_view endPrefix, TSectionKind kind);
    std::vector<TBodySection> Sections_;
    bool Mime_ = false; // the sections are the parts of a MIME multipart
};

// An article as stored (header lines, a blank line, the body): the body, that is everything
// after the first line that is empty after trimming (the whole text when there is none).
std::string ArticleBody(std::string_view article);

// The header block of an article as stored: the lines before the first line that is empty after
// trimming (nothing when there is no such line).
std::string_view ArticleHeaders(std::string_view article);

// Attachment tests over a stored article: the uuencode test parses the whole text, the MIME
// attachment (HasBase64Attachment: a MimeBase64 or MimeAttachment section) and yEnc tests the body
// with its header block.
bool HasUUAttachment(std::string_view article);
bool HasBase64Attachment(std::string_view article);
bool HasYEncAttachment(std::string_view article);

// Line tests shared by the section parser and the attachment scan.
bool IsUUBeginLine(std::string_view line); // "begin " and a three-digit number
bool IsBlankLine(std::string_view line);   // nothing but blanks and control characters

// The attachment tests of a stored article (uuencoded, MIME attachments, yEnc: whether the text
// parses into such a section, as TBodySections given the article's body and header block would
// parse it), worked out from its lines in one pass that can stop as soon as the answers are
// known.
class TAttachmentScan {
  public:
    // bodyOnly: the text has no header block (a BODY response).
    explicit TAttachmentScan(bool bodyOnly = false);
    ~TAttachmentScan();
    TAttachmentScan(TAttachmentScan&&) noexcept;
    TAttachmentScan& operator=(TAttachmentScan&&) noexcept;
    void Line(std::string_view line);
    // The answers are known; more lines would not change them.
    bool Done() const;
    // The end of the text.
    void Finish();

    bool HasUU() const { return WholeUU_; }
    bool HasBase64() const;
    bool HasYEnc() const;
    // The MIME root as the body was read (see TMimeParser::Root): what to read further texts of
    // the same post by.
    const TMimeHeaders& MimeRoot() const;

  private:
    class TBody;

    bool BodyOnly_;
    bool InHeader_;
    bool Finished_ = false;
    size_t WholeLines_ = 0;
    bool WholeUU_ = false;
    TMimeHeaders Root_;
    std::unique_ptr<TBody> Body_;
};

} // namespace tarnel
