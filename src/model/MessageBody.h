#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

enum class TTransferEncoding;

// The pieces of turning a stored article into what the reader sees, on texts, so that they can
// be used (and tested) without a store.

// The charset a message is read in: the display default (DisplayEncoding: -1 the system charset,
// 0..28 the numbered sets, anything else ISO-8859-1), overridden by the charset parameter of the
// last Content-Type field that has one. Upper case.
std::string ArticleCharset(std::string_view headers, int displayEncoding);
// The article-level transfer encoding of the header lines (the Content-Transfer-Encoding field).
TTransferEncoding ArticleTransferEncoding(std::string_view headers);
// The header block with every backslash removed from lines beginning "from:".
std::string CleanHeaders(std::string_view headers);

struct TDecodedBody {
    std::string Text;            // UTF-8
    bool HasHTML = false;        // the text is an HTML part (shown sanitised when ViewHTML is on)
    bool HasAttachments = false; // a MIME part that is a file, a uuencoded or a yEnc block was found
};
// The body of a stored article (header block, blank line, body) decoded for display, as
// TBodySections parses it given the header lines: the text a reader is shown (TBodySections::Shown:
// of a MIME message its first text part, in a multipart/alternative the HTML form when viewHTML,
// else the plain one; of any other the body undone from its transfer encoding, without its
// uuencoded or yEnc blocks), converted to UTF-8 from the part's charset, else the message's.
// Empty for a MIME message without text. The reading pane, the full-text index and the filters
// all see this text.
TDecodedBody DecodeArticleBody(std::string_view article, std::string_view headers, int displayEncoding,
                               bool viewHTML);

} // namespace tarnel
