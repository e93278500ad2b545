#pragma once

#include "app/FileUtils.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tarnel::test {

// A mail server on a loopback port for the tests: Debian's aiosmtpd (tests/support/smtp_peer.py)
// keeping every mail it receives in a Maildir, optionally with STARTTLS and a required login.
//
//   if (!TSmtpPeer::Available()) GTEST_SKIP() << TSmtpPeer::SkipReason();
//   TSmtpPeer smtp;                      // or TSmtpPeer smtp({cert, key}, {"user", "pw"});
//   ... send to 127.0.0.1:smtp.Port() ...
//   auto mails = smtp.WaitForMails(1);
class TSmtpPeer {
  public:
    struct TTls {
        std::string CertFile, KeyFile; // empty: no STARTTLS
    };
    struct TLogin {
        std::string User, Password; // empty: no login asked for
    };
    static bool Available();
    static std::string SkipReason();

    explicit TSmtpPeer(const TTls& tls = {}, const TLogin& login = {});
    ~TSmtpPeer();
    TSmtpPeer(const TSmtpPeer&) = delete;
    TSmtpPeer& operator=(const TSmtpPeer&) = delete;

    int Port() const { return Port_; }
    // The mails received so far, as stored (the server adds X-Peer, X-MailFrom, X-RcptTo).
    std::vector<std::string> Mails() const;
    // Waits up to ten seconds for at least n mails.
    std::vector<std::string> WaitForMails(size_t n) const;
    // What the server reported on its error output (for a failure's message).
    std::string Log() const;

  private:
    TTempDir Dir_;
    int Port_ = 0;
    pid_t Pid_ = -1;
    int Stdin_ = -1, Stdout_ = -1;
};

} // namespace tarnel::test
