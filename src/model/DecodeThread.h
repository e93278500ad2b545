#pragma once

#include "app/Worker.h"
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
// most) and the end. A decode is not interrupted: destroying the job waits for it.
class TDecodeThread : public TWorker {
  public:
    // The messages' row IDs and whether each is downloaded are taken now, on the main thread.
    TDecodeThread(const std::vector<TNewsMessage>& messages, std::string targetFolder);
    ~TDecodeThread() override;

    std::function<void(int percent)> OnProgress;
    std::function<void(TDecodeThread&)> OnDone;

    // After the end; ErrorText() says why decoding stopped (a file that could not be written, a
    // store failure).
    const TBinaryDecodeResult& Result() const { return Result_; }
    // A message was not downloaded, so nothing was decoded (the result marks it Empty).
    bool NotDownloaded() const { return NotDownloaded_; }

  private:
    void Run() override;

    std::vector<int32_t> IDs_;
    std::vector<bool> Downloaded_;
    bool NotDownloaded_ = false;
    std::string Folder_;
    TBinaryDecodeResult Result_;
};

} // namespace tarnel
