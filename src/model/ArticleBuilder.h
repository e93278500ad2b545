#pragma once

#include "app/Charset.h"
#include "app/Exceptions.h"
#include "app/FileUtils.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// An article cannot be built: an attachment cannot be read, or a value cannot stand in a header.
TARNEL_EXCEPTION(EArticleBuild, Exception)

// What an outgoing message holds, gathered from its local message (or made up for a cancel).
struct TOutgoingMessage {
    std::string Subject;
    std::string Newsgroups;               // comma-separated
    std::string References;               // blank-separated message-IDs
    std::string FollowUpTo;               // comma-separated
    std::string Headers;                  // extra header lines, one per line
    std::string Body;                     // UTF-8, lines separated by CR LF or LF
    std::vector<std::string> Attachments; // full paths
    bool IsCancel = false;
    std::string CancelTarget; // the message-ID a cancel cancels
    std::string MessageID;    // of the first article; empty: the server gives one
    int32_t Identity = -1;    // -1: the default identity
    std::string CC;           // comma-separated mail addresses
};

// The sender an identity gives.
struct TSender {
    std::string DisplayName, EMail, Signature;
};

// The settings that shape the articles (taken from the options, or given by a test).
struct TBuildOptions {
    bool UseQuotedPrintable = true;
    int AttachmentType = 1; // 1 uuencode, 2 MIME Base64, anything else yEnc
    bool SplitAttachments = false;
    int SplitSize = 1000; // lines (uuencode, Base64) or KiB of input (yEnc) per part
    bool ZeroPartAttachment = false;
    int DefaultEncoding = -1;
    std::time_t Date = 0; // 0: the time of building
    // The poster's Cancel-Lock secret: each article gets a Cancel-Lock header, a cancel message
    // the Cancel-Key of its target. Empty: neither.
    std::string CancelSecret;

    static TBuildOptions FromSettings(bool useQuotedPrintable);
};

// Receives an article's text in pieces: lines ended by CR LF, not dot-stuffed. A piece may end
// inside a line; the next one goes on with it.
using TArticleSink = std::function<void(std::string_view)>;

// Turns a message into the articles that are posted for it: header lines, an empty line, the
// body, and the attachments encoded (uuencode, MIME Base64 or yEnc) and, when splitting, spread
// over numbered part articles. Articles are written one at a time, so a large attachment is never
// held in memory: yEnc parts are encoded from the file while they are written; uuencode and
// Base64 go through work files in a private temporary folder, removed with the builder.
//
//   TArticleBuilder b(message, sender, TBuildOptions::FromSettings(!server.NeverUseQP()));
//   for (size_t i = 0; i < b.ArticleCount(); ++i) b.WriteArticle(i, sink);
class TArticleBuilder {
  public:
    // Plans the articles. Without a sender there is no From line. Raises EArticleBuild when an
    // attachment cannot be read or a value cannot stand in a header (the sender's address).
    TArticleBuilder(TOutgoingMessage message, std::optional<TSender> sender, TBuildOptions options);
    ~TArticleBuilder();
    TArticleBuilder(const TArticleBuilder&) = delete;
    TArticleBuilder& operator=(const TArticleBuilder&) = delete;

    size_t ArticleCount() const { return Articles_.size(); }
    // The Message-ID of an article (the first article has the message's own); empty when the
    // message has none.
    std::string MessageIDOf(size_t index) const;
    // The subject line's value of an article (with its part counter).
    std::string SubjectOf(size_t index) const;

    // Writes the article's text through the sink. Raises EArticleBuild when an attachment can no
    // longer be read or changed since the builder was made.
    void WriteArticle(size_t index, const TArticleSink& sink);
    // The whole text of an article, or its lines (without line ends).
    std::string ArticleText(size_t index);
    std::vector<std::string> ArticleLines(size_t index);
    // The header and text lines of an article, without encoded attachment data (for the log).
    std::vector<std::string> TextLines(size_t index) const;
    // Whether encoded attachment data follows an article's text lines.
    bool HasData(size_t index) const;

    // The charset the text is sent in, and how the main article's text is encoded.
    TCharset Charset() const { return Charset_; }
    enum class TTextEncoding { Plain, QuotedPrintable, EightBit };
    TTextEncoding TextEncoding() const { return TextEncoding_; }
    // The attachments' total size in bytes.
    int64_t AttachmentBytes() const { return AttachmentBytes_; }

  private:
    struct TAttachment;
    struct TArticle {
        bool Main = false;
        std::string PartSubject; // empty: the message subject in its place
        int Attachment = -1;     // the attachment of a part (-1: none, or all with AllAttachments)
        int Part = 0;            // from 1
        bool AllAttachments = false;
    };

    void PrepareAttachment(TAttachment& a, size_t index);
    void PrepareText();
    std::vector<std::string> CommonHeaders(size_t index, bool withSubject) const;
    void WriteData(const TAttachment& a, int part, const TArticleSink& sink);

    TOutgoingMessage Message_;
    std::optional<TSender> Sender_;
    TBuildOptions Options_;
    std::time_t Date_;
    std::string Newsgroups_, FollowUpTo_;
    TCharset Charset_ = TCharset::Iso8859_1;
    TTextEncoding TextEncoding_ = TTextEncoding::Plain;
    std::string Boundary_;
    std::vector<std::string> BodyLines_;   // encoded, signature included
    std::vector<std::string> CustomLines_; // extra headers
    std::unique_ptr<TTempDir> WorkDir_;
    std::vector<std::unique_ptr<TAttachment>> Attachments_;
    std::vector<TArticle> Articles_;
    int TotalParts_ = 0;
    int64_t AttachmentBytes_ = 0;
};

} // namespace tarnel
