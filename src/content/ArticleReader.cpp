/*
 * Reads an article from memory or a file in blocks and returns it piece by piece. The constructor
 * probes the first bytes for a "220" or "222" status line. If one is found, the reply is read past
 * that line and unstuffed: a doubled dot at a line start loses one dot, and a lone dot line ends
 * the text. Otherwise the bytes come back as stored. The offset, current block, pending dot and
 * pending piece carry over between Next calls, and Rewind resets them to just after the status
 * line. Pieces read from a file point into the buffer, which the next read overwrites.
 */
#include "content/ArticleReader.h"

#include "app/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

// A status line is short; one that does not end within this many bytes is not one.
constexpr size_t kStatusProbe = 512;

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

} // namespace

std::string_view TTextArticle::ReadAt(int64_t offset, size_t max, char*) {
    // An offset at or past the end gives an empty view, which the reader takes as the end.
    if (offset < 0 || static_cast<size_t>(offset) >= Text_.size()) return {};
    return Text_.substr(static_cast<size_t>(offset), max);
}

TFileArticle::TFileArticle(const std::string& path) : Path_(path) {
    Fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A directory can be opened read-only, so it is refused here with EISDIR.
    if (Fd_ < 0 || ::fstat(Fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = Fd_ < 0 ? errno : EISDIR;
        if (Fd_ >= 0) ::close(Fd_);
        Fd_ = -1;
        throw EInOutError("Unable to open " + path + ": " + std::strerror(err));
    }
    Size_ = st.st_size;
}

TFileArticle::~TFileArticle() {
    if (Fd_ >= 0) ::close(Fd_);
}

std::string_view TFileArticle::ReadAt(int64_t offset, size_t max, char* buffer) {
    size_t got = 0;
    // pread may return fewer bytes than asked, so the read loops: EINTR retries, and 0 means end
    // of file.
    while (got < max) {
        ssize_t n = ::pread(Fd_, buffer + got, max - got, offset + static_cast<int64_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EInOutError("Unable to read " + Path_ + ": " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return {buffer, got};
}

char* TReadBuffer::Get(size_t size) {
    if (Size_ < size) {
        // The buffer only grows, and its old contents are dropped.
        Data_ = std::make_unique_for_overwrite<char[]>(size);
        Size_ = size;
    }
    return Data_.get();
}

bool IsArticleResponseLine(std::string_view line) {
    if (!line.starts_with("220") && !line.starts_with("222")) return false;
    // Matches "220" or "222" alone or followed by a blank, so "2201" does not match.
    return line.size() == 3 || line[3] == ' ';
}

TArticleReader::TArticleReader(TArticleSource& source, size_t blockSize, TReadBuffer* buffer)
    : Source_(source), BlockSize_(blockSize < 64 ? 64 : blockSize), Buffer_(buffer ? buffer : &OwnBuffer_) {
    std::string_view probe =
        Source_.ReadAt(0, kStatusProbe, Buffer_->Get(std::max(BlockSize_, kStatusProbe)));
    size_t end = 0;
    while (end < probe.size() && !IsLineBreak(probe[end]))
        ++end;
    // The status line must end within the probe; otherwise the source is read as Stored.
    if (end < probe.size() && IsArticleResponseLine(probe.substr(0, end))) {
        Kind_ = probe[2] == '0' ? TKind::ArticleResponse : TKind::BodyResponse;
        // CRLF counts as one break. For "220 1 <a>\r\n", end is first 9, then 10, so Start_ is 11.
        if (probe[end] == '\r' && end + 1 < probe.size() && probe[end + 1] == '\n') ++end;
        Start_ = static_cast<int64_t>(end + 1);
    }
    Rewind();
}

void TArticleReader::Rewind() {
    Offset_ = Start_;
    Block_ = {};
    Pos_ = 0;
    Pending_ = {};
    AtLineStart_ = true;
    PendingDot_ = false;
    SkipLF_ = false;
    Ended_ = false;
}

std::string_view TArticleReader::Next() {
    for (;;) {
        std::string_view piece = NextPiece();
        // SkipLF_ means a CR ended the last piece SkipHeader handed over, so an LF at the start of
        // this piece is the rest of that break.
        if (piece.empty() || !SkipLF_) return piece;
        SkipLF_ = false;
        if (piece[0] == '\n') piece.remove_prefix(1);
        if (!piece.empty()) return piece;
    }
}

std::string_view TArticleReader::NextPiece() {
    if (!Pending_.empty()) {
        std::string_view p = Pending_;
        Pending_ = {};
        return p;
    }
    for (;;) {
        if (Ended_) return {};
        if (Pos_ >= Block_.size()) {
            Block_ = Source_.ReadAt(Offset_, BlockSize_, Buffer_->Get(std::max(BlockSize_, kStatusProbe)));
            Offset_ += static_cast<int64_t>(Block_.size());
            Pos_ = 0;
            if (Block_.empty()) {
                // A response cut off after its last line, or ending in a bare ".", ends here.
                Ended_ = true;
                return {};
            }
        }
        // Stored text comes back block by block, unchanged.
        if (Kind_ == TKind::Stored) {
            std::string_view p = Block_.substr(Pos_);
            Pos_ = Block_.size();
            return p;
        }
        std::string_view p = Unstuff();
        // Unstuff can return empty without ending, for example after holding a pending dot, and
        // the loop then reads the next block.
        if (!p.empty() || Ended_) return p;
    }
}

// The next piece of a response block: up to a dot that begins a line, which is dropped when a
// second dot follows and ends the text when the line ends after it.
std::string_view TArticleReader::Unstuff() {
    const char* b = Block_.data();
    const size_t n = Block_.size();
    if (PendingDot_) {
        PendingDot_ = false;
        AtLineStart_ = false;
        // The previous block ended on a line-start dot, which is decided here from this block's
        // first byte.
        if (IsLineBreak(b[Pos_])) {
            Ended_ = true;
            return {};
        }
        // The held dot is data and is returned alone; Pos_ is unchanged, so the next call
        // continues in this block.
        if (b[Pos_] != '.') return "."; // a dot that is data; the block goes on from Pos_
        // Two dots: the first was the stuffing; the text goes on with the second.
    }
    const size_t from = Pos_;
    size_t d = Pos_;
    for (;;) {
        const void* hit = d < n ? std::memchr(b + d, '.', n - d) : nullptr;
        if (!hit) break;
        d = static_cast<size_t>(static_cast<const char*>(hit) - b);
        // At a block's first byte, whether a line starts comes from AtLineStart_, which the
        // previous block set.
        bool lineStart = d == 0 ? AtLineStart_ : IsLineBreak(b[d - 1]);
        if (!lineStart) {
            ++d;
            continue;
        }
        // A line-start dot as the last byte cannot be judged until the next block arrives.
        if (d + 1 == n) {
            PendingDot_ = true;
            Pos_ = n;
            return Block_.substr(from, d - from);
        }
        // Resuming at the second dot treats it as data, because the byte before it is '.', not a
        // line break.
        if (b[d + 1] == '.') {
            Pos_ = d + 1;
            if (d > from) return Block_.substr(from, d - from);
            return Unstuff();
        }
        // A dot followed by a line break ends the text, and anything after it is never returned.
        if (IsLineBreak(b[d + 1])) {
            Ended_ = true;
            Pos_ = n;
            return Block_.substr(from, d - from);
        }
        ++d;
    }
    Pos_ = n;
    AtLineStart_ = IsLineBreak(b[n - 1]);
    return Block_.substr(from);
}

// Returns true when a blank line ended the header, leaving the rest to Next; otherwise it rewinds
// and returns false.
bool TArticleReader::SkipHeader() {
    bool content = false, afterCR = false;
    size_t lineLength = 0;
    for (;;) {
        std::string_view piece = Next();
        if (piece.empty()) {
            // A last line without a line break that is blank still ends the header block.
            if (lineLength > 0 && !content) return true;
            Rewind();
            return false;
        }
        for (size_t k = 0; k < piece.size(); ++k) {
            const char c = piece[k];
            if (afterCR) {
                afterCR = false;
                if (c == '\n') continue;
            }
            if (!IsLineBreak(c)) {
                // Bytes up to the space character, such as tabs, are not content, so a line
                // holding only them counts as blank.
                if (static_cast<unsigned char>(c) > ' ') content = true;
                ++lineLength;
                continue;
            }
            if (!content) {
                size_t next = k + 1;
                if (c == '\r') {
                    // The LF may start the next piece; SkipLF_ tells Next to drop it.
                    if (next == piece.size())
                        SkipLF_ = true;
                    else if (piece[next] == '\n')
                        ++next;
                }
                // The body's first bytes, returned by the next call to Next.
                Pending_ = piece.substr(next);
                return true;
            }
            content = false;
            lineLength = 0;
            // After a CR, a following LF belongs to the same break, even when it starts the next
            // piece.
            afterCR = c == '\r';
        }
    }
}

} // namespace tarnel
