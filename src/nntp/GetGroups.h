#pragma once

#include "app/DateTime.h"
#include "nntp/NntpSession.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

class TServer;

// The group-list worker: one conversation on its own thread that fetches the server's whole list
// ("LIST") or the groups created since the last retrieval ("NEWGROUPS"), appending each group
// name to the list it was given. It never touches the store or the account: the account's
// completion step, on the main thread, stores what it brought.
class TGetGroups {
public:
    // list: the names to append to (the stored list, or empty for a fresh start).
    TGetGroups(TServer& server, std::vector<std::string> list, bool newGroupsOnly);
    ~TGetGroups();
    TGetGroups(const TGetGroups&) = delete;
    TGetGroups& operator=(const TGetGroups&) = delete;

    void Start();
    // From the main thread: closes the socket and sets the terminate flag.
    void Stop();
    bool StopRequested() const { return Session_.Terminated(); }
    // Waits for the thread to end (the completion step calls it).
    void Join();

    // "NEWGROUPS yymmdd hhmmss GMT" for the time given.
    static std::string NewGroupsCommand(TDateTime since);
    // The group name of a LIST or NEWGROUPS line: the text before the first blank (or tab).
    static std::string GroupNameOf(std::string_view line);

private:
    void Execute();

    TServer& Server_;
    TNntpSession Session_;
    std::vector<std::string> List_;
    bool NewGroupsOnly_;
    TDateTime Since_;
    std::thread Thread_;
};

} // namespace tarnel
