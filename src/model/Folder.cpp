/*
 * Keeps local folders and their messages in step with the folders and messages tables. A TFolder
 * holds TLocalMessage objects read from its rows, and each change reaches the store before the
 * in-memory list. TFolders owns every TFolder, orders them for the tree, and runs batch moves and
 * deletes through TFolder's single-message calls. Copy, move, delete and folder deletion log a
 * failure and answer with null or false.
 */
#include "model/Folder.h"

#include "app/Log.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Table.h"

#include <algorithm>

namespace tarnel {

namespace {

// Every column of a messages row but ID and FolderID, as a copy takes them.
constexpr const char* kCopiedColumns =
    "MessageID, Subject, Date, Newsgroups, Body, Attachments, Headers, Server, "
    "\"References\", Identity, CC, Encoding, FollowUpTo, PostedArticles";

// This order is the order TreeOrder gives the built-in folders.
const char* const kBuiltIns[] = {kOutboxFolder, kSentItemsFolder, kDraftsFolder, kDeletedFolder};

// Only the columns the message list shows are read; the names must match the selects in Reload and
// LoadMessage.
std::unique_ptr<TLocalMessage> MessageFromRow(const TQuery& q) {
    return std::make_unique<TLocalMessage>(static_cast<int32_t>(q.AsInteger("ID")), q.AsString("Subject"),
                                           q.AsString("Newsgroups"), q.AsDateTime("Date"),
                                           q.AsString("References"));
}

} // namespace

bool IsBuiltInFolder(std::string_view folderName) {
    for (const char* name : kBuiltIns)
        if (SameText(folderName, name)) return true;
    return false;
}

// ---- TFolder

TFolder::TFolder(const std::string& folderName) {
    TTable t("folders", "FolderIndex", "ID, FolderName, DisplayName");
    if (!t.FindKey({folderName})) throw EFolderError("No local folder " + folderName);
    ID_ = static_cast<int32_t>(t.Row().AsInteger("ID"));
    FolderName_ = t.Row().AsString("FolderName");
    DisplayName_ = t.Row().AsString("DisplayName");
    Reload();
}

TFolder::TFolder(int32_t id, std::string folderName, std::string displayName)
    : ID_(id), FolderName_(std::move(folderName)), DisplayName_(std::move(displayName)) {
    Reload();
}

void TFolder::Reload() {
    Messages_.clear();
    TQuery q("select ID, Subject, Newsgroups, Date, \"References\" from messages where FolderID = :FolderID "
             "order by ID");
    q.SetInteger("FolderID", ID_);
    for (q.Open(); !q.Eof(); q.Next())
        Messages_.push_back(MessageFromRow(q));
}

TLocalMessage* TFolder::FindMessage(int32_t id) const {
    for (const auto& m : Messages_)
        if (m->ID() == id) return m.get();
    return nullptr;
}

size_t TFolder::IndexOf(const TLocalMessage& message) const {
    for (size_t i = 0; i < Messages_.size(); ++i)
        if (Messages_[i].get() == &message) return i;
    return Messages_.size();
}

TLocalMessage& TFolder::NewMessage() {
    // The new row gets only FolderID, Identity -1 and the default encoding; the object starts with
    // empty texts and kNever as its date.
    int64_t id = TTable::Insert("messages", {{"FolderID", int64_t{ID_}},
                                             {"Identity", int64_t{-1}},
                                             {"Encoding", int64_t{Settings().DefaultEncoding()}}});
    Messages_.push_back(std::make_unique<TLocalMessage>(static_cast<int32_t>(id), "", "", kNever, ""));
    return *Messages_.back();
}

int32_t TFolder::CopyRow(int32_t id, int32_t targetFolder) {
    if (id < 0) throw EFolderError("The message is not stored in a folder");
    // The insert-select copies every column but ID and FolderID in one statement; the new row gets
    // a fresh ID and the target folder.
    TQuery q(std::string("insert into messages (FolderID, ") + kCopiedColumns + ") select :FolderID, " +
             kCopiedColumns + " from messages where ID = :ID");
    q.SetInteger("FolderID", targetFolder).SetInteger("ID", id);
    // ExecSQL reports the rows inserted, so 0 means no row had that ID.
    if (q.ExecSQL() != 1) throw EFolderError("The message is no longer in its folder");
    return static_cast<int32_t>(q.LastInsertID());
}

std::unique_ptr<TLocalMessage> TFolder::LoadMessage(int32_t id) {
    TQuery q("select ID, Subject, Newsgroups, Date, \"References\" from messages where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    if (q.Eof()) throw EFolderError("The message is no longer in its folder");
    return MessageFromRow(q);
}

TLocalMessage* TFolder::CopyMessage(const TLocalMessage& message) {
    try {
        int32_t id = CopyRow(message.ID(), ID_);
        // The copy is read back from the store rather than built from the object, so it holds what
        // the new row holds.
        Messages_.push_back(LoadMessage(id));
        return Messages_.back().get();
    } catch (const std::exception& e) {
        WriteLog("Copying local message failed - " + DescribeException(e));
        return nullptr;
    }
}

bool TFolder::DeleteMessage(const TLocalMessage& message) {
    // A message not owned by this folder is refused before the store is touched.
    size_t at = IndexOf(message);
    if (at == Messages_.size()) return false;
    try {
        TQuery q("delete from messages where ID = :ID");
        q.SetInteger("ID", message.ID());
        q.ExecSQL();
    } catch (const std::exception& e) {
        WriteLog("Deleting local message failed - " + DescribeException(e));
        return false;
    }
    // Erasing only after the delete succeeded frees the object, so the caller's reference is no
    // longer valid.
    Messages_.erase(Messages_.begin() + static_cast<ptrdiff_t>(at));
    return true;
}

TLocalMessage* TFolder::MoveMessage(const TLocalMessage& message, TFolder& target) {
    size_t at = IndexOf(message);
    if (at == Messages_.size()) return nullptr;
    // Moving into the same folder changes nothing and returns the same object.
    if (&target == this) return Messages_[at].get();
    try {
        // Copy, delete and reload share this transaction; Commit is reached only when all three
        // succeed, and any throw skips it.
        TTransaction tx(DM().Connection());
        int32_t id = CopyRow(message.ID(), target.ID_);
        TQuery del("delete from messages where ID = :ID");
        del.SetInteger("ID", message.ID());
        // A count other than 1 raises, so a copy is never committed while the original stays.
        if (del.ExecSQL() != 1) throw EFolderError("The message is no longer in its folder");
        std::unique_ptr<TLocalMessage> copy = LoadMessage(id);
        tx.Commit();
        // The target's list grows only after the commit, so a failed move leaves both lists as
        // they were.
        target.Messages_.push_back(std::move(copy));
    } catch (const std::exception& e) {
        WriteLog("Moving local message failed - " + DescribeException(e));
        return nullptr;
    }
    Messages_.erase(Messages_.begin() + static_cast<ptrdiff_t>(at));
    return target.Messages_.back().get();
}

void TFolder::Rename(const std::string& displayName) {
    if (Trim(displayName).empty()) throw EFolderError("New display name cannot be blank");
    TQuery q("update folders set DisplayName = :DisplayName where ID = :ID");
    q.SetString("DisplayName", displayName).SetInteger("ID", ID_);
    q.ExecSQL();
    DisplayName_ = displayName;
}

// ---- TFolders

TFolders::TFolders() {
    TQuery q("select ID, FolderName, DisplayName from folders order by ID");
    for (q.Open(); !q.Eof(); q.Next())
        Folders_.push_back(std::make_unique<TFolder>(static_cast<int32_t>(q.AsInteger("ID")),
                                                     q.AsString("FolderName"), q.AsString("DisplayName")));
}

TFolder* TFolders::FindFolder(std::string_view folderName) const {
    for (const auto& f : Folders_)
        if (SameText(f->FolderName(), folderName)) return f.get();
    return nullptr;
}

TFolder& TFolders::BuiltIn(const char* name) const {
    TFolder* f = FindFolder(name);
    if (!f) throw EFolderError(std::string("The local folder ") + name + " is missing");
    return *f;
}

// Built-ins come first in kBuiltIns order, and a missing one is skipped. User folders follow,
// sorted by display name without regard to letter case; the stable sort keeps equal names in ID
// order.
std::vector<TFolder*> TFolders::TreeOrder() const {
    std::vector<TFolder*> order, user;
    for (const char* name : kBuiltIns)
        if (TFolder* f = FindFolder(name)) order.push_back(f);
    for (const auto& f : Folders_)
        if (!f->IsBuiltIn()) user.push_back(f.get());
    std::stable_sort(user.begin(), user.end(), [](const TFolder* a, const TFolder* b) {
        return LowerCase(a->DisplayName()) < LowerCase(b->DisplayName());
    });
    order.insert(order.end(), user.begin(), user.end());
    return order;
}

TFolder* TFolders::AddFolder(const std::string& name) {
    // FindFolder ignores letter case, so "news" is refused when "News" exists, and a built-in's
    // name is refused too.
    if (Trim(name).empty() || FindFolder(name)) return nullptr;
    int64_t id = TTable::Insert("folders", {{"FolderName", name}, {"DisplayName", name}});
    Folders_.push_back(std::make_unique<TFolder>(static_cast<int32_t>(id), name, name));
    return Folders_.back().get();
}

bool TFolders::DeleteFolder(TFolder* folder) {
    auto it =
        std::find_if(Folders_.begin(), Folders_.end(), [&](const auto& f) { return f.get() == folder; });
    if (it == Folders_.end()) return false;
    try {
        // The check sits inside the try, so a built-in folder is logged and answered with false
        // like a store failure.
        if (folder->IsBuiltIn()) throw EFolderError("This folder cannot be removed");
        TTransaction tx(DM().Connection());
        // The folder's messages are deleted before its row, and one Commit covers both.
        TQuery messages("delete from Messages where FolderID = :FolderID");
        messages.SetInteger("FolderID", folder->ID());
        messages.ExecSQL();
        TQuery row("delete from Folders where ID = :ID");
        row.SetInteger("ID", folder->ID());
        row.ExecSQL();
        tx.Commit();
    } catch (const std::exception& e) {
        WriteLog("Deleting local folder failed - " + DescribeException(e));
        return false;
    }
    // Erasing frees the TFolder, so folder and every TLocalMessage taken from it are invalid
    // afterwards.
    Folders_.erase(it);
    return true;
}

int TFolders::MoveMessages(TFolder& from, TFolder& to, const std::vector<int32_t>& ids,
                           const TFolderProgress& progress) {
    int total = static_cast<int>(ids.size()), done = 0, moved = 0;
    for (int32_t id : ids) {
        if (const TLocalMessage* m = from.FindMessage(id))
            if (from.MoveMessage(*m, to)) ++moved;
        // Each ID counts toward done, found or not: ids {5, 9, 12} with 9 missing give progress
        // 1/3, 2/3, 3/3 and a result of 2.
        if (progress) progress(++done, total);
    }
    return moved;
}

int TFolders::DeleteMessages(TFolder& folder, const std::vector<int32_t>& ids,
                             const TFolderProgress& progress) {
    // Outside Deleted this is a move; Deleted() raises EFolderError when that folder is missing.
    if (!SameText(folder.FolderName(), kDeletedFolder)) return MoveMessages(folder, Deleted(), ids, progress);
    int total = static_cast<int>(ids.size()), done = 0, deleted = 0;
    for (int32_t id : ids) {
        if (const TLocalMessage* m = folder.FindMessage(id))
            if (folder.DeleteMessage(*m)) ++deleted;
        if (progress) progress(++done, total);
    }
    return deleted;
}

} // namespace tarnel
