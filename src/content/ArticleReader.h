#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
