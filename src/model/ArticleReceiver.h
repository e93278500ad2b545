#pragma once

#include "app/FileUtils.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnel {

// Collects the lines of one article as they arrive (dot rule already applied) and stores the
// article in its newsmessages row: Headers (the lines before the first blank one), RawMessage
// (all lines joined by CR LF), Body (the same, for articles of at most 200 lines), SavedRaw and
// Downloaded. Memory stays bounded whatever the size: past a few megabytes the text goes to a
// private temporary file and from there into the row in pieces.
class TArticleReceiver {
  public:
    TArticleReceiver();
    ~TArticleReceiver();
    TArticleReceiver(const TArticleReceiver&) = delete;
    TArticleReceiver& operator=(const TArticleReceiver&) = delete;

    // Starts a new article.
    void Reset();
    void Line(std::string_view line);
    size_t LineCount() const { return Lines_; }
    uint64_t Size() const { return Size_; }
    // The first bytes of the article (all of it when it stayed in memory).
    std::string Head(size_t maxBytes) const;

    // Writes the article into the row with this ID in one transaction; false when there is no
    // such row. Raises EDatabaseError (with the engine's reason, without SQL) or EInOutError on
    // failure (nothing is stored then).
    // alsoInTransaction runs inside the same transaction (for the index queue entry).
    bool Store(int32_t id, const std::function<void(class TConnection&)>& alsoInTransaction = {});

    // Articles of more lines than this live only in RawMessage.
    static constexpr size_t kBodyLineLimit = 200;
    // Bytes kept in memory before the text goes to a file.
    static size_t SpillThreshold;

  private:
    bool StoreRow(int32_t id, const std::function<void(class TConnection&)>& alsoInTransaction);
    void Append(std::string_view data);
    void Spill();

    std::string Text_;
    std::string Headers_;
    bool InHeaders_ = true;
    size_t Lines_ = 0;
    uint64_t Size_ = 0;
    std::unique_ptr<TTempDir> SpillDir_;
    std::FILE* SpillFile_ = nullptr;
    std::string SpillPath_;
};

} // namespace tarnel
