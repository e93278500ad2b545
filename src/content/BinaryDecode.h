#pragma once

#include "content/ArticleReader.h"
#include "content/DecodedFile.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnel {

// What became of one article given to DecodeBinaryArticles.
enum class TArticleUse {
    Decoded,         // data from it went into a file
    NothingToDecode, // it held nothing the decoding steps could use
    Empty,           // it is empty (not downloaded), so nothing was decoded
    NotRead          // not read, because another article is empty
};

struct TBinaryDecodeResult {
    // What is recorded with the first article (its decoded attachments): the files of the last
    // decoding step that ran.
    std::vector<std::string> Recorded;
    // Every file written, in order.
    std::vector<std::string> Written;
    // The outcome of every file decoded, in order.
    std::vector<TDecodedFile> Files;
    // For each article, in the order given.
    std::vector<TArticleUse> Articles;

    // Every file complete and intact, and every article gave data.
    bool AllIntact() const;
};

// Decodes the binary attachments of one article or of the parts of a multi-part post. The
// articles are whole stored texts (header lines, a blank line, the body) in the order of the
// parts; an empty text stands for an article not downloaded, in which case nothing is decoded.
// Their bodies are taken in turn, and the uudecode, Base64 and yEnc steps run as the reference
// article (the first, or the second when the first carries a part number other than 1) calls
// for. Files go into targetFolder under bare names; uuencoded and MIME files get unique names,
// yEnc files are updated in place. progress receives the decode percentage of the uudecode and
// yEnc steps. A Base64 or yEnc failure is raised; files written until then stay.
// Each article is read once per step, in blocks, and its data goes straight to the decoder and
// the file: memory stays near the size of one block whatever the size of the post.
TBinaryDecodeResult DecodeBinaryArticles(const std::vector<std::string>& articles,
                                         const std::string& targetFolder,
                                         const std::function<void(int percent)>& progress = {});
// The same over articles read from their sources (files, or texts held elsewhere). A saved NNTP
// response (status line "220" or "222") is dot-unstuffed and ends at its "." line.
TBinaryDecodeResult DecodeBinaryArticles(const std::vector<TArticleSource*>& articles,
                                         const std::string& targetFolder,
                                         const std::function<void(int percent)>& progress = {});

// The uudecode step on its own over a whole text (no header block is cut off): every block
// from a line whose first word is "begin" through the next line starting with "end" is decoded
// into folder under a unique bare name ("unknown.uue" when the begin line names none).
std::vector<TDecodedFile> DecodeUUBlocks(TArticleSource& text, const std::string& folder);

} // namespace tarnel
