/*
 * Maps a TLocalMessage onto its row of the messages table: each getter and setter runs one
 * statement on one column, and the text columns go through GetText and SetText. Subject,
 * newsgroups, date and references are also held on the object, so their setters write the column
 * and then the field. Every store access first checks for a negative ID and then does nothing
 * while the fields still change, which lets a message without a row carry its values into
 * Outgoing. Outgoing reads every column posting needs in one select and overrides the fields it
 * starts from.
 */
#include "model/LocalMessage.h"

#include "app/TextUtils.h"
#include "model/ArticleBuilder.h"
#include "store/Query.h"

#include <algorithm>

namespace tarnel {

TLocalMessage::TLocalMessage(int32_t id, std::string subject, std::string newsgroups, TDateTime date,
                             std::string references)
    : ID_(id), Subject_(std::move(subject)), Newsgroups_(std::move(newsgroups)), Date_(date),
      References_(std::move(references)) {}

// GetReferences runs a select, so this constructor touches the store; with a negative ID it gives
// an empty string without any query.
TLocalMessage::TLocalMessage(int32_t id) : ID_(id) {
    References_ = GetReferences();
}

// Column names come from this file only; "References" is a keyword of the store's SQL.
std::string TLocalMessage::GetText(const char* column) const {
    if (ID_ < 0) return {};
    // Every column is read under the alias Value, so one AsString call serves them all.
    TQuery q(std::string("select \"") + column + "\" as Value from messages where ID = :ID");
    q.SetInteger("ID", ID_);
    q.Open();
    // A missing row reads as empty, the same as a message without a row.
    return q.Eof() ? std::string() : q.AsString("Value");
}

void TLocalMessage::SetText(const char* column, std::string_view value) const {
    if (ID_ < 0) return;
    TQuery q(std::string("update messages set \"") + column + "\" = :Value where ID = :ID");
    q.SetString("Value", value).SetInteger("ID", ID_);
    q.ExecSQL();
}

std::string TLocalMessage::GetBody() const {
    return GetText("Body");
}
void TLocalMessage::SetBody(std::string_view text) const {
    SetText("Body", text);
}
void TLocalMessage::SetBodyLines(const std::vector<std::string>& lines) const {
    SetText("Body", JoinLines(lines));
}

void TLocalMessage::SetDate(TDateTime value) {
    if (ID_ >= 0) {
        TQuery q("update messages set Date = :Value where ID = :ID");
        q.SetDateTime("Value", value).SetInteger("ID", ID_);
        q.ExecSQL();
    }
    // The field is set after the store, so it changes even without a row; if the update raises,
    // the field keeps its old value, as in the setters below.
    Date_ = value;
}

void TLocalMessage::SetNewsgroups(std::string_view value) {
    SetText("Newsgroups", value);
    Newsgroups_ = value;
}

void TLocalMessage::SetSubject(std::string_view value) {
    SetText("Subject", value);
    Subject_ = value;
}

std::string TLocalMessage::GetServer() const {
    return GetText("Server");
}
void TLocalMessage::SetServer(std::string_view value) const {
    SetText("Server", value);
}

std::string TLocalMessage::GetReferences() const {
    return GetText("References");
}
void TLocalMessage::SetReferences(std::string_view value) {
    SetText("References", value);
    References_ = value;
}

int32_t TLocalMessage::GetIdentity() const {
    if (ID_ < 0) return -1;
    TQuery q("select Identity from messages where ID = :ID");
    q.SetInteger("ID", ID_);
    q.Open();
    // A NULL column reads as -1, the same as a missing row or a negative ID.
    if (q.Eof() || q.IsNull("Identity")) return -1;
    return static_cast<int32_t>(q.AsInteger("Identity"));
}

void TLocalMessage::SetIdentity(int32_t value) const {
    if (ID_ < 0) return;
    TQuery q("update messages set Identity = :Value where ID = :ID");
    q.SetInteger("Value", value).SetInteger("ID", ID_);
    q.ExecSQL();
}

std::string TLocalMessage::GetCC() const {
    return GetText("CC");
}
void TLocalMessage::SetCC(std::string_view value) const {
    SetText("CC", value);
}
std::string TLocalMessage::GetHeaders() const {
    return GetText("Headers");
}
void TLocalMessage::SetHeaders(std::string_view value) const {
    SetText("Headers", value);
}

std::vector<std::string> TLocalMessage::GetAttachments() const {
    std::vector<std::string> paths;
    // Empty lines are dropped, so a trailing line break or a blank line never becomes a path.
    for (std::string& line : SplitLines(GetText("Attachments")))
        if (!line.empty()) paths.push_back(std::move(line));
    return paths;
}

void TLocalMessage::SetAttachments(const std::vector<std::string>& paths) const {
    SetText("Attachments", JoinLines(paths));
}

std::string TLocalMessage::GetFollowUpTo() const {
    return GetText("FollowUpTo");
}
void TLocalMessage::SetFollowUpTo(std::string_view value) const {
    SetText("FollowUpTo", value);
}

int32_t TLocalMessage::GetEncoding() const {
    if (ID_ < 0) return -1;
    TQuery q("select Encoding from messages where ID = :ID");
    q.SetInteger("ID", ID_);
    q.Open();
    if (q.Eof() || q.IsNull("Encoding")) return -1;
    return static_cast<int32_t>(q.AsInteger("Encoding"));
}

// The MessageID column, unused before, holds the article's Message-ID text.
std::string TLocalMessage::GetMessageID() const {
    return GetText("MessageID");
}
void TLocalMessage::SetMessageID(std::string_view value) const {
    SetText("MessageID", value);
}

// One Message-ID a line.
std::vector<std::string> TLocalMessage::GetPostedArticles() const {
    std::vector<std::string> ids;
    // Lines are trimmed and blank ones skipped, so spaces around a stored ID are not part of it.
    for (const std::string& line : SplitLines(GetText("PostedArticles")))
        if (!Trim(line).empty()) ids.push_back(Trim(line));
    return ids;
}
void TLocalMessage::AddPostedArticle(std::string_view messageID) const {
    std::vector<std::string> ids = GetPostedArticles();
    // The match is exact and case-sensitive against the trimmed IDs, so adding "<a@b>" twice
    // writes the column once.
    if (std::find(ids.begin(), ids.end(), messageID) != ids.end()) return;
    ids.emplace_back(messageID);
    // The whole list is written back, so the column is rewritten each time a new ID is added.
    SetText("PostedArticles", JoinLines(ids));
}

TOutgoingMessage TLocalMessage::Outgoing() const {
    TOutgoingMessage m;
    m.Subject = Subject_;
    m.Newsgroups = Newsgroups_;
    m.References = References_;
    // The cancel fields exist only on the object and are never replaced from the row.
    m.IsCancel = IsCancel;
    m.CancelTarget = CancelTarget;
    // A message without a row, or one whose row is gone, posts the values held on the object.
    if (ID_ < 0) return m;
    TQuery q("select Subject, Newsgroups, \"References\", FollowUpTo, Headers, Body, Attachments, MessageID, "
             "Identity, CC from messages where ID = :ID");
    q.SetInteger("ID", ID_);
    q.Open();
    if (q.Eof()) return m;
    m.Subject = q.AsString("Subject");
    m.Newsgroups = q.AsString("Newsgroups");
    m.References = q.AsString("References");
    m.FollowUpTo = q.AsString("FollowUpTo");
    m.Headers = q.AsString("Headers");
    m.Body = q.AsString("Body");
    for (std::string& line : SplitLines(q.AsString("Attachments")))
        if (!line.empty()) m.Attachments.push_back(std::move(line));
    m.MessageID = q.AsString("MessageID");
    // A NULL identity gives -1, as in GetIdentity.
    m.Identity = q.IsNull("Identity") ? -1 : static_cast<int32_t>(q.AsInteger("Identity"));
    m.CC = q.AsString("CC");
    return m;
}

} // namespace tarnel
