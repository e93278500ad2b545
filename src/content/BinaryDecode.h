#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarnel {

struct TBinaryDecodeResult {
    // What is recorded with the first article (its decoded attachments): the files of the last
    // decoding step that ran.
    std::vector<std::string> Recorded;
    // Every file written, in order.
    std::vector<std::string> Written;
};

// Decodes the binary attachments of one article or of the parts of a multi-part post. The
// articles are whole stored texts (header lines, a blank line, the body) in the order of the
// parts; an empty text stands for an article not downloaded, in which case nothing is decoded.
// Their bodies are joined, and the uudecode, Base64 and yEnc steps run as the reference article
// (the first, or the second when the first carries a part number other than 1) calls for.
// Files go into targetFolder under bare names; uuencoded and MIME files get unique names, yEnc
// files are updated in place. progress receives the decode percentage. A Base64 or yEnc
// failure is raised; files written until then stay.
TBinaryDecodeResult DecodeBinaryArticles(const std::vector<std::string>& articles,
                                         const std::string& targetFolder,
                                         const std::function<void(int percent)>& progress = {});

// The uudecode step on its own: every block from a line whose first word is "begin" through the
// next line starting with "end" is decoded into folder under a unique bare name ("unknown.uue"
// when the begin line names none). Returns the files written.
std::vector<std::string> DecodeUUBlocks(const std::string& text, const std::string& folder,
                                        const std::function<void(int percent)>& progress = {});

} // namespace tarnel
