/*
 * Serves the stored text of one newsmessages row as an article source. When SavedRaw is false, the
 * Body text is copied into memory and ReadAt returns slices of it. Otherwise, an incremental blob
 * handle on RawMessage is opened, and each ReadAt copies the asked range into the caller's buffer.
 * The constructor alone picks the mode and size.
 */
#include "model/StoredArticle.h"

#include "app/Exceptions.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <algorithm>
#include <sqlite3.h>

namespace tarnel {

TStoredArticle::TStoredArticle(int32_t id) {
    TQuery q(
        "select Downloaded, SavedRaw, Body, length(RawMessage) as RawSize from newsmessages where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    if (q.Eof() || !q.AsBoolean("Downloaded")) return;
    if (!q.AsBoolean("SavedRaw")) {
        Body_ = q.AsString("Body");
        Size_ = static_cast<int64_t>(Body_.size());
        return;
    }
    Size_ = q.AsInteger("RawSize");
    // A RawSize of zero or less leaves no blob handle and size zero, so every ReadAt returns
    // empty.
    if (Size_ <= 0) {
        Size_ = 0;
        return;
    }
    TConnection& c = DM().Connection();
    c.Check(sqlite3_blob_open(c.Handle(), "main", "newsmessages", "RawMessage", id, 0, &Blob_),
            "open the stored article");
}

TStoredArticle::~TStoredArticle() {
    if (Blob_) sqlite3_blob_close(Blob_);
}

std::string_view TStoredArticle::ReadAt(int64_t offset, size_t max, char* buffer) {
    if (offset >= Size_ || max == 0) return {};
    // Clamps to the bytes left: size 100, offset 90 and max 64 give 10.
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(max), Size_ - offset));
    if (!Blob_) return std::string_view(Body_).substr(static_cast<size_t>(offset), n);
    int rc = sqlite3_blob_read(Blob_, buffer, static_cast<int>(n), static_cast<int>(offset));
    if (rc != SQLITE_OK)
        throw EInOutError("The stored article could not be read: " + std::string(sqlite3_errstr(rc)));
    return {buffer, n};
}

} // namespace tarnel
