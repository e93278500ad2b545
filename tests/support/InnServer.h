#pragma once

#include "app/FileUtils.h"

#include <memory>
#include <string>

namespace tarnel::test {

// A private INN 2 instance on loopback ports (tools/inn-server.sh), started on first use and
// stopped when the test program ends. One per test program. However the program ends (a normal
// exit, an abort, a crash, a kill by a test runner's time-out), the instance is stopped and its
// folder removed: a watchdog process started with it waits on a pipe from the program, and stops
// the instance when the pipe closes without the program having stopped it itself.
//
//   auto* inn = TInnServer::Instance();
//   if (!inn) GTEST_SKIP() << TInnServer::SkipReason();
class TInnServer {
  public:
    // The running instance; nullptr when INN cannot run on this machine (SkipReason says why).
    // A start that fails although INN is installed raises std::runtime_error with the script's
    // output.
    static TInnServer* Instance();
    static std::string SkipReason();

    ~TInnServer();
    TInnServer(const TInnServer&) = delete;
    TInnServer& operator=(const TInnServer&) = delete;

    int PlainPort() const { return PlainPort_; } // anonymous reading
    int TlsPort() const { return TlsPort_; }     // the same with implicit TLS
    int LoginPort() const { return LoginPort_; } // 480 until AUTHINFO
    // 480 until AUTHINFO, offering SASL SCRAM-SHA-256 and PLAIN (the other ports offer no SASL);
    // 0 when the SASL tools are missing. INN refuses reading after a SASL login (502).
    int SaslPort() const { return SaslPort_; }
    int FeedPort() const { return FeedPort_; } // innd itself, for feeding articles
    const std::string& Username() const { return Username_; }
    const std::string& Password() const { return Password_; }
    const std::string& CaFile() const { return CaFile_; } // signed the server certificate

    // Creates a newsgroup on the server (ctlinnd newgroup).
    void NewGroup(const std::string& name);
    // The instance's folder (its run/ holds the servers' pid files).
    const std::string& Folder() const { return Dir_; }

  private:
    TInnServer();
    std::string Run(const std::string& args); // runs the script; raises on failure
    void StartWatchdog();

    TTempDir Temp_;
    std::string Dir_;
    bool Started_ = false;
    int Watchdog_ = -1; // the write end of the watchdog's pipe
    int PlainPort_ = 0, TlsPort_ = 0, LoginPort_ = 0, SaslPort_ = 0, FeedPort_ = 0;
    std::string Username_, Password_, CaFile_;
};

} // namespace tarnel::test
