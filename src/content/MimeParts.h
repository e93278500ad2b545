#pragma once

#include "content/DecodedFile.h"
#include "content/MimeParser.h"
#include "content/PartialFile.h"
#include "content/TransferDecoding.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The MIME step over the lines of a text, fed one at a time: the text's MIME structure is read by
// TMimeParser (with the root given, or, without one, in the older layout of a text that names
// no multipart type), and every part that is a file (TMimeRole::Attachment: Base64 or another
// known transfer encoding) is decoded into the folder under a unique bare name: the part's file
// name (Content-Disposition "filename", else Content-Type "name", decoded to UTF-8) or
// "unknown.mime". A part is complete when a delimiter line ends it and, in Base64, its data ends
// on a whole group.
class TMimeBase64Parts : TMimeParser::TEvents {
  public:
    explicit TMimeBase64Parts(const std::string& folder, const TMimeHeaders& root = {});
    ~TMimeBase64Parts() override;
    TMimeBase64Parts(const TMimeBase64Parts&) = delete;
    TMimeBase64Parts& operator=(const TMimeBase64Parts&) = delete;

    // EInOutError when a file cannot be created or written.
    void Line(std::string_view line);
    // The end of the text: a part still open is cut off there.
    void Finish();
    const std::vector<TDecodedFile>& Files() const { return Files_; }
    // Lines that belonged to a decoded part so far.
    uint64_t PartLines() const { return PartLines_; }

  private:
    void Begin(const TMimePart& part) override;
    void Content(std::string_view line) override;
    void End(bool closed) override;
    void OpenPart(const std::string& name);
    void Flush();
    void ClosePart(bool closed);

    std::string Folder_;
    TMimeParser Parser_;
    bool Decoding_ = false; // a part is being written
    TTransferDecoder Decoder_;
    std::string Out_;
    std::unique_ptr<TPartialFile> File_;
    std::vector<TDecodedFile> Files_;
    uint64_t PartLines_ = 0;
};

} // namespace tarnel
