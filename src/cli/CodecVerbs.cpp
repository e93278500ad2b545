// codec: the attachment codecs and the binary decoder over files.

#include "app/FileUtils.h"
#include "app/TextUtils.h"
#include "cli/Verbs.h"
#include "content/BinaryDecode.h"
#include "content/UUCode.h"
#include "content/yDecoder.h"
#include "content/yEncoder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace tarnel::cli {

namespace {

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

void CloseOut(std::ofstream& out, const std::string& path) {
    out.close();
    if (!out) throw EInOutError("Unable to write to " + path);
}

std::string Required(const TArgs& a, const std::string& option) {
    auto v = a.Option(option);
    if (!v || v->empty()) throw EUsage("missing " + option);
    return *v;
}

void ExpectFolder(const std::string& dir) {
    if (!std::filesystem::is_directory(dir)) throw EUsage("no such folder: " + dir);
}

int YencDecode(const TArgs& a) {
    if (a.Positional().empty()) throw EUsage("missing input file");
    std::string dir = Required(a, "--to");
    ExpectFolder(dir);
    TyDecoder d;
    d.InputFileList = a.Positional();
    d.OutputPath = dir;
    d.OnNotice = [](const std::string& m) { std::cerr << m << "\n"; };
    d.SetActive(true);
    for (const TyDecodedFile& f : d.DecodedFiles()) {
        std::error_code ec;
        auto size = f.Path.empty() ? 0 : std::filesystem::file_size(f.Path, ec);
        long long shown =
            f.Path.empty() || ec ? static_cast<long long>(f.FileSize) : static_cast<long long>(size);
        std::printf("%s\t%lld\t%s\t%s\n", f.Name.c_str(), shown, f.Complete ? "complete" : "incomplete",
                    f.Corrupt ? f.CorruptReason.c_str() : "ok");
    }
    return 0;
}

int YencEncode(const TArgs& a) {
    a.ExpectPositional(1, 1);
    TyEncoder e;
    e.InputFilename = a.Positional()[0];
    e.OutputFilename = Required(a, "--out");
    if (auto line = a.IntOption("--line", 1, 100000)) e.LineLength = *line;
    if (auto part = a.Option("--part-size")) {
        auto n = ParseInt(*part);
        if (!n || *n < 1) throw EUsage("option --part-size needs a number of bytes above 0");
        e.MultiPart = true;
        e.PartSize = *n;
    }
    std::vector<std::string> written;
    e.OnStartPartEncode = [&](const std::string& f, int) { written.push_back(f); };
    e.SetActive(true);
    if (!e.MultiPart && e.InputFileSize > 0) written.push_back(e.OutputFilename);
    for (auto& f : written)
        std::printf("%s\n", f.c_str());
    return 0;
}

int UuDecode(const TArgs& a) {
    a.ExpectPositional(1, 1);
    std::string dir = Required(a, "--to");
    ExpectFolder(dir);
    auto files = DecodeUUBlocks(ReadFileText(a.Positional()[0]), dir);
    if (files.empty()) throw EUUError("No begin line");
    for (auto& f : files)
        std::printf("%s\n", f.c_str());
    return 0;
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

int B64(const TArgs& a, bool encode) {
    a.ExpectPositional(1, 1);
    std::string out = Required(a, "--out");
    auto in = OpenIn(a.Positional()[0]);
    auto o = OpenOut(out);
    if (encode)
        Base64Encode(in, o);
    else
        Base64Decode(in, o);
    CloseOut(o, out);
    return 0;
}

int DecodeArticles(const TArgs& a) {
    if (a.Positional().empty()) throw EUsage("missing article file");
    std::string dir = Required(a, "--to");
    ExpectFolder(dir);
    std::vector<std::string> articles;
    for (auto& p : a.Positional())
        articles.push_back(ReadFileText(p));
    auto r = DecodeBinaryArticles(articles, dir);
    for (auto& f : r.Written)
        std::printf("%s\n", f.c_str());
    return 0;
}

int RunCodec(const std::vector<std::string>& args) {
    if (args.empty()) throw EUsage("missing codec action");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    TArgs a(rest, {"--to", "--out", "--line", "--part-size"}, {});
    const std::string& what = args[0];
    if (what == "yenc-decode") return YencDecode(a);
    if (what == "yenc-encode") return YencEncode(a);
    if (what == "uu-decode") return UuDecode(a);
    if (what == "uu-encode") return UuEncode(a);
    if (what == "b64-decode") return B64(a, false);
    if (what == "b64-encode") return B64(a, true);
    if (what == "decode-articles") return DecodeArticles(a);
    throw EUsage("unknown codec action " + what);
}

} // namespace

TARNEL_CLI_VERB(
    "codec",
    "codec yenc-decode FILE... --to DIR         decode yEnc data (one line per file: name, size,\n"
    "                                             complete or incomplete, corrupt reason or ok)\n"
    "  codec yenc-encode FILE --out PATH [--line N] [--part-size BYTES]\n"
    "                                             (with --part-size PATH holds %d for the part)\n"
    "  codec uu-decode FILE --to DIR | codec uu-encode FILE --out PATH\n"
    "  codec b64-decode FILE --out PATH | codec b64-encode FILE --out PATH\n"
    "  codec decode-articles ARTICLE... --to DIR  decode the attachments of articles, in part order",
    RunCodec)

} // namespace tarnel::cli
