#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

enum class TTransferEncoding;

// The pieces of turning a stored article into what the reader sees, on texts, so that they can
// be used (and tested) without a store.

// The charset a message is read in: the display default (DisplayEncoding: -1 the system charset,
// 0..28 the numbered sets, anything else ISO-8859-1), overridden by the last Content-Type header
// line carrying "charset=". Upper case.
std::string ArticleCharset(std::string_view headers, int displayEncoding);
// The article-level transfer encoding of the header lines.
TTransferEncoding ArticleTransferEncoding(std::string_view headers);
// The header block with every backslash removed from lines beginning "from:".
std::string CleanHeaders(std::string_view headers);

struct TDecodedBody {
    std::string Text;            // UTF-8
    bool HasHTML = false;        // a text/html part was found
    bool HasAttachments = false; // a Base64 part, a uuencoded or a yEnc block was found
};
// The body of a stored article (header block, blank line, body) decoded for display: transfer
// decoding, charset conversion to UTF-8, then the last text section (HTML parts too when
// viewHTML), or the whole decoded text when there is none.
TDecodedBody DecodeArticleBody(std::string_view article, std::string_view headers, int displayEncoding,
                               bool viewHTML);

// Each line base64-decoded on its own (characters outside the alphabet skipped), joined.
std::string DecodeBase64Lines(std::string_view text);

} // namespace tarnel
