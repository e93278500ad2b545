#include "app/Log.h"

#include "app/Exceptions.h"
#include "app/Folders.h"
#include "app/TextUtils.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>

namespace tarnel {

namespace {
std::mutex g_logLock;
FILE* g_log = nullptr;
bool g_debug = false;
} // namespace

void SetDebugRun(bool debug) { g_debug = debug; }

bool IsDebugArgument(std::string_view firstArgument) { return UpperCase(firstArgument) == "DEBUG"; }

bool IsDebug() { return g_debug; }

std::string LogFileName() { return CreateHomeDir() + "tarnel.log"; }

void OpenLog() {
    if (!g_debug) return;
    std::lock_guard lock(g_logLock);
    if (g_log) return;
    std::string path = LogFileName();
    std::remove(path.c_str());
    g_log = std::fopen(path.c_str(), "wb");
    if (!g_log) throw EInOutError("Unable to create the log file " + path);
}

void WriteLog(std::string_view message) {
    if (!g_debug) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d/%m/%y %H:%M:%S", &local);

    std::string line;
    line.reserve(message.size() + 24);
    line.append(stamp).append(" - ").append(message).append("\r\n");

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
