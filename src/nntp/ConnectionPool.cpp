/*
 * Keeps idle NNTP article sessions in Kept_ under Lock_, each stamped with the time it was given
 * back. Take first asks TakeKept for the newest kept session of the same conversation, which also
 * pulls out the sessions older than KeepSeconds. It then proves the session with the GROUP command
 * and opens a new one if the reply shows the old one is gone. Give keeps a live session while its
 * account has fewer kept than its Connections, clamped to 1..50, and quits it otherwise. Sessions
 * are moved out of Kept_ under the lock and quit only after it is released.
 */
#include "nntp/ConnectionPool.h"

#include "app/Log.h"

#include <algorithm>

namespace tarnel {

std::atomic<int> TConnectionPool::KeepSeconds{0};

namespace {
using Clock = std::chrono::steady_clock;

// The most sessions kept for one account, whatever its Connections says.
constexpr int kMostKept = 50;

// A kept session's reply that means it is no longer usable: nothing came (the server closed it
// meanwhile), or the server says it is closing it.
bool GoneReply(int code, const std::string& line) {
    // Code 0 with an empty line means nothing came back at all; 400, 503 and 205 are the server
    // closing the session.
    return (code == 0 && line.empty()) || code == 400 || code == 503 || code == 205;
}
} // namespace

bool SameConversation(const TConnectionSettings& a, const TConnectionSettings& b) {
    // Settings not compared here, such as Connections, do not keep two sessions apart.
    return a.Host == b.Host && a.Port == b.Port && a.Secure == b.Secure && a.LoginMode == b.LoginMode &&
           a.Username == b.Username && a.Password == b.Password && a.TimeoutSeconds == b.TimeoutSeconds;
}

TConnectionPool& TConnectionPool::Instance() {
    // A function-local static, built on first use; C++ makes its initialisation thread-safe.
    static TConnectionPool pool;
    return pool;
}

void TConnectionPool::Quit(std::unique_ptr<TNntpSession> session) {
    if (!session) return;
    try {
        // Only a connected socket is sent QUIT. A failure while quitting is logged and not raised,
        // because the session is being dropped anyway.
        if (session->Socket().Connected()) session->Close();
    } catch (const std::exception& e) {
        WriteLog(DescribeException(e));
    }
}

std::unique_ptr<TNntpSession> TConnectionPool::TakeKept(const TConnectionSettings& settings) {
    std::vector<std::unique_ptr<TNntpSession>> expired;
    std::unique_ptr<TNntpSession> found;
    {
        std::lock_guard lock(Lock_);
        // With KeepSeconds at 30, a session given back 31 s ago falls before oldest and is closed
        // instead of being taken.
        const auto oldest = Clock::now() - std::chrono::seconds(KeepSeconds.load());
        // The most recently kept first: the one least likely to have been closed by the server.
        for (auto it = Kept_.rbegin(); it != Kept_.rend(); ++it) {
            if (!found && it->Session && it->Since >= oldest &&
                SameConversation(it->Session->Settings(), settings))
                found = std::move(it->Session);
            else if (it->Session && it->Since < oldest)
                expired.push_back(std::move(it->Session));
        }
        // Removes the entries whose sessions were moved out above, whether taken or expired.
        std::erase_if(Kept_, [](const TKept& k) { return !k.Session; });
    }
    for (auto& s : expired)
        Quit(std::move(s));
    return found;
}

std::unique_ptr<TNntpSession> TConnectionPool::Take(const TConnectionSettings& settings,
                                                    const std::string& groupName, int& code,
                                                    std::string& statusLine,
                                                    const std::function<void(TNntpSession*)>& watch) {
    const std::string command = "group " + groupName;
    if (std::unique_ptr<TNntpSession> kept = TakeKept(settings)) {
        if (watch) watch(kept.get());
        code = kept->Command(command, statusLine);
        // A stopped session is returned as it is, so the caller sees the stop and not a silent
        // reconnect.
        if (!GoneReply(code, statusLine) || kept->Terminated()) {
            // The job runs its own settings (a new time-out, say, is the same conversation).
            return kept;
        }
        WriteLog("A kept connection to " + settings.Host + " has gone - opening a new one");
        // The watcher is told the dropped session is gone before its socket is released.
        if (watch) watch(nullptr);
        // The socket is released without QUIT, since the connection has already gone.
        kept->Socket().Release();
    }
    auto session = std::make_unique<TNntpSession>(settings, TWorkerKind::Articles);
    if (watch) watch(session.get());
    // Counts only newly opened sessions, never ones taken from the pool.
    ++Opened_;
    try {
        session->Open();
        code = session->Command(command, statusLine);
    } catch (...) {
        // When opening fails, the watcher loses the session before the error goes up, and the
        // session is destroyed as the stack unwinds.
        if (watch) watch(nullptr);
        throw;
    }
    return session;
}

void TConnectionPool::Give(std::unique_ptr<TNntpSession> session) {
    if (!session) return;
    // Clears the job's status callback so that a kept session never calls into a job that has
    // finished.
    session->OnStatus = nullptr;
    const int keep = KeepSeconds.load();
    bool kept = false;
    if (keep > 0 && !session->Terminated() && session->Socket().Connected()) {
        std::lock_guard lock(Lock_);
        const int most = std::clamp(session->Settings().Connections, 1, kMostKept);
        // Counts the kept sessions of the same conversation: with Connections set to 2 and two
        // already kept, a third is quit.
        const auto same = std::count_if(Kept_.begin(), Kept_.end(), [&](const TKept& k) {
            return SameConversation(k.Session->Settings(), session->Settings());
        });
        if (same < most) {
            Kept_.push_back({std::move(session), Clock::now()});
            kept = true;
        }
    }
    if (!kept) Quit(std::move(session));
}

void TConnectionPool::Prune() {
    std::vector<std::unique_ptr<TNntpSession>> expired;
    {
        std::lock_guard lock(Lock_);
        const auto oldest = Clock::now() - std::chrono::seconds(KeepSeconds.load());
        // Since is set each time a session is given back, so the age measured here is idle time
        // only.
        for (TKept& k : Kept_)
            if (k.Since < oldest) expired.push_back(std::move(k.Session));
        std::erase_if(Kept_, [](const TKept& k) { return !k.Session; });
    }
    for (auto& s : expired)
        Quit(std::move(s));
}

void TConnectionPool::CloseAll() {
    std::vector<TKept> all;
    {
        std::lock_guard lock(Lock_);
        all.swap(Kept_);
    }
    for (TKept& k : all)
        Quit(std::move(k.Session));
}

void TConnectionPool::CloseAccount(const std::string& host, int port) {
    std::vector<std::unique_ptr<TNntpSession>> closing;
    {
        std::lock_guard lock(Lock_);
        for (TKept& k : Kept_)
            if (k.Session->Settings().Host == host && k.Session->Settings().Port == port)
                closing.push_back(std::move(k.Session));
        std::erase_if(Kept_, [](const TKept& k) { return !k.Session; });
    }
    for (auto& s : closing)
        Quit(std::move(s));
}

int TConnectionPool::IdleCount() const {
    std::lock_guard lock(Lock_);
    // Counts every kept session, including expired ones that have not been pruned yet.
    return static_cast<int>(Kept_.size());
}

} // namespace tarnel
