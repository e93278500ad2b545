// Retrieving a list of 100 000 group names from a local server into the account's stored list,
// end to end (connect, LIST, read, store), and the memory the list takes.

#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "nntp/Servers.h"
#include "store/DataModule.h"
#include "support/FakeNewsServer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tarnel;

static long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return -1;
}

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    TTempDir dir;
    std::filesystem::create_directories(dir.Path() + "home");
    TDM dm(dir.Path() + "home/");

    // LIST lines as a real server sends them: name, high, low, status.
    std::vector<std::string> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "alt.binaries.bench.hierarchy%03d.group%06d %010d %010d y", i % 997, i,
                      i * 7 + 100, 1);
        lines.emplace_back(buf);
    }
    test::TFakeNewsServer fake;
    fake.Send("200 bench server ready").Expect("MODE READER").Send("200 reader").Expect("LIST").SendBlock("215 list",
                                                                                                        lines);
    fake.Start();
    lines.clear();
    lines.shrink_to_fit();

    TServers servers;
    TServer& s = servers.Add(fake.Host());
    s.SetNNTPPort(fake.Port());

    bool done = false;
    TGroupsResult result;
    size_t progressEvents = 0;
    s.OnGroupsProgress = [&](TServer&, size_t, const std::string&) { ++progressEvents; };
    s.OnGroupsRetrieved = [&](TServer&, const TGroupsResult& r) {
        result = r;
        done = true;
    };
    long rssBefore = StatusKb("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    s.RetrieveGroups(true);
    while (!done) MainThread::PumpWait(100);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long hwm = StatusKb("VmHWM:");
    fake.Finish();

    if (!result.ErrorText.empty()) {
        std::fprintf(stderr, "retrieval failed: %s\n", result.ErrorText.c_str());
        return 1;
    }
    auto stored = s.StoredGroups();
    size_t bytes = stored.capacity() * sizeof(std::string);
    for (auto& n : stored) bytes += n.capacity() >= 16 ? n.capacity() + 1 : 0;
    std::printf("group list: %zu names received, %zu stored\n", result.NamesReceived, stored.size());
    std::printf("end to end (connect, LIST, read, store AllGroups): %.3f s  (%.0f names/s)\n", seconds,
                result.NamesReceived / seconds);
    std::printf("progress events delivered to the main thread: %zu\n", progressEvents);
    std::printf("memory of the list in the program: %.1f MB (strings and vector)\n", bytes / 1048576.0);
    std::printf("resident memory: %.1f MB before, peak %.1f MB (includes the test server's copy)\n",
                rssBefore / 1024.0, hwm / 1024.0);
    return 0;
}
