/*
 * Lines go straight to the parser, which calls back Begin, Content and End for each part. Only
 * attachment parts get a decoder and a partial file. Their decoded bytes gather in Out_, which is
 * written out whenever it reaches the flush size and once more when the part ends. A part's record
 * is appended to Files_ when the part begins, so Flush and ClosePart always work on the last
 * record.
 */
#include "content/MimeParts.h"

#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarnel {

namespace {

// Decoded bytes held in memory before a write; a part smaller than this is written in one go when
// it ends.
constexpr size_t kFlushAt = 256 * 1024;

} // namespace

TMimeBase64Parts::TMimeBase64Parts(const std::string& folder, const TMimeHeaders& root)
    : Folder_(WithTrailingSlash(folder)), Parser_(*this, root) {}

// A part still open (a failure on the way) leaves no partial file behind.
TMimeBase64Parts::~TMimeBase64Parts() = default;

void TMimeBase64Parts::Line(std::string_view line) {
    Parser_.Line(line);
}

void TMimeBase64Parts::Finish() {
    Parser_.Finish();
}

void TMimeBase64Parts::Begin(const TMimePart& part) {
    if (part.Role != TMimeRole::Attachment) return;
    Decoder_ = TTransferDecoder(part.Encoding);
    Out_.clear();
    OpenPart(part.FileName);
    Decoding_ = true;
    // The opening line counts as well as each content line, so a part with three content lines
    // adds four to PartLines.
    ++PartLines_;
}

void TMimeBase64Parts::Content(std::string_view line) {
    if (!Decoding_) return;
    ++PartLines_;
    Decoder_.Line(line, Out_);
    if (Out_.size() >= kFlushAt) Flush();
}

void TMimeBase64Parts::End(bool closed) {
    if (!Decoding_) return;
    Decoding_ = false;
    ClosePart(closed);
}

void TMimeBase64Parts::OpenPart(const std::string& name) {
    TDecodedFile f;
    f.Name = BareFileName(name, "unknown.mime");
    File_ = std::make_unique<TPartialFile>(Folder_, f.Name);
    Files_.push_back(std::move(f));
}

void TMimeBase64Parts::Flush() {
    TDecodedFile& f = Files_.back();
    File_->Write(Out_.data(), Out_.size());
    f.Size += static_cast<int64_t>(Out_.size());
    Out_.clear();
}

void TMimeBase64Parts::ClosePart(bool closed) {
    Decoder_.Finish(Out_);
    Flush();
    TDecodedFile& f = Files_.back();
    // Both a closing delimiter and a decoder that reports its data complete are needed. A part cut
    // off at the end of the text gets the boundary reason even when its data ended whole.
    f.Complete = closed && Decoder_.Complete();
    if (!closed)
        f.IncompleteReason = "No closing boundary";
    else if (!f.Complete)
        f.IncompleteReason = "Base64 data ends inside a group";
    // Everything decoded was flushed just above, so the file gets its name only once all its bytes
    // are written.
    f.Path = File_->Finish(OutcomeSuffix(f));
    File_.reset();
}

} // namespace tarnel
