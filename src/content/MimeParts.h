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

// The Base64 step over the lines of a text, fed one at a time: every MIME part whose
// Content-Transfer-Encoding line names base64 (in any letter case) is decoded into the folder
// under a unique bare name taken from its Content-Disposition or Content-Type line, or
// "unknown.mime". A part boundary is any line that starts with "--" and is longer than two
// characters, not a dash ruler nor "-- "; the part's header lines run from the boundary line to
// the first blank line, and its content to the next line that begins with the boundary.
class TMimeBase64Parts {
  public:
    explicit TMimeBase64Parts(const std::string& folder);
    ~TMimeBase64Parts();
    TMimeBase64Parts(const TMimeBase64Parts&) = delete;
    TMimeBase64Parts& operator=(const TMimeBase64Parts&) = delete;

    // EInOutError when a file cannot be created or written.
    void Line(std::string_view line);
    // The end of the text: a part still open is cut off there.
    void Finish();
    const std::vector<TDecodedFile>& Files() const { return Files_; }
    // Lines that belonged to a Base64 part so far.
    uint64_t PartLines() const { return PartLines_; }

  private:
    enum class TState { Seek, Header, Content };
    void Seek(std::string_view line);
    void Header(std::string_view entry);
    void OpenPart();
    void Flush();
    void ClosePart(bool closed);

    std::string Folder_;
    TState State_ = TState::Seek;
    std::string Boundary_, Encoding_, Type_, Disposition_;
    std::string Joining_; // a header line ending in its only ";", waiting for the next line
    bool HasJoining_ = false;
    TBase64Decoder Decoder_;
    std::string Out_;
    std::unique_ptr<TPartialFile> File_;
    std::vector<TDecodedFile> Files_;
    uint64_t PartLines_ = 0;
};

} // namespace tarnel
