#include "support/InnServer.h"

#include "app/TextUtils.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::string out = Run("start " + Quote(Dir_));
    Started_ = true;
    for (const std::string& line : SplitLines(out)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "PLAIN_PORT") PlainPort_ = StrToIntDef(value, 0);
        if (key == "TLS_PORT") TlsPort_ = StrToIntDef(value, 0);
        if (key == "LOGIN_PORT") LoginPort_ = StrToIntDef(value, 0);
        if (key == "FEED_PORT") FeedPort_ = StrToIntDef(value, 0);
        if (key == "USERNAME") Username_ = value;
        if (key == "PASSWORD") Password_ = value;
        if (key == "CA_FILE") CaFile_ = value;
    }
    if (!PlainPort_ || !TlsPort_ || !LoginPort_ || CaFile_.empty())
        throw std::runtime_error("the INN test server did not report its ports:\n" + out);
}

TInnServer::~TInnServer() {
    if (!Started_) return;
    try {
        Run("stop " + Quote(Dir_));
    } catch (const std::exception&) {
        // Nothing more can be done at exit; the folder goes with Temp_.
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
