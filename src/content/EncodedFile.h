#pragma once

#include <string>
#include <vector>

namespace tarnel {

// The work files of one encoded attachment, in order; destroying the list deletes every listed
// file that exists.
class TEncodedFile {
  public:
    TEncodedFile() = default;
    ~TEncodedFile();
    TEncodedFile(const TEncodedFile&) = delete;
    TEncodedFile& operator=(const TEncodedFile&) = delete;
    TEncodedFile(TEncodedFile&& other) noexcept : Files_(std::move(other.Files_)) { other.Files_.clear(); }
    TEncodedFile& operator=(TEncodedFile&&) = delete;

    void Add(const std::string& path) { Files_.push_back(path); }
    int Count() const { return static_cast<int>(Files_.size()); }
    const std::string& File(int index) const { return Files_.at(static_cast<size_t>(index)); }

  private:
    std::vector<std::string> Files_;
};

} // namespace tarnel
