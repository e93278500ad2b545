/*
 * Collects a received article line by line, joining lines with CR LF and keeping a copy of the
 * header block up to the first blank line. Once the text passes SpillThreshold it moves from
 * memory to a temporary file. Store writes it to the article's newsmessages row in one
 * transaction: small text in a single update, spilled text into a zero-filled blob in 1 MiB
 * pieces. Reset prepares the receiver for the next article.
 */
#include "model/ArticleReceiver.h"

#include "app/Exceptions.h"
#include "store/Connection.h"
#include "store/DataModule.h"
#include "store/Query.h"

#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <vector>

namespace tarnel {

// Up to 8 MiB of text is held in memory before spilling.
size_t TArticleReceiver::SpillThreshold = 8 * 1024 * 1024;

namespace {
// A header block without an end is not kept past this size.
constexpr size_t kMaxHeaders = 1024 * 1024;

// Every byte at or below space counts as blank, so a line of only spaces or tabs ends the headers.
bool BlankAfterTrim(std::string_view line) {
    for (char c : line)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}
} // namespace

TArticleReceiver::TArticleReceiver() = default;

// The spill file may still exist from the last article; it is closed and removed here.
TArticleReceiver::~TArticleReceiver() {
    if (SpillFile_) std::fclose(SpillFile_);
    if (!SpillPath_.empty()) std::remove(SpillPath_.c_str());
}

void TArticleReceiver::Reset() {
    Text_.clear();
    Headers_.clear();
    InHeaders_ = true;
    Lines_ = 0;
    Size_ = 0;
    // The spill folder is kept for reuse; only the file is closed and removed, and the next Spill
    // reopens the same name.
    if (SpillFile_) {
        std::fclose(SpillFile_);
        SpillFile_ = nullptr;
        std::remove(SpillPath_.c_str());
    }
}

// Creates the spill file, copies what memory holds into it and frees that memory; from then on
// Append writes straight to the file.
void TArticleReceiver::Spill() {
    if (!SpillDir_) SpillDir_ = std::make_unique<TTempDir>();
    SpillPath_ = SpillDir_->Path() + "article.tmp";
    SpillFile_ = std::fopen(SpillPath_.c_str(), "w+b");
    if (!SpillFile_) throw EInOutError("Could not create " + SpillPath_ + ": " + std::strerror(errno));
    if (!Text_.empty() && std::fwrite(Text_.data(), 1, Text_.size(), SpillFile_) != Text_.size())
        throw EInOutError("Could not write " + SpillPath_ + ": " + std::strerror(errno));
    Text_.clear();
    Text_.shrink_to_fit();
}

void TArticleReceiver::Append(std::string_view data) {
    Size_ += data.size();
    if (SpillFile_) {
        if (std::fwrite(data.data(), 1, data.size(), SpillFile_) != data.size())
            throw EInOutError("Could not write " + SpillPath_ + ": " + std::strerror(errno));
        return;
    }
    Text_.append(data);
    if (Text_.size() > SpillThreshold) Spill();
}

void TArticleReceiver::Line(std::string_view line) {
    // The separator goes before each line except the first, so the text never ends with CR LF.
    if (Lines_ > 0) Append("\r\n");
    Append(line);
    ++Lines_;
    if (InHeaders_) {
        if (BlankAfterTrim(line)) {
            InHeaders_ = false;
        } else if (Headers_.size() < kMaxHeaders) {
            if (!Headers_.empty()) Headers_ += "\r\n";
            Headers_.append(line.substr(0, kMaxHeaders - Headers_.size()));
        }
    }
}

std::string TArticleReceiver::Head(size_t maxBytes) const {
    // Afterwards the file position goes back to the end, so later Appends keep writing after the
    // text.
    if (!SpillFile_) return Text_.substr(0, maxBytes);
    std::string r(maxBytes, '\0');
    std::fflush(SpillFile_);
    std::rewind(SpillFile_);
    size_t n = std::fread(r.data(), 1, maxBytes, SpillFile_);
    std::fseek(SpillFile_, 0, SEEK_END);
    r.resize(n);
    return r;
}

// Database errors are raised again carrying only the engine's reason.
bool TArticleReceiver::Store(int32_t id, const std::function<void(TConnection&)>& alsoInTransaction) {
    try {
        return StoreRow(id, alsoInTransaction);
    } catch (const EDatabaseError& e) {
        // The text reaches the user: the engine's reason, never the statement.
        throw EDatabaseError("The article could not be stored: " + e.Reason());
    }
}

bool TArticleReceiver::StoreRow(int32_t id, const std::function<void(TConnection&)>& alsoInTransaction) {
    TConnection& c = DM().Connection();
    TTransaction tx(c);
    // Articles with more than kBodyLineLimit lines keep only the raw text and no Body column.
    const bool savedRaw = Lines_ > kBodyLineLimit;
    if (!SpillFile_) {
        std::string sql =
            savedRaw ? "update newsmessages set Headers = :Headers, RawMessage = :Raw, SavedRaw = 1, "
                       "Downloaded = 1 where ID = :ID"
                     : "update newsmessages set Headers = :Headers, RawMessage = :Raw, Body = :Body, "
                       "SavedRaw = 0, Downloaded = 1 where ID = :ID";
        TQuery q(c, sql);
        q.SetString("Headers", Headers_).SetBlob("Raw", Text_).SetInteger("ID", id);
        if (!savedRaw) q.SetString("Body", Text_);
        // When no row has that ID, it returns false without committing and without calling
        // alsoInTransaction.
        if (q.ExecSQL() == 0) return false;
        if (alsoInTransaction) alsoInTransaction(c);
        tx.Commit();
        return true;
    }
    // A large article: room for the blob first, then the bytes from the file in pieces.
    {
        // zeroblob sizes the column to the full text, so the blob can then be written in place
        // piece by piece.
        TQuery q(c, "update newsmessages set Headers = :Headers, RawMessage = zeroblob(:Size), SavedRaw = 1, "
                    "Downloaded = 1 where ID = :ID");
        q.SetString("Headers", Headers_).SetInteger("Size", static_cast<int64_t>(Size_)).SetInteger("ID", id);
        if (q.ExecSQL() == 0) return false;
    }
    sqlite3_blob* blob = nullptr;
    c.Check(sqlite3_blob_open(c.Handle(), "main", "newsmessages", "RawMessage", id, 1, &blob), "blob open");
    std::fflush(SpillFile_);
    std::rewind(SpillFile_);
    std::vector<char> buffer(1 << 20);
    uint64_t offset = 0;
    int rc = SQLITE_OK;
    while (offset < Size_ && rc == SQLITE_OK) {
        size_t n = std::fread(buffer.data(), 1, buffer.size(), SpillFile_);
        if (n == 0) break;
        rc = sqlite3_blob_write(blob, buffer.data(), static_cast<int>(n), static_cast<int>(offset));
        offset += n;
    }
    sqlite3_blob_close(blob);
    std::fseek(SpillFile_, 0, SEEK_END);
    // The blob is closed and the file position restored before any error is raised. A short read
    // shows up as offset below Size_.
    c.Check(rc, "blob write");
    if (offset != Size_) throw EInOutError("Could not read back " + SpillPath_);
    if (alsoInTransaction) alsoInTransaction(c);
    tx.Commit();
    return true;
}

} // namespace tarnel
