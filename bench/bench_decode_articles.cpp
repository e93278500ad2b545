// Binary decoding of stored articles end to end, as `tarnel-cli codec decode-articles` runs it,
// against `tarnel-cli codec yenc-decode` on the same files: a 50-part yEnc post of 38.4 MB and one
// article of 200 MiB. Each command runs as a child process; the figures are the best wall time of
// three runs and the peak resident memory of the child.

#include "app/FileUtils.h"
#include "content/Crc32.h"
#include "content/yEncoder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// The environment handed unchanged to each child.
extern char** environ;

using namespace tarnel;

namespace {

// Seconds starts huge so that the minimum taken in Best picks up the first real run.
struct TRun {
    double Seconds = 1e30;
    long PeakKb = 0;
    int Status = 0;
};

// Runs argv with its output sent to /dev/null; the wall time and the child's peak resident memory.
TRun RunOnce(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null; standard error is left as it is.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    TRun r;
    // posix_spawn takes args[0] as a path and does not search PATH, so the command must be given
    // with its path. A failed start returns Status -1 along with the large default time.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        r.Status = -1;
        return r;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // wait4 fills in the child's resource usage; on Linux, ru_maxrss is in kilobytes. The measured
    // time includes starting the process.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.PeakKb = usage.ru_maxrss;
    // The exit code if the child exited normally, and -1 if it ended any other way.
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TRun Best(const std::vector<std::string>& argv, const std::string& outDir) {
    TRun best;
    for (int i = 0; i < 3; ++i) {
        // Each run starts from an empty output directory, so no run finds files left by the
        // previous one.
        std::filesystem::remove_all(outDir);
        std::filesystem::create_directories(outDir);
        TRun r = RunOnce(argv);
        // Keeps the best time of the three runs, the highest peak, and the first non-zero status
        // seen.
        best.Seconds = std::min(best.Seconds, r.Seconds);
        best.PeakKb = std::max(best.PeakKb, r.PeakKb);
        best.Status = best.Status ? best.Status : r.Status;
    }
    return best;
}

// Writes in blocks of 65 536 words (524 288 bytes) and cuts the last block short. Example: 38 400
// 000 bytes are 73 full blocks plus 126 976 bytes. The seed makes the content reproducible.
std::string WriteRandom(const std::string& path, size_t bytes, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(1 << 16);
    for (size_t done = 0; done < bytes;) {
        for (auto& v : block)
            v = rng();
        size_t n = std::min(bytes - done, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
    return path;
}

// Wraps each yEnc text in the header block of a stored article.
std::vector<std::string> MakeArticles(const std::vector<std::string>& parts, const std::string& name) {
    std::vector<std::string> articles;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string path = parts[i] + ".article";
        std::ofstream out(path, std::ios::binary);
        // Header lines end in CRLF, and a blank line separates them from the yEnc text. The
        // Subject carries numbering such as "(3/50)".
        out << "From: bench <bench@example.invalid>\r\nNewsgroups: alt.binaries.test\r\n"
            << "Subject: " << name << " (" << (i + 1) << "/" << parts.size() << ")\r\n"
            << "Message-ID: <part" << (i + 1) << "@bench.invalid>\r\n\r\n";
        std::ifstream in(parts[i], std::ios::binary);
        out << in.rdbuf();
        articles.push_back(path);
        // The bare part is deleted once copied, leaving only the article.
        std::filesystem::remove(parts[i]);
    }
    return articles;
}

uint32_t FileCrc(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    uint32_t crc = 0;
    // The final read is short but is still fed to the CRC using its gcount. The loop stops once
    // the stream has failed at end of file.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        crc = Crc32Update(crc, buf.data(), static_cast<size_t>(in.gcount()));
    }
    return crc;
}

void Case(const char* title, const std::string& cli, const std::string& dir, const std::string& original,
          const std::vector<std::string>& articles) {
    const std::string name = std::filesystem::path(original).filename();
    // decoded is the original file's size and input is the sum of the article sizes. Each of the
    // two GB/s figures divides one of them by the wall time.
    const double decoded = static_cast<double>(std::filesystem::file_size(original));
    double input = 0;
    for (const std::string& a : articles)
        input += static_cast<double>(std::filesystem::file_size(a));
    const uint32_t want = FileCrc(original);
    std::printf("%s: %zu article(s), %.1f MB read, %.1f MB decoded\n", title, articles.size(), input / 1e6,
                decoded / 1e6);
    TRun runs[2];
    const char* verbs[2] = {"decode-articles", "yenc-decode"};
    for (int v = 0; v < 2; ++v) {
        std::vector<std::string> argv = {cli, "codec", verbs[v]};
        argv.insert(argv.end(), articles.begin(), articles.end());
        // Each verb writes to its own directory. Best empties it before each run, and it is
        // removed after the check.
        const std::string out = dir + "out-" + verbs[v] + "/";
        argv.insert(argv.end(), {"--to", out});
        runs[v] = Best(argv, out);
        // The bench file names carry no characters that are dropped, so the output has the same name.
        bool same = std::filesystem::exists(out + name) && FileCrc(out + name) == want;
        std::printf("  %-16s %7.3f s  %6.2f GB/s decoded  %6.2f GB/s read  peak RSS %6.1f MB  exit %d%s\n",
                    verbs[v], runs[v].Seconds, decoded / runs[v].Seconds / 1e9, input / runs[v].Seconds / 1e9,
                    runs[v].PeakKb / 1024.0, runs[v].Status, same ? "" : "  OUTPUT DIFFERS");
        std::filesystem::remove_all(out);
    }
    // A value above 1 means decode-articles took longer than yenc-decode.
    std::printf("  decode-articles / yenc-decode time: %.2f (goal at most 2)\n",
                runs[0].Seconds / runs[1].Seconds);
}

} // namespace

int main(int argc, char** argv) {
    // Without an argument, the tarnel-cli built beside the bench is run.
    const std::string cli = argc > 1 ? argv[1] : std::string(TARNEL_BINARY_DIR) + "/bin/tarnel-cli";
    TTempDir dir;
    std::printf("goals: decode-articles at least 1 GB/s on the 50-part post, at most 2x the time of "
                "yenc-decode, peak RSS under 50 MB\n");
    {
        // 50 parts of 768 000 bytes each, 38.4 MB in all.
        const std::string original = WriteRandom(dir.Path() + "post.bin", 50 * 768000, 1);
        TyEncoder enc;
        enc.InputFilename = original;
        enc.OutputFilename = dir.Path() + "post-%02d.ntx";
        enc.MultiPart = true;
        enc.PartSize = 768000;
        std::vector<std::string> parts;
        // Collects each part's file name, in order, as the encoder starts it, for MakeArticles to
        // wrap.
        enc.OnStartPartEncode = [&](const std::string& f, int) { parts.push_back(f); };
        enc.SetActive(true);
        Case("50-part yEnc post", cli, dir.Path(), original, MakeArticles(parts, "post.bin"));
    }
    {
        // 200 MiB is 209 715 200 bytes, encoded as a single part into one file.
        const std::string original = WriteRandom(dir.Path() + "big.bin", 200u << 20, 2);
        TyEncoder enc;
        enc.InputFilename = original;
        enc.OutputFilename = dir.Path() + "big.ntx";
        enc.SetActive(true);
        Case("one 200 MiB article", cli, dir.Path(), original,
             MakeArticles({dir.Path() + "big.ntx"}, "big.bin"));
    }
    return 0;
}
