#pragma once

// A store with one account pointing at a scripted news server, one subscribed group, and the
// online queue wired to a listener that records every report. Another group was subscribed and
// read first, so that row IDs run ahead of article numbers (code that takes one for the other
// meets other rows, or none).

#include "app/MainThread.h"
#include "app/Settings.h"
#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "nntp/GetHeaders.h"
#include "nntp/OnlineQueue.h"
#include "organise/ReadingContext.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Table.h"
#include "support/FakeNewsServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnel::test {

struct TRecorder : TOnlineEvents {
    std::vector<TQueueItemComplete> Completed;
    std::vector<std::string> Errors, Details; // the failures' user texts and log details
    std::vector<TProgressMessage> Progress;
    std::vector<std::pair<int, int>> DownloadMarkedFor;
    std::function<void(const TQueueItemComplete&)> OnComplete;
    void QueueItemComplete(const TQueueItemComplete& m) override {
        Completed.push_back(m);
        if (OnComplete) OnComplete(m);
    }
    void AddError(const TOutcome& failure) override {
        Errors.push_back(failure.UserText());
        Details.push_back(failure.Detail());
    }
    void ProgressMessage(const TProgressMessage& m) override { Progress.push_back(m); }
    void DownloadMarked(int server, int group) override { DownloadMarkedFor.emplace_back(server, group); }
};

// Rows of a group read before (numbers 1 to n), so that the rows stored later have IDs past n.
inline TNewsgroup& EarlierGroup(TServer& server, int n = 7) {
    TNewsgroup& g = server.Newsgroups().Subscribe("alt.earlier");
    for (int i = 1; i <= n; ++i)
        TTable::Insert("newsmessages", {{"GroupID", int64_t(g.ID())},
                                        {"ServerID", int64_t(i)},
                                        {"DownloadMessageID", int64_t(i)},
                                        {"MessageID", "<earlier" + std::to_string(i) + "@x>"},
                                        {"Subject", "Earlier " + std::to_string(i)},
                                        {"Read", int64_t(1)}});
    g.SetLastMessage(n);
    return g;
}

struct TNewsFixture {
    TTestHome Home;
    TDM Store{Home.Path()};
    // A session without My Threads or search results (a test gives them when it needs them).
    TReadingContext Context{nullptr, nullptr};
    TServers Servers{Context};
    TServer& Server = Servers.Add("127.0.0.1");
    TNewsgroup& Earlier = EarlierGroup(Server);
    TNewsgroup& Group = Server.Newsgroups().Subscribe("alt.test");
    TOnlineQueue Queue{Servers};
    TRecorder Events;

    TNewsFixture() {
        ResetSettings(); // the options of this home
        Server.SetNNTPTimeout(5);
        Server.SetDisplayName("Fake");
        // The scripted server plays one conversation.
        Server.SetConnections(1);
        Queue.SetListener(&Events);
        Context.SetEvents(&Queue);
    }
    ~TNewsFixture() {
        Queue.StopOnline();
        Context.SetEvents(nullptr);
    }
    void Use(const TFakeNewsServer& fake) { Server.SetNNTPPort(fake.Port()); }

    // Ticks the queue until nothing is queued or running.
    bool RunQueue(int timeoutMs = 20000) {
        return MainThread::WaitUntil(
            [&] {
                Queue.Tick();
                return Queue.Idle();
            },
            timeoutMs);
    }
    // One header download of the group, run through the queue.
    bool GetHeaders() {
        Queue.GroupHeaders(Group);
        return RunQueue();
    }

    int64_t Count(const std::string& where) {
        return *SelectInteger("select count(*) from newsmessages where GroupID = " +
                              std::to_string(Group.ID()) + (where.empty() ? "" : " and " + where));
    }
    int32_t StoredLastMessage() {
        return static_cast<int32_t>(
            *SelectInteger("select LastMessage from newsgroups where ID = " + std::to_string(Group.ID())));
    }
};

// "n\tsubject\tfrom\tdate\t<id>\trefs\tbytes\tlines"
inline std::string Over(int n, const std::string& subject, const std::string& id,
                        const std::string& refs = "", const std::string& from = "A <a@example.com>") {
    return std::to_string(n) + "\t" + subject + "\t" + from + "\tSat, 12 Dec 2026 10:00:00 +0000\t" + id +
           "\t" + refs + "\t100\t5";
}

// The greeting and the reader mode, as every conversation begins.
inline TFakeNewsServer& Greet(TFakeNewsServer& f) {
    return f.Send("200 ready").Expect("MODE READER").Send("200 reader");
}

} // namespace tarnel::test
