#include "model/MessageBody.h"

#include "app/Charset.h"
#include "app/LangStrings.h"
#include "app/Rfc2047.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/BodySections.h"
#include "content/MimeHeader.h"
#include "model/NewsMessage.h"
#include "store/Query.h"

namespace tarnel {

namespace {

std::string DefaultCharset(int displayEncoding) {
    if (displayEncoding == -1) return std::string(CharsetName(SystemCharset()));
    TCharset c = (displayEncoding >= 0 && displayEncoding < CharsetCount) ? CharsetFromNumber(displayEncoding)
                                                                          : TCharset::Iso8859_1;
    return std::string(CharsetName(c));
}

bool HasHighByte(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) > 127) return true;
    return false;
}

// Text in the message charset made UTF-8. Text that is valid UTF-8 stays as it is; 8-bit text
// that claims UTF-8 (or names no charset) but is not is read as windows-1252, the commonest
// charset of such articles, rather than shown as replacement characters.
std::string ToUtf8(std::string text, std::string_view charset) {
    if (!HasHighByte(text)) return text;
    bool utf8 = SameText(NormaliseCharsetName(charset), "UTF-8");
    if (utf8 && IsValidUtf8(text)) return text;
    if (utf8 || !IsKnownCharset(charset)) return ConvertCharset(text, "windows-1252", TCharset::Utf8);
    return ConvertCharset(text, charset, TCharset::Utf8);
}

// The charset a MIME part's text is read in: its own, unless it names none or plain ASCII (8-bit
// text under an ASCII label is read as the message's, as it is for text that names none).
std::string PartCharset(const std::string& partCharset, const std::string& messageCharset) {
    if (partCharset.empty()) return messageCharset;
    const std::string name = NormaliseCharsetName(partCharset);
    if (SameText(name, "US-ASCII") || SameText(name, "ASCII") || SameText(name, "ANSI_X3.4-1968"))
        return messageCharset;
    return name;
}

template <class F> void ForEachLine(std::string_view text, F f) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        f(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

} // namespace

std::string ArticleCharset(std::string_view headers, int displayEncoding) {
    std::string charset = DefaultCharset(displayEncoding);
    for (const std::string& type : HeaderFieldValues(headers, "content-type")) {
        const TMimeValue value(type); // the parameter lives in it
        if (const TMimeParam* p = value.Param("charset"); p && !TrimView(p->Value).empty())
            charset = NormaliseCharsetName(Trim(p->Value));
    }
    return UpperCase(charset);
}

TTransferEncoding ArticleTransferEncoding(std::string_view headers) {
    const std::string encoding = MimeEncodingName(TMimeHeaders::Parse(headers).TransferEncoding());
    if (encoding == "quoted-printable") return TTransferEncoding::QuotedPrintable;
    if (encoding == "base64") return TTransferEncoding::Base64;
    return TTransferEncoding::None;
}

std::string CleanHeaders(std::string_view headers) {
    std::string out;
    out.reserve(headers.size());
    size_t start = 0;
    while (start <= headers.size()) {
        size_t end = headers.find('\n', start);
        std::string_view line =
            headers.substr(start, end == std::string_view::npos ? std::string_view::npos : end + 1 - start);
        if (StartsText("from:", line)) {
            for (char c : line)
                if (c != '\\') out += c;
        } else {
            out.append(line);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

TDecodedBody DecodeArticleBody(std::string_view article, std::string_view headers, int displayEncoding,
                               bool viewHTML) {
    TDecodedBody result;
    const std::string charset = ArticleCharset(headers, displayEncoding);
    // The body parsed once: a MIME multipart into its parts, any other body undone from the
    // article's transfer encoding and looked through for uuencoded and yEnc blocks.
    TBodySections sections(ArticleBody(article), headers);
    for (const TBodySection& s : sections.Sections())
        switch (s.Kind) {
        case TSectionKind::MimeBase64:
        case TSectionKind::MimeAttachment:
        case TSectionKind::UUEncoded:
        case TSectionKind::YEncoded:
            result.HasAttachments = true;
            break;
        default:
            break;
        }
    // Everything shown is UTF-8, read in the part's charset, else the message's. Only the text
    // shown is converted: binary data in the same article (a yEnc part after the text) must not
    // decide whether the text is valid UTF-8.
    if (const TBodySection* shown = sections.Shown(viewHTML)) {
        result.HasHTML = shown->Kind == TSectionKind::MimeHtml;
        result.Text = ToUtf8(shown->Text, PartCharset(shown->Charset, charset));
    }
    return result;
}

// ---- The message's own operations over its stored article

namespace {
struct TStoredArticle {
    bool Found = false;
    bool SavedRaw = false;
    bool Downloaded = false;
    std::string Headers;
};

TStoredArticle ReadStored(int32_t id) {
    TQuery q("select Headers, SavedRaw, Downloaded from newsmessages where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    TStoredArticle a;
    if (q.Eof()) return a;
    a.Found = true;
    a.Headers = q.AsString("Headers");
    a.SavedRaw = q.AsBoolean("SavedRaw");
    a.Downloaded = q.AsBoolean("Downloaded");
    return a;
}
} // namespace

std::string TNewsMessage::GetRawBody() const {
    if (!Downloaded()) return {};
    TQuery q("select SavedRaw, Body, RawMessage from newsmessages where ID = :ID");
    q.SetInteger("ID", ID());
    q.Open();
    if (q.Eof()) return {};
    return q.AsBoolean("SavedRaw") ? q.AsBlob("RawMessage") : q.AsString("Body");
}

std::string TNewsMessage::GetRawMessage() const {
    TQuery q("select RawMessage from newsmessages where ID = :ID");
    q.SetInteger("ID", ID());
    q.Open();
    return q.Eof() ? std::string() : q.AsBlob("RawMessage");
}

std::string TNewsMessage::GetHeaders() const {
    return CleanHeaders(ReadStored(ID()).Headers);
}

std::string TNewsMessage::GetCharset() const {
    return ArticleCharset(GetHeaders(), Settings().DisplayEncoding());
}

TTransferEncoding TNewsMessage::GetTransferEncoding() const {
    return ArticleTransferEncoding(GetHeaders());
}

std::string TNewsMessage::GetBody() const {
    if (!Downloaded()) return {};
    std::string article = GetRawBody();
    TDecodedBody body =
        DecodeArticleBody(article, GetHeaders(), Settings().DisplayEncoding(), Settings().ViewHTML());
    SetFlag(mfHasHTML, body.HasHTML);
    if (body.HasAttachments) SetFlag(mfHasAttachments, true);
    // The whole text was looked through: whether it has attachments is known now.
    SetFlag(mfAttachmentsKnown, true);
    return body.Text;
}

std::string TNewsMessage::GetDecodedSubject() const {
    return DecodeHeader(Text(Rec().Subject), "UTF-8", Downloaded() ? GetCharset() : "windows-1252");
}

std::string TNewsMessage::GetInlineSubject() const {
    return DecodeHeader(Text(Rec().Subject), "UTF-8");
}

std::string TNewsMessage::GetDecodedFrom() const {
    std::string from = DecodeHeader(Text(Rec().From), "UTF-8", Downloaded() ? GetCharset() : "windows-1252");
    std::string r;
    for (char c : from)
        if (c != '\\') r += c;
    return r;
}

std::vector<std::string> TNewsMessage::GetHeaderSummary(bool isolateFields) const {
    auto field = [isolateFields](std::string value) { return isolateFields ? IsolateField(value) : value; };
    // A header line with its value isolated: the name up to the colon stays as it is.
    auto line = [&](std::string text) {
        const size_t colon = text.find(':');
        if (!isolateFields || colon == std::string::npos) return text;
        return text.substr(0, colon + 1) + field(text.substr(colon + 1));
    };
    std::vector<std::string> lines;
    lines.push_back(
        ReplaceText(ClassString("NewsMessageClass", "FromHeader"), "%%FROM%%", field(GetDecodedFrom())));
    lines.push_back(ReplaceText(ClassString("NewsMessageClass", "SubjectHeader"), "%%SUBJECT%%",
                                field(GetDecodedSubject())));
    if (!Downloaded()) return lines;
    std::string charset = GetCharset();
    std::string rawFrom = From();
    ForEachLine(GetHeaders(), [&](std::string_view header) {
        if (StartsText("newsgroups", header) || StartsText("followup-to", header)) {
            lines.push_back(line(ToUtf8(std::string(header), charset)));
        } else if (StartsText("reply-to", header)) {
            std::string decoded = DecodeHeader(header, "UTF-8", charset);
            std::string clean;
            for (char c : decoded)
                if (c != '\\') clean += c;
            if (header.size() < 10 || header.substr(10) != rawFrom) lines.push_back(line(clean));
        }
    });
    return lines;
}

bool TNewsMessage::HasAttachments() const {
    if (AttachmentsKnown()) return Flag(mfHasAttachments);
    std::string body = GetBody();
    TBodySections again(body);
    if (again.Has(TSectionKind::UUEncoded)) SetFlag(mfHasAttachments, true);
    SetFlag(mfAttachmentsKnown, true);
    return Flag(mfHasAttachments);
}

bool TNewsMessage::HasBase64Attachment() const {
    return tarnel::HasBase64Attachment(GetRawBody());
}
bool TNewsMessage::HasUUAttachment() const {
    return tarnel::HasUUAttachment(GetRawBody());
}
bool TNewsMessage::HasYEncAttachment() const {
    return tarnel::HasYEncAttachment(GetRawBody());
}

} // namespace tarnel
