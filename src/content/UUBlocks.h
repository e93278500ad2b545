#pragma once

#include "content/DecodedFile.h"
#include "content/PartialFile.h"
#include "content/UUCode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The uudecode step over the lines of a text, fed one at a time: each block, from a line whose
// first word is "begin" through the next line that starts with "end" (or the end of the text), is
// decoded into the folder under a bare name, "unknown.uue" when the begin line names none. A file
// is written under a hidden partial name and named when its block ends: under the first free of
// its name and the numbered names (never replacing a file), with ".incomplete" added when the text
// ends before the block does. Blank lines are left out; a begin line inside a block starts a
// further block.
class TUUBlockDecoder {
  public:
    explicit TUUBlockDecoder(const std::string& folder);
    ~TUUBlockDecoder();
    TUUBlockDecoder(const TUUBlockDecoder&) = delete;
    TUUBlockDecoder& operator=(const TUUBlockDecoder&) = delete;

    // EInOutError when a file cannot be created or written.
    void Line(std::string_view line);
    // The end of the text: blocks still open are cut off there.
    void Finish();
    const std::vector<TDecodedFile>& Files() const { return Files_; }
    // Lines that belonged to a block so far.
    uint64_t BlockLines() const { return BlockLines_; }

  private:
    struct TBlock {
        TUULineDecoder Decoder;
        std::unique_ptr<TPartialFile> Out;
        size_t File = 0; // index into Files_
        std::string Buffer;
    };
    void Flush(TBlock& b);
    void Close(TBlock& b);

    std::string Folder_;
    std::vector<std::unique_ptr<TBlock>> Open_;
    std::vector<TDecodedFile> Files_;
    uint64_t BlockLines_ = 0;
};

} // namespace tarnel
