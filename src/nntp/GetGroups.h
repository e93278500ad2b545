#pragma once

#include "app/DateTime.h"
#include "app/Worker.h"
#include "model/GroupList.h"
#include "model/Servers.h"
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

// The group-list worker: one conversation on its own thread that fetches the server's whole list
// ("LIST") or the groups created since the last retrieval ("NEWGROUPS"), appending each group
// name to the list it was given. Names that are not valid group names are dropped and counted,
// a name already listed is not listed again, and a list past the list's limits ends the
// retrieval with an error as soon as it passes them. It never touches the store or the account:
// the account's completion step, on the main thread, stores what it brought.
class TGetGroups : public TWorker {
  public:
    // list: the names to append to (the stored list, or empty for a fresh start).
    TGetGroups(TServer& server, TGroupList list, bool newGroupsOnly);
    ~TGetGroups() override;

    // After the job ended (main thread): how it ended, the list, and the moment the request went
    // out (the account's next LastUpdate).
    const TGroupsResult& Result() const { return Result_; }
    const TGroupList& List() const { return List_; }
    // The server's descriptions of the groups listed (LIST NEWSGROUPS after a whole LIST); null when
    // they were not asked for or the server gave none.
    const TGroupDescriptions* Descriptions() const { return HaveDescriptions_ ? &Descriptions_ : nullptr; }
    // The group name and description of a LIST NEWSGROUPS line; false for a line without a valid
    // group name. The description is trimmed and cut to a bound.
    static bool DescriptionOf(std::string_view line, std::string& name, std::string& description);
    TDateTime Requested() const { return Requested_; }

    // "NEWGROUPS yymmdd hhmmss GMT" for the time given.
    static std::string NewGroupsCommand(TDateTime since);
    // The group name of a LIST or NEWGROUPS line: the text before the first blank (or tab).
    static std::string_view GroupNameOf(std::string_view line);

  private:
    void Run() override;
    // Closes the socket and sets the terminate flag.
    void Interrupt() override { Session_.Abort(); }
    // Reads the list after its status line; returns how the read ended.
    TReadResult ReadList(TGroupsResult& result);
    // Asks for the descriptions of the groups listed and reads them; a server that has none (or
    // fails here) leaves the list as it is. False when the conversation cannot go on.
    bool ReadDescriptions();

    TServer& Server_;
    TNntpSession Session_;
    TGroupList List_;
    bool NewGroupsOnly_;
    TDateTime Since_;
    TGroupsResult Result_;
    TDateTime Requested_ = 0;
    TGroupDescriptions Descriptions_;
    bool HaveDescriptions_ = false;
};

// Starts a group-list retrieval of the account on its own thread: NEWGROUPS since LastUpdate when
// a list is stored and startAfresh is false, else LIST. Progress and the end are reported on the
// main thread through the account's OnGroupsProgress and OnGroupsRetrieved. Does nothing while a
// retrieval of the account runs.
void RetrieveGroups(TServer& server, bool startAfresh);

} // namespace tarnel
