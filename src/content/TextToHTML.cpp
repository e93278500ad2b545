/*
 * Builds the HTML document shown for an article: headers, body and signature are cut to the render
 * limit, escaped or sanitised, and placed in separate spans under a style sheet made from the font
 * settings. A TTextToHTML is filled through its setters. GetHTML then splits off the signature
 * once, renders every part and records whether text was cut and which links mislead. FileUrl,
 * MessageStyleRules and SaveHTMLFile are also used on their own.
 */
#include "content/TextToHTML.h"

#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/LangStrings.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/HTMLSanitiser.h"
#include "content/HTMLText.h"
#include "content/OwnLinks.h"

#include <cstdio>

namespace tarnel {

namespace {

// One font setting as read from TSettings; the field order must match the one TARNEL_FONT_RULE
// fills in.
struct TFontRule {
    std::string Name;
    int32_t Size;
    int32_t Colour;
    bool Bold, Italic, Underline, Strikeout;
};

// A font name that cannot leave its CSS declaration.
std::string CleanFontName(std::string_view name) {
    std::string out;
    // Keeps only letters, digits, blank, '-' and '_', e.g. "Arial;}" gives "Arial". A name with
    // nothing left falls back to sans-serif.
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
            c == '-' || c == '_')
            out += c;
    out = Trim(out);
    return out.empty() ? std::string("sans-serif") : out;
}

std::string StyleRule(const char* head, const TFontRule& f, const char* sizeText) {
    // Colours are stored as 0x00BBGGRR; system colours resolve as the background does.
    std::string hex = ColorToHex(f.Colour);
    unsigned r = 0, g = 0, b = 0;
    // Reads two hex digits each for red, green and blue from the start of ColorToHex's text; any
    // that fail to parse stay 0.
    std::sscanf(hex.c_str(), "%2x%2x%2x", &r, &g, &b);
    // Sizes are clamped to 1..400 points, e.g. 0 becomes 1 and 600 becomes 400.
    int size = f.Size < 1 ? 1 : (f.Size > 400 ? 400 : f.Size);
    std::string rule = head;
    rule += CleanFontName(f.Name);
    rule += "; ";
    rule += f.Italic ? "font-style:italic; " : "font-style:normal; ";
    rule += f.Bold ? "font-weight:bold; " : "font-weight:normal; ";
    rule += sizeText;
    rule += std::to_string(size) + "pt; color:rgb(" + std::to_string(r) + "," + std::to_string(g) + "," +
            std::to_string(b) + ");";
    rule += "text-decoration:";
    // Both flags set give "line-through underline"; neither set gives "none".
    if (f.Strikeout) rule += " line-through";
    if (f.Underline) rule += " underline";
    if (!f.Strikeout && !f.Underline) rule += " none";
    rule += "; }";
    return rule;
}

// Pastes the prefix onto the settings getters, e.g. Body gives s.BodyFontName() and so on, so a
// TSettings named s must be in scope.
#define TARNEL_FONT_RULE(P)                                                                                  \
    TFontRule {                                                                                              \
        s.P##FontName(), s.P##FontSize(), s.P##FontColour(), s.P##FontBold(), s.P##FontItalic(),             \
            s.P##FontUnderline(), s.P##FontStrikeout()                                                       \
    }

// "512 KB", "4.8 MB".
std::string SizeText(size_t bytes) {
    char buf[32];
    // Below 1 MiB the size is rounded up to whole KB, so 1 byte shows as "1 KB"; from 1 MiB on it
    // is given in MB with one decimal.
    if (bytes < 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%zu KB", (bytes + 1023) / 1024);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return buf;
}

void AppendLine(std::string& doc, std::string_view line) {
    doc += line;
    doc += "\r\n";
}

} // namespace

TTextToHTML::TTextToHTML() : Token_(NewLinkToken()) {}

void TTextToHTML::SetHeaderLines(const std::vector<std::string>& lines) {
    Headers_ = JoinLines(lines);
}

void TTextToHTML::SetBody(std::string_view body) {
    Body_ = body;
    // A new body drops the old signature and lets GetHTML split again.
    Signature_.clear();
    Split_ = false;
}

void TTextToHTML::SetToken(std::string token) {
    if (!token.empty()) Token_ = std::move(token);
}

void TTextToHTML::SplitSignature() {
    Split_ = true;
    size_t end = Body_.size();
    while (true) {
        size_t start = end;
        while (start > 0 && Body_[start - 1] != '\n' && Body_[start - 1] != '\r')
            --start;
        // Lines are scanned from the last one upward, stopping at the last line that trims to
        // "--", so "-- " matches too. For example, "Hi\r\n-- \r\nBob" leaves Body_ as "Hi\r\n" and
        // Signature_ as "-- \r\nBob", with the delimiter included.
        if (TrimView(std::string_view(Body_).substr(start, end - start)) == "--") {
            Signature_ = Body_.substr(start);
            Body_.resize(start);
            return;
        }
        if (start == 0) return;
        end = start - 1;
        // Steps over both bytes of a CR LF; otherwise the CR would be read as the end of an empty
        // line.
        if (Body_[end] == '\n' && end > 0 && Body_[end - 1] == '\r') --end;
    }
}

std::string TTextToHTML::GetHTML() {
    // Splitting happens at most once per body, since Split_ stays set until SetBody; HTML bodies
    // keep their signature.
    if (FormatArticle && !BodyIsHTML && !Split_) SplitSignature();

    // What is shown of body and signature within the render limit.
    size_t limit = RenderLimit ? RenderLimit : std::string::npos;
    size_t bodyShown = CutPoint(Body_, limit);
    // The signature gets only what the body leaves of the limit, and nothing when the body itself
    // was cut; with RenderLimit 0 both are shown whole.
    size_t sigShown = bodyShown == Body_.size() ? CutPoint(Signature_, limit - bodyShown) : 0;
    Truncated_ = bodyShown < Body_.size() || sigShown < Signature_.size();
    std::string_view body = std::string_view(Body_).substr(0, bodyShown);
    std::string_view signature = std::string_view(Signature_).substr(0, sigShown);
    // Headers are cut separately with the same limit and do not count towards Truncated_.
    std::string_view headers = std::string_view(Headers_).substr(0, CutPoint(Headers_, limit));

    // Whether links are made depends on the full body size, not the shown part, so a body over
    // kLinkBodyLimit gets no links even when cut.
    bool bodyLinks = FormatArticle && Body_.size() <= kLinkBodyLimit;
    std::string bodyHTML;
    if (BodyIsHTML) {
        Misleading_.clear();
        bodyHTML = SanitiseHTML(body, bodyLinks, &Misleading_);
    } else {
        bodyHTML.reserve(body.size() + body.size() / 4);
        AppendTextAsHTML(bodyHTML, body, bodyLinks);
    }

    std::string headerHTML;
    AppendTextAsHTML(headerHTML, headers, FormatArticle);
    if (ShowAttachmentIcon) {
        std::string wrapped = "<table width=\"100%\"><tr><td>";
        wrapped += headerHTML;
        wrapped += "</td><td width=\"30\"><a href=\"";
        AppendEscaped(wrapped, OwnLink(kDecodeAction, Token_));
        wrapped += "\"><img src=\"";
        AppendEscaped(wrapped, FileUrl(ProgramDir() + "paperclip.png"));
        wrapped += "\" width=\"30\" height=\"30\" border=\"0\"></a></td></tr></table>";
        headerHTML = std::move(wrapped);
    }
    if (!headerHTML.empty()) headerHTML += "<br>";

    std::string signatureHTML;
    AppendTextAsHTML(signatureHTML, signature, FormatArticle);

    std::string pictures;
    if (!Images_.empty()) {
        pictures = "<SPAN><br>";
        for (const std::string& path : Images_) {
            pictures += "<img src=\"";
            AppendEscaped(pictures, FileUrl(path));
            pictures += "\" border=\"0\">";
        }
        pictures += "</SPAN>";
    }

    std::string notice;
    if (Truncated_) {
        std::string text =
            ReplaceText(MainString("TruncatedMessage"), "%%SHOWN%%", SizeText(bodyShown + sigShown));
        text = ReplaceText(text, "%%TOTAL%%", SizeText(Body_.size() + Signature_.size()));
        notice = "<p>";
        AppendEscaped(notice, text);
        notice += " <a href=\"";
        AppendEscaped(notice, OwnLink(kWholeTextAction, Token_));
        notice += "\">";
        AppendEscaped(notice, MainString("ShowWholeText"));
        notice += "</a></p>";
    }

    TSettings& s = Settings();
    std::string doc;
    doc.reserve(bodyHTML.size() + headerHTML.size() + signatureHTML.size() + pictures.size() + 2048);
    AppendLine(doc, "<HTML>");
    AppendLine(doc, "<HEAD>");
    AppendLine(doc, "<TITLE>Tarnel News Message</TITLE>");
    AppendLine(doc, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">");
    // The rules stand bare in the style element: the pane's viewer takes "<!--" there for the
    // start of a comment and would drop the whole sheet.
    AppendLine(doc, "<STYLE>");
    doc += MessageStyleRules();
    AppendLine(doc, "</STYLE>");
    AppendLine(doc, "</HEAD>");
    AppendLine(doc, "<BODY bgcolor=\"#" + ColorToHex(s.BackgroundColour()) + "\">");
    AppendLine(doc, "<span class=\"header\">");
    AppendLine(doc, headerHTML);
    AppendLine(doc, "</span>");
    AppendLine(doc, "<span>");
    AppendLine(doc, bodyHTML);
    AppendLine(doc, "</span>");
    AppendLine(doc, "<span class=\"signature\">");
    AppendLine(doc, signatureHTML);
    AppendLine(doc, "</span>");
    if (!notice.empty()) AppendLine(doc, notice);
    AppendLine(doc, pictures);
    AppendLine(doc, "</BODY>");
    doc += "</HTML>";
    return doc;
}

std::string FileUrl(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += hex[u >> 4];
            url += hex[u & 15];
        }
    }
    return url;
}

std::string MessageStyleRules() {
    TSettings& s = Settings();
    std::string rules;
    AppendLine(rules, StyleRule("a { font-family:", TARNEL_FONT_RULE(Hyperlink), " font-size:"));
    AppendLine(rules, StyleRule("body { font-family:", TARNEL_FONT_RULE(Body), "font-size:"));
    AppendLine(rules, StyleRule(".header { font-family:", TARNEL_FONT_RULE(Headers), "font-size:"));
    AppendLine(rules, StyleRule(".signature { font-family:", TARNEL_FONT_RULE(Signature), " font-size:"));
    return rules;
}

void SaveHTMLFile(const std::string& path, std::string_view document) {
    std::string out;
    out.reserve(document.size() + document.size() / 32);
    for (size_t i = 0; i < document.size(); ++i) {
        char c = document[i];
        // Every line break becomes CR LF: a CR LF pair is kept as one break, and a lone CR or LF
        // is widened, e.g. "a\rb\nc" becomes "a\r\nb\r\nc".
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < document.size() && document[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    WriteFileAtomic(path, out);
}

} // namespace tarnel
