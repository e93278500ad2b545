#include "model/MessageDocument.h"

#include <algorithm>

#include "app/FileUtils.h"
#include "app/LangFile.h"
#include "app/LangStrings.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "content/RawText.h"
#include "content/Rot13.h"
#include "content/TextToHTML.h"
#include "model/LocalMessage.h"
#include "model/NewsMessage.h"

#include <sys/stat.h>

namespace tarnel {

namespace {

// The size of a regular file, or -1 when there is none at the path.
int64_t RegularFileSize(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

TMessageDocument Finish(TTextToHTML& html, TMessageDocument doc) {
    doc.HTML = html.GetHTML();
    doc.Token = html.Token();
    doc.Truncated = html.Truncated();
    doc.MisleadingLinks = html.MisleadingLinks();
    return doc;
}

// The body of a downloaded message as the pane shows it: its decoded text, sanitised HTML when
// ViewHTML is on and the text is an HTML part, and its decoded pictures under it. The decoded
// files that exist go to rows when given.
void SetShownBody(TTextToHTML& html, const TNewsMessage& message, std::vector<TAttachmentRow>* rows) {
    html.SetBody(message.GetBody());
    html.BodyIsHTML = Settings().ViewHTML() && message.HasHTML();
    std::vector<std::string> images;
    for (const std::string& path : message.GetDecodedAttachments()) {
        int64_t size = RegularFileSize(path);
        if (size < 0) continue;
        if (rows) rows->push_back({path, size});
        if (IsImageFile(path)) images.push_back(path);
    }
    html.SetImages(images);
}

} // namespace

TMessageDocument RenderNewsMessage(const TNewsMessage& message, bool binaryGroup, bool wholeText,
                                   const std::string& token, const std::string& dateLine) {
    TTextToHTML html;
    html.SetToken(token);
    if (wholeText) html.RenderLimit = 0;
    TMessageDocument doc;
    std::vector<std::string> headers = message.GetHeaderSummary(true);
    // From and Subject come first; the date follows them.
    if (!dateLine.empty()) headers.insert(headers.begin() + std::min<size_t>(2, headers.size()), dateLine);
    html.SetHeaderLines(headers);
    if (!message.Downloaded()) {
        html.SetBody(MainString("NotDownloadedMessage"));
        return Finish(html, std::move(doc));
    }
    if (binaryGroup && message.PartNumber() > 1) {
        html.SetBody(MainString("BinaryPartMessage"));
        return Finish(html, std::move(doc));
    }
    // The body first: decoding it tells whether it has attachments, so that is not decoded twice.
    SetShownBody(html, message, &doc.Attachments);
    html.ShowAttachmentIcon = message.HasAttachments() || message.PartNumber() == 0;
    doc.BodyShown = true;
    return Finish(html, std::move(doc));
}

std::string StoredArticleBytes(const TNewsMessage& message) {
    if (!message.Downloaded()) return {};
    std::string raw = message.GetRawMessage();
    // Rows stored before the whole article was kept hold it in the body column.
    return raw.empty() ? message.GetRawBody() : raw;
}

TMessageDocument RenderMessageWindow(const TNewsMessage& message, bool binaryGroup,
                                     const TMessageWindowView& view, const std::string& token) {
    TTextToHTML html;
    html.SetToken(token);
    if (view.WholeText) html.RenderLimit = 0;
    TMessageDocument doc;
    auto summary = [&] {
        if (view.Headers && message.Downloaded())
            html.SetHeaders(message.GetHeaders());
        else if (view.Summary)
            html.SetHeaderLines(message.GetHeaderSummary(true));
    };
    if (!message.Downloaded()) {
        summary();
        html.SetBody(LangString("ViewMessage", "NotDownloadedMessage", "<Message has not been downloaded>"));
        return Finish(html, std::move(doc));
    }
    if (view.Raw) {
        // Exactly as stored: no headers of its own, no links, nothing taken as markup.
        html.FormatArticle = false;
        html.SetBody(ShowRawBytes(StoredArticleBytes(message)));
        doc = Finish(html, std::move(doc));
        doc.HTML = HighlightRawMarkers(doc.HTML);
        return doc;
    }
    summary();
    if (binaryGroup && message.PartNumber() > 1) {
        html.SetBody(LangString("ViewMessage", "BinaryPartMessage",
                                "< This is part of a binary message - message body will not be displayed >"));
        return Finish(html, std::move(doc));
    }
    if (view.Rot13) {
        html.SetBody(TRot13(message.GetBody()).Encode());
    } else {
        SetShownBody(html, message, &doc.Attachments);
        html.ShowAttachmentIcon = message.HasAttachments() || message.PartNumber() == 0;
    }
    doc.BodyShown = true;
    return Finish(html, std::move(doc));
}

TMessageDocument RenderLocalMessage(const TLocalMessage& message, bool wholeText, const std::string& token) {
    TTextToHTML html;
    html.SetToken(token);
    if (wholeText) html.RenderLimit = 0;
    html.SetHeaderLines(
        {ReplaceText(MainString("SubjectHeader"), "%%SUBJECT%%", IsolateField(message.Subject())),
         ReplaceText(MainString("NewsgroupsHeader"), "%%NEWSGROUPS%%", IsolateField(message.Newsgroups()))});
    html.SetBody(message.GetBody());
    TMessageDocument doc;
    for (const std::string& path : message.GetAttachments()) {
        int64_t size = RegularFileSize(path);
        if (size >= 0) doc.Attachments.push_back({path, size});
    }
    return Finish(html, std::move(doc));
}

TMessageDocument RenderEmptyDocument(const std::string& token) {
    TTextToHTML html;
    html.SetToken(token);
    return Finish(html, {});
}

std::string SaveDocument(const TNewsMessage& message) {
    TTextToHTML html;
    html.RenderLimit = 0;
    html.SetHeaderLines(message.GetHeaderSummary(true));
    if (message.Downloaded()) SetShownBody(html, message, nullptr);
    return html.GetHTML();
}

void SaveMessageAsHTML(const TNewsMessage& message, const std::string& path) {
    SaveHTMLFile(path, SaveDocument(message));
}

} // namespace tarnel
