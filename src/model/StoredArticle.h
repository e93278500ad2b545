#pragma once

#include "content/ArticleReader.h"

#include <cstdint>
#include <string>

struct sqlite3_blob;

namespace tarnel {

// The stored text of a downloaded message as an article source: Body for a short article, and
// RawMessage for a long one read in pieces straight from the store, so that decoding a large
// article never holds it whole in memory. A message that is not downloaded (or has no row) is
// an empty source. Belongs to the thread that made it (it reads on that thread's connection).
class TStoredArticle final : public TArticleSource {
  public:
    explicit TStoredArticle(int32_t id);
    ~TStoredArticle() override;
    TStoredArticle(const TStoredArticle&) = delete;
    TStoredArticle& operator=(const TStoredArticle&) = delete;

    int64_t Size() const override { return Size_; }
    std::string_view ReadAt(int64_t offset, size_t max, char* buffer) override;

  private:
    std::string Body_;
    sqlite3_blob* Blob_ = nullptr;
    int64_t Size_ = 0;
};

} // namespace tarnel
