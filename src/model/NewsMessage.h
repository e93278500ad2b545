#pragma once

#include "app/DateTime.h"
#include "model/MessageStore.h"
#include "model/Threading.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace tarnel {

class TNntpSession;
int64_t DownloadNumber(const TMessageRecord& record);

// What a message list shares with the message handles it gives out: the records, the threads
// built over them, and (for a fetch list handed to the article worker) the stop flags.
struct TListData {
    explicit TListData(std::shared_ptr<TMessageStore> store = std::make_shared<TMessageStore>())
        : Store(std::move(store)) {}
    std::shared_ptr<TMessageStore> Store;
    TThreads Threads;
    // Cancelled flags of a fetch list: set from the main thread while the worker reads them.
    std::unique_ptr<std::atomic<bool>[]> Cancel;
    size_t CancelCount = 0;
    void EnableCancelFlags();
};

// The body's transfer encoding as the article's header lines give it.
enum class TTransferEncoding { None, QuotedPrintable, Base64 };

// One article of a subscribed group. A light handle on a record of a message list (copying it
// copies the handle, not the message); the list's records hold the overview fields and flags,
// the store holds the rest. Every setter writes its column at once. A default-made handle is
// empty (operator bool is false).
class TNewsMessage {
  public:
    TNewsMessage() = default;
    TNewsMessage(std::shared_ptr<TListData> list, uint32_t record)
        : List_(std::move(list)), Record_(record) {}

    // A message of its own, read from the store by row ID; empty when there is no such row.
    static TNewsMessage Load(int32_t id);

    explicit operator bool() const { return List_ != nullptr; }
    bool operator==(const TNewsMessage& o) const { return List_ == o.List_ && Record_ == o.Record_; }
    uint32_t Record() const { return Record_; }
    const std::shared_ptr<TListData>& List() const { return List_; }

    // ---- Fields
    int32_t ID() const { return Rec().ID; }
    std::string Subject() const { return std::string(Text(Rec().Subject)); }
    std::string MessageID() const { return std::string(Text(Rec().MessageID)); }
    int64_t DownloadMessageID() const { return DownloadNumber(Rec()); }
    // The message-IDs of the References column, oldest first (read from the store).
    std::vector<std::string> References() const;
    std::string From() const { return std::string(Text(Rec().From)); }
    int32_t Lines() const { return Rec().Lines; }
    TDateTime Date() const { return Rec().Date; }
    bool MarkedForDownload() const { return Flag(mfMarkedForDownload); }
    bool Downloaded() const { return Flag(mfDownloaded); }
    bool Read() const { return Flag(mfRead); }
    bool Watched() const { return Flag(mfWatched); }
    bool Ignored() const { return Flag(mfIgnored); }
    int64_t ServerID() const { return Rec().ServerID; }
    bool MarkedForDeletion() const { return Flag(mfMarkedForDeletion); }
    bool CustomHighlight() const { return Flag(mfCustomHighlight); }
    int32_t CustomColour() const { return Rec().CustomColour; }
    bool Cancelled() const;
    bool AttachmentsKnown() const { return Flag(mfAttachmentsKnown); }
    bool HasHTML() const { return Flag(mfHasHTML); }
    int32_t PartNumber() const { return Rec().PartNumber; }
    int32_t PartTotal() const { return Rec().PartTotal; }
    bool Deleted() const { return Flag(mfDeleted); }

    // ---- Threads (as the list that gave out the handle built them)
    std::vector<TNewsMessage> Children() const;
    size_t ChildCount() const;
    TNewsMessage Parent() const;
    // The message followed by all its descendants, depth first.
    std::vector<TNewsMessage> GetThreadMessages() const;
    void ClearThread() {}
    bool HasUnreadInThread() const;
    int UnreadDescendants() const;

    // ---- Stored article
    // RawMessage when SavedRaw, else Body; empty when not downloaded.
    std::string GetRawBody() const;
    std::string GetRawMessage() const;
    // The Headers column, backslashes removed from "from:" lines.
    std::string GetHeaders() const;
    std::string GetCharset() const;
    TTransferEncoding GetTransferEncoding() const;
    // The text to show; empty when not downloaded.
    std::string GetBody() const;
    std::string GetDecodedSubject() const;
    std::string GetInlineSubject() const;
    std::string GetDecodedFrom() const;
    // From and Subject lines, and of a downloaded message its Newsgroups, Followup-To and Reply-To
    // (when it differs from From). isolateFields: each value as the windows show it beside other
    // text (IsolateField).
    std::vector<std::string> GetHeaderSummary(bool isolateFields = false) const;
    bool HasAttachments() const;
    bool HasBase64Attachment() const;
    bool HasUUAttachment() const;
    bool HasYEncAttachment() const;
    std::vector<std::string> GetDecodedAttachments() const;
    void SetDecodedAttachments(const std::vector<std::string>& paths) const;

    // ---- Setters (each writes its column when the value changes)
    void SetRead(bool value) const;
    void SetCustomColour(int32_t value) const;
    void SetCustomHighlight(bool value) const;
    void SetWatched(bool value) const;
    void SetIgnored(bool value) const;
    // Memory only (Download writes the column); true also clears MarkedForDownload.
    void SetDownloaded(bool value) const;
    void SetMarkedForDownload(bool value) const { SetFlag(mfMarkedForDownload, value); }
    void SetMarkedForDeletion(bool value) const { SetFlag(mfMarkedForDeletion, value); }
    void ForgetAttachments() const { SetFlag(mfAttachmentsKnown, false); }
    void SetCancelled(bool value) const;
    // Deletes the row.
    void Delete() const;

    // Fetches the article with ARTICLE on an open conversation and stores it (worker thread).
    // Raises ENntpError with the retrieve-error text, or ENntpCancelled when cancelled; nothing is
    // stored then.
    void Download(TNntpSession& session) const;

  private:
    const TMessageRecord& Rec() const { return (*List_->Store)[Record_]; }
    TMessageRecord& MutableRec() const { return (*List_->Store)[Record_]; }
    std::string_view Text(TTextRef ref) const { return List_->Store->Text(ref); }
    bool Flag(uint32_t f) const { return (Rec().Flags & f) != 0; }
    void SetFlag(uint32_t f, bool on) const {
        if (on)
            MutableRec().Flags |= f;
        else
            MutableRec().Flags &= ~f;
    }
    void WriteWatch() const;

    std::shared_ptr<TListData> List_;
    uint32_t Record_ = 0;
};

// The number ARTICLE asks for: the article number, or the row's own when it differs (asked of
// the store on this thread's connection).
int64_t DownloadNumber(const TMessageRecord& record);

// The columns a list reads for each message, in this order (see ReadMessageRow).
extern const char* const kMessageListColumns;
// Fills a row from a statement selecting kMessageListColumns (views stay valid until the next step).
void ReadMessageRow(sqlite3_stmt* stmt, TMessageRow& row);

} // namespace tarnel
