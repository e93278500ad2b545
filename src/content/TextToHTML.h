#pragma once

#include "content/MisleadingLinks.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Text shown of a body (and signature) at most, in bytes: the rest is announced at the end of the
// document with an own "wholetext" link, so a huge article cannot stall the reading pane.
constexpr size_t kRenderLimit = 512 * 1024;
// Bodies longer than this get no links made in them (headers and signature always do).
constexpr size_t kLinkBodyLimit = 80000;

// The program's own link actions written into message documents.
constexpr const char* kDecodeAction = "decodebinary"; // the attachment icon
constexpr const char* kWholeTextAction = "wholetext"; // show the text past the render limit

// Turns a header text, a body text and a list of picture files into one complete HTML document
// for the reading pane, "Save as HTML" and printing: the plain text escaped, the signature split
// off, web and e-mail addresses made links, an attachment icon and inline pictures, and a style
// sheet from the font settings. An HTML body is sanitised (SanitiseHTML) and placed in its own
// span, so it cannot reach the headers, the signature or the program's links.
//
// The program's own links carry Token(), a random key made for each converter: the window acts
// on a "tarnel:" link only when IsOwnLink(url, Token()) holds (see OwnLinks.h).
class TTextToHTML {
  public:
    TTextToHTML();

    // When true (the default) the signature is split off a plain body, and links are made.
    // The raw-message view sets it false.
    bool FormatArticle = true;
    // Adds the attachment icon (an own "decodebinary" link) beside the headers.
    bool ShowAttachmentIcon = false;
    // The body is HTML: it is sanitised instead of escaped, and keeps any signature inside it.
    bool BodyIsHTML = false;
    // Bytes of body and signature shown at most; 0 shows the whole text.
    size_t RenderLimit = kRenderLimit;

    void SetHeaders(std::string_view headers) { Headers_ = headers; }
    // The lines joined with CR LF.
    void SetHeaderLines(const std::vector<std::string>& lines);
    void SetBody(std::string_view body);
    // Full paths of picture files shown under the body.
    void SetImages(const std::vector<std::string>& paths) { Images_ = paths; }

    const std::string& Headers() const { return Headers_; }
    // The body, less the signature once GetHTML has split it off.
    const std::string& Body() const { return Body_; }
    const std::string& Signature() const { return Signature_; }
    const std::vector<std::string>& Images() const { return Images_; }

    const std::string& Token() const { return Token_; }
    // Uses a key of the caller's (a window that shares one key among its pages); an empty key is
    // ignored.
    void SetToken(std::string token);

    // Builds the document: lines ending in CR LF but the last.
    std::string GetHTML();
    // After GetHTML: whether text was left out for the render limit.
    bool Truncated() const { return Truncated_; }
    // After GetHTML: the links of an HTML body whose text shows another address than their
    // target (each marked in the document).
    const std::vector<TMisleadingLink>& MisleadingLinks() const { return Misleading_; }

  private:
    void SplitSignature();

    std::string Headers_, Body_, Signature_;
    std::vector<std::string> Images_;
    std::string Token_;
    bool Split_ = false;
    bool Truncated_ = false;
    std::vector<TMisleadingLink> Misleading_;
};

// A "file:" URL for a local path (characters other than letters, digits and "-._~/" escaped).
std::string FileUrl(std::string_view path);

// The four style rules (links, body, headers, signature) from the font settings, each ending in
// CR LF.
std::string MessageStyleRules();

// Writes a document to a file (through a temporary file renamed into place) with every line
// ending in CR LF. Raises EInOutError when the file cannot be written.
void SaveHTMLFile(const std::string& path, std::string_view document);

} // namespace tarnel
