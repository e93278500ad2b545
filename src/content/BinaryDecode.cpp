#include "content/BinaryDecode.h"

#include "app/FileUtils.h"
#include "app/Folders.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "content/BinaryParts.h"
#include "content/BodySections.h"
#include "content/UUCode.h"
#include "content/yDecoder.h"

#include <fstream>
#include <unistd.h>

namespace tarnel {

namespace {

// The raw Subject header of a stored article (its first line), or empty.
std::string SubjectOf(std::string_view article) {
    for (const std::string& line : SplitLines(article.substr(0, article.find("\n\n")))) {
        if (Trim(line).empty()) break;
        if (StartsText("subject:", line)) return TrimLeft(std::string_view(line).substr(8));
    }
    return {};
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines, size_t from, size_t to) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (size_t i = from; i < to; ++i)
        out << lines[i] << "\r\n";
    out.close();
    if (!out) throw EInOutError("Unable to write to " + path);
}

// The text between the first and the second double quote (to the end when there is no second).
std::string Quoted(const std::string& line) {
    size_t a = line.find('"');
    if (a == std::string::npos) return {};
    size_t b = line.find('"', a + 1);
    return line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

bool IsPartBoundary(std::string_view line) {
    return std::string_view(line).starts_with("--") && line.size() > 2 &&
           !std::string_view(line).starts_with("-- ") &&
           Trim(line).find_first_not_of('-') != std::string::npos;
}

std::vector<std::string> UUStep(std::vector<std::string> lines, const std::string& folder,
                                const TTempDir& temp, const std::function<void(int)>& progress) {
    std::erase_if(lines, [](const std::string& l) { return Trim(l).empty(); });
    std::vector<std::string> temps;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].substr(0, lines[i].find(' ')) != "begin") continue;
        size_t j = i;
        while (j < lines.size() && !(j > i && std::string_view(lines[j]).starts_with("end")))
            ++j;
        size_t to = j < lines.size() ? j + 1 : j;
        std::string path = UniqueFileName(temp.Path() + "uutemp." + std::to_string(i));
        WriteLines(path, lines, i, to);
        temps.push_back(path);
    }
    std::vector<std::string> written;
    for (const std::string& t : temps) {
        std::string first;
        {
            std::ifstream in(t, std::ios::binary);
            std::getline(in, first);
        }
        if (!first.empty() && first.back() == '\r') first.pop_back();
        std::string name;
        if (std::string_view(first).starts_with("begin")) {
            size_t s1 = first.find(' ');
            size_t s2 = s1 == std::string::npos ? s1 : first.find(' ', s1 + 1);
            if (s2 != std::string::npos) name = Trim(std::string_view(first).substr(s2 + 1));
        }
        std::string target = UniqueFileName(folder + BareFileName(name, "unknown.uue"));
        {
            std::ifstream in(t, std::ios::binary);
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            if (!out) throw EInOutError("Unable to write to " + target);
            TUUCode uu;
            if (progress) uu.OnDecode = progress;
            try {
                uu.Decode(in, out, target);
            } catch (const EUUError& e) {
                // The block is left as far as it went.
                WriteLog(DescribeException(e));
            }
        }
        ::unlink(t.c_str());
        written.push_back(target);
    }
    return written;
}

std::vector<std::string> Base64Step(const std::vector<std::string>& lines, const std::string& folder,
                                    const TTempDir& temp) {
    std::vector<std::string> written;
    const size_t n = lines.size();
    size_t i = 0;
    while (i < n) {
        if (!IsPartBoundary(lines[i])) {
            ++i;
            continue;
        }
        const std::string boundary = lines[i];
        std::vector<std::string> headers;
        size_t j = i;
        for (; j < n && !Trim(lines[j]).empty(); ++j) {
            const std::string& h = lines[j];
            // A parameter list that goes on in the next line is read joined with it.
            if (std::count(h.begin(), h.end(), ';') == 1 && h.back() == ';' && j + 1 < n)
                headers.push_back(h + lines[j + 1]);
            headers.push_back(h);
        }
        std::string encoding, type, disposition;
        for (const std::string& h : headers) {
            std::string up = UpperCase(h);
            if (up.find("CONTENT-TRANSFER-ENCODING") != std::string::npos) encoding = h;
            if (up.find("CONTENT-TYPE") != std::string::npos) type = h;
            if (up.find("CONTENT-DISPOSITION") != std::string::npos) disposition = h;
        }
        if (encoding.find("base64") == std::string::npos && encoding.find("BASE64") == std::string::npos) {
            i = j + 1; // other encodings are skipped after their header lines
            continue;
        }
        size_t k = j + 1;
        while (k < n && !std::string_view(lines[k]).starts_with(boundary))
            ++k;
        std::string tempPath = UniqueFileName(temp.Path() + "temp.tmp");
        WriteLines(tempPath, lines, std::min(j + 1, n), k);
        std::string name = Quoted(disposition);
        if (Trim(name).empty()) name = Quoted(type);
        if (Trim(name).empty()) {
            size_t at = type.find("name=");
            name = at == std::string::npos ? std::string() : type.substr(at + 5);
        }
        std::string target = UniqueFileName(folder + BareFileName(name, "unknown.mime"));
        {
            std::ifstream in(tempPath, std::ios::binary);
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            if (!out) throw EInOutError("Unable to write to " + target);
            Base64Decode(in, out);
            out.close();
            if (!out) throw EInOutError("Unable to write to " + target);
        }
        written.push_back(target);
        ::unlink(tempPath.c_str());
        i = k;
        if (i < n && lines[i] == boundary + "--") ++i;
    }
    return written;
}

std::vector<std::string> YEncStep(std::vector<std::string> lines, const std::string& folder,
                                  const TTempDir& temp, const std::function<void(int)>& progress) {
    size_t first = 0;
    while (first < lines.size() && !std::string_view(lines[first]).starts_with("=ybegin"))
        ++first;
    if (first == lines.size()) first = lines.empty() ? 0 : 1;
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(first));
    // Articles are stored as received: dot-stuffed lines lose their extra dot.
    for (std::string& l : lines)
        if (l.size() > 1 && std::string_view(l).starts_with("..")) l.erase(0, 1);
    std::string tempPath = UniqueFileName(temp.Path() + "ytemp.0");
    WriteLines(tempPath, lines, 0, lines.size());
    TyDecoder dec;
    dec.InputFileList = {tempPath};
    dec.OutputPath = folder;
    if (progress) dec.OnProgress = [&](unsigned percent, bool&) { progress(static_cast<int>(percent)); };
    dec.SetActive(true);
    ::unlink(tempPath.c_str());
    return dec.WrittenFiles();
}

} // namespace

std::vector<std::string> DecodeUUBlocks(const std::string& text, const std::string& folder,
                                        const std::function<void(int percent)>& progress) {
    TTempDir temp;
    return UUStep(SplitLines(text), WithTrailingSlash(folder), temp, progress);
}

TBinaryDecodeResult DecodeBinaryArticles(const std::vector<std::string>& articles,
                                         const std::string& targetFolder,
                                         const std::function<void(int percent)>& progress) {
    TBinaryDecodeResult result;
    if (articles.empty()) return result;
    std::vector<std::string> joined;
    for (const std::string& a : articles) {
        if (a.empty()) return result; // a part not downloaded: nothing is decoded
        std::vector<std::string> lines = SplitLines(a);
        size_t blank = 0;
        while (blank < lines.size() && !Trim(lines[blank]).empty())
            ++blank;
        size_t from = blank < lines.size() ? blank + 1 : 0;
        joined.insert(joined.end(), lines.begin() + static_cast<long>(from), lines.end());
    }
    if (IsDebug()) {
        WriteLog("Passed IsComplete");
        WriteLog(JoinLines(joined));
    }
    const std::string* reference = &articles[0];
    int32_t part, total;
    SubjectPartNumbers(SubjectOf(articles[0]), part, total);
    if (part != -1 && part != 1 && articles.size() > 1) reference = &articles[1];

    const std::string folder = WithTrailingSlash(targetFolder);
    TTempDir temp;
    auto record = [&](std::vector<std::string> files) {
        result.Written.insert(result.Written.end(), files.begin(), files.end());
        result.Recorded = std::move(files);
    };
    if (HasUUAttachment(*reference)) record(UUStep(joined, folder, temp, progress));
    if (HasBase64Attachment(*reference)) record(Base64Step(joined, folder, temp));
    if (HasYEncAttachment(*reference)) record(YEncStep(joined, folder, temp, progress));
    return result;
}

} // namespace tarnel
