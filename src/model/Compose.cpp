/*
 * Builds and checks what the message editor holds: the subject, quoted text, attribution and
 * References of follow-ups, the checks made before sending with their language texts, and the
 * storing of a composition in Outbox or Drafts. Storing runs in one transaction that first removes
 * the re-edited message from both folders, then creates and fills the new one; only queued
 * messages get the custom headers and, when the composition has none, a new Message-ID.
 * LoadComposition reads a stored message back into a composition, and CancelMessage builds a
 * cancel control message.
 */
#include "model/Compose.h"

#include "app/LangFile.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "model/Folder.h"
#include "model/Identities.h"
#include "model/LocalMessage.h"
#include "model/NewsMessage.h"
#include "model/OutgoingHeaders.h"
#include "store/DataModule.h"

#include <algorithm>

#include <sys/stat.h>

namespace tarnel {

namespace {

// Limit in characters on a reply's References text, applied by ReplyReferences.
constexpr size_t kMaxReferences = 500;

// Keys of the editor's language texts with their English defaults; EditorString passes the default
// to LangString.
const std::pair<const char*, const char*> kEditorTexts[] = {
    {"SaveDraftMessage", "Message has not been saved - save the message to your drafts folder?"},
    {"SendErrorMessage", "Could not send the message, it has been saved in your outbox folder"},
    {"Reply1", "On %%DATE%% %%SENDER%% wrote:"},
    {"NoServerMessage", "You need to select a server to send this message to"},
    {"NoGroupMessage", "You need to select a newsgroup to send this message to"},
    {"NoSubjectMessage", "The message doesn't have a subject, send anyway ?"},
    {"NoBodyMessage", "The message doesn't have a body, send anyway ?"},
    {"ExcessiveQuoting", "The message contains a large amount of quoted text, send anyway ?"},
    {"FollowUp1", "Followup-To"},
    {"FollowUp2", "Set the followup-to header"},
};

// The value of the first header of that name in a header block (continuation lines joined).
std::string HeaderValue(std::string_view headers, std::string_view name) {
    // Names match in any letter case and only with the colon straight after, so "Newsgroups-X:" is
    // skipped; continuation lines are appended with their leading blank, e.g. "Subject: a" then "
    // b" gives "a b" after trimming.
    std::vector<std::string> lines = SplitLines(headers);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.size() <= name.size() || !StartsText(name, l) || l[name.size()] != ':') continue;
        std::string value = l.substr(name.size() + 1);
        while (i + 1 < lines.size() && !lines[i + 1].empty() &&
               (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t'))
            value += lines[++i];
        return Trim(value);
    }
    return {};
}

// Drafts stop after the common fields; only a queued message gets the custom headers and, when the
// composition has no Message-ID, one made from the identity's address (an empty address when the
// identity does not resolve).
void Fill(TLocalMessage& m, const TComposition& c, bool queued) {
    m.SetSubject(c.Subject);
    m.SetNewsgroups(c.Newsgroups);
    m.SetFollowUpTo(c.FollowUpTo);
    m.SetCC(c.CC);
    m.SetDate(Now());
    m.SetServer(c.Server);
    m.SetIdentity(c.Identity);
    m.SetBody(c.Body);
    m.SetAttachments(c.Attachments);
    m.SetReferences(c.References);
    if (!c.MessageID.empty()) m.SetMessageID(c.MessageID);
    if (!queued) return;
    m.SetHeaders(JoinLines(Settings().CustomHeaders().Items()));
    TIdentities identities;
    TIdentity* sender = identities.Resolve(c.Identity);
    if (c.MessageID.empty()) m.SetMessageID(NewMessageID(sender ? sender->EMail() : std::string()));
}

// A negative ID means nothing was re-edited; both folders are searched since the message may sit
// in either.
void RemoveReedited(TFolders& folders, int32_t id) {
    if (id < 0) return;
    for (TFolder* f : {&folders.Drafts(), &folders.Outbox()})
        if (TLocalMessage* m = f->FindMessage(id)) f->DeleteMessage(*m);
}

// Removing the re-edited message and creating the new one are committed together; the returned
// message belongs to the target folder.
TLocalMessage& Store(TFolders& folders, TFolder& target, const TComposition& c, int32_t reeditedID,
                     bool queued) {
    TTransaction tx(DM().Connection());
    RemoveReedited(folders, reeditedID);
    TLocalMessage& m = target.NewMessage();
    Fill(m, c, queued);
    tx.Commit();
    return m;
}

} // namespace

// "RE: x" and "re:x" are kept as they are; "Re x" without a colon gets the prefix.
std::string ReplySubject(std::string_view subject) {
    if (StartsText("re:", subject)) return std::string(subject);
    return "Re: " + std::string(subject);
}

// The search runs from the end, so only the last "--" line and what follows go, e.g. a, "-- ", sig
// gives a; without such a line the lines come back unchanged.
std::vector<std::string> WithoutSignature(std::vector<std::string> lines) {
    for (size_t i = lines.size(); i-- > 0;)
        if (Trim(lines[i]) == "--") {
            lines.resize(i);
            break;
        }
    return lines;
}

std::string Attribution(std::string_view templ, TDateTime date, std::string_view sender) {
    std::string text =
        ReplaceText(templ, "%%DATE%%", date == kNever ? std::string() : FormatDateTime("%x", date));
    return ReplaceText(text, "%%SENDER%%", sender);
}

std::string ReplyReferences(const std::vector<std::string>& references, std::string_view messageID) {
    std::string refs;
    for (const std::string& r : references)
        refs += (refs.empty() ? "" : " ") + r;
    refs = Trim(refs + " " + std::string(messageID));
    // Each pass drops everything through the first '>', the oldest ID, until the text fits; e.g.
    // 520 characters with a 30-character first ID leaves 489 after trimming the blank.
    while (refs.size() > kMaxReferences) {
        size_t gt = refs.find('>');
        // The article's own ID alone stays, however long.
        if (gt == std::string::npos || gt + 1 >= refs.size()) break;
        refs = Trim(std::string_view(refs).substr(gt + 1));
    }
    return refs;
}

TReply MakeReply(std::string_view subject, std::string_view body, std::string_view attribution, bool topPost,
                 const std::vector<std::string>& references, std::string_view messageID) {
    TReply r;
    r.Subject = ReplySubject(subject);
    std::vector<std::string> lines{std::string(attribution)};
    for (const std::string& l : WithoutSignature(SplitLines(body)))
        lines.push_back(">" + l);
    // Top posting puts two empty lines in front with the cursor at 0; otherwise one empty line
    // closes the text and the cursor is at its end.
    if (topPost) {
        lines.insert(lines.begin(), {"", ""});
        r.Text = JoinLines(lines);
        r.Cursor = 0;
    } else {
        lines.emplace_back();
        r.Text = JoinLines(lines);
        r.Cursor = r.Text.size();
    }
    r.References = ReplyReferences(references, messageID);
    return r;
}

TReply SetupReply(const TNewsMessage& article) {
    return MakeReply(article.GetDecodedSubject(), article.GetBody(),
                     Attribution(EditorString("Reply1"), article.Date(), article.GetDecodedFrom()),
                     Settings().TopPost(), article.References(), article.MessageID());
}

std::string ReplyNewsgroups(std::string_view articleHeaders) {
    std::string followUp = HeaderValue(articleHeaders, "Followup-To");
    // "poster" is compared in any letter case, and a Followup-To that is empty or "poster" falls
    // back to Newsgroups.
    if (!followUp.empty() && !SameText(followUp, "poster")) return followUp;
    return HeaderValue(articleHeaders, "Newsgroups");
}

std::string QuickReplyText(std::string_view typed, const TReply& reply) {
    // Where the editor puts its cursor: above the attribution when top posting, else below the
    // quote.
    const size_t at = std::min(reply.Cursor, reply.Text.size());
    // The clamp keeps a cursor past the end of Text from breaking substr.
    return reply.Text.substr(0, at) + std::string(typed) + reply.Text.substr(at);
}

bool ExcessiveQuoting(std::string_view text) {
    std::vector<std::string> lines = SplitLines(text);
    size_t quoted = 0;
    for (const std::string& l : lines)
        if (!l.empty() && l[0] == '>') ++quoted;
    // E.g. 12 quoted of 16 lines gives 48 >= 48, excessive; 10 quoted of 10 lines is not, since
    // more than 10 are needed.
    return quoted > 10 && quoted * 4 >= lines.size() * 3;
}

std::vector<TComposeCheck> CheckComposition(const TComposition& c, bool checkQuoting) {
    // Every check is made, so all the failing ones come back, not just the first.
    std::vector<TComposeCheck> failed;
    if (Trim(c.Server).empty()) failed.push_back(TComposeCheck::NoServer);
    if (Trim(c.Newsgroups).empty()) failed.push_back(TComposeCheck::NoGroup);
    if (Trim(c.Subject).empty()) failed.push_back(TComposeCheck::NoSubject);
    if (Trim(c.Body).empty()) failed.push_back(TComposeCheck::NoBody);
    if (checkQuoting && ExcessiveQuoting(c.Body)) failed.push_back(TComposeCheck::ExcessiveQuoting);
    return failed;
}

bool IsQuestion(TComposeCheck check) {
    // NoServer and NoGroup are the errors; every other check is a question.
    return check != TComposeCheck::NoServer && check != TComposeCheck::NoGroup;
}

std::string EditorString(std::string_view key) {
    // Keys match in any letter case; a key outside the table gets an empty default.
    for (const auto& [k, text] : kEditorTexts)
        if (SameText(k, key)) return LangString("EditMessage", k, text);
    return LangString("EditMessage", key, "");
}

std::string CheckText(TComposeCheck check) {
    switch (check) {
    case TComposeCheck::NoServer:
        return EditorString("NoServerMessage");
    case TComposeCheck::NoGroup:
        return EditorString("NoGroupMessage");
    case TComposeCheck::NoSubject:
        return EditorString("NoSubjectMessage");
    case TComposeCheck::NoBody:
        return EditorString("NoBodyMessage");
    case TComposeCheck::ExcessiveQuoting:
        return EditorString("ExcessiveQuoting");
    }
    // Reached only for a value outside the enum.
    return {};
}

TLocalMessage& QueueComposition(TFolders& folders, const TComposition& c, int32_t reeditedID) {
    return Store(folders, folders.Outbox(), c, reeditedID, true);
}

TLocalMessage& SaveDraft(TFolders& folders, const TComposition& c, int32_t reeditedID) {
    return Store(folders, folders.Drafts(), c, reeditedID, false);
}

TComposition LoadComposition(const TLocalMessage& message) {
    TOutgoingMessage out = message.Outgoing();
    TComposition c;
    c.Server = message.GetServer();
    c.Identity = out.Identity;
    c.Newsgroups = out.Newsgroups;
    c.CC = out.CC;
    c.Subject = out.Subject;
    c.FollowUpTo = out.FollowUpTo;
    c.References = out.References;
    c.MessageID = message.GetMessageID();
    c.Body = out.Body;
    // Only paths that stat reports as regular files are kept; missing files and directories are
    // dropped.
    for (const std::string& path : out.Attachments) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) c.Attachments.push_back(path);
    }
    return c;
}

TOutgoingMessage CancelMessage(std::string_view messageID, std::string_view group, std::string_view reason) {
    TOutgoingMessage m;
    // The subject names the target's message-ID, which CancelTarget carries as well.
    m.Subject = "cancel " + std::string(messageID);
    m.IsCancel = true;
    m.CancelTarget = std::string(messageID);
    m.Newsgroups = std::string(group);
    m.Body = SanitiseHeaderValue(reason); // one line
    return m;
}

} // namespace tarnel
