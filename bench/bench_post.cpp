// Building and posting the articles of a large attachment. First the build alone: a 100 MiB file
// as yEnc parts of the default size (SplitSize 1000, so 1 024 000 input bytes per article), the
// article text handed to a sink, then the same with the dot-stuffing of the wire; the figures are
// the best of three runs, with the peak resident memory each run added. Then the whole send
// through the Outbox to a private INN on loopback (parts of 900 KiB: INN takes posts of up to
// 1 000 000 bytes), where the server sets the pace.

#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/ArticleBuilder.h"
#include "model/Compose.h"
#include "model/Folder.h"
#include "model/Groups.h"
#include "model/Identities.h"
#include "model/Servers.h"
#include "nntp/Posting.h"
#include "nntp/SendQueued.h"
#include "store/DataModule.h"
#include "support/InnServer.h"
#include "support/TestHome.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

using namespace tarnel;

namespace {

// 100 MiB, or 104 857 600 bytes. Every MB/s figure divides this input size by 1e6, so rates are in
// decimal megabytes of input, whatever the articles or the wire add.
constexpr int64_t kFileSize = 100LL * 1024 * 1024;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Resident memory: the peak since the last reset, in KiB.
long PeakKb() {
    // Scans the status lines for the one starting "VmHWM:"; atol skips the spaces after the tag
    // and stops at " kB". It gives 0 if no such line exists.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}
long CurrentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}
void ResetPeak() {
    // Writing 5 to clear_refs makes Linux reset VmHWM to the current resident size, so the next
    // PeakKb reads only the peak reached after this call.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A file of random bytes, written a megabyte at a time.
void WriteRandomFile(const std::string& path, int64_t size) {
    std::ofstream out(path, std::ios::binary);
    // A fixed seed gives the same bytes on every run, so the build and the post see identical
    // input.
    std::mt19937_64 rng(42);
    std::string block(1 << 20, '\0');
    for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size())) {
        for (size_t i = 0; i < block.size(); i += 8) {
            uint64_t v = rng();
            std::memcpy(&block[i], &v, 8);
        }
        // The last write is cut to what remains. For 100 MiB the file is exactly 100 whole blocks,
        // so the cut never applies here.
        out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(block.size(), size - done)));
    }
}

TOutgoingMessage Message(const std::string& file) {
    TOutgoingMessage m;
    m.Subject = "A large file";
    m.Newsgroups = "alt.binaries.test";
    m.Body = "The file follows in parts.";
    m.MessageID = "<bench@example.com>";
    m.Attachments = {file};
    return m;
}

// Best starts at 1e30 so the first run's time replaces it. Output and Articles hold the last run's
// values, which do not change between runs of the same input.
struct TFigure {
    double Best = 1e30;
    long PeakGrowthKb = 0;
    int64_t Output = 0;
    size_t Articles = 0;
};

TFigure BuildRuns(const std::string& file, bool stuff) {
    TFigure f;
    TBuildOptions o;
    o.AttachmentType = 3;
    o.SplitAttachments = true;
    // With 1 024 000 input bytes per article, the 104 857 600-byte file makes 102 full parts and
    // one part of the remaining 409 600 bytes.
    o.SplitSize = 1000;
    for (int run = 0; run < 3; ++run) {
        ResetPeak();
        // Growth is this run's peak minus the resident size just before it. Taking the largest
        // growth over the three runs reports the worst run, not the total.
        long before = CurrentKb();
        auto t0 = std::chrono::steady_clock::now();
        TArticleBuilder b(Message(file), TSender{"Bench", "bench@example.com", ""}, o);
        int64_t bytes = 0;
        std::string wire;
        for (size_t i = 0; i < b.ArticleCount(); ++i) {
            // A fresh stuffer for each article, so none of its state carries from one article into
            // the next.
            TDotStuffer stuffer;
            b.WriteArticle(i, [&](std::string_view piece) {
                if (!stuff) {
                    bytes += static_cast<int64_t>(piece.size());
                    return;
                }
                stuffer.Feed(piece, wire);
                // The stuffed text is counted and dropped every 256 KiB, so only the build's own
                // memory shows in the peak figure, not a copy of the whole wire text.
                if (wire.size() >= 256 * 1024) {
                    bytes += static_cast<int64_t>(wire.size());
                    wire.clear();
                }
            });
            // Counts what is left after the last piece of each article. Without the clear, that
            // remainder would be counted again with the next article.
            bytes += static_cast<int64_t>(wire.size());
            wire.clear();
        }
        double s = Seconds(t0);
        f.Best = std::min(f.Best, s);
        f.PeakGrowthKb = std::max(f.PeakGrowthKb, PeakKb() - before);
        f.Output = bytes;
        f.Articles = b.ArticleCount();
    }
    return f;
}

void PostToInn(const std::string& file) {
    using namespace tarnel::test;
    TInnServer* inn = nullptr;
    // A throw means the server failed to start, and a null means it is skipped with a reason. Both
    // print a line and return, so the build figures above still stand and main still returns 0.
    try {
        inn = TInnServer::Instance();
    } catch (const std::exception& e) {
        std::printf("POST to INN: the server did not start: %s\n", e.what());
        return;
    }
    if (!inn) {
        std::printf("POST to INN: skipped (%s)\n", TInnServer::SkipReason().c_str());
        return;
    }
    TTestHome home;
    TDM store(home.Path());
    // Settings are reset before the posting options are set, so only the 900 part size and the
    // split flags differ from the defaults in the fresh home.
    ResetSettings();
    Settings().SetAttachmentType(3);
    Settings().SetSplitAttachments(true);
    Settings().SetSplitSize(900);
    inn->NewGroup("alt.binaries.bench");
    TServers servers;
    TServer& server = servers.Add("127.0.0.1");
    server.SetNNTPPort(inn->PlainPort());
    server.SetNNTPTimeout(60);
    server.SetNNTPLogin(TLoginMode::NormalLogin);
    server.SetNNTPUsername(inn->Username());
    server.SetNNTPPassword(inn->Password());
    TIdentities ids;
    TIdentity& me = ids.AddIdentity("bench");
    me.SetEMail("bench@example.com");
    ids.MakeDefault(me);
    TFolders folders;
    TComposition c;
    c.Server = "127.0.0.1";
    c.Newsgroups = "alt.binaries.bench";
    c.Subject = "A large file";
    c.Body = "The file follows in parts.";
    c.Attachments = {file};
    QueueComposition(folders, c);
    // The clock starts after the composition is queued, so it times only the send and the pumping
    // of the tasks it posts to the main thread.
    auto t0 = std::chrono::steady_clock::now();
    TSendQueued run;
    run.RunHere();
    MainThread::Pump();
    double s = Seconds(t0);
    // With no results, the run's own error text is printed; otherwise the first result's, since
    // only one composition was queued.
    if (run.Results().empty() || !run.Results()[0].Posted) {
        std::printf("POST to INN: failed: %s\n",
                    run.Results().empty() ? run.ErrorText().c_str() : run.Results()[0].ErrorText.c_str());
        return;
    }
    int articles = run.Results()[0].Articles;
    std::printf("POST to INN on loopback: %d articles (parts of 900 KiB) in %.2f s: %.0f MB/s of input, "
                "%.0f articles/s\n",
                articles, s, kFileSize / s / 1e6, articles / s);
}

} // namespace

int main() {
    TTempDir dir;
    const std::string file = dir.Path() + "large.bin";
    WriteRandomFile(file, kFileSize);
    std::printf("input: %lld bytes of random data\n", static_cast<long long>(kFileSize));

    TFigure build = BuildRuns(file, false);
    std::printf("build (yEnc, default part size): %zu articles, %lld bytes of article text, best %.3f s: "
                "%.0f MB/s of input (goal at least 1000), peak memory +%ld KiB\n",
                build.Articles, static_cast<long long>(build.Output), build.Best,
                kFileSize / build.Best / 1e6, build.PeakGrowthKb);
    TFigure wire = BuildRuns(file, true);
    std::printf("build and dot-stuff for the wire: best %.3f s: %.0f MB/s of input, peak memory +%ld KiB\n",
                wire.Best, kFileSize / wire.Best / 1e6, wire.PeakGrowthKb);
    PostToInn(file);
    return 0;
}
