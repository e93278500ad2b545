// Retrieving a group list from a local server into the account's stored list, end to end
// (connect, LIST, read, store), and the memory the program takes for it: 100 000 and 1 000 000
// names of the usual length, a list of long names that passes the size bound, and new groups
// ("NEWGROUPS") added to a stored list of 1 000 000 names.
//
// Every case runs in a process of its own, and the news server in another one, so the peak
// resident memory printed is the program's alone.
//
//   bench_group_list                          all cases
//   bench_group_list COUNT LENGTH [new]       one case: COUNT names of LENGTH bytes (at least 44);
//                                             with "new", then ten new groups added to them

#include "app/FileUtils.h"
#include "app/MainThread.h"
#include "model/Servers.h"
#include "nntp/GetGroups.h"
#include "store/DataModule.h"
#include "support/FakeNewsServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Starts a new peak for VmHWM.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// LIST lines as a real server sends them: name, high, low, status; names padded to the length.
std::string ListText(const char* status, long first, long count, size_t length) {
    std::string text = std::string(status) + "\r\n";
    std::string pad = length > 44 ? std::string(length - 44, 'x') : std::string();
    char buf[128];
    for (long i = first; i < first + count; ++i) {
        std::snprintf(buf, sizeof buf, "alt.binaries.bench.hierarchy%03ld.group%07ld", i % 997, i);
        text.append(buf).append(pad);
        std::snprintf(buf, sizeof buf, " %010ld %010d y\r\n", i * 7 + 100, 1);
        text.append(buf);
    }
    return text + ".\r\n";
}

// The group list a server sends: the status line, then the names first, first + 1, ...
struct TReply {
    const char* Status;
    long First, Count;
    size_t Length;
};

// Starts a server in a child process that answers the group-list command with the list (made
// there, so that it takes none of this process's memory); returns its port (0 on failure).
int StartServer(const TReply& reply, pid_t& child) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    child = fork();
    if (child == 0) {
        close(fds[0]);
        test::TFakeNewsServer fake;
        fake.Send("200 bench server ready").Expect("MODE READER").Send("200 reader").ExpectAny();
        fake.SendRaw(ListText(reply.Status, reply.First, reply.Count, reply.Length));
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

struct TRun {
    TGroupsResult Result;
    double Seconds = 0;
    size_t ProgressEvents = 0;
    long RssBefore = 0;
};

TRun Retrieve(TServer& s, const TReply& reply, bool afresh) {
    pid_t server = 0;
    int port = StartServer(reply, server);
    if (port == 0) {
        std::fprintf(stderr, "the bench server did not start\n");
        std::exit(1);
    }
    // Any change to the account's row rewrites the row, stored list included: made before the
    // measure starts.
    s.SetNNTPPort(port);
    TRun run;
    run.RssBefore = StatusKb("VmRSS:");
    ResetPeak();
    bool done = false;
    s.OnGroupsProgress = [&](TServer&, size_t, const std::string&) { ++run.ProgressEvents; };
    s.OnGroupsRetrieved = [&](TServer&, const TGroupsResult& r) {
        run.Result = r;
        done = true;
    };
    auto t0 = std::chrono::steady_clock::now();
    RetrieveGroups(s, afresh);
    while (!done)
        MainThread::PumpWait(100);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return run;
}

void Print(const TRun& run, const char* what) {
    if (!run.Result.ErrorText.empty())
        std::printf("  refused: %s\n", run.Result.ErrorText.c_str());
    else
        std::printf("  %zu names received, %zu stored\n", run.Result.NamesReceived, run.Result.NamesStored);
    std::printf("  end to end (%s): %.3f s  (%.0f names/s)\n", what, run.Seconds,
                run.Result.NamesReceived / run.Seconds);
    std::printf("  progress events delivered to the main thread: %zu\n", run.ProgressEvents);
    std::printf("  resident memory: %.1f MB before, peak %.1f MB\n", run.RssBefore / 1024.0,
                StatusKb("VmHWM:") / 1024.0);
    std::fflush(stdout);
}

int RunCase(long count, size_t length, bool newGroups) {
    TTempDir dir;
    std::filesystem::create_directories(dir.Path() + "home");
    TDM dm(dir.Path() + "home/");
    TServers servers;
    TServer& s = servers.Add("127.0.0.1");

    std::printf("%ld names of %zu bytes%s:\n", count, std::max<size_t>(length, 44),
                newGroups ? ", then ten new groups" : "");
    TRun list = Retrieve(s, {"215 list", 0, count, length}, true);
    if (!newGroups) {
        Print(list, "connect, LIST, read, store AllGroups");
        return 0;
    }
    if (!list.Result.ErrorText.empty()) return 1;
    TRun added = Retrieve(s, {"231 new groups", count, 10, length}, false);
    Print(added, "load the stored list, connect, NEWGROUPS, read, store AllGroups");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2)
        return RunCase(std::atol(argv[1]), std::strtoul(argv[2], nullptr, 10),
                       argc > 3 && std::strcmp(argv[3], "new") == 0);
    // Each case in a fresh process, so that one case's peak is not another's.
    const char* cases[][3] = {
        {"100000", "44", ""}, {"1000000", "44", ""}, {"200000", "1024", ""}, {"1000000", "44", "new"}};
    int rc = 0;
    for (auto& c : cases) {
        pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], c[0], c[1], c[2], static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
    }
    return rc;
}
