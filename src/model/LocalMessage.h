#pragma once

#include "app/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct TOutgoingMessage;

// One message of a local folder: a row of the messages table. Subject, newsgroups, date and
// references are also kept on the object; every other property is read from or written to the
// row at once, each by its own statement. A message without a row (a cancel message) has ID -1:
// its getters give empty values and its setters change nothing in the store.
class TLocalMessage {
  public:
    // From a folder listing.
    TLocalMessage(int32_t id, std::string subject, std::string newsgroups, TDateTime date,
                  std::string references);
    // From an ID alone: subject, newsgroups and date empty, references read from the row.
    explicit TLocalMessage(int32_t id);

    int32_t ID() const { return ID_; }
    const std::string& Subject() const { return Subject_; }
    const std::string& Newsgroups() const { return Newsgroups_; }
    TDateTime Date() const { return Date_; }
    const std::string& References() const { return References_; }

    // A cancel control message and the message-ID it cancels.
    bool IsCancel = false;
    std::string CancelTarget;

    // The text, lines separated by CR LF.
    std::string GetBody() const;
    void SetBody(std::string_view text) const;
    // The body given as lines (joined with CR LF).
    void SetBodyLines(const std::vector<std::string>& lines) const;
    void SetDate(TDateTime value);
    void SetNewsgroups(std::string_view value);
    void SetSubject(std::string_view value);
    std::string GetServer() const;
    void SetServer(std::string_view value) const;
    std::string GetReferences() const;
    void SetReferences(std::string_view value);
    // -1 stands for the default identity.
    int32_t GetIdentity() const;
    void SetIdentity(int32_t value) const;
    std::string GetCC() const;
    void SetCC(std::string_view value) const;
    std::string GetHeaders() const;
    void SetHeaders(std::string_view value) const;
    // Full paths of the files to attach, one per line in the row.
    std::vector<std::string> GetAttachments() const;
    void SetAttachments(const std::vector<std::string>& paths) const;
    std::string GetFollowUpTo() const;
    void SetFollowUpTo(std::string_view value) const;
    int32_t GetEncoding() const;
    // The Message-ID the message's first article is posted with (given when the message enters
    // the Outbox, so that posting it again is the same article); empty when none was given yet.
    std::string GetMessageID() const;
    void SetMessageID(std::string_view value) const;
    // The Message-IDs of the message's articles that are on the server already (a message of
    // several articles that could not all be posted keeps them, so that the next attempt posts
    // only the others).
    std::vector<std::string> GetPostedArticles() const;
    void AddPostedArticle(std::string_view messageID) const;

    // Everything posting needs, read from the row in one statement (for a message without a row:
    // its subject, newsgroups, references and cancel fields).
    TOutgoingMessage Outgoing() const;

  private:
    std::string GetText(const char* column) const;
    void SetText(const char* column, std::string_view value) const;

    int32_t ID_;
    std::string Subject_, Newsgroups_;
    TDateTime Date_ = kNever;
    std::string References_;
};

} // namespace tarnel
