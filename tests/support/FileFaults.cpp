#include "support/FileFaults.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace tarnel::test {

TFileSizeLimit::TFileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (getrlimit(RLIMIT_FSIZE, &Old_) != 0 || sigaction(SIGXFSZ, &ignore, &OldAction_) != 0)
        throw std::runtime_error("cannot limit the file size");
    rlimit limit = Old_;
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit the file size");
}

TFileSizeLimit::~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Old_);
    sigaction(SIGXFSZ, &OldAction_, nullptr);
}

namespace {
int FailingFlush(int) {
    errno = EIO;
    return -1;
}
} // namespace

TFailingFlush::TFailingFlush() : Old_(ReplaceFlushCall(FailingFlush)) {}

TFailingFlush::~TFailingFlush() {
    ReplaceFlushCall(Old_);
}

const std::vector<TWriteFault>& WriteFaults() {
    static const std::vector<TWriteFault> faults = {
        {"disk full", [] { return std::make_shared<TFileSizeLimit>(0); }},
        {"disk full after 16 bytes", [] { return std::make_shared<TFileSizeLimit>(16); }},
        {"flush fails", [] { return std::make_shared<TFailingFlush>(); }},
    };
    return faults;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tarnel::test
