#include "content/MimeParts.h"

#include "app/Exceptions.h"
#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/TextUtils.h"
#include "content/BodySections.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr size_t kFlushAt = 256 * 1024;

bool IsPartBoundary(std::string_view line) {
    return line.starts_with("--") && line.size() > 2 && !line.starts_with("-- ") &&
           Trim(line).find_first_not_of('-') != std::string::npos;
}

// The text between the first and the second double quote (to the end when there is no second).
std::string Quoted(std::string_view line) {
    size_t a = line.find('"');
    if (a == std::string_view::npos) return {};
    size_t b = line.find('"', a + 1);
    return std::string(line.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1));
}

// A parameter list that goes on in the next line: ";" is the line's last character and its only one.
bool ContinuesOnNextLine(std::string_view line) {
    return !line.empty() && line.back() == ';' && std::count(line.begin(), line.end(), ';') == 1;
}

} // namespace

TMimeBase64Parts::TMimeBase64Parts(const std::string& folder) : Folder_(WithTrailingSlash(folder)) {}

// A part still open (a failure on the way) leaves no partial file behind.
TMimeBase64Parts::~TMimeBase64Parts() = default;

void TMimeBase64Parts::Line(std::string_view line) {
    switch (State_) {
    case TState::Seek:
        Seek(line);
        return;
    case TState::Header:
        if (HasJoining_) {
            HasJoining_ = false;
            Header(Joining_ + std::string(line));
        }
        if (!IsBlankLine(line)) {
            if (ContinuesOnNextLine(line)) {
                Joining_ = line;
                HasJoining_ = true;
            } else {
                Header(line);
            }
            return;
        }
        if (NamesEncoding(Encoding_, "base64")) {
            OpenPart();
            State_ = TState::Content;
        } else {
            State_ = TState::Seek; // other encodings: the scan goes on after the blank line
        }
        return;
    case TState::Content:
        if (!line.starts_with(Boundary_)) {
            ++PartLines_;
            Decoder_.Feed(line, Out_);
            if (Out_.size() >= kFlushAt) Flush();
            return;
        }
        ClosePart(true);
        State_ = TState::Seek;
        // The closing line of the last part is passed over; any other is looked at as a boundary.
        if (line.size() != Boundary_.size() + 2 || !line.ends_with("--")) Seek(line);
        return;
    }
}

void TMimeBase64Parts::Seek(std::string_view line) {
    if (!IsPartBoundary(line)) return;
    Boundary_ = line;
    Encoding_.clear();
    Type_.clear();
    Disposition_.clear();
    HasJoining_ = false;
    State_ = TState::Header;
    // The boundary line is the first of the part's header lines.
    Line(line);
}

void TMimeBase64Parts::Header(std::string_view entry) {
    std::string up = UpperCase(entry);
    if (up.find("CONTENT-TRANSFER-ENCODING") != std::string::npos) Encoding_ = entry;
    if (up.find("CONTENT-TYPE") != std::string::npos) Type_ = entry;
    if (up.find("CONTENT-DISPOSITION") != std::string::npos) Disposition_ = entry;
}

void TMimeBase64Parts::OpenPart() {
    std::string name = Quoted(Disposition_);
    if (Trim(name).empty()) name = Quoted(Type_);
    if (Trim(name).empty()) {
        size_t at = Type_.find("name=");
        name = at == std::string::npos ? std::string() : Type_.substr(at + 5);
    }
    TDecodedFile f;
    f.Name = BareFileName(name, "unknown.mime");
    File_ = std::make_unique<TPartialFile>(Folder_, f.Name);
    Files_.push_back(std::move(f));
    Decoder_ = TBase64Decoder();
    Out_.clear();
    ++PartLines_;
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
    f.Complete = closed && Decoder_.Complete();
    if (!closed)
        f.IncompleteReason = "No closing boundary";
    else if (!f.Complete)
        f.IncompleteReason = "Base64 data ends inside a group";
    f.Path = File_->Finish(OutcomeSuffix(f));
    File_.reset();
}

void TMimeBase64Parts::Finish() {
    if (State_ == TState::Header) {
        if (HasJoining_) Header(Joining_);
        HasJoining_ = false;
        // A base64 part whose header block runs to the end of the text: a file with nothing in it.
        if (NamesEncoding(Encoding_, "base64")) {
            OpenPart();
            State_ = TState::Content;
        }
    }
    if (State_ == TState::Content) ClosePart(false);
    State_ = TState::Seek;
}

} // namespace tarnel
