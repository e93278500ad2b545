// The scripted fake news server as a program, for the command-line tests:
//
//   tarnel-fake-server SCRIPT PORTFILE
//
// listens on a loopback port, writes the port number to PORTFILE, plays SCRIPT to the one client
// that connects, and ends when the client has gone. Exit status 1 when the client did not send
// what the script expected (the differences go to stderr).
//
//   tarnel-fake-server --closed-port PORTFILE
//
// holds a loopback port closed (bound, never listening: connections are refused) and writes its
// number to PORTFILE, until it is ended (at most two minutes).
//
// SCRIPT has one step a line:
//
//   send TEXT       TEXT and CR LF
//   raw TEXT        TEXT alone
//   expect TEXT     a line from the client, which should be TEXT
//   any             a line from the client, whatever it is
//   closed          the client closes the connection (a line from it instead is a mismatch)
//   pause MS        a pause
//   drop            the connection is closed
//   names COUNT     COUNT lines of a group list ("alt.binaries.bench.hierarchy001.group0000001 ...")
//
// TEXT may hold \r, \n, \t, \\ and \xNN for bytes a shell script cannot easily give.

#include "support/ClosedPort.h"
#include "support/FakeNewsServer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

std::string Unescape(const std::string& text) {
    std::string r;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            r.push_back(text[i]);
            continue;
        }
        char c = text[++i];
        if (c == 'r')
            r.push_back('\r');
        else if (c == 'n')
            r.push_back('\n');
        else if (c == 't')
            r.push_back('\t');
        else if (c == 'x' && i + 2 < text.size()) {
            r.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else
            r.push_back(c);
    }
    return r;
}

std::string Names(long count) {
    std::string text;
    char buf[128];
    for (long i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "alt.binaries.bench.hierarchy%03ld.group%07ld %010ld %010d y\r\n",
                      i % 997, i, i * 7 + 100, 1);
        text.append(buf);
    }
    return text;
}

// Writes the port number so that a reader never sees half of it.
void WritePort(const std::string& path, int port) {
    std::string temporary = path + ".tmp";
    std::ofstream(temporary) << port << "\n";
    std::rename(temporary.c_str(), path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tarnel-fake-server SCRIPT PORTFILE | --closed-port PORTFILE\n";
        return 2;
    }
    alarm(120); // a test that goes wrong must not leave the server behind
    if (std::string(argv[1]) == "--closed-port") {
        tarnel::test::TClosedPort closed;
        WritePort(argv[2], closed.Port());
        pause();
        return 0;
    }
    tarnel::test::TFakeNewsServer server;
    std::ifstream script(argv[1]);
    std::string line;
    while (std::getline(script, line)) {
        size_t blank = line.find(' ');
        std::string step = line.substr(0, blank);
        std::string arg = blank == std::string::npos ? "" : Unescape(line.substr(blank + 1));
        if (step == "send")
            server.Send(arg);
        else if (step == "raw")
            server.SendRaw(arg);
        else if (step == "expect")
            server.Expect(arg);
        else if (step == "any")
            server.ExpectAny();
        else if (step == "closed")
            server.ExpectClosed();
        else if (step == "pause")
            server.Pause(std::atoi(arg.c_str()));
        else if (step == "drop")
            server.Drop();
        else if (step == "names")
            server.SendRaw(Names(std::atol(arg.c_str())));
        else if (!step.empty()) {
            std::cerr << "tarnel-fake-server: unknown step '" << step << "'\n";
            return 2;
        }
    }
    server.Start();
    WritePort(argv[2], server.Port());
    server.Finish();
    for (const auto& m : server.Mismatches())
        std::cerr << "tarnel-fake-server: " << m << "\n";
    return server.Mismatches().empty() ? 0 : 1;
}
