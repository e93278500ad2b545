#pragma once

#include "content/MisleadingLinks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

class TLocalMessage;
class TNewsMessage;

// A row of the attachment list under the reading pane.
struct TAttachmentRow {
    std::string Path;
    int64_t Size = 0;
};

// A message rendered for the reading pane, with what the window shows around it.
struct TMessageDocument {
    std::string HTML;
    // The key of the document's own links: act on a "tarnel:" link only when
    // ClassifyLink(url, Token) says it is an action (see OwnLinks.h).
    std::string Token;
    // The attachment list (decoded files, or a local message's attachments, that exist); the
    // window shows the list only when it has rows.
    std::vector<TAttachmentRow> Attachments;
    // A downloaded body was shown: the window marks an unread message read and repaints its lists.
    bool BodyShown = false;
    // The text was cut at the render limit; the document ends with an own "wholetext" link, and
    // rendering again with wholeText shows it all.
    bool Truncated = false;
    // Links whose text shows another address than their target: the window asks before opening
    // their target.
    std::vector<TMisleadingLink> MisleadingLinks;
};

// A message of a group as the main window shows it: a message not downloaded shows the
// NotDownloadedMessage text, a part above the first of a binaries group the BinaryPartMessage
// text; any other gets its header summary, its decoded body (its HTML part when ViewHTML is set
// and it has one), the attachment icon when it has attachments or is part 0, and its decoded
// picture files inline. token: a key to use (empty: a new one). dateLine: a header line with the
// message's date as the caller formats it, shown after the subject (empty: none).
TMessageDocument RenderNewsMessage(const TNewsMessage& message, bool binaryGroup, bool wholeText = false,
                                   const std::string& token = {}, const std::string& dateLine = {});

// How the message window shows a message.
struct TMessageWindowView {
    // The full stored header lines in place of the header summary.
    bool Headers = false;
    // The article exactly as stored (ShowRawBytes), nothing else; it wins over the other two.
    bool Raw = false;
    // The text turned by ROT13 (plain text, no pictures).
    bool Rot13 = false;
    // The whole text, past the render limit.
    bool WholeText = false;
    // Without the full header lines, the header summary above the text (the window shows sender,
    // groups and subject in fields of their own; printing wants them in the document).
    bool Summary = false;
};

// The article as it was stored, byte for byte (empty when not downloaded).
std::string StoredArticleBytes(const TNewsMessage& message);

// A message as the message window shows it: as RenderNewsMessage, with what the view asks for.
// The texts of a message not downloaded and of a later part of a binary post are those of the
// window's language section ("ViewMessage").
TMessageDocument RenderMessageWindow(const TNewsMessage& message, bool binaryGroup,
                                     const TMessageWindowView& view, const std::string& token = {});

// A local folder's message: subject and newsgroups as headers (SubjectHeader, NewsgroupsHeader),
// its body, and its attached files that exist in the attachment list.
TMessageDocument RenderLocalMessage(const TLocalMessage& message, bool wholeText = false,
                                    const std::string& token = {});

// The pane with nothing selected.
TMessageDocument RenderEmptyDocument(const std::string& token = {});

// What "Save as HTML" writes: what the pane shows of a message (its header summary, its whole
// decoded body, an HTML part sanitised when the pane shows it so, its pictures), without the
// program's own links.
std::string SaveDocument(const TNewsMessage& message);
// Writes SaveDocument to a file, lines ending in CR LF; EInOutError when it cannot be written.
void SaveMessageAsHTML(const TNewsMessage& message, const std::string& path);

} // namespace tarnel
