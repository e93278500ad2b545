#pragma once

#include "content/BinaryDecode.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// What a decode made, in words: the window's status bar and attachment list and the command
// line's output are made here, so that both say the same. Names and texts taken from articles
// are shown with their control characters escaped.

// The name a decoded file got: the file written, or the name its data gave when none was written.
std::string DecodedFileName(const TDecodedFile& file);

// The result line of one file: name TAB bytes received TAB complete|incomplete TAB outcome
// (DecodeOutcomeText: "ok", the corrupt reason, or why it is incomplete).
std::string DecodeResultLine(const TDecodedFile& file);

// Why an article gave nothing: "empty (not downloaded), so nothing was decoded", "holds nothing to
// decode"; empty for an article that gave data or was not read.
std::string_view ArticleUseText(TArticleUse use);

// The result of a decode that did not start because articles are not downloaded: each of them
// Empty, the others NotRead (downloaded tells, for each article in order, whether it is).
TBinaryDecodeResult NotDownloadedResult(const std::vector<bool>& downloaded);

// The whole decode in one line. "Finished decoding binary" when every file is complete and intact
// and every article gave data. Otherwise what is wrong, each file or article named with its
// reason: "Decoded with problems: file.bin.incomplete: Part 2 not decoded: 22959 of 28959 bytes
// received", "Nothing decoded: message 7: empty (not downloaded), so nothing was decoded",
// "Nothing decoded: no attachment found", "Decoding failed: REASON". labels name the articles in
// the order given to the decode ("message 7", a file's path); error is why decoding stopped, or
// empty.
std::string DecodeSummary(const TBinaryDecodeResult& result, const std::vector<std::string>& labels,
                          const std::string& error = {});

} // namespace tarnel
