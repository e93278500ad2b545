#include "app/Log.h"

#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/TextUtils.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {
std::mutex g_logLock;
FILE* g_log = nullptr;
bool g_debug = false;
} // namespace

void SetDebugRun(bool debug) {
    g_debug = debug;
}

bool IsDebugArgument(std::string_view firstArgument) {
    return UpperCase(firstArgument) == "DEBUG";
}

bool IsDebug() {
    return g_debug;
}

std::string LogFileName() {
    return CreateHomeDir() + "tarnel.log";
}

namespace {
// Once a log: the store holds account passwords.
void WarnIfHomeIsShared(const std::string& home) {
    struct stat st {};
    if (::stat(home.c_str(), &st) != 0 || (st.st_mode & 0077) == 0) return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    WriteLog("Warning: other users can read the home folder " + home + " (mode " + mode +
             "); its files are private to you, but \"chmod 700\" on the folder hides them altogether");
}
} // namespace

void OpenLog() {
    if (!g_debug) return;
    {
        std::lock_guard lock(g_logLock);
        if (g_log) return;
        std::string path = LogFileName();
        std::remove(path.c_str());
        // The log may quote what the user sent: it is the user's alone, whatever the umask says.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) ::fchmod(fd, 0600);
        g_log = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!g_log) {
            if (fd >= 0) ::close(fd);
            throw EInOutError("Unable to create the log file " + path);
        }
    }
    WarnIfHomeIsShared(CreateHomeDir());
}

void WriteLog(std::string_view message) {
    if (!g_debug) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d/%m/%y %H:%M:%S", &local);

    // A line break or terminal escape in a message (server text, names) must never forge a log
    // line or reach the terminal of whoever reads the log.
    std::string line;
    line.reserve(message.size() + 24);
    line.append(stamp).append(" - ").append(EscapeControls(message)).append("\r\n");

    std::lock_guard lock(g_logLock);
    if (!g_log) return;
    if (std::fwrite(line.data(), 1, line.size(), g_log) != line.size() || std::fflush(g_log) != 0)
        throw EInOutError("Unable to write to the log file");
}

void CloseLog() {
    std::lock_guard lock(g_logLock);
    if (g_log) {
        std::fclose(g_log);
        g_log = nullptr;
    }
}

void DebugOutput(std::string_view text) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::cerr << text << '\n';
}

} // namespace tarnel
