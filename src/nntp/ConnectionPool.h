#pragma once

#include "model/ConnectionSettings.h"
#include "nntp/NntpSession.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnel {

// Article conversations kept open between jobs, so that reading one message after another does
// not connect, greet and log in each time. A job takes a session already in its group (a kept
// one, checked by the GROUP it needs anyway, or a new one) and gives it back when it is done with
// it in good order. A kept session unused for KeepSeconds is closed. Any thread.
class TConnectionPool {
  public:
    static TConnectionPool& Instance();

    // How long an idle session is kept; 0 (the default) keeps none: a session given back is
    // closed at once, as a job always did. The programs set it at start.
    static std::atomic<int> KeepSeconds;

    // A session of the account with "GROUP groupName" answered: code and statusLine are the
    // reply (211 when the group was entered). A kept session that answers nothing or says it is
    // going away (400, 503, 205) is closed and a new one opened in its place, once, silently.
    // Failures of a new session raise as TNntpSession::Open does. `watch` is told of each session
    // before it is used (so that a stop request can reach it) and with nullptr when one is dropped.
    std::unique_ptr<TNntpSession> Take(const TConnectionSettings& settings, const std::string& groupName,
                                       int& code, std::string& statusLine,
                                       const std::function<void(TNntpSession*)>& watch = {});
    // Takes back a session that is in a known state (no reply outstanding). A session that was
    // stopped, whose socket is gone, or that is not wanted (keeping is off, the account has its
    // Connections idle already) is closed with QUIT.
    void Give(std::unique_ptr<TNntpSession> session);
    // Closes the sessions kept longer than KeepSeconds (the online timer calls it).
    void Prune();
    // Closes every kept session (going offline, exit) or those of one account (its settings
    // changed, or it went).
    void CloseAll();
    void CloseAccount(const std::string& host, int port);

    // Kept sessions now, and sessions opened since the start (for tests and figures).
    int IdleCount() const;
    int64_t OpenedCount() const { return Opened_.load(); }

  private:
    struct TKept {
        std::unique_ptr<TNntpSession> Session;
        std::chrono::steady_clock::time_point Since;
    };
    std::unique_ptr<TNntpSession> TakeKept(const TConnectionSettings& settings);
    static void Quit(std::unique_ptr<TNntpSession> session);

    mutable std::mutex Lock_;
    std::vector<TKept> Kept_;
    std::atomic<int64_t> Opened_{0};
};

// Whether two settings reach the same server as the same user (a kept session serves both).
bool SameConversation(const TConnectionSettings& a, const TConnectionSettings& b);

} // namespace tarnel
