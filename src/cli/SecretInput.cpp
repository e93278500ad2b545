#include "cli/SecretInput.h"

#include "app/Exceptions.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace tarnel::cli {

namespace {

// The terminal's settings while echo is off, for the signal handler to put back.
termios g_saved{};
volatile std::sig_atomic_t g_echoOff = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreAndRaise(int signal) {
    if (g_echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo off for its life; put back on however the program leaves the prompt (a signal included).
class TEchoOff {
  public:
    TEchoOff() {
        if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
        termios quiet = g_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL; // the Enter key still moves to the next line
        for (size_t i = 0; i < std::size(kSignals); ++i)
            Old_[i] = std::signal(kSignals[i], RestoreAndRaise);
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) g_echoOff = 1;
    }
    ~TEchoOff() {
        if (g_echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        g_echoOff = 0;
        for (size_t i = 0; i < std::size(kSignals); ++i)
            if (Old_[i] != SIG_ERR) std::signal(kSignals[i], Old_[i]);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

  private:
    using THandler = void (*)(int);
    THandler Old_[std::size(kSignals)] = {SIG_ERR, SIG_ERR, SIG_ERR, SIG_ERR};
};

} // namespace

std::string ReadSecret(const std::string& prompt) {
    std::string line;
    bool read = false;
    if (isatty(STDIN_FILENO) == 1) {
        TEchoOff quiet; // before the prompt: nothing typed after it is ever shown
        std::cerr << prompt << std::flush;
        read = static_cast<bool>(std::getline(std::cin, line));
    } else {
        read = static_cast<bool>(std::getline(std::cin, line));
    }
    if (!read) throw Exception("no line to read the secret from on standard input");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace tarnel::cli
