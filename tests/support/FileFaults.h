#pragma once

#include "app/FileUtils.h"

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace tarnel::test {

// While it lives, this process cannot write a file past `bytes` (RLIMIT_FSIZE, with SIGXFSZ
// ignored): a write that would pass the limit is cut short there, and the next one fails with
// EFBIG, as on a full disk. The whole process is limited, the store's writes included.
class TFileSizeLimit {
  public:
    explicit TFileSizeLimit(rlim_t bytes);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

  private:
    rlimit Old_{};
    struct sigaction OldAction_ {};
};

// While it lives, the flush of WriteFileAtomic fails with EIO after the file was written whole.
class TFailingFlush {
  public:
    TFailingFlush();
    ~TFailingFlush();
    TFailingFlush(const TFailingFlush&) = delete;
    TFailingFlush& operator=(const TFailingFlush&) = delete;

  private:
    TFlushCall Old_;
};

// The ways a file write fails, for tables of cases: the fault holds while the object Make
// returns lives.
struct TWriteFault {
    const char* Name;
    std::function<std::shared_ptr<void>()> Make;
};
// Disk full before the first byte, disk full after 16 bytes (a short write, then EFBIG), and a
// flush that fails after a complete write.
const std::vector<TWriteFault>& WriteFaults();

// The names in a folder, sorted (to see that no temporary file was left behind).
std::vector<std::string> FolderEntries(const std::string& dir);

} // namespace tarnel::test
