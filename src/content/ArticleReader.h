#pragma once

// Reading articles from memory or files, saved NNTP responses as the server meant them.
// Everything is defined in this header, so that every build of the decoders that use it (the
// fuzzing targets list their sources one by one) has it without a further source file.

#include "app/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnel {

// Where the text of one article comes from: memory held by the caller, or a file read in blocks.
class TArticleSource {
  public:
    virtual ~TArticleSource() = default;
    virtual int64_t Size() const = 0;
    // Up to max bytes from offset, as a view into the source's own memory or into buffer (which
    // has room for max bytes); empty at the end. EInOutError when reading fails.
    virtual std::string_view ReadAt(int64_t offset, size_t max, char* buffer) = 0;
};

// An article in memory; the caller keeps the text alive.
class TTextArticle final : public TArticleSource {
  public:
    explicit TTextArticle(std::string_view text) : Text_(text) {}
    int64_t Size() const override { return static_cast<int64_t>(Text_.size()); }
    std::string_view ReadAt(int64_t offset, size_t max, char* buffer) override;

  private:
    std::string_view Text_;
};

// An article file. EInOutError when it cannot be opened or is a folder.
class TFileArticle final : public TArticleSource {
  public:
    explicit TFileArticle(const std::string& path);
    ~TFileArticle() override;
    TFileArticle(const TFileArticle&) = delete;
    TFileArticle& operator=(const TFileArticle&) = delete;
    int64_t Size() const override { return Size_; }
    std::string_view ReadAt(int64_t offset, size_t max, char* buffer) override;

  private:
    std::string Path_;
    int Fd_ = -1;
    int64_t Size_ = 0;
};

// True for the status line of a saved NNTP response that carries article text: "220" (ARTICLE) or
// "222" (BODY), then a blank or nothing.
bool IsArticleResponseLine(std::string_view line);

// A read buffer that can serve one reader after another, so that reading many articles does not
// allocate and fault in fresh memory for each.
class TReadBuffer {
  public:
    char* Get(size_t size);

  private:
    std::unique_ptr<char[]> Data_;
    size_t Size_ = 0;
};

// Reads the text of an article in pieces. A saved NNTP response is read as the server meant it:
// its status line is left out, a line that starts with ".." loses the first dot, and the line "."
// ends the text. A stored article is read as it stands.
class TArticleReader {
  public:
    enum class TKind { Stored, ArticleResponse, BodyResponse };

    // buffer: shared with other readers used one after another; null for the reader's own.
    explicit TArticleReader(TArticleSource& source, size_t blockSize = 1 << 20,
                            TReadBuffer* buffer = nullptr);
    TKind Kind() const { return Kind_; }
    // The next piece of the text; empty at the end. The view is valid until the next call.
    std::string_view Next();
    // Skips the header block: every line up to and including the first one that is empty after
    // trimming. When there is no such line, false and the reader is back at the start.
    bool SkipHeader();
    void Rewind();
    // Bytes of the source read so far.
    int64_t Position() const { return Offset_; }

  private:
    std::string_view NextPiece();
    std::string_view Unstuff();

    TArticleSource& Source_;
    size_t BlockSize_;
    TReadBuffer OwnBuffer_;
    TReadBuffer* Buffer_;
    TKind Kind_ = TKind::Stored;
    int64_t Start_ = 0;  // where the text begins (after a status line)
    int64_t Offset_ = 0; // next byte of the source to read
    std::string_view Block_;
    size_t Pos_ = 0;
    std::string_view Pending_; // handed out before anything else
    bool AtLineStart_ = true;  // the next block begins a line
    bool PendingDot_ = false;  // the last block ended in a "." that begins a line
    bool SkipLF_ = false;      // a CR ended the header; a LF right after it belongs to it
    bool Ended_ = false;
};

// ---------------------------------------------------------------- implementation

namespace detail {
// A status line is short; one that does not end within this many bytes is not one.
constexpr size_t kStatusProbe = 512;
inline bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}
} // namespace detail

inline std::string_view TTextArticle::ReadAt(int64_t offset, size_t max, char*) {
    if (offset < 0 || static_cast<size_t>(offset) >= Text_.size()) return {};
    return Text_.substr(static_cast<size_t>(offset), max);
}

inline TFileArticle::TFileArticle(const std::string& path) : Path_(path) {
    Fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (Fd_ < 0 || ::fstat(Fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = Fd_ < 0 ? errno : EISDIR;
        if (Fd_ >= 0) ::close(Fd_);
        Fd_ = -1;
        throw EInOutError("Unable to open " + path + ": " + std::strerror(err));
    }
    Size_ = st.st_size;
}

inline TFileArticle::~TFileArticle() {
    if (Fd_ >= 0) ::close(Fd_);
}

inline std::string_view TFileArticle::ReadAt(int64_t offset, size_t max, char* buffer) {
    size_t got = 0;
    while (got < max) {
        ssize_t n = ::pread(Fd_, buffer + got, max - got, offset + static_cast<int64_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EInOutError("Unable to read " + Path_ + ": " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return {buffer, got};
}

inline char* TReadBuffer::Get(size_t size) {
    if (Size_ < size) {
        Data_ = std::make_unique_for_overwrite<char[]>(size);
        Size_ = size;
    }
    return Data_.get();
}

inline bool IsArticleResponseLine(std::string_view line) {
    if (!line.starts_with("220") && !line.starts_with("222")) return false;
    return line.size() == 3 || line[3] == ' ';
}

inline TArticleReader::TArticleReader(TArticleSource& source, size_t blockSize, TReadBuffer* buffer)
    : Source_(source), BlockSize_(blockSize < 64 ? 64 : blockSize), Buffer_(buffer ? buffer : &OwnBuffer_) {
    std::string_view probe =
        Source_.ReadAt(0, detail::kStatusProbe, Buffer_->Get(std::max(BlockSize_, detail::kStatusProbe)));
    size_t end = 0;
    while (end < probe.size() && !detail::IsLineBreak(probe[end]))
        ++end;
    if (end < probe.size() && IsArticleResponseLine(probe.substr(0, end))) {
        Kind_ = probe[2] == '0' ? TKind::ArticleResponse : TKind::BodyResponse;
        if (probe[end] == '\r' && end + 1 < probe.size() && probe[end + 1] == '\n') ++end;
        Start_ = static_cast<int64_t>(end + 1);
    }
    Rewind();
}

inline void TArticleReader::Rewind() {
    Offset_ = Start_;
    Block_ = {};
    Pos_ = 0;
    Pending_ = {};
    AtLineStart_ = true;
    PendingDot_ = false;
    SkipLF_ = false;
    Ended_ = false;
}

inline std::string_view TArticleReader::Next() {
    for (;;) {
        std::string_view piece = NextPiece();
        if (piece.empty() || !SkipLF_) return piece;
        SkipLF_ = false;
        if (piece[0] == '\n') piece.remove_prefix(1);
        if (!piece.empty()) return piece;
    }
}

inline std::string_view TArticleReader::NextPiece() {
    if (!Pending_.empty()) {
        std::string_view p = Pending_;
        Pending_ = {};
        return p;
    }
    for (;;) {
        if (Ended_) return {};
        if (Pos_ >= Block_.size()) {
            Block_ =
                Source_.ReadAt(Offset_, BlockSize_, Buffer_->Get(std::max(BlockSize_, detail::kStatusProbe)));
            Offset_ += static_cast<int64_t>(Block_.size());
            Pos_ = 0;
            if (Block_.empty()) {
                // A response cut off after its last line, or ending in a bare ".", ends here.
                Ended_ = true;
                return {};
            }
        }
        if (Kind_ == TKind::Stored) {
            std::string_view p = Block_.substr(Pos_);
            Pos_ = Block_.size();
            return p;
        }
        std::string_view p = Unstuff();
        if (!p.empty() || Ended_) return p;
    }
}

// The next piece of a response block: up to a dot that begins a line, which is dropped when a
// second dot follows and ends the text when the line ends after it.
inline std::string_view TArticleReader::Unstuff() {
    const char* b = Block_.data();
    const size_t n = Block_.size();
    if (PendingDot_) {
        PendingDot_ = false;
        AtLineStart_ = false;
        if (detail::IsLineBreak(b[Pos_])) {
            Ended_ = true;
            return {};
        }
        if (b[Pos_] != '.') return "."; // a dot that is data; the block goes on from Pos_
        // Two dots: the first was the stuffing; the text goes on with the second.
    }
    const size_t from = Pos_;
    size_t d = Pos_;
    for (;;) {
        const void* hit = d < n ? std::memchr(b + d, '.', n - d) : nullptr;
        if (!hit) break;
        d = static_cast<size_t>(static_cast<const char*>(hit) - b);
        bool lineStart = d == 0 ? AtLineStart_ : detail::IsLineBreak(b[d - 1]);
        if (!lineStart) {
            ++d;
            continue;
        }
        if (d + 1 == n) {
            PendingDot_ = true;
            Pos_ = n;
            return Block_.substr(from, d - from);
        }
        if (b[d + 1] == '.') {
            Pos_ = d + 1;
            if (d > from) return Block_.substr(from, d - from);
            return Unstuff();
        }
        if (detail::IsLineBreak(b[d + 1])) {
            Ended_ = true;
            Pos_ = n;
            return Block_.substr(from, d - from);
        }
        ++d;
    }
    Pos_ = n;
    AtLineStart_ = detail::IsLineBreak(b[n - 1]);
    return Block_.substr(from);
}

inline bool TArticleReader::SkipHeader() {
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
            if (!detail::IsLineBreak(c)) {
                if (static_cast<unsigned char>(c) > ' ') content = true;
                ++lineLength;
                continue;
            }
            if (!content) {
                size_t next = k + 1;
                if (c == '\r') {
                    if (next == piece.size())
                        SkipLF_ = true;
                    else if (piece[next] == '\n')
                        ++next;
                }
                Pending_ = piece.substr(next);
                return true;
            }
            content = false;
            lineLength = 0;
            afterCR = c == '\r';
        }
    }
}

// Cuts text given in pieces into lines at CR LF, a lone CR or a lone LF, as SplitLines does.
class TLineSplitter {
  public:
    // Calls onLine(std::string_view) for each line completed by this piece, without its line break.
    template <class F> void Feed(std::string_view piece, F&& onLine);
    // The last line, when the text did not end with a line break.
    template <class F> void Finish(F&& onLine);

  private:
    std::string Carry_;
    bool AfterCR_ = false;
};

template <class F> void TLineSplitter::Feed(std::string_view piece, F&& onLine) {
    size_t k = 0;
    if (AfterCR_ && !piece.empty()) {
        AfterCR_ = false;
        if (piece[0] == '\n') k = 1;
    }
    while (k < piece.size()) {
        size_t e = k;
        while (e < piece.size() && piece[e] != '\r' && piece[e] != '\n')
            ++e;
        if (e == piece.size()) {
            Carry_.append(piece.substr(k));
            return;
        }
        if (Carry_.empty()) {
            onLine(piece.substr(k, e - k));
        } else {
            Carry_.append(piece.substr(k, e - k));
            onLine(std::string_view(Carry_));
            Carry_.clear();
        }
        if (piece[e] == '\r') {
            if (e + 1 == piece.size())
                AfterCR_ = true;
            else if (piece[e + 1] == '\n')
                ++e;
        }
        k = e + 1;
    }
}

template <class F> void TLineSplitter::Finish(F&& onLine) {
    if (!Carry_.empty()) onLine(std::string_view(Carry_));
    Carry_.clear();
    AfterCR_ = false;
}

} // namespace tarnel
