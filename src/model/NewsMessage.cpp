/*
 * Reads message rows from the newsmessages table into list records, and backs the message handle
 * with store queries and writes. ReadMessageRow turns one selected row into a TMessageRow whose
 * texts point into the statement, and Load adds such a row to a list of its own. Values the
 * records do not keep are queried on each call: References, the row's own download number and the
 * decoded attachments. Thread accessors ask the list's TThreads by record index. The setters that
 * persist write their column first and then change the record's flags or colour.
 */
#include "model/NewsMessage.h"

#include "store/Query.h"
#include "store/Table.h"

#include <sqlite3.h>

namespace tarnel {

// Each name's place here is the column index ReadMessageRow reads, from 0 for ID to 13 for
// References. From and References are quoted because they are SQL keywords.
const char* const kMessageListColumns = "ID, ServerID, DownloadMessageID, Lines, CustomColour, Watch, Read, "
                                        "Downloaded, CustomHighlight, Subject, \"From\", MessageID, Date, "
                                        "\"References\"";

namespace {
// A NULL column gives an empty view. Otherwise the view spans sqlite3_column_bytes bytes of the
// statement's own buffer, so it is valid only until the statement steps or is reset.
std::string_view ColumnText(sqlite3_stmt* stmt, int i) {
    const unsigned char* t = sqlite3_column_text(stmt, i);
    if (!t) return {};
    return {reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt, i))};
}
// Reads the column as 64-bit and keeps the low 32 bits.
int32_t ColumnInt(sqlite3_stmt* stmt, int i) {
    return static_cast<int32_t>(sqlite3_column_int64(stmt, i));
}
} // namespace

void ReadMessageRow(sqlite3_stmt* stmt, TMessageRow& row) {
    row.ID = ColumnInt(stmt, 0);
    row.ServerID = sqlite3_column_int64(stmt, 1);
    row.DownloadMessageID = sqlite3_column_int64(stmt, 2);
    row.Lines = ColumnInt(stmt, 3);
    // A NULL colour falls back to 0x008000, the same default a new record starts with.
    row.CustomColour = sqlite3_column_type(stmt, 4) == SQLITE_NULL ? 0x008000 : ColumnInt(stmt, 4);
    row.Watch = ColumnInt(stmt, 5);
    // Any nonzero stored value counts as true.
    row.Read = ColumnInt(stmt, 6) != 0;
    row.Downloaded = ColumnInt(stmt, 7) != 0;
    row.CustomHighlight = ColumnInt(stmt, 8) != 0;
    row.Subject = ColumnText(stmt, 9);
    row.From = ColumnText(stmt, 10);
    row.MessageID = ColumnText(stmt, 11);
    row.Date = ColumnText(stmt, 12);
    row.References = ColumnText(stmt, 13);
}

// Only a record flagged mfOwnDownloadNumber costs a query. If its row is gone by then, the article
// number is used instead.
int64_t DownloadNumber(const TMessageRecord& record) {
    if (!(record.Flags & mfOwnDownloadNumber)) return record.ServerID;
    TQuery q("select DownloadMessageID from newsmessages where ID = :ID");
    q.SetInteger("ID", record.ID);
    q.Open();
    return q.Eof() ? record.ServerID : q.AsInteger("DownloadMessageID");
}

void TListData::EnableCancelFlags() {
    // The flags are sized to the store as it is now. A record added later lies beyond CancelCount,
    // so Cancelled and SetCancelled fall back to its mfCancelled bit.
    CancelCount = Store->Size();
    Cancel = std::make_unique<std::atomic<bool>[]>(CancelCount);
    for (size_t i = 0; i < CancelCount; ++i)
        Cancel[i].store(false);
}

// The row goes into a fresh TListData, so the handle's list holds only this record, and nothing
// here builds threads over it.
TNewsMessage TNewsMessage::Load(int32_t id) {
    TQuery q(std::string("select ") + kMessageListColumns + " from newsmessages where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    if (q.Eof()) return {};
    TMessageRow row;
    ReadMessageRow(q.Statement(), row);
    auto list = std::make_shared<TListData>();
    uint32_t r = list->Store->Add(row);
    return TNewsMessage(std::move(list), r);
}

std::vector<std::string> TNewsMessage::References() const {
    TQuery q("select \"References\" from newsmessages where ID = :ID");
    q.SetInteger("ID", ID());
    q.Open();
    std::vector<std::string> r;
    if (q.Eof()) return r;
    // Read from the column on every call because the record does not keep the reference texts; a
    // missing row gives an empty list.
    std::string text = q.AsString("References");
    for (std::string_view v : SplitReferences(text))
        r.emplace_back(v);
    return r;
}

bool TNewsMessage::Cancelled() const {
    // While the list has an atomic flag for this record, that flag wins, so a worker reading a
    // fetch list sees what the main thread set.
    if (List_->Cancel && Record_ < List_->CancelCount) return List_->Cancel[Record_].load();
    return Flag(mfCancelled);
}

void TNewsMessage::SetCancelled(bool value) const {
    if (List_->Cancel && Record_ < List_->CancelCount)
        List_->Cancel[Record_].store(value);
    else
        SetFlag(mfCancelled, value);
}

// ---- Threads

std::vector<TNewsMessage> TNewsMessage::Children() const {
    std::vector<TNewsMessage> r;
    List_->Threads.ForEachChild(Record_, [&](uint32_t c) { r.emplace_back(List_, c); });
    return r;
}

size_t TNewsMessage::ChildCount() const {
    return List_->Threads.ChildCount(Record_);
}

TNewsMessage TNewsMessage::Parent() const {
    // A record with no parent in the built threads gives an empty handle.
    int32_t p = List_->Threads.Parent(Record_);
    return p == kNoRecord ? TNewsMessage() : TNewsMessage(List_, static_cast<uint32_t>(p));
}

std::vector<TNewsMessage> TNewsMessage::GetThreadMessages() const {
    std::vector<uint32_t> records;
    List_->Threads.ThreadOf(Record_, records);
    std::vector<TNewsMessage> r;
    r.reserve(records.size());
    for (uint32_t c : records)
        r.emplace_back(List_, c);
    return r;
}

// The walk covers the whole subtree, this message included, so an unread message on its own also
// counts.
bool TNewsMessage::HasUnreadInThread() const {
    std::vector<uint32_t> records;
    List_->Threads.ThreadOf(Record_, records);
    for (uint32_t c : records)
        if (!((*List_->Store)[c].Flags & mfRead)) return true;
    return false;
}

int TNewsMessage::UnreadDescendants() const {
    std::vector<uint32_t> records;
    List_->Threads.ThreadOf(Record_, records);
    int n = 0;
    // Starts at 1 because ThreadOf puts the message itself first, so only descendants are counted.
    for (size_t i = 1; i < records.size(); ++i)
        if (!((*List_->Store)[records[i]].Flags & mfRead)) ++n;
    return n;
}

// ---- Setters

void TNewsMessage::SetRead(bool value) const {
    // An unchanged value costs no write. The row is updated before the record.
    if (Read() == value) return;
    TTable::Update("newsmessages", ID(), {{"Read", value}});
    SetFlag(mfRead, value);
}

void TNewsMessage::SetCustomColour(int32_t value) const {
    if (CustomColour() == value) return;
    TTable::Update("newsmessages", ID(), {{"CustomColour", int64_t(value)}});
    MutableRec().CustomColour = value;
}

void TNewsMessage::SetCustomHighlight(bool value) const {
    if (CustomHighlight() == value) return;
    TTable::Update("newsmessages", ID(), {{"CustomHighlight", value}});
    SetFlag(mfCustomHighlight, value);
}

void TNewsMessage::WriteWatch() const {
    // If both flags were set, watched wins and 1 is written; neither flag gives 0.
    int64_t watch = Watched() ? 1 : Ignored() ? 2 : 0;
    TTable::Update("newsmessages", ID(), {{"Watch", watch}});
}

void TNewsMessage::SetWatched(bool value) const {
    // Watched and ignored exclude each other. The Watch column is written on every call, even when
    // nothing changed.
    SetFlag(mfWatched, value);
    if (value) SetFlag(mfIgnored, false);
    WriteWatch();
}

void TNewsMessage::SetIgnored(bool value) const {
    SetFlag(mfIgnored, value);
    if (value) SetFlag(mfWatched, false);
    WriteWatch();
}

void TNewsMessage::SetDownloaded(bool value) const {
    // Touches memory only, because Download writes the column.
    SetFlag(mfDownloaded, value);
    if (value) SetFlag(mfMarkedForDownload, false);
}

void TNewsMessage::Delete() const {
    // Only the row is deleted; this record keeps its flags and is not marked mfDeleted.
    TTable::Delete("newsmessages", ID());
}

std::vector<std::string> TNewsMessage::GetDecodedAttachments() const {
    TQuery q("select DecodedAttachments from newsmessages where ID = :ID");
    q.SetInteger("ID", ID());
    q.Open();
    std::vector<std::string> r;
    if (q.Eof()) return r;
    std::string text = q.AsString("DecodedAttachments");
    // Splits at CR or LF and drops empty pieces. For "a.bin\r\nb.zip\r\n" the empty piece between
    // CR and LF is skipped, giving two paths.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) r.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Finding paths tells the record it has attachments. An empty result leaves both flags as they
    // were.
    if (!r.empty()) {
        SetFlag(mfHasAttachments, true);
        SetFlag(mfAttachmentsKnown, true);
    }
    return r;
}

void TNewsMessage::SetDecodedAttachments(const std::vector<std::string>& paths) const {
    std::string text;
    // Each path is followed by CRLF, the form GetDecodedAttachments splits again.
    for (const auto& p : paths)
        text += p + "\r\n";
    TTable::Update("newsmessages", ID(), {{"DecodedAttachments", text}});
}

} // namespace tarnel
