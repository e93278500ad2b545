// codec: the attachment codecs and the binary decoder over files.
//
// Every decoding verb prints one line per file: name, bytes decoded, "complete" or "incomplete",
// and "ok" or what is wrong. The exit status is 0 when every file is complete and intact, 1 when
// an input could not be decoded or a file is incomplete or corrupt, 2 for bad usage.

#include "app/FileUtils.h"
#include "app/TextUtils.h"
#include "cli/DecodeLines.h"
#include "cli/Verbs.h"
#include "content/ArticleReader.h"
#include "content/BinaryDecode.h"
#include "content/DecodeReport.h"
#include "content/UUCode.h"
#include "content/yDecoder.h"
#include "content/yEncoder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace tarnel::cli {

namespace {

// Opens in binary mode. A folder is refused as well as a path that cannot be opened.
std::ifstream OpenIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path)) throw EInOutError("Unable to open " + path);
    return in;
}

std::ofstream OpenOut(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw EInOutError("Unable to write to " + path);
    return out;
}

// The stream state is checked after close, so a failed final flush is still reported.
void CloseOut(std::ofstream& out, const std::string& path) {
    out.close();
    if (!out) throw EInOutError("Unable to write to " + path);
}

// An option given as empty counts as missing.
std::string Required(const TArgs& a, const std::string& option) {
    auto v = a.Option(option);
    if (!v || v->empty()) throw EUsage("missing " + option);
    return *v;
}

void ExpectFolder(const std::string& dir) {
    if (!std::filesystem::is_directory(dir)) throw EUsage("no such folder: " + dir);
}

// An input with nothing in it: there is nothing to encode. (A missing one is left to the encoder,
// which says so in its own words.)
void ExpectNotEmpty(const std::string& path) {
    // If either filesystem call fails, the error code is set and the decision is left to the
    // encoder.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec)
        throw EInOutError(path + " is empty: nothing to encode");
}

// Results are read after SetActive(true) returns. Exit 0 needs every decoded file intact, every
// input to have held data, and at least one file decoded.
int YencDecode(const TArgs& a) {
    if (a.Positional().empty()) throw EUsage("missing input file");
    std::string dir = Required(a, "--to");
    ExpectFolder(dir);
    TyDecoder d;
    d.InputFileList = a.Positional();
    d.OutputPath = dir;
    d.OnNotice = [](const std::string& m) { std::cerr << m << "\n"; };
    d.SetActive(true);
    bool intact = PrintFiles(d.DecodedFiles());
    return intact && d.InputsWithoutData().empty() && !d.DecodedFiles().empty() ? 0 : 1;
}

int YencEncode(const TArgs& a) {
    a.ExpectPositional(1, 1);
    TyEncoder e;
    e.InputFilename = a.Positional()[0];
    e.OutputFilename = Required(a, "--out");
    if (auto line = a.IntOption("--line", 1, 100000)) e.LineLength = *line;
    if (auto part = a.Option("--part-size")) {
        auto n = ParseInt(*part);
        // --part-size must parse as an integer of at least 1, and it also turns on multipart
        // output.
        if (!n || *n < 1) throw EUsage("option --part-size needs a number of bytes above 0");
        e.MultiPart = true;
        e.PartSize = *n;
    }
    ExpectNotEmpty(e.InputFilename);
    std::vector<std::string> written;
    // Each part's file name is collected as the encoder starts that part.
    e.OnStartPartEncode = [&](const std::string& f, int) { written.push_back(f); };
    e.SetActive(true);
    // In single-part mode the output name is listed only when the input size is above zero.
    if (!e.MultiPart && e.InputFileSize > 0) written.push_back(e.OutputFilename);
    for (auto& f : written)
        std::printf("%s\n", f.c_str());
    return 0;
}

int UuDecode(const TArgs& a) {
    a.ExpectPositional(1, 1);
    std::string dir = Required(a, "--to");
    ExpectFolder(dir);
    TFileArticle in(a.Positional()[0]);
    auto files = DecodeUUBlocks(in, dir);
    // An input with no decodable block is reported as an error rather than as an empty result.
    if (files.empty()) throw EUUError("No begin line");
    return PrintFiles(files) ? 0 : 1;
}

int UuEncode(const TArgs& a) {
    a.ExpectPositional(1, 1);
    std::string out = Required(a, "--out");
    auto in = OpenIn(a.Positional()[0]);
    auto o = OpenOut(out);
    TUUCode().Encode(in, o, a.Positional()[0]);
    CloseOut(o, out);
    return 0;
}

int B64Encode(const TArgs& a) {
    a.ExpectPositional(1, 1);
    std::string out = Required(a, "--out");
    ExpectNotEmpty(a.Positional()[0]);
    auto in = OpenIn(a.Positional()[0]);
    auto o = OpenOut(out);
    Base64Encode(in, o);
    CloseOut(o, out);
    return 0;
}

int B64Decode(const TArgs& a) {
    a.ExpectPositional(1, 1);
    const std::string& input = a.Positional()[0];
    std::string out = Required(a, "--out");
    auto in = OpenIn(input);
    auto o = OpenOut(out);
    TCodecResult r = Base64Decode(in, o);
    CloseOut(o, out);
    // Zero bytes with a complete result means no Base64 data was found; the empty output file is
    // removed before the error.
    if (r.Bytes == 0 && r.Complete) {
        std::filesystem::remove(out);
        throw EInOutError("No Base64 data found in " + input);
    }
    TDecodedFile f;
    f.Name = std::filesystem::path(out).filename().string();
    f.Path = out;
    f.Size = r.Bytes;
    f.Complete = r.Complete;
    // An incomplete decode is printed with its reason, and the exit follows PrintFile's answer.
    if (!r.Complete) f.IncompleteReason = "Base64 data ends inside a group";
    return PrintFile(f) ? 0 : 1;
}

int DecodeArticles(const TArgs& a) {
    if (a.Positional().empty()) throw EUsage("missing article file");
    std::string dir = Required(a, "--to");
    ExpectFolder(dir);
    // files owns the articles, and articles holds raw pointers into them, valid while files lives.
    std::vector<std::unique_ptr<TFileArticle>> files;
    std::vector<TArticleSource*> articles;
    for (auto& p : a.Positional()) {
        files.push_back(std::make_unique<TFileArticle>(p));
        articles.push_back(files.back().get());
    }
    TBinaryDecodeResult r = DecodeBinaryArticles(articles, dir);
    PrintFiles(r.Files);
    // Result entries line up with the positionals by index, so each reason is printed against its
    // own input path.
    for (size_t i = 0; i < r.Articles.size(); ++i)
        if (const std::string_view why = ArticleUseText(r.Articles[i]); !why.empty())
            std::cerr << EscapeControls(a.Positional()[i]) << ": " << why << "\n";
    if (r.AllIntact()) return 0;
    std::cerr << DecodeSummary(r, a.Positional()) << "\n";
    return 1;
}

// The first positional picks the action, and each handler gets args.Rest(), where its first file
// is at index 0.
int RunCodec(const TArgs& args) {
    if (args.Positional().empty()) throw EUsage("missing codec action");
    const TArgs a = args.Rest();
    const std::string& what = args.Positional()[0];
    if (what == "yenc-decode") return YencDecode(a);
    if (what == "yenc-encode") return YencEncode(a);
    if (what == "uu-decode") return UuDecode(a);
    if (what == "uu-encode") return UuEncode(a);
    if (what == "b64-decode") return B64Decode(a);
    if (what == "b64-encode") return B64Encode(a);
    if (what == "decode-articles") return DecodeArticles(a);
    throw EUsage("unknown codec action " + what);
}

} // namespace

// Registers the codec verb with its usage text, its value-taking options and its dispatcher.
TARNEL_CLI_VERB(
    "codec",
    "codec yenc-decode FILE... --to DIR         decode yEnc data (a saved NNTP response is\n"
    "                                             unstuffed first)\n"
    "  codec yenc-encode FILE --out PATH [--line N] [--part-size BYTES]\n"
    "                                             (with --part-size PATH holds %d for the part)\n"
    "  codec uu-decode FILE --to DIR | codec uu-encode FILE --out PATH\n"
    "  codec b64-decode FILE --out PATH | codec b64-encode FILE --out PATH\n"
    "  codec decode-articles ARTICLE... --to DIR  decode the attachments of articles, in part order\n"
    "    decoding prints one line per file: name, bytes decoded, complete or incomplete, and ok,\n"
    "    the corrupt reason, or why it is incomplete (bytes received of the size announced)",
    "--to= --out= --line= --part-size=", RunCodec)

} // namespace tarnel::cli
