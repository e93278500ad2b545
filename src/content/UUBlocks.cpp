#include "content/UUBlocks.h"

#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/TextUtils.h"
#include "content/BodySections.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr size_t kFlushAt = 256 * 1024;

bool FirstWordIsBegin(std::string_view line) {
    return line.substr(0, line.find(' ')) == "begin";
}

// The text after the second blank of a begin line, trimmed.
std::string NameOf(std::string_view line) {
    size_t s1 = line.find(' ');
    size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    return s2 == std::string_view::npos ? std::string() : Trim(line.substr(s2 + 1));
}

} // namespace

TUUBlockDecoder::TUUBlockDecoder(const std::string& folder) : Folder_(WithTrailingSlash(folder)) {}

TUUBlockDecoder::~TUUBlockDecoder() {
    for (auto& b : Open_)
        if (b->Fd >= 0) ::close(b->Fd);
}

void TUUBlockDecoder::Line(std::string_view line) {
    if (IsBlankLine(line)) return;
    if (!Open_.empty()) ++BlockLines_;
    for (auto& b : Open_) {
        const size_t before = b->Out.size();
        b->Decoder.Line(line, b->Out);
        Files_[b->File].Size += static_cast<int64_t>(b->Out.size() - before);
        if (b->Out.size() >= kFlushAt) Flush(*b);
    }
    if (line.starts_with("end")) {
        for (auto& b : Open_)
            Close(*b);
        Open_.clear();
        return;
    }
    if (!FirstWordIsBegin(line)) return;
    ++BlockLines_;
    auto b = std::make_unique<TBlock>();
    TDecodedFile f;
    f.Name = BareFileName(NameOf(line), "unknown.uue");
    f.Path = UniqueFileName(Folder_ + f.Name);
    b->Fd = ::open(f.Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (b->Fd < 0) throw EInOutError("Unable to write to " + f.Path);
    b->File = Files_.size();
    Files_.push_back(std::move(f));
    b->Decoder.Line(line, b->Out);
    Open_.push_back(std::move(b));
}

void TUUBlockDecoder::Finish() {
    for (auto& b : Open_)
        Close(*b);
    Open_.clear();
}

void TUUBlockDecoder::Flush(TBlock& b) {
    const char* p = b.Out.data();
    size_t left = b.Out.size();
    while (left > 0) {
        ssize_t w = ::write(b.Fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw EInOutError("Unable to write to " + Files_[b.File].Path);
        p += w;
        left -= static_cast<size_t>(w);
    }
    b.Out.clear();
}

void TUUBlockDecoder::Close(TBlock& b) {
    Flush(b);
    TDecodedFile& f = Files_[b.File];
    if (b.Decoder.Mode() == "444") {
        struct stat st {};
        if (::fstat(b.Fd, &st) == 0)
            ::fchmod(b.Fd, st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
    }
    const bool closed = ::close(b.Fd) == 0;
    b.Fd = -1;
    if (!closed) throw EInOutError("Unable to write to " + f.Path);
    f.Complete = b.Decoder.Complete();
    if (!f.Complete) f.IncompleteReason = "No end line";
}

} // namespace tarnel
