// The files a yEnc decode writes: opening a single-part or multi-part file, moving to a part's
// offset, writing the decoded bytes, naming a finished file and reporting its outcome.

#include "content/yDecoder.h"

#include "content/Crc32.h"

#include <algorithm>
#include <memory>

namespace tarnel {

template <class F> void TyDecoder::FileOp(F&& op) {
    try {
        op();
    } catch (const EInOutError& e) {
        throw EyDecoder(e.what());
    }
}

void TyDecoder::OpenSingle() {
    FileOp([&] { Single_ = std::make_unique<TPartialFile>(OutputPath, Filename); });
    Target_ = Single_.get();
    LazySingle_ = false;
}

// The file of the part that begins: the multi-part file of its name, made from the data written
// since the "=ybegin" line when there is none yet.
void TyDecoder::OpenMultiPart() {
    std::unique_ptr<TPartialFile>& file = Multi_[Filename];
    if (!file && Single_)
        file = std::move(Single_);
    else if (!file)
        FileOp([&] { file = std::make_unique<TPartialFile>(OutputPath, Filename); });
    // Bytes before the "=ypart" line of a further part of a file are not kept.
    Single_.reset();
    if (file.get() != LastMulti_) OutPos_ = 0;
    LastMulti_ = Target_ = file.get();
    LazySingle_ = false;
}

// Moves the write position to the byte "begin" names, filling a gap with zeros. Offsets beyond
// the size the file announced (beyond kMaxyEncFileSize when it announced none) are refused: the
// part's data is not written.
void TyDecoder::SeekTo(int64_t begin, int64_t end) {
    const int64_t limit = FileSize >= 0 ? FileSize : kMaxyEncFileSize;
    if (begin - 1 > limit || end > limit) {
        std::string where = "Part " + std::to_string(PartNo) + " lies beyond the ";
        where += FileSize >= 0 ? "file's size " + std::to_string(FileSize)
                               : "largest size " + std::to_string(kMaxyEncFileSize);
        PartRefused_ = where + ": begin=" + std::to_string(begin) + " end=" + std::to_string(end);
        Trace("%s", PartRefused_.c_str());
        Attached_ = false;
        return;
    }
    if (begin < 0) return;
    const int64_t target = std::max<int64_t>(begin - 1, 0);
    Trace("SeekOutput(%lld)", static_cast<long long>(target));
    if (!Target_ && LazySingle_) OpenSingle();
    FileOp([&] {
        const int64_t size = Target_->Size();
        if (size < target) {
            // Missing earlier parts leave a zero-filled gap.
            Trace("pad %lld : %lld (%lld bytes)", static_cast<long long>(size),
                  static_cast<long long>(target), static_cast<long long>(target - size));
            Target_->Resize(target);
        }
    });
    OutPos_ = target;
    Trace("seek: %lld", static_cast<long long>(OutPos_));
}

// Names the single-part file just decoded and reports it. A later intact copy of a file decoded
// intact in this run takes its place; a copy that is not intact never replaces an intact one (it
// is dropped and said so). Otherwise every copy is a file of its own, so that every report line
// names a file that is there.
void TyDecoder::FinishSingle(TDecodedFile f) {
    std::unique_ptr<TPartialFile> file = std::move(Single_);
    Target_ = nullptr;
    LazySingle_ = false;
    FileOp([&] {
        if (!file) file = std::make_unique<TPartialFile>(OutputPath, Filename);
        auto earlier = Singles_.find(Filename);
        if (earlier != Singles_.end() && earlier->second.second) {
            if (f.Intact()) {
                file->Replace(earlier->second.first);
            } else {
                file->Discard();
                f.KeptIntactCopy = true;
            }
            PathOf_[Filename] = earlier->second.first;
            return;
        }
        const std::string path = file->Finish(OutcomeSuffix(f));
        Singles_[Filename] = {path, f.Intact()};
        PathOf_[Filename] = path;
        Named(path);
    });
    Report(Filename, f);
}

// Names a multi-part file whose outcome is known; returns its path.
std::string TyDecoder::FinishMultiPart(const std::string& name, const TDecodedFile& f) {
    auto it = Multi_.find(name);
    if (it == Multi_.end() || !it->second) return {};
    TPartialFile& file = *it->second;
    if (file.Finished()) return file.Path();
    std::string path;
    FileOp([&] { path = file.Finish(OutcomeSuffix(f)); });
    Named(path);
    return path;
}

void TyDecoder::Named(const std::string& path) {
    Trace("named %s", path.c_str());
    if (std::find(WrittenFiles_.begin(), WrittenFiles_.end(), path) == WrittenFiles_.end())
        WrittenFiles_.push_back(path);
}

// Lets go of every file: those not named yet are removed.
void TyDecoder::DropFiles() {
    Target_ = LastMulti_ = nullptr;
    LazySingle_ = false;
    Attached_ = false;
    Single_.reset();
    Multi_.clear();
}

void TyDecoder::Report(const std::string& name, const TDecodedFile& outcome, bool written) {
    TDecodedFile f = outcome;
    f.Name = name;
    auto p = PathOf_.find(name);
    f.Path = p == PathOf_.end() || !written ? std::string() : p->second;
    if (!f.Corrupt) f.CorruptReason.clear();
    if (f.Complete) f.IncompleteReason.clear();
    DecodedFiles_.push_back(f);
    if (OnDoneDecode) OnDoneDecode(name, FileSize, f.Corrupt, f.Complete);
}

void TyDecoder::Flush() {
    if (OutFill_ == 0) return;
    CalcPartCRC32 = Crc32Update(CalcPartCRC32, Out_.get(), OutFill_);
    CalcFileCRC32 = FileCrcIsPartCrc_ ? CalcPartCRC32 : Crc32Update(CalcFileCRC32, Out_.get(), OutFill_);
    if (Attached_ && !Target_ && LazySingle_ && Open_) OpenSingle();
    if (Attached_ && Target_) {
        Trace("FlushOutputBuffer() before write: fp@%lld", static_cast<long long>(OutPos_));
        FileOp([&] { Target_->WriteAt(Out_.get(), OutFill_, OutPos_); });
        OutPos_ += static_cast<int64_t>(OutFill_);
        Trace("FlushOutputBuffer() wrote %zu bytes: fp@%lld", OutFill_, static_cast<long long>(OutPos_));
    }
    OutFill_ = 0;
}

} // namespace tarnel
