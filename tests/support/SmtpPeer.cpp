/*
 * Runs a Python SMTP script as a child process on a free loopback port and reads back the mails it
 * stored in a temporary Maildir. The constructor picks the port, forks with the child's input and
 * output on pipes and its error output in server.log, and returns only after the child prints
 * READY. The destructor closes the child's input, waits for it to leave and kills it if it does
 * not. Mails lists the Maildir's new/ folder, and WaitForMails polls it.
 */
#include "support/SmtpPeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnel::test {

namespace {

const char* kPython = "/usr/bin/python3";

// The script is found under the source folder given at build time.
std::string Script() {
    return std::string(TARNEL_SOURCE_DIR) + "/tests/support/smtp_peer.py";
}

// A loopback port nothing listens on now.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The address's port is still 0, so the kernel picks a free one, and getsockname reads back
    // which one it chose.
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

} // namespace

bool TSmtpPeer::Available() {
    return SkipReason().empty();
}

std::string TSmtpPeer::SkipReason() {
    // Both the interpreter and the aiosmtpd package folder must exist; Available() is just an
    // empty reason here.
    if (access(kPython, X_OK) != 0 || access("/usr/lib/python3/dist-packages/aiosmtpd", F_OK) != 0)
        return "the mail server for the tests needs Debian's python3-aiosmtpd (tools/deps.sh test): skipped";
    return "";
}

TSmtpPeer::TSmtpPeer(const TTls& tls, const TLogin& login) {
    Port_ = FreePort();
    std::vector<std::string> args{kPython, Script(), std::to_string(Port_), Dir_.Path() + "mail"};
    // The TLS and login options are added only when the certificate file or the user name is
    // non-empty.
    if (!tls.CertFile.empty()) args.insert(args.end(), {"--tls", tls.CertFile, tls.KeyFile});
    if (!login.User.empty()) args.insert(args.end(), {"--auth", login.User, login.Password});
    int in[2], out[2];
    // O_CLOEXEC keeps the unused pipe ends from reaching the script; dup2 clears that flag on 0
    // and 1, so those two survive execv.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("smtp peer: pipe");
    Pid_ = fork();
    if (Pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The server's own reports go to a file beside the mails.
        int log = open((Dir_.Path() + "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log >= 0) dup2(log, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(kPython, argv.data());
        // If execv fails, the forked copy leaves at once, skipping the parent's destructors.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    Stdin_ = in[1];
    // "READY" once it listens.
    std::string said;
    char c;
    // Reads one byte at a time so nothing after the READY line is consumed; an early end of output
    // (the child died) ends the loop, and the check below throws.
    while (said.find("READY\n") == std::string::npos && read(out[0], &c, 1) == 1)
        said += c;
    // Kept open until the end: the server may still write.
    Stdout_ = out[0];
    if (said.find("READY") == std::string::npos)
        throw std::runtime_error("the test mail server did not start");
}

TSmtpPeer::~TSmtpPeer() {
    if (Stdin_ >= 0) close(Stdin_); // the server ends when its input closes
    if (Stdout_ >= 0) close(Stdout_);
    if (Pid_ > 0) {
        // Polls 100 times at 20 ms, about two seconds, then kills the child and waits for it.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(Pid_, nullptr, WNOHANG) == Pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(Pid_, SIGKILL);
        waitpid(Pid_, nullptr, 0);
    }
}

std::vector<std::string> TSmtpPeer::Mails() const {
    std::vector<std::string> names, mails;
    std::string dir = Dir_.Path() + "mail/new/";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    // Sorting by file name gives a fixed order for the same set of files.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
        mails.push_back(ReadFileText(dir + n));
    return mails;
}

std::string TSmtpPeer::Log() const {
    try {
        // Empty when ReadFileText throws, for instance before the file has been written.
        return ReadFileText(Dir_.Path() + "server.log");
    } catch (const std::exception&) {
        return "";
    }
}

std::vector<std::string> TSmtpPeer::WaitForMails(size_t n) const {
    // 500 tries at 20 ms make ten seconds; after that, whatever arrived is returned, even fewer
    // than n.
    for (int i = 0; i < 500; ++i) {
        auto m = Mails();
        if (m.size() >= n) return m;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Mails();
}

} // namespace tarnel::test
