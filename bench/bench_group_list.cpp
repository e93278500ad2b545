// Retrieving a group list from a local server into the account's stored list, end to end
// (connect, LIST, read, store), and the memory the program takes for it: 100 000 and 1 000 000
// names of the usual length, and a list of long names that passes the size bound.
//
// Every case runs in a process of its own, and the news server in another one, so the peak
// resident memory printed is the program's alone.
//
//   bench_group_list                 all cases
//   bench_group_list COUNT [LENGTH]  one case: COUNT names (of about LENGTH bytes)

#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "nntp/Servers.h"
#include "store/DataModule.h"
#include "support/FakeNewsServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnel;

namespace {

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return -1;
}

// LIST lines as a real server sends them: name, high, low, status. A length above the usual
// pads the names.
std::string ListText(long count, size_t length) {
    std::string text = "215 list\r\n";
    std::string pad = length > 60 ? std::string(length - 60, 'x') : std::string();
    char buf[128];
    for (long i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "alt.binaries.bench.hierarchy%03ld.group%07ld", i % 997, i);
        text.append(buf).append(pad);
        std::snprintf(buf, sizeof buf, " %010ld %010d y\r\n", i * 7 + 100, 1);
        text.append(buf);
    }
    return text + ".\r\n";
}

// Starts the server in a child process; returns its port (0 on failure).
int StartServer(long count, size_t length, pid_t& child) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    child = fork();
    if (child == 0) {
        close(fds[0]);
        test::TFakeNewsServer fake;
        fake.Send("200 bench server ready").Expect("MODE READER").Send("200 reader").Expect("LIST");
        fake.SendRaw(ListText(count, length));
        fake.Start();
        int port = fake.Port();
        [[maybe_unused]] ssize_t n = write(fds[1], &port, sizeof port);
        close(fds[1]);
        fake.Finish();
        _exit(0);
    }
    close(fds[1]);
    int port = 0;
    if (read(fds[0], &port, sizeof port) != sizeof port) port = 0;
    close(fds[0]);
    return port;
}

int RunCase(long count, size_t length) {
    pid_t server = 0;
    int port = StartServer(count, length, server);
    if (port == 0) {
        std::fprintf(stderr, "the bench server did not start\n");
        return 1;
    }
    TTempDir dir;
    std::filesystem::create_directories(dir.Path() + "home");
    TDM dm(dir.Path() + "home/");
    TServers servers;
    TServer& s = servers.Add("127.0.0.1");
    s.SetNNTPPort(port);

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
    while (!done)
        MainThread::PumpWait(100);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long hwm = StatusKb("VmHWM:");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    std::printf("%ld names of about %zu bytes:\n", count, length);
    if (!result.ErrorText.empty())
        std::printf("  refused: %s\n", result.ErrorText.c_str());
    else
        std::printf("  %zu names received, %zu stored\n", result.NamesReceived, s.StoredGroupCount());
    std::printf("  end to end (connect, LIST, read, store AllGroups): %.3f s  (%.0f names/s)\n", seconds,
                result.NamesReceived / seconds);
    std::printf("  progress events delivered to the main thread: %zu\n", progressEvents);
    std::printf("  resident memory: %.1f MB before, peak %.1f MB\n", rssBefore / 1024.0, hwm / 1024.0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) return RunCase(std::atol(argv[1]), argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 60);
    // Each case in a fresh process, so that one case's peak is not another's.
    const char* cases[][2] = {{"100000", "60"}, {"1000000", "60"}, {"200000", "1024"}};
    int rc = 0;
    for (auto& c : cases) {
        pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], c[0], c[1], static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
    }
    return rc;
}
