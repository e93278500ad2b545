#include "nntp/GetGroups.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "nntp/Servers.h"

#include <unordered_set>

namespace tarnel {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(50); // about 20 a second
} // namespace

TGetGroups::TGetGroups(TServer& server, std::vector<std::string> list, bool newGroupsOnly)
    : Server_(server), Session_(server.ConnectionSettings(), TWorkerKind::GroupList), List_(std::move(list)),
      NewGroupsOnly_(newGroupsOnly), Since_(server.LastUpdate()) {}

TGetGroups::~TGetGroups() {
    if (Thread_.joinable()) {
        Session_.Abort();
        Thread_.join();
    }
}

void TGetGroups::Start() { Thread_ = std::thread([this] { Execute(); }); }

void TGetGroups::Stop() { Session_.Abort(); }

void TGetGroups::Join() {
    if (Thread_.joinable() && Thread_.get_id() != std::this_thread::get_id()) Thread_.join();
}

std::string TGetGroups::NewGroupsCommand(TDateTime since) {
    // In GMT, so that a server in another time zone answers for the same moment.
    return "NEWGROUPS " + FormatDateTimeUtc("%y%m%d %H%M%S", since) + " GMT";
}

std::string TGetGroups::GroupNameOf(std::string_view line) {
    size_t end = line.find_first_of(" \t");
    return std::string(line.substr(0, end));
}

void TGetGroups::Execute() {
    auto started = Clock::now();
    TGroupsResult result;
    // The moment the request goes out: groups created while the list travels are asked for again
    // next time rather than missed.
    TDateTime requested = Now();
    size_t received = 0;
    try {
        Session_.Open();
        std::string command = NewGroupsOnly_ ? NewGroupsCommand(Since_) : std::string("LIST");
        requested = Now();
        int code = Session_.Command(command);
        int expected = NewGroupsOnly_ ? 231 : 215;
        if (code != expected) {
            if (Session_.Terminated()) throw ENntpCancelled("Operation cancelled");
            throw ENntpError(ClassString("ServerClass", "ServerGetGroupsError"));
        }
        // NEWGROUPS asks from a whole second that may overlap the last retrieval: a name already
        // known is not listed twice.
        std::unordered_set<std::string> known;
        if (NewGroupsOnly_) known.insert(List_.begin(), List_.end());
        TReadResult read;
        try {
            auto lastPost = Clock::now() - kProgressInterval;
            read = Session_.ReadMultiLine(TDotRule::None, [&](std::string_view line) {
                std::string name = GroupNameOf(line);
                if (name.empty()) return;
                if (NewGroupsOnly_ && !known.insert(name).second) return;
                List_.push_back(name);
                ++received;
                auto now = Clock::now();
                if (now - lastPost >= kProgressInterval) {
                    lastPost = now;
                    MainThread::Post([server = &Server_, count = received, name] {
                        if (server->OnGroupsProgress) server->OnGroupsProgress(*server, count, name);
                    });
                }
            });
            // Always the last value.
            if (received > 0)
                MainThread::Post([server = &Server_, count = received, name = List_.back()] {
                    if (server->OnGroupsProgress) server->OnGroupsProgress(*server, count, name);
                });
        } catch (const ENntpCancelled&) {
            throw;
        } catch (const std::exception& e) {
            WriteLog("Group list retrieval failed - " + DescribeException(e));
            throw ENntpError(ClassString("ServerClass", "ServerGroupsRetrieveError"));
        }
        if (read == TReadResult::Stopped)
            result.Stopped = true;
        else
            Session_.Close();
    } catch (const ENntpCancelled&) {
        result.Stopped = true;
    } catch (const std::exception& e) {
        if (Session_.Terminated())
            result.Stopped = true;
        else
            result.ErrorText = e.what();
    }
    if (Session_.Terminated()) result.Stopped = true;
    result.NamesReceived = received;
    result.Seconds = std::chrono::duration<double>(Clock::now() - started).count();
    auto* list = &List_;
    MainThread::Post([server = &Server_, result, list, requested] {
        server->GroupsWorkerDone(result, list, requested);
    });
}

} // namespace tarnel
