#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel {

// What decoding made of one file, the same for yEnc, uuencoded and MIME Base64 data, so that every
// place that decodes (the command line, the decode worker, the main window) reports alike.
struct TDecodedFile {
    std::string Name;          // the name the data gave, made a bare file name (or the fallback name)
    std::string Path;          // the file written; empty when none was
    int64_t Size = 0;          // decoded bytes received for the file in this run
    int64_t DeclaredSize = -1; // the size the data announced, -1 when it announced none
    bool Complete = false;     // everything arrived and every part ended properly
    bool Corrupt = false;      // a check failed; CorruptReason says which
    std::string CorruptReason;
    std::string IncompleteReason; // why it is not complete, when it is not
    // A corrupt copy of a file already decoded intact in the same run: the intact file was kept.
    bool KeptIntactCopy = false;

    bool Intact() const { return Complete && !Corrupt; }
};

// What the name of a decoded file says when it is not whole and intact: ".incomplete" added for a
// file that did not arrive whole, ".corrupt" for one that arrived but failed a check, else nothing.
std::string_view OutcomeSuffix(const TDecodedFile& file);

// What a decoded file's name says of it, for a file whose decode is not known any more:
// "incomplete" or "corrupt" for a name that OutcomeSuffix marked, else nothing.
std::string_view OutcomeOfName(std::string_view path);

// The outcome as one line of text: "ok", the corrupt reason, or why the file is incomplete with the
// bytes received and the size announced, for example "No =yend line: 300 of 584 bytes received".
std::string DecodeOutcomeText(const TDecodedFile& file);

} // namespace tarnel
