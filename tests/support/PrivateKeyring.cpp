#include "support/PrivateKeyring.h"

#include "app/Keyring.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarnel::test {

namespace {
std::string g_problem;
} // namespace

struct TPrivateBusOwner {
    std::unique_ptr<TPrivateBus> Bus;
    ~TPrivateBusOwner() {
        if (!Bus) return;
        // The keyring daemon leaves with the bus it is on.
        if (Bus->Pid_ > 0) ::kill(Bus->Pid_, SIGTERM);
        std::error_code ec;
        std::filesystem::remove_all(Bus->Folder_, ec);
    }
};

namespace {

TPrivateBusOwner g_owner;

bool OnPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The output of a shell command, or nothing when it failed.
bool Run(const std::string& command, std::string& output) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return false;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        output.append(buffer, n);
    return ::pclose(p) == 0;
}

} // namespace

const TPrivateBus* TPrivateBus::Start() {
    if (g_owner.Bus) return g_owner.Bus.get();
    if (!OnPath("dbus-daemon")) {
        g_problem = "dbus-daemon is not installed";
        return nullptr;
    }
    char pattern[] = "/tmp/tarnel-bus-XXXXXX";
    if (!::mkdtemp(pattern)) {
        g_problem = "no temporary folder";
        return nullptr;
    }
    auto bus = std::make_unique<TPrivateBus>();
    bus->Folder_ = pattern;
    // A bus of its own that starts no service by itself: only the keyring daemon started below
    // answers for the Secret Service, never one the bus would start on the first call.
    const std::string config = bus->Folder_ + "/bus.conf";
    if (FILE* f = std::fopen(config.c_str(), "w")) {
        std::fprintf(f,
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=%s/bus</listen>\n"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                     bus->Folder_.c_str());
        std::fclose(f);
    }
    std::string out;
    // Address on the first line, the daemon's process number on the second.
    if (!Run("dbus-daemon --config-file=" + config +
                 " --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null",
             out)) {
        g_problem = "dbus-daemon did not start";
        return nullptr;
    }
    const size_t nl = out.find('\n');
    bus->Address_ = out.substr(0, nl);
    bus->Pid_ = std::atoi(out.c_str() + nl + 1);
    if (bus->Address_.empty() || bus->Pid_ <= 0) {
        g_problem = "dbus-daemon gave no address";
        return nullptr;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->Address_.c_str(), 1);
    ::unsetenv("TARNEL_KEYRING");
    TKeyring::Reset();
    g_owner.Bus = std::move(bus);
    return g_owner.Bus.get();
}

const TPrivateBus* TPrivateBus::StartWithKeyring() {
    const TPrivateBus* started = Start();
    if (!started) return nullptr;
    TPrivateBus* bus = g_owner.Bus.get();
    if (bus->Keyring_) return bus;
    if (!OnPath("gnome-keyring-daemon")) {
        g_problem = "gnome-keyring-daemon is not installed";
        return nullptr;
    }
    const std::string home = bus->Folder_ + "/keyring";
    std::filesystem::create_directories(home + "/run");
    ::chmod((home + "/run").c_str(), 0700);
    std::string out;
    // The daemon keeps its keyrings under its own data folder; the password unlocks (and makes)
    // the login keyring, the default collection.
    if (!Run("echo -n test-keyring | env HOME=" + home + " XDG_DATA_HOME=" + home + "/data XDG_RUNTIME_DIR=" +
                 home + "/run gnome-keyring-daemon --unlock --components=secrets 2>/dev/null",
             out)) {
        g_problem = "gnome-keyring-daemon did not start";
        return nullptr;
    }
    // The daemon answers once it owns its name on the bus; asking before would find nothing.
    const std::string owned =
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null";
    for (int i = 0; i < 100; ++i) {
        std::string reply;
        if (Run(owned, reply) && reply.find("boolean true") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int i = 0; i < 100; ++i) {
        TKeyring::Reset();
        if (TKeyring::Available()) {
            bus->Keyring_ = true;
            return bus;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    g_problem = "the keyring did not answer on the private bus";
    return nullptr;
}

std::string TPrivateBus::Problem() {
    return g_problem;
}

} // namespace tarnel::test
