/*
 * Retrieves a server's group list on a worker thread and hands the result back to the server.
 * RetrieveGroups chooses between a whole LIST and a NEWGROUPS since the last update, creates the
 * job and wires OnFinished to TServer::GroupsRetrieved. Run opens the session and sends the
 * command, then reads the names into List_ through ReadList. After a whole list it also reads LIST
 * NEWSGROUPS descriptions for the names it took, and then closes the session. Failures become
 * Result_'s ErrorText or Stopped, and Requested_ keeps the moment the command went out.
 */
#include "nntp/GetGroups.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "app/TextUtils.h"
#include "model/Servers.h"

namespace tarnel {

namespace {
using Clock = std::chrono::steady_clock;

std::string MiB(size_t bytes) {
    // Whole MiB, rounded down by a shift of 20 bits: 3,500,000 bytes give "3 MiB".
    return std::to_string(bytes >> 20) + " MiB";
}
} // namespace

TGetGroups::TGetGroups(TServer& server, TGroupList list, bool newGroupsOnly)
    : Server_(server), Session_(server.ConnectionSettings(), TWorkerKind::GroupList), List_(std::move(list)),
      NewGroupsOnly_(newGroupsOnly), Since_(server.LastUpdate()) {}

TGetGroups::~TGetGroups() {
    StopAndJoin();
}

std::string TGetGroups::NewGroupsCommand(TDateTime since) {
    // In GMT, so that a server in another time zone answers for the same moment.
    return "NEWGROUPS " + FormatDateTimeUtc("%y%m%d %H%M%S", since) + " GMT";
}

std::string_view TGetGroups::GroupNameOf(std::string_view line) {
    // The name is the line up to its first blank or tab, and a line with neither is a name alone:
    // "comp.lang.c 1234 1 y" gives "comp.lang.c".
    return line.substr(0, line.find_first_of(" \t"));
}

TReadResult TGetGroups::ReadList(TGroupsResult& result) {
    auto postProgress = [this](size_t count) {
        // The count and the last name are copied into the task, because the list keeps changing on
        // this thread after the post.
        PostToMain([server = &Server_, count, name = std::string(List_.LastName())] {
            if (server->OnGroupsProgress) server->OnGroupsProgress(*server, count, name);
        });
    };
    std::string firstDropped;
    TReadResult read = Session_.ReadMultiLine(TDotRule::None, [&](std::string_view line) {
        std::string_view name = GroupNameOf(line);
        switch (List_.Add(name)) {
        case TGroupList::TAdd::Invalid:
            // Only the first invalid name is kept for the log, escaped and cut to 200 bytes; the
            // others are only counted.
            if (result.NamesDropped++ == 0) firstDropped = EscapeControls(name.substr(0, 200));
            return;
        case TGroupList::TAdd::Known: // NEWGROUPS asks from a second that may overlap the last retrieval
            return;
        case TGroupList::TAdd::Full:
            // Refused at once: reading on would only fill memory with what cannot be stored.
            throw EGroupListTooLarge(
                (List_.Count() >= List_.Limits().MaxNames
                     ? "The list holds more than " + std::to_string(List_.Limits().MaxNames) + " names"
                     : "The list passes " + MiB(List_.Limits().MaxBytes) + " of names") +
                ", more than this program keeps; the stored list is kept");
        case TGroupList::TAdd::Added:
            break;
        }
        ++result.NamesReceived;
        if (ProgressDue()) postProgress(result.NamesReceived);
    });
    // Always the last value.
    if (result.NamesReceived > 0) postProgress(result.NamesReceived);
    if (result.NamesDropped > 0)
        WriteLog("Dropped " + std::to_string(result.NamesDropped) +
                 " lines of the group list that held no valid group name (control characters, blanks or "
                 "text that is not UTF-8), the first: \"" +
                 firstDropped + "\"");
    return read;
}

bool TGetGroups::DescriptionOf(std::string_view line, std::string& name, std::string& description) {
    constexpr size_t kMaxDescription = 512;
    name = std::string(GroupNameOf(line));
    if (!IsValidGroupName(name)) return false;
    std::string_view rest = line.substr(name.size());
    // The rest is cut to 528 bytes before trimming, so a huge line is never copied whole; the 16
    // extra bytes leave room for the leading blanks that Trim removes.
    if (rest.size() > kMaxDescription + 16) rest = rest.substr(0, kMaxDescription + 16);
    description = Trim(rest);
    if (description.size() > kMaxDescription) {
        // Cut before a character, never inside one.
        description.resize(kMaxDescription);
        // Drops trailing continuation bytes (10xxxxxx) and then the lead byte (11xxxxxx) they
        // followed: a 3-byte character cut after its second byte loses both bytes.
        while (!description.empty() && (static_cast<unsigned char>(description.back()) & 0xC0) == 0x80)
            description.pop_back();
        if (!description.empty() && static_cast<unsigned char>(description.back()) >= 0xC0)
            description.pop_back();
    }
    return true;
}

// Returns whether the session may be closed with QUIT. It is true after a whole description list
// or a refused command, and false after a failure, a list that was cut off, or a stop.
bool TGetGroups::ReadDescriptions() {
    Descriptions_.clear();
    HaveDescriptions_ = false;
    TGroupDescriptions read;
    std::string name, description;
    const size_t most = List_.Limits().MaxNames;
    try {
        if (Session_.Command("LIST NEWSGROUPS") != 215) return !Session_.Terminated();
        const TReadResult end = Session_.ReadMultiLine(TDotRule::None, [&](std::string_view line) {
            // Only the groups listed, each once; a group without a description has nothing to keep.
            if (read.size() >= most || !DescriptionOf(line, name, description) || description.empty()) return;
            if (!List_.Contains(name)) return;
            read.emplace_back(name, description);
        });
        // A reply that did not end completely keeps no descriptions at all.
        if (end != TReadResult::Complete) return false;
    } catch (const ENntpCancelled&) {
        // A stop goes up to Run instead of being logged as a failure.
        throw;
    } catch (const std::exception& e) {
        // The names stand without their descriptions.
        WriteLog("Group descriptions not read - " + DescribeException(e));
        return false;
    }
    Descriptions_ = std::move(read);
    HaveDescriptions_ = true;
    return true;
}

void TGetGroups::Run() {
    auto started = Clock::now();
    TGroupsResult result;
    // The moment the request goes out: groups created while the list travels are asked for again
    // next time rather than missed.
    TDateTime requested = Now();
    try {
        Session_.Open();
        std::string command = NewGroupsOnly_ ? NewGroupsCommand(Since_) : std::string("LIST");
        // Set again after Open, so the kept time is that of the command and not of the connect.
        requested = Now();
        int code = Session_.Command(command);
        int expected = NewGroupsOnly_ ? 231 : 215;
        if (code != expected) {
            // A refused command during a stop is reported as a stop and not as an error.
            if (Session_.Terminated()) throw ENntpCancelled("Operation cancelled");
            throw ENntpError(
                WithCause(ClassString("ServerClass", "ServerGetGroupsError"), Session_.ReplyCause()));
        }
        TReadResult read;
        try {
            read = ReadList(result);
        } catch (const ENntpCancelled&) {
            throw;
        } catch (const std::exception& e) {
            // Other read errors are logged in full and shown to the user with their reason.
            WriteLog("Group list retrieval failed - " + DescribeException(e));
            throw ENntpError(
                WithCause(ClassString("ServerClass", "ServerGroupsRetrieveError"), UserReason(e)));
        }
        // A stopped list reads no descriptions and sends no QUIT.
        if (read == TReadResult::Stopped) {
            result.Stopped = true;
        } else {
            // A whole list also brings what the server says of each group.
            const bool open = NewGroupsOnly_ || ReadDescriptions();
            if (Session_.Terminated()) throw ENntpCancelled("Operation cancelled");
            // QUIT is sent only when the conversation is in order.
            if (open) Session_.Close();
        }
    } catch (const ENntpCancelled&) {
        result.Stopped = true;
    } catch (const std::exception& e) {
        if (Session_.Terminated())
            result.Stopped = true;
        else
            result.ErrorText = UserReason(e);
    }
    // Marks the job Stopped whenever the session was stopped, even when an error text was set.
    if (Session_.Terminated()) result.Stopped = true;
    result.Seconds = std::chrono::duration<double>(Clock::now() - started).count();
    Result_ = result;
    Requested_ = requested;
}

void RetrieveGroups(TServer& server, bool startAfresh) {
    // Does nothing when a retrieval is already running for the server.
    if (server.RetrievingGroups()) return;
    TGroupList list;
    bool newGroupsOnly = false;
    if (!startAfresh && server.LastUpdate() != kNever) {
        bool fits = true;
        // Add is called before fits is read, so every stored name is still tried after fits has
        // turned false.
        server.ForEachStoredGroup(
            [&](std::string_view name) { fits = list.Add(name) != TGroupList::TAdd::Full && fits; });
        // Only new groups are asked for when a list is stored; a stored list past the limits is
        // fetched whole again (and stays stored unless that succeeds).
        newGroupsOnly = fits && !list.Empty();
        // Starts a whole LIST from an empty list, so that the stored names are not taken as Known
        // and skipped.
        if (!newGroupsOnly) list = TGroupList();
    }
    auto job = std::make_unique<TGetGroups>(server, std::move(list), newGroupsOnly);
    TGetGroups* worker = job.get();
    // The callback holds a raw pointer to the job; after AdoptGroupsJob the server owns the job.
    worker->OnFinished = [&server, worker] {
        server.GroupsRetrieved(worker->Result(), worker->List(), worker->Requested(), worker->Descriptions());
    };
    server.AdoptGroupsJob(std::move(job));
    // The job starts only after its callback is set and the server holds it.
    worker->Start();
}

} // namespace tarnel
