#include "support/InnServer.h"

#include "app/TextUtils.h"

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarnel::test {

namespace {

const char* kInnd = "/usr/lib/news/bin/innd";

std::string ScriptPath() {
    return std::string(TARNEL_SOURCE_DIR) + "/tools/inn-server.sh";
}

std::string Quote(const std::string& s) {
    return "'" + ReplaceText(s, "'", "'\\''") + "'";
}

std::unique_ptr<TInnServer>& Shared() {
    static std::unique_ptr<TInnServer> instance;
    return instance;
}

} // namespace

std::string TInnServer::SkipReason() {
    if (access(kInnd, X_OK) != 0)
        return "INN 2 is not installed (Debian package inn2; tools/deps.sh test installs it): INN tests "
               "skipped";
    if (geteuid() != 0) return "INN runs as user news and must be started as root: INN tests skipped";
    return "";
}

TInnServer* TInnServer::Instance() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (SkipReason().empty()) Shared().reset(new TInnServer());
    });
    if (SkipReason().empty() && !Shared())
        throw std::runtime_error("the INN test server failed to start earlier");
    return Shared().get();
}

TInnServer::TInnServer() {
    // innd and nnrpd run as user news, which must be able to reach the instance folder.
    chmod(Temp_.Path().c_str(), 0755);
    Dir_ = Temp_.Path() + "inn";
    StartWatchdog();
    std::string out = Run("start " + Quote(Dir_));
    Started_ = true;
    for (const std::string& line : SplitLines(out)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "PLAIN_PORT") PlainPort_ = StrToIntDef(value, 0);
        if (key == "TLS_PORT") TlsPort_ = StrToIntDef(value, 0);
        if (key == "LOGIN_PORT") LoginPort_ = StrToIntDef(value, 0);
        if (key == "SASL_PORT") SaslPort_ = StrToIntDef(value, 0);
        if (key == "FEED_PORT") FeedPort_ = StrToIntDef(value, 0);
        if (key == "USERNAME") Username_ = value;
        if (key == "PASSWORD") Password_ = value;
        if (key == "CA_FILE") CaFile_ = value;
    }
    if (!PlainPort_ || !TlsPort_ || !LoginPort_ || CaFile_.empty())
        throw std::runtime_error("the INN test server did not report its ports:\n" + out);
}

void TInnServer::StartWatchdog() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the INN watchdog");
    // Everything the watchdog needs is made before fork: the test program has threads, so the
    // child calls only what is safe to call in a copy of one of them.
    std::vector<std::string> words{"bash", ScriptPath(), "watch", Dir_, Temp_.Path()};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("no process for the INN watchdog");
    if (child == 0) {
        // A grandchild in a session of its own: a runner that ends the test program with its
        // process tree or group does not end the watchdog with it.
        if (fork() != 0) _exit(0);
        setsid();
        dup2(fds[0], STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        close_range(3, ~0U, 0);
        execv("/bin/bash", argv.data());
        _exit(127);
    }
    close(fds[0]);
    if (devnull >= 0) close(devnull);
    waitpid(child, nullptr, 0);
    Watchdog_ = fds[1];
}

TInnServer::~TInnServer() {
    bool stopped = !Started_;
    if (Started_) {
        try {
            Run("stop " + Quote(Dir_));
            stopped = true;
        } catch (const std::exception&) {
            // The watchdog tries again; the folder goes with Temp_.
        }
    }
    if (Watchdog_ >= 0) {
        // "done": the instance is stopped and nothing is left for the watchdog to do.
        if (stopped) (void)!write(Watchdog_, "done\n", 5);
        close(Watchdog_);
    }
}

void TInnServer::NewGroup(const std::string& name) {
    Run("newgroup " + Quote(Dir_) + " " + Quote(name));
}

std::string TInnServer::Run(const std::string& args) {
    std::string command = "bash " + Quote(ScriptPath()) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("tools/inn-server.sh " + args + " failed:\n" + out);
    return out;
}

} // namespace tarnel::test
