/*
 * Splits a text's lines into uuencoded blocks and decodes each block into a file of its own. Each
 * open block gets every line through its own TUULineDecoder. The bytes gather in the block's
 * buffer, go to its TPartialFile once the buffer reaches kFlushAt, and add to the size kept in
 * Files_. Close gives the file its final name.
 */
#include "content/UUBlocks.h"

#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/TextUtils.h"
#include "content/BodySections.h"

namespace tarnel {

namespace {

constexpr size_t kFlushAt = 256 * 1024;

bool FirstWordIsBegin(std::string_view line) {
    return line.substr(0, line.find(' ')) == "begin";
}

// The text after the second blank of a begin line, trimmed.
std::string NameOf(std::string_view line) {
    // For "begin 644 a b.txt" the blanks are at 5 and 9, giving "a b.txt"; "begin 644" alone gives
    // an empty name.
    size_t s1 = line.find(' ');
    size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    return s2 == std::string_view::npos ? std::string() : Trim(line.substr(s2 + 1));
}

} // namespace

TUUBlockDecoder::TUUBlockDecoder(const std::string& folder) : Folder_(WithTrailingSlash(folder)) {}

// Blocks still open (a failure on the way) leave no partial files behind.
TUUBlockDecoder::~TUUBlockDecoder() = default;

void TUUBlockDecoder::Line(std::string_view line) {
    // Skipped before any decoder sees it, so a blank line never acts as the length-0 line that
    // ends a block.
    if (IsBlankLine(line)) return;
    if (!Open_.empty()) ++BlockLines_;
    for (auto& b : Open_) {
        const size_t before = b->Buffer.size();
        b->Decoder.Line(line, b->Buffer);
        // Only the growth of the buffer is added, so bytes already flushed are not counted again.
        Files_[b->File].Size += static_cast<int64_t>(b->Buffer.size() - before);
        if (b->Buffer.size() >= kFlushAt) Flush(*b);
    }
    // Checked after the line was fed, so each decoder has seen the "end" line itself and reports
    // its block complete.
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
    b->Out = std::make_unique<TPartialFile>(Folder_, f.Name);
    b->File = Files_.size();
    Files_.push_back(std::move(f));
    b->Decoder.Line(line, b->Buffer);
    Open_.push_back(std::move(b));
}

void TUUBlockDecoder::Finish() {
    for (auto& b : Open_)
        Close(*b);
    Open_.clear();
}

void TUUBlockDecoder::Flush(TBlock& b) {
    b.Out->Write(b.Buffer.data(), b.Buffer.size());
    b.Buffer.clear();
}

void TUUBlockDecoder::Close(TBlock& b) {
    Flush(b);
    TDecodedFile& f = Files_[b.File];
    if (b.Decoder.Mode() == "444") b.Out->MakeReadOnly();
    f.Complete = b.Decoder.Complete();
    if (!f.Complete) f.IncompleteReason = "No end line";
    f.Path = b.Out->Finish(OutcomeSuffix(f));
}

} // namespace tarnel
