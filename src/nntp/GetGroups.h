#pragma once

#include "app/DateTime.h"
#include "nntp/GroupList.h"
#include "nntp/NntpSession.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

// A group list past the list's limits.
TARNEL_EXCEPTION(EGroupListTooLarge, ENntpError)

class TServer;
struct TGroupsResult;

// The group-list worker: one conversation on its own thread that fetches the server's whole list
// ("LIST") or the groups created since the last retrieval ("NEWGROUPS"), appending each group
// name to the list it was given. Names that are not valid group names are dropped and counted,
// a name already listed is not listed again, and a list past the list's limits ends the
// retrieval with an error as soon as it passes them. It never touches the store or the account:
// the account's completion step, on the main thread, stores what it brought.
class TGetGroups {
  public:
    // list: the names to append to (the stored list, or empty for a fresh start).
    TGetGroups(TServer& server, TGroupList list, bool newGroupsOnly);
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
    static std::string_view GroupNameOf(std::string_view line);

  private:
    void Execute();
    // Reads the list after its status line; returns how the read ended.
    TReadResult ReadList(TGroupsResult& result);

    TServer& Server_;
    TNntpSession Session_;
    TGroupList List_;
    bool NewGroupsOnly_;
    TDateTime Since_;
    std::thread Thread_;
};

} // namespace tarnel
