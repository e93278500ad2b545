/*
 * Streams one row's large column through SQLite's incremental blob handles, so the value moves in
 * pieces through one reused buffer rather than as a whole statement result. Reading opens the
 * handle read-only and hands each piece to a callback; writing opens it for writing into a blob
 * the caller has already sized. A guard closes the handle when an exception leaves either
 * function.
 */
#include "store/BlobStream.h"

#include "store/Query.h"

#include <algorithm>
#include <sqlite3.h>
#include <string>

namespace tarnel {

namespace {

// Piece size: a 600 KiB value is read as 256, 256 and 88 KiB.
constexpr size_t kChunk = 256 * 1024;

// An open blob handle, closed when it goes.
class TBlobHandle {
  public:
    ~TBlobHandle() {
        if (Blob) sqlite3_blob_close(Blob);
    }
    sqlite3_blob* Blob = nullptr;
};

} // namespace

bool ReadBlobChunks(TConnection& connection, const char* database, const char* table, const char* column,
                    int64_t rowid, const std::function<void(std::string_view)>& onChunk) {
    TBlobHandle h;
    int rc = sqlite3_blob_open(connection.Handle(), database, table, column, rowid, 0, &h.Blob);
    if (rc != SQLITE_OK) {
        // Taken before the probe query, whose own statements would replace the engine's message.
        const std::string why = sqlite3_errmsg(connection.Handle());
        // A missing row or a NULL value cannot be opened; anything else is a failure.
        TQuery q(connection, std::string("select ") + column + " is null as Empty from " + database + "." +
                                 table + " where rowid = :ID");
        q.SetInteger("ID", rowid);
        q.Open();
        // Eof means the row is missing; Empty means the value is NULL.
        if (q.Eof() || q.AsBoolean("Empty")) return false;
        throw EDatabaseError(std::string("Unable to read ") + table + "." + column + ": " + why);
    }
    const int size = sqlite3_blob_bytes(h.Blob);
    // A 10-byte value gets a 10-byte buffer; a zero-length value gets none, the loop is skipped
    // and true is returned without calling onChunk.
    std::string buffer(std::min<size_t>(kChunk, static_cast<size_t>(size)), '\0');
    for (int at = 0; at < size;) {
        int n = std::min(static_cast<int>(buffer.size()), size - at);
        connection.Check(sqlite3_blob_read(h.Blob, buffer.data(), n, at),
                         std::string("Unable to read ") + table + "." + column);
        // The view points into the reused buffer and is valid only during the call.
        onChunk(std::string_view(buffer.data(), static_cast<size_t>(n)));
        at += n;
    }
    return true;
}

void FillBlob(TConnection& connection, const char* database, const char* table, const char* column,
              int64_t rowid, std::string_view bytes) {
    if (bytes.empty()) return;
    const std::string what = std::string("Unable to write ") + table + "." + column;
    TBlobHandle h;
    connection.Check(sqlite3_blob_open(connection.Handle(), database, table, column, rowid, 1, &h.Blob),
                     what);
    // Writing cannot resize a blob, so a size mismatch is refused before any byte is written.
    if (static_cast<size_t>(sqlite3_blob_bytes(h.Blob)) != bytes.size())
        throw EDatabaseError(what + ": the blob has not the size of the value");
    for (size_t at = 0; at < bytes.size();) {
        size_t n = std::min(kChunk, bytes.size() - at);
        connection.Check(
            sqlite3_blob_write(h.Blob, bytes.data() + at, static_cast<int>(n), static_cast<int>(at)), what);
        at += n;
    }
    // Closed here so its result is checked; clearing Blob keeps the guard from closing it a second
    // time.
    int rc = sqlite3_blob_close(h.Blob);
    h.Blob = nullptr;
    connection.Check(rc, what);
}

} // namespace tarnel
