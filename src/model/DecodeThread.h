#pragma once

#include "content/BinaryDecode.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

class TNewsMessage;

// The attachment decoder: on its own thread, decodes the binary data of one article or of the
// parts of a multi-part post (in the order given) from the store into a folder, reading each
// article in pieces, and records the files written with the first message (its decoded
// attachments). Reports reach the main thread: the decode percentage (about 20 times a second at
// most) and the end. The object must live until OnDone has run.
class TDecodeThread {
  public:
    // The messages' row IDs and whether each is downloaded are taken now, on the main thread.
    TDecodeThread(const std::vector<TNewsMessage>& messages, std::string targetFolder);
    ~TDecodeThread();
    TDecodeThread(const TDecodeThread&) = delete;
    TDecodeThread& operator=(const TDecodeThread&) = delete;

    std::function<void(int percent)> OnProgress;
    std::function<void(TDecodeThread&)> OnDone;

    void Start();
    void Join();
    bool Finished() const { return Finished_.load(); }

    // After the end.
    const TBinaryDecodeResult& Result() const { return Result_; }
    // Why decoding stopped (a file that could not be written, a store failure); empty otherwise.
    const std::string& ErrorText() const { return ErrorText_; }
    // A message was not downloaded, so nothing was decoded (the result marks it Empty).
    bool NotDownloaded() const { return NotDownloaded_; }

  private:
    void Execute();

    std::vector<int32_t> IDs_;
    std::vector<bool> Downloaded_;
    bool NotDownloaded_ = false;
    std::string Folder_;
    std::thread Thread_;
    std::atomic<bool> Finished_{false};
    TBinaryDecodeResult Result_;
    std::string ErrorText_;
};

} // namespace tarnel
