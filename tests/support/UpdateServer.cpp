/*
 * Starts tests/support/update_server.py as a child process whose standard input and output are
 * pipes. Its first output line, "PORT n", gives the port that Address builds loopback URLs from.
 * The parent keeps only the write end of the child's input, and closing it ends the server. Serve
 * writes files under Root(), and Requests reads requests.log from the same temporary folder.
 */
#include "support/UpdateServer.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnel::test {

TUpdateServer::TUpdateServer() {
    ::mkdir(Root().c_str(), 0700);
    std::vector<std::string> args{"/usr/bin/python3",
                                  std::string(TARNEL_SOURCE_DIR) + "/tests/support/update_server.py", Root()};
    // in carries the child's standard input and out its standard output; dup2 in the child makes
    // copies without O_CLOEXEC, so only fds 0 and 1 survive execv.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("update server: pipe");
    Pid_ = fork();
    if (Pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    Stdin_ = in[1];
    std::string said;
    char c;
    // One byte at a time, so nothing past the first line is read; if the script dies first, read
    // gives 0 and the check below throws.
    while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1)
        said += c;
    close(out[0]);
    if (said.rfind("PORT ", 0) != 0) throw std::runtime_error("the test web server did not start");
    // "PORT 43123\n" gives substr(5) "43123\n", which stoi turns into 43123.
    Port_ = std::stoi(said.substr(5));
}

TUpdateServer::~TUpdateServer() {
    if (Stdin_ >= 0) close(Stdin_); // the server ends when its input closes
    if (Pid_ > 0) {
        // Up to 100 polls 20 ms apart, about two seconds, before SIGKILL.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(Pid_, nullptr, WNOHANG) == Pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(Pid_, SIGKILL);
        waitpid(Pid_, nullptr, 0);
    }
}

std::string TUpdateServer::Address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Port_) + path;
}

std::string TUpdateServer::Serve(const std::string& name, const std::string& content) const {
    const std::string path = Root() + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::vector<std::string> TUpdateServer::Requests() const {
    std::vector<std::string> r;
    std::ifstream in(Dir_.Path() + "requests.log");
    for (std::string line; std::getline(in, line);)
        r.push_back(line);
    return r;
}

} // namespace tarnel::test
