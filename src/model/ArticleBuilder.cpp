/*
 * Builds the articles posted for one outgoing message. The constructor checks and normalises the
 * header values and prepares every attachment. A yEnc attachment gets a part encoder over the
 * file; a uuencode or Base64 attachment gets a line-cut work file plus the byte offset where each
 * part starts. The constructor then plans the article list and encodes the body and signature once
 * into BodyLines_. Articles are written later on demand: TextLines gives the headers and, for the
 * main article, the body, and WriteData streams the encoded attachment data through the sink.
 */
#include "model/ArticleBuilder.h"

#include "app/Log.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/CancelLock.h"
#include "content/EncodedFile.h"
#include "content/SplitString.h"
#include "content/UUCode.h"
#include "content/yEncoder.h"
#include "model/Identities.h"
#include "model/OutgoingHeaders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr int kWrapWidth = 80;
constexpr int kYEncLineLength = 80;
constexpr const char* kUserAgent = "User-Agent: Quarlstad Tarnel 2.1";
// Largest single read (1 MiB) when copying a part of a work file to the sink.
constexpr size_t kReadBlock = 1 << 20;

// Everything after the last '/', or the whole path when there is none; e.g. "/tmp/a/b.bin" gives
// "b.bin".
std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name an attachment travels under: its bare name without control characters, quotes or
// backslashes, so that it cannot end a keyword line or a MIME parameter early.
std::string AttachmentName(const std::string& path) {
    std::string name = BareFileName(BaseName(path), "attachment");
    // Quotes and backslashes become '_': a\"b.txt travels as a__b.txt.
    for (char& c : name)
        if (c == '"' || c == '\\') c = '_';
    return name;
}

// Lines longer than the limit are cut (never inside a UTF-8 character).
void AddShortLines(std::string_view line, std::vector<std::string>& out) {
    while (line.size() > kMaxLineOctets) {
        size_t cut = kMaxLineOctets;
        // Backs up from the limit while the byte there continues a UTF-8 character, so the cut
        // falls before that character's lead byte; stopping at 1 keeps every piece nonempty, so
        // the loop always advances.
        while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        out.emplace_back(line.substr(0, cut));
        line.remove_prefix(cut);
    }
    // The rest of the line; an empty input line still yields one empty line.
    out.emplace_back(line);
}

// Reads errno when called, so it must be built right after the failing call.
std::string FileError(const std::string& path) {
    return "Could not read the attachment " + path + ": " + std::strerror(errno);
}

} // namespace

// Copies the posting settings. When the Cancel-Lock secret cannot be had, the failure is only
// logged and CancelSecret stays empty, so the articles get neither Cancel-Lock nor Cancel-Key
// headers.
TBuildOptions TBuildOptions::FromSettings(bool useQuotedPrintable) {
    TSettings& s = Settings();
    TBuildOptions o;
    o.UseQuotedPrintable = useQuotedPrintable;
    o.AttachmentType = s.AttachmentType();
    o.SplitAttachments = s.SplitAttachments();
    o.SplitSize = s.SplitSize();
    o.ZeroPartAttachment = s.ZeroPartAttachment();
    o.DefaultEncoding = s.DefaultEncoding();
    try {
        o.CancelSecret = CancelLockSecret();
    } catch (const std::exception& e) {
        WriteLog(std::string("No Cancel-Lock: ") + e.what());
    }
    return o;
}

// One attachment: its encoder (yEnc) or its encoded work file (uuencode, Base64) with the byte
// offsets where its parts begin.
struct TArticleBuilder::TAttachment {
    std::string Path;
    // Number of articles this attachment fills; it stays 1 until the attachment is prepared.
    int Parts = 1;
    std::unique_ptr<TyPartEncoder> YEnc;
    // The line-cut encoded text that PartStarts indexes; empty for yEnc.
    std::string WorkFile;
    std::vector<int64_t> PartStarts; // the start of each part, then the end of the file
    TEncodedFile Files;
};

TArticleBuilder::TArticleBuilder(TOutgoingMessage message, std::optional<TSender> sender,
                                 TBuildOptions options)
    : Message_(std::move(message)), Sender_(std::move(sender)), Options_(options) {
    // A zero Date means the current time. SplitSize is raised to at least 1 because the line split
    // in PrepareAttachment divides by it.
    Date_ = Options_.Date ? Options_.Date : std::time(nullptr);
    Options_.SplitSize = std::max(1, Options_.SplitSize);
    if (Sender_) {
        if (std::string why = EMailAddressProblem(Sender_->EMail); !why.empty())
            throw EArticleBuild("The identity's e-mail address \"" + EscapeControls(Sender_->EMail) +
                                "\" cannot be used: " + why);
    }
    std::string problem;
    // Trouble is reported through `problem`. An empty list after normalising is its own error,
    // since every article needs a Newsgroups line.
    Newsgroups_ = NormaliseGroupList(Message_.Newsgroups, problem);
    if (!problem.empty()) throw EArticleBuild("The newsgroups cannot be used: " + problem);
    if (Newsgroups_.empty()) throw EArticleBuild("The message names no newsgroup");
    FollowUpTo_ = NormaliseGroupList(Message_.FollowUpTo, problem);
    if (!problem.empty()) throw EArticleBuild("The Followup-To groups cannot be used: " + problem);
    if (!Message_.MessageID.empty() && !IsValidMessageID(Message_.MessageID))
        throw EArticleBuild("The message's Message-ID " + EscapeControls(Message_.MessageID) +
                            " is not valid");
    // A cancel must name a valid target, since the target goes into the Control and Cancel-Key
    // headers.
    if (Message_.IsCancel && !IsValidMessageID(Message_.CancelTarget))
        throw EArticleBuild("The message-ID to cancel " + EscapeControls(Message_.CancelTarget) +
                            " is not valid");
    // Only well-formed message-IDs travel in References.
    std::string references;
    // Spaces become line breaks so each token is tested alone; e.g. "<a@b>  x <c@d>" keeps "<a@b>
    // <c@d>".
    for (const std::string& id : SplitLines(ReplaceText(SanitiseHeaderValue(Message_.References), " ", "\n")))
        if (IsValidMessageID(Trim(id))) references += (references.empty() ? "" : " ") + Trim(id);
    Message_.References = references;

    // The boundary is "---=" and seven digits, e.g. "---=0042137". It is made before the
    // attachments because the Base64 work files write it into their data.
    std::mt19937 random(std::random_device{}());
    char boundary[16];
    std::snprintf(boundary, sizeof boundary, "%07u", static_cast<unsigned>(random() % 9999999));
    Boundary_ = std::string("---=") + boundary;

    // Attachments are prepared in order; the index names their work files and tells Base64 which
    // attachment closes the multipart body.
    for (size_t i = 0; i < Message_.Attachments.size(); ++i) {
        Attachments_.push_back(std::make_unique<TAttachment>());
        Attachments_.back()->Path = Message_.Attachments[i];
        PrepareAttachment(*Attachments_.back(), i);
        TotalParts_ += Attachments_.back()->Parts;
    }

    // The articles.
    const bool split = Options_.SplitAttachments && !Attachments_.empty();
    // Part subjects count across all attachments: two attachments of 2 and 1 parts give "(1/3)",
    // "(2/3)" and "(3/3)" after the subject.
    auto partSubject = [&](int n) {
        return Message_.Subject + " (" + std::to_string(n) + "/" + std::to_string(TotalParts_) + ")";
    };
    // Without attachments there is one main article. Without splitting, one main article carries
    // every part of every attachment in turn.
    if (Attachments_.empty()) {
        Articles_.push_back({true, "", -1, 0, false});
    } else if (!split) {
        Articles_.push_back({true, "", -1, 0, true});
    } else {
        // When splitting, an optional "(0/N)" article holds only the text. The first part is the
        // main article only when there is no part zero. E.g. ZeroPartAttachment with 2+1 parts
        // gives four articles, (0/3) to (3/3).
        if (Options_.ZeroPartAttachment) Articles_.push_back({true, partSubject(0), -1, 0, false});
        int n = 0;
        for (size_t a = 0; a < Attachments_.size(); ++a)
            for (int p = 1; p <= Attachments_[a]->Parts; ++p) {
                ++n;
                bool main = n == 1 && !Options_.ZeroPartAttachment;
                Articles_.push_back({main, partSubject(n), static_cast<int>(a), p, false});
            }
    }
    // Must run after the article list exists, because the text encoding depends on whether a main
    // article carries data.
    PrepareText();
    const bool encode = Options_.UseQuotedPrintable;
    CustomLines_ = CustomHeaderLines(Message_.Headers, encode);
}

TArticleBuilder::~TArticleBuilder() = default;

// Requires a regular file and adds its size to AttachmentBytes_. yEnc needs no work file, since
// its parts are encoded from the source when written.
void TArticleBuilder::PrepareAttachment(TAttachment& a, size_t index) {
    struct stat st {};
    if (::stat(a.Path.c_str(), &st) != 0) throw EArticleBuild(FileError(a.Path));
    if (!S_ISREG(st.st_mode)) throw EArticleBuild("The attachment " + a.Path + " is not a file");
    AttachmentBytes_ += st.st_size;
    const int type = Options_.AttachmentType;
    if (type != 1 && type != 2) {
        // With splitting, SplitSize counts KiB of input per yEnc part (1000 gives 1,024,000
        // bytes); otherwise 0 is passed.
        const int64_t partSize = Options_.SplitAttachments ? int64_t{Options_.SplitSize} * 1024 : 0;
        try {
            a.YEnc =
                std::make_unique<TyPartEncoder>(a.Path, AttachmentName(a.Path), kYEncLineLength, partSize);
        } catch (const EyEncoder& e) {
            throw EArticleBuild(e.what());
        }
        a.Parts = a.YEnc->PartCount();
        return;
    }

    // One temporary folder is made on the first uuencode or Base64 attachment and shared by all.
    // The raw file holds the encoder's output; the work file holds the re-cut lines.
    if (!WorkDir_) WorkDir_ = std::make_unique<TTempDir>();
    const std::string raw = WorkDir_->Path() + "temp." + std::to_string(index) + ".raw";
    a.WorkFile = WorkDir_->Path() + "temp." + std::to_string(index);
    a.Files.Add(raw);
    a.Files.Add(a.WorkFile);
    {
        std::ifstream in(a.Path, std::ios::binary);
        if (!in) throw EArticleBuild(FileError(a.Path));
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        if (!out) throw EArticleBuild("Could not write a work file in " + WorkDir_->Path());
        const std::string name = AttachmentName(a.Path);
        if (type == 1) {
            // The encoder names the block after the path it is given (and takes the file's mode
            // from it): a link under the clean name stands in for the file.
            const std::string link = WorkDir_->Path() + "name." + std::to_string(index) + "/" + name;
            ::mkdir(link.substr(0, link.rfind('/')).c_str(), 0700);
            char target[PATH_MAX];
            // realpath gives an absolute target, so the link resolves from inside the work folder.
            if (!::realpath(a.Path.c_str(), target) || ::symlink(target, link.c_str()) != 0)
                throw EArticleBuild(FileError(a.Path));
            a.Files.Add(link);
            // An empty file gets a fixed begin/end block written by hand instead of passing
            // through the encoder.
            if (st.st_size == 0)
                out << "begin 644 " << name << "\r\n`\r\nend\r\n";
            else
                TUUCode().Encode(in, out, link);
        } else {
            // Each Base64 attachment is a MIME body part opened by the boundary; only the last
            // attachment adds the closing "--" delimiter.
            out << Boundary_ << "\r\n"
                << "Content-Type: application/octet-stream; name=\"" << name << "\"\r\n"
                << "Content-Transfer-Encoding: base64\r\n"
                << "Content-Disposition: attachment; filename=\"" << name << "\"\r\n\r\n";
            Base64Encode(in, out);
            out << "\r\n";
            if (index + 1 == Message_.Attachments.size()) out << Boundary_ << "--\r\n";
            out << "\r\n";
        }
        // Only a hard read error fails here; reaching the end of the file is expected.
        if (in.bad()) throw EArticleBuild(FileError(a.Path));
        out.flush();
        if (!out) throw EArticleBuild("Could not write a work file in " + WorkDir_->Path());
    }
    // Read back as lines (uuencode without blank lines), with the offsets where parts begin.
    std::ifstream in(raw, std::ios::binary);
    std::ofstream out(a.WorkFile, std::ios::binary | std::ios::trunc);
    std::string line;
    int64_t offset = 0, lines = 0;
    // PartStarts starts at 0, gains the offset of every SplitSize-th kept line, then the end. E.g.
    // SplitSize 1000 with 2500 kept lines gives four offsets, hence three parts.
    a.PartStarts = {0};
    while (std::getline(in, line)) {
        // The CR is dropped so every line is rewritten with exactly one CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank uuencode lines are dropped and not counted.
        if (type == 1 && Trim(line).empty()) continue;
        // Part boundaries count source lines, not the pieces a long line is cut into, so a part
        // never starts inside a cut line.
        if (Options_.SplitAttachments && lines > 0 && lines % Options_.SplitSize == 0)
            a.PartStarts.push_back(offset);
        std::vector<std::string> pieces;
        AddShortLines(line, pieces);
        for (const std::string& p : pieces) {
            out << p << "\r\n";
            // Offsets count each piece plus its CR LF, matching the bytes written.
            offset += static_cast<int64_t>(p.size()) + 2;
        }
        ++lines;
    }
    a.PartStarts.push_back(offset);
    out.flush();
    if (!out) throw EArticleBuild("Could not write a work file in " + WorkDir_->Path());
    ::unlink(raw.c_str());
    // Parts is the number of gaps between offsets; it is at least 1, since the list holds both the
    // start and the end.
    a.Parts = static_cast<int>(a.PartStarts.size()) - 1;
}

// Wraps the body to kWrapWidth and appends the signature after an empty line and a "--" line. It
// picks one charset for both, then fills BodyLines_ in the chosen encoding.
void TArticleBuilder::PrepareText() {
    std::vector<std::string> body;
    TSplitString wrapped(SplitLines(Message_.Body), kWrapWidth);
    body = wrapped.Lines();
    std::vector<std::string> signature;
    if (Sender_ && !Trim(Sender_->Signature).empty()) {
        signature = {"", "--"};
        for (std::string& l : SplitLines(Sender_->Signature))
            signature.push_back(std::move(l));
    }
    std::vector<std::string_view> texts;
    bool special = false;
    for (const auto* part : {&body, &signature})
        for (const std::string& l : *part) {
            texts.push_back(l);
            // A single line that needs transfer encoding makes the whole text non-plain.
            special |= NeedsTransferEncoding(l);
        }
    Charset_ = ChooseCharset(Options_.DefaultEncoding, texts);

    // Quoted-printable would also decode uuencoded or yEnc data that follows the text in the same
    // article: such an article's text goes 8bit.
    bool dataAfterText = false;
    if (Options_.AttachmentType != 2)
        for (const TArticle& a : Articles_)
            if (a.Main && (a.AllAttachments || a.Attachment >= 0)) dataAfterText = true;
    // Plain only when no line needs encoding; quoted-printable only when allowed and no data
    // follows the text; otherwise 8bit.
    if (!special)
        TextEncoding_ = TTextEncoding::Plain;
    else if (Options_.UseQuotedPrintable && !dataAfterText)
        TextEncoding_ = TTextEncoding::QuotedPrintable;
    else
        TextEncoding_ = TTextEncoding::EightBit;

    const std::string_view label = CharsetName(Charset_);
    for (const auto* part : {&body, &signature})
        for (const std::string& l : *part) {
            if (TextEncoding_ == TTextEncoding::Plain) {
                AddShortLines(l, BodyLines_);
                continue;
            }
            // UTF-8 text is only sanitised; other charsets are converted from UTF-8.
            std::string converted =
                Charset_ == TCharset::Utf8 ? SanitiseUtf8(l) : ConvertCharset(l, "UTF-8", label);
            if (TextEncoding_ == TTextEncoding::QuotedPrintable)
                QuotedPrintableLines(converted, BodyLines_);
            else
                AddShortLines(converted, BodyLines_);
        }
}

// ArticleMessageID derives each article's ID from the message's Message-ID and the article index.
std::string TArticleBuilder::MessageIDOf(size_t index) const {
    return ArticleMessageID(Message_.MessageID, index);
}

// Part articles use their counted subject; the others use the plain message subject.
std::string TArticleBuilder::SubjectOf(size_t index) const {
    const TArticle& a = Articles_.at(index);
    return a.PartSubject.empty() ? Message_.Subject : a.PartSubject;
}

// Header lines shared by all articles, in a fixed order. withSubject is false when the caller has
// already put a part subject first.
std::vector<std::string> TArticleBuilder::CommonHeaders(size_t index, bool withSubject) const {
    const bool encode = Options_.UseQuotedPrintable;
    std::vector<std::string> h;
    auto add = [&](std::vector<std::string> lines) { h.insert(h.end(), lines.begin(), lines.end()); };
    if (Sender_) add(FromLines(Sender_->DisplayName, Sender_->EMail, encode));
    h.push_back("Date: " + RfcDate(Date_));
    if (!Message_.MessageID.empty()) h.push_back("Message-ID: " + MessageIDOf(index));
    add(HeaderLines("Newsgroups", Newsgroups_, false));
    if (withSubject) {
        std::string subject = SanitiseHeaderValue(Message_.Subject);
        // The subject's charset is chosen from the subject alone, independent of the body's
        // charset.
        add(HeaderLines("Subject", subject, encode, CharsetName(ChooseCharset(-1, {subject}))));
    }
    if (!Message_.References.empty()) add(HeaderLines("References", Message_.References, false));
    if (!FollowUpTo_.empty()) add(HeaderLines("Followup-to", FollowUpTo_, false));
    if (Message_.IsCancel) h.push_back("Control: cancel " + Message_.CancelTarget);
    // A cancel carries the Cancel-Key for the article it cancels. Any article with a Message-ID
    // carries a Cancel-Lock for its own ID.
    if (!Options_.CancelSecret.empty()) {
        if (Message_.IsCancel)
            h.push_back("Cancel-Key: " + CancelKey(Options_.CancelSecret, Message_.CancelTarget));
        if (!Message_.MessageID.empty())
            h.push_back("Cancel-Lock: " + CancelLock(Options_.CancelSecret, MessageIDOf(index)));
    }
    h.insert(h.end(), CustomLines_.begin(), CustomLines_.end());
    h.push_back(kUserAgent);
    return h;
}

// Articles other than the main one end after their headers and the empty line. Only the main
// article gets MIME or charset headers and BodyLines_.
std::vector<std::string> TArticleBuilder::TextLines(size_t index) const {
    const TArticle& a = Articles_.at(index);
    const bool encode = Options_.UseQuotedPrintable;
    std::vector<std::string> lines;
    if (!a.PartSubject.empty()) {
        std::string subject = SanitiseHeaderValue(a.PartSubject);
        lines = HeaderLines("Subject", subject, encode, CharsetName(ChooseCharset(-1, {subject})));
    }
    std::vector<std::string> common = CommonHeaders(index, a.PartSubject.empty());
    lines.insert(lines.end(), common.begin(), common.end());
    if (!a.Main) {
        lines.emplace_back();
        return lines;
    }
    const std::string label(CharsetName(Charset_));
    // MIME framing applies only to Base64 attachments; uuencode and yEnc data follows the plain
    // text directly.
    const bool mime = Options_.AttachmentType == 2 && !Attachments_.empty();
    if (mime) {
        lines.push_back("MIME-Version: 1.0");
        // The parameter drops the first two dashes because each delimiter line is "--" followed by
        // it: "---=0042137" is declared as "-=0042137".
        lines.push_back("Content-Type: multipart/mixed; boundary=\"" + Boundary_.substr(2) + "\"");
        if (TextEncoding_ == TTextEncoding::EightBit) lines.push_back("Content-Transfer-Encoding: 8bit");
        lines.emplace_back();
        lines.push_back("This is a multi-part message in MIME format");
        lines.emplace_back();
        lines.push_back(Boundary_);
        lines.push_back("Content-Type: text/plain; charset=" + label);
        lines.push_back(TextEncoding_ == TTextEncoding::QuotedPrintable
                            ? "Content-Transfer-Encoding: Quoted-Printable"
                        : TextEncoding_ == TTextEncoding::EightBit ? "Content-Transfer-Encoding: 8bit"
                                                                   : "Content-Transfer-Encoding: 7bit");
        lines.emplace_back();
    } else {
        // Outside MIME, plain text gets no content headers at all.
        if (TextEncoding_ == TTextEncoding::QuotedPrintable) {
            lines.push_back("Content-Type: text/plain; charset=" + label);
            lines.push_back("Content-Transfer-Encoding: quoted-printable");
            lines.push_back("MIME-Version: 1.0");
        } else if (TextEncoding_ == TTextEncoding::EightBit) {
            lines.push_back("MIME-Version: 1.0");
            lines.push_back("Content-Type: text/plain; charset=" + label);
            lines.push_back("Content-Transfer-Encoding: 8bit");
        }
        lines.emplace_back();
    }
    lines.insert(lines.end(), BodyLines_.begin(), BodyLines_.end());
    return lines;
}

// True for the article carrying every attachment and for each part article.
bool TArticleBuilder::HasData(size_t index) const {
    const TArticle& a = Articles_.at(index);
    return a.AllAttachments || a.Attachment >= 0;
}

// yEnc parts are encoded straight from the source file. The other types copy the byte range from
// PartStarts[part-1] up to PartStarts[part] of the work file, in blocks of at most kReadBlock
// bytes.
void TArticleBuilder::WriteData(const TAttachment& a, int part, const TArticleSink& sink) {
    try {
        if (a.YEnc) {
            a.YEnc->WritePart(part, sink);
            return;
        }
        const int64_t begin = a.PartStarts.at(static_cast<size_t>(part - 1));
        const int64_t end = a.PartStarts.at(static_cast<size_t>(part));
        int fd = ::open(a.WorkFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw EArticleBuild(FileError(a.WorkFile));
        // Closes the descriptor on every exit, including the throws inside the loop.
        struct TCloser {
            int Fd;
            ~TCloser() { ::close(Fd); }
        } closer{fd};
        std::string buffer(
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kReadBlock), end - begin)), '\0');
        for (int64_t at = begin; at < end;) {
            size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), end - at));
            ssize_t got = ::pread(fd, buffer.data(), n, at);
            // An interrupted read is retried. A zero read before the part's end means the work
            // file shrank, and that is an error.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw EArticleBuild(FileError(a.WorkFile));
            sink(std::string_view(buffer.data(), static_cast<size_t>(got)));
            at += got;
        }
    } catch (const EyEncoder& e) {
        throw EArticleBuild(e.what());
    }
}

// The text goes to the sink as one piece before any data, so the sink sees headers, then body,
// then the encoded parts.
void TArticleBuilder::WriteArticle(size_t index, const TArticleSink& sink) {
    const TArticle& a = Articles_.at(index);
    std::string text;
    for (const std::string& line : TextLines(index)) {
        text += line;
        text += "\r\n";
    }
    sink(text);
    // The unsplit main article writes every part of every attachment in order; a part article
    // writes just its own part.
    if (a.AllAttachments) {
        for (const auto& att : Attachments_)
            for (int p = 1; p <= att->Parts; ++p)
                WriteData(*att, p, sink);
    } else if (a.Attachment >= 0) {
        WriteData(*Attachments_[static_cast<size_t>(a.Attachment)], a.Part, sink);
    }
}

std::string TArticleBuilder::ArticleText(size_t index) {
    std::string text;
    WriteArticle(index, [&](std::string_view piece) { text.append(piece); });
    return text;
}

// Splits on CR LF. A final CR LF adds no empty line, while text after the last CR LF becomes one
// more line.
std::vector<std::string> TArticleBuilder::ArticleLines(size_t index) {
    std::string text = ArticleText(index);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace tarnel
