#pragma once

#include "app/DateTime.h"
#include "model/ArticleBuilder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

class TFolders;
class TLocalMessage;
class TNewsMessage;

// What the message editor holds: everything a new article, a follow-up or a re-edited message
// is made of.
struct TComposition {
    std::string Server;     // the account's host name (NNTP); empty: none chosen
    int32_t Identity = -1;  // the account's identity (-1: the default one)
    std::string Newsgroups; // comma-separated
    std::string CC;         // comma-separated mail addresses
    std::string Subject;
    std::string FollowUpTo;
    std::string References;               // of a reply or of the message re-edited
    std::string Body;                     // as typed
    std::vector<std::string> Attachments; // full paths
    // The Message-ID of a message opened again: it stays with the message, so that a queued
    // message that may already be on the server is never posted again under a second ID.
    std::string MessageID;
};

// ---- Replies

// "Re: " + the subject, unless it starts with "Re:" in any letter case already.
std::string ReplySubject(std::string_view subject);
// The lines without the signature: when some line is "--" after trimming, the last such line and
// everything after it go.
std::vector<std::string> WithoutSignature(std::vector<std::string> lines);
// The attribution line: the template (the editor's Reply1) with %%DATE%% as the short date and
// %%SENDER%% as the sender.
std::string Attribution(std::string_view templ, TDateTime date, std::string_view sender);
// The References of a reply: the article's references and its own message-ID, oldest first,
// joined with blanks; while longer than 500 characters the oldest are dropped (the article's own
// ID always stays).
std::string ReplyReferences(const std::vector<std::string>& references, std::string_view messageID);

// A reply as the editor starts it.
struct TReply {
    std::string Subject;
    std::string Text;  // attribution and quoted lines, with the empty lines around
    size_t Cursor = 0; // byte offset of the cursor in Text
    std::string References;
};
// The quoted reply: the body without its signature, each line with ">" in front, the attribution
// first; top posting puts two empty lines above it (cursor at the start), else one empty line
// follows it (cursor at the end). Lines are joined with CR LF.
TReply MakeReply(std::string_view subject, std::string_view body, std::string_view attribution, bool topPost,
                 const std::vector<std::string>& references, std::string_view messageID);
// The same for a downloaded article, with the options' TopPost and the editor's Reply1 text.
TReply SetupReply(const TNewsMessage& article);
// The groups a reply goes to: the article's Newsgroups header, or its Followup-To header when it
// has one (a Followup-To of "poster" asks for a mail reply and is passed over). Empty when the
// headers name neither.
std::string ReplyNewsgroups(std::string_view articleHeaders);
// A quick reply: the text typed in the main window's box put into the reply where the editor
// puts its cursor (above the attribution and quote when top posting, else below them).
std::string QuickReplyText(std::string_view typed, const TReply& reply);

// ---- Checks before sending

enum class TComposeCheck {
    NoServer,         // an error: the message cannot be sent
    NoGroup,          // an error
    NoSubject,        // a question: send anyway?
    NoBody,           // a question
    ExcessiveQuoting, // a question
};
// The checks that fail, in the order they are asked. The editor stops at an error, or at a
// question answered No.
std::vector<TComposeCheck> CheckComposition(const TComposition& c, bool checkQuoting);
bool IsQuestion(TComposeCheck check);
// More than 10 lines start with ">" and they are at least three quarters of all lines.
bool ExcessiveQuoting(std::string_view text);

// A text of the editor's language section ("EditMessage"), by key, with its default.
std::string EditorString(std::string_view key);
// The text of a check (NoServerMessage, NoGroupMessage, ...).
std::string CheckText(TComposeCheck check);

// ---- Storing

// "Send later" and "Send message": the message re-edited (when reeditedID is a row) leaves Drafts
// and Outbox, and a new Outbox message holds the composition, the date, the extra headers of the
// options and its Message-ID (the composition's, else a fresh one), all in one transaction.
// Returns the new message.
TLocalMessage& QueueComposition(TFolders& folders, const TComposition& c, int32_t reeditedID = -1);
// "Save draft message": the same into Drafts (without extra headers; a Message-ID only when the
// composition has one; the CC is kept).
TLocalMessage& SaveDraft(TFolders& folders, const TComposition& c, int32_t reeditedID = -1);
// A message of Drafts or Outbox opened again: its fields, and of its attachments those that
// still exist.
TComposition LoadComposition(const TLocalMessage& message);

// A cancel control message for an article: Subject "cancel " + its message-ID, the Control
// header, the group, and the reason as its one body line.
TOutgoingMessage CancelMessage(std::string_view messageID, std::string_view group, std::string_view reason);

} // namespace tarnel
