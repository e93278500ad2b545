#pragma once

#include "app/Worker.h"
#include "model/ArticleBuilder.h"
#include "nntp/Posting.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

class TServer;
class TServers;

// What became of one message of the Outbox.
struct TSendResult {
    int32_t LocalID = -1; // its Outbox row
    int32_t SentID = -1;  // its Sent Items row, once moved there
    std::string Subject, Host, MessageID;
    bool Posted = false; // on the server and moved to Sent Items
    int Articles = 0, ArticlesPosted = 0;
    std::string ErrorText; // why it stays in the Outbox, with the server's reason
    bool MailAttempted = false;
    std::string MailError; // why the mail copy failed (the post stands)
};

// Progress of a run: the message (from 0) of how many, and the article of that message.
struct TSendProgress {
    int Message = 0, Messages = 0;
    size_t Article = 0, Articles = 0;
    int64_t ArticleBytes = 0;
};

// Sends messages of the Outbox: each is posted to the account its Server names, and once every
// article is on the server it is moved to Sent Items in one transaction; then, when a mail server
// is set and its CC names addresses, the mail copy goes. A message whose post was refused, whose
// connection failed or whose account is gone stays in the Outbox with the reason. A message that
// has no Message-ID yet gets one (stored before anything is posted), so that posting it again
// after an interruption is the same article and the server's refusal of the duplicate counts as
// sent. One run at a time in the program; a second waits for the first.
//
// The callbacks run on the main thread (posted through MainThread); Start runs it on a thread of
// its own, RunHere on the calling thread.
class TSendQueued : public TWorker {
  public:
    // onlyIDs: the Outbox messages to send (empty: all of them, oldest first).
    // mailAttachments: the mail copy carries the attachments (the Outbox run) or not ("Send
    // message" in the editor).
    explicit TSendQueued(std::vector<int32_t> onlyIDs = {}, bool mailAttachments = true);
    ~TSendQueued() override;

    std::function<void(int messages)> OnCount; // how many messages the run sends
    std::function<void(const TSendResult&)> OnMessageDone;
    std::function<void(const TSendProgress&)> OnProgress; // about 20 a second at most
    std::function<void(TSendQueued&)> OnDone;             // after the run (SendDone)

    // After the run (the last error text of the run is ErrorText()).
    const std::vector<TSendResult>& Results() const { return Results_; }
    // Messages posted, and kept in the Outbox.
    int SentCount() const;
    int KeptCount() const;

  private:
    void Run() override;
    // failedHosts: accounts whose conversation failed in this run, with the text their other
    // messages are kept with.
    TSendResult SendOne(int32_t id, TServers& servers, int index, int count,
                        std::vector<std::pair<std::string, std::string>>& failedHosts);
    void Progress(const TSendProgress& p, bool force);

    std::vector<int32_t> OnlyIDs_;
    bool MailAttachments_;
    std::vector<TSendResult> Results_;
};

// A local message's identity as the sender of its articles and mail: its own, else the default
// identity; none when the store has no identity at all.
std::optional<TSender> SenderOf(int32_t identity);

// Builds and posts at once a message that has no row in the Outbox (a cancel message): the
// message's identity, else the account's, else the default one; a fresh Message-ID when it has
// none. On the calling thread.
TPostResult PostNow(const TServer& server, TOutgoingMessage message);

} // namespace tarnel
