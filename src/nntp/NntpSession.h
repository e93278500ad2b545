#pragma once

#include "app/Exceptions.h"
#include "model/ConnectionSettings.h"
#include "nntp/Capabilities.h"
#include "nntp/Socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// A failure that ends an NNTP conversation. The message is the worker's error text.
TARNEL_EXCEPTION(ENntpError, Exception)
// The connection broke or timed out in the middle of a multi-line response.
TARNEL_EXCEPTION(ENntpReadError, ENntpError)
// The conversation was stopped on request ("Operation cancelled", "Cancelling download",
// "Cancelling Operation").
TARNEL_EXCEPTION(ENntpCancelled, ENntpError)

// Why a conversation failed when the server asks for a login and the account has no user name.
inline constexpr const char* kNoLoginForServer =
    "The server asks for a login; set the user name in the account's properties";

// An error text followed by its cause (a sentence of its own), or the text alone without one.
std::string WithCause(const std::string& text, const std::string& cause);

// ---- Conversation routines on a connected socket. None of them writes to the log, except
// GetServerReturn on a status line that is not a number. AUTHINFO lines never reach the log.

// Sends text + CR LF in one write. False when the write fails (the next read then fails too).
// Text holding CR or LF raises ENntpError: it would smuggle a second command to the server.
bool SendLine(TTCPBlockSocket& socket, std::string_view text);
// Sets the socket time-out and receives one line; empty when nothing was received.
std::string ReadResponseLine(TTCPBlockSocket& socket, int timeoutMs);
// Reads one line into `line` and returns its status code: the number of its first three
// characters when they are digits followed by a blank or the end of the line, else 0 (empty line,
// letters, "2150", "20"). Never authenticates.
int ReadResponseCode(TTCPBlockSocket& socket, int timeoutMs, std::string& line);
// Reads a status line and returns its code; on 480 or 450 authenticates (see Authenticate) and
// returns that result. A line that is not a status line is logged as
// "GetServerReturn errored with exception EConvertError : ..." and gives 0.
// `pendingCommand` is the command whose reply is read ("" for the greeting).
int GetServerReturn(TTCPBlockSocket& socket, int timeoutMs, const std::string& pendingCommand,
                    const std::string& user, const std::string& password);
// As GetServerReturn, also handing back the status line (after authentication, that of the
// re-sent command); 0 without a log line on a conversion failure.
int GetServerReturnLine(TTCPBlockSocket& socket, std::string& line, int timeoutMs, const std::string& user,
                        const std::string& password, const std::string& pendingCommand);
// 480: "authinfo user", expect 381, "authinfo pass", expect 281. 450: "authinfo simple", expect
// 350, "user password", expect 250. Any other code, a refusal, or an empty user (nothing is sent
// then): 0. After success: 0 when
// pendingCommand is empty, else the command is sent again and its reply code returned (read with
// ReadResponseCode: no second round).
int Authenticate(TTCPBlockSocket& socket, const std::string& pendingCommand, int code, std::string& line,
                 const std::string& user, const std::string& password, int timeoutMs);
// Authenticate with code 480 and no pending command.
void ForceServerLogin(TTCPBlockSocket& socket, const std::string& user, const std::string& password,
                      int timeoutMs);

// ---- A whole conversation as one worker holds it.

// The four workers that talk to a server; they differ in log lines, error texts and stop rules.
enum class TWorkerKind { GroupList, Headers, Articles, Posting };

// How a multi-line block treats a leading dot.
enum class TDotRule {
    None,          // lines as they come (XOVER, LIST, NEWGROUPS)
    Unstuff,       // a line of 2+ characters starting ".." loses its first dot (ARTICLE 220)
    DropFirstEmpty // no unstuffing; the first empty line is dropped (ARTICLE 221)
};

enum class TReadResult { Complete, Stopped };

// One NNTP conversation, used from one worker thread. Typical use:
//
//   TNntpSession s(settings, TWorkerKind::GroupList);
//   s.Open();                                  // throws ENntpError with the worker's error text
//   int code = s.Command("LIST");              // status code, authenticating when asked
//   if (code != 215) throw ENntpError(...);
//   if (s.ReadMultiLine(TDotRule::None, [&](std::string_view l) { ... }) == TReadResult::Complete)
//       s.Close();                             // "QUIT" (skip it when stopped, for the group list)
//
// Another thread may call Abort() (closes the socket, sets the terminate flag) or set the
// terminate flag alone with Terminate().
class TNntpSession {
  public:
    TNntpSession(TConnectionSettings settings, TWorkerKind kind);
    ~TNntpSession();
    TNntpSession(const TNntpSession&) = delete;
    TNntpSession& operator=(const TNntpSession&) = delete;

    // Connects, reads the greeting, asks for the server's capabilities and logs in when the
    // account forces it, writing the worker's log lines. A server that answers CAPABILITIES with
    // a list gets "MODE READER" only when it says it needs it, STARTTLS when the account asks for
    // it (a server that does not offer it or fails it ends the conversation before any login),
    // and COMPRESS DEFLATE after TLS and login when it offers it and the account allows it; the
    // list is asked for again after each of these changes. A server that does not know
    // CAPABILITIES gets "MODE READER" as before. Failures raise ENntpError with the worker's error text
    // (language string + " (" + name + ")"; a connection that could not be made or a greeting
    // that is not a welcome adds ": " and the reason or the server's reply); a stop request raises
    // ENntpCancelled (header and article workers).
    void Open();

    // Sends a command (logged unless the group-list worker or an AUTHINFO line) and returns its
    // reply code as GetServerReturn does.
    int Command(const std::string& command);
    // The same, also handing back the status line, as GetServerReturnLine does.
    int Command(const std::string& command, std::string& statusLine);
    // A "group" reply other than 211 (header and article workers): logs the worker's line and
    // raises ENntpError with its text, saying a refused login as such rather than as a missing
    // group, and quoting the server's reply. A stop request raises the worker's cancellation.
    [[noreturn]] void GroupRefused(const std::string& groupName);
    // Sends a line, logged as a command would be.
    bool Send(const std::string& text);
    // Reads one status line as GetServerReturn does (pending command given).
    int ReadCode(const std::string& pendingCommand);
    // The same, also handing back the status line (after a login, that of the re-sent command).
    int ReadCode(const std::string& pendingCommand, std::string& statusLine);

    // Why the last reply was not the one hoped for, as a sentence for an error text: "The server
    // refused the login: ..." after any refused login, else "The server answered: " + the last
    // status line, else the reason nothing came; empty when there is nothing to say. Server text
    // is shown with its control characters escaped.
    std::string ReplyCause() const;
    // Once a login of this conversation was refused: "The server refused the login: " + its reply
    // (or "The login failed: " + why no reply came, or kNoLoginForServer); empty otherwise.
    const std::string& LoginRefusal() const { return LoginRefusal_; }
    // The AUTHINFO exchange the server asked for with code 480 or 450 (no command re-sent): true
    // when the server took the credentials. An account without a user name sends nothing and
    // fails with kNoLoginForServer. A refusal is kept in LoginRefusal; `line` ends as the last
    // status line read.
    bool LogIn(int code, std::string& line);

    // Where the conversation's status texts go (the worker's thread), such as the lines of a long
    // article counted as they arrive; unset, they are not shown.
    std::function<void(const std::string& text)> OnStatus;

    // Reads a multi-line block up to the "." line, handing each data line to onLine as it
    // arrives. Returns Stopped when the terminate flag was set (checked after every line; a
    // read that fails because of a stop also counts as stopped). A set *cancel flag, and for the
    // article worker the terminate flag too, raises ENntpCancelled("Cancelling Operation").
    // A read that fails or times out raises ENntpReadError; lines delivered before stay delivered.
    // With floorBytesPerSecond above 0 the whole block has a time limit that grows with what
    // arrived: the time-out, plus one second for every floorBytesPerSecond bytes received (line
    // ends counted). A server that sends its lines slower than that, each within the time-out,
    // still ends with ENntpReadError, and the connection is released.
    TReadResult ReadMultiLine(TDotRule rule, const std::function<void(std::string_view)>& onLine,
                              const std::atomic<bool>* cancel = nullptr, int64_t floorBytesPerSecond = 0);
    // Sends the lines of a block, dot-stuffed, then ".". False when a write failed.
    bool SendMultiLine(const std::vector<std::string>& lines);

    // Sends "QUIT" (logged) without reading a reply, writes "Closing connection to the server"
    // (header and posting workers) and closes the socket.
    void Close();

    // From any thread: sets the terminate flag, then closes the socket so a blocked read returns.
    void Abort();
    void Terminate() { Terminated_.store(true); }
    bool Terminated() const { return Terminated_.load(); }
    // Raises the worker's cancellation when the terminate flag is set: header worker: logs
    // "Operation cancelled by user", raises "Operation cancelled"; article worker: raises
    // "Cancelling download"; others: nothing.
    void CheckTerminated();

    // The worker's error text for a language key of its section, with " (" + name + ")".
    std::string ErrorText(const std::string& key, const std::string& name) const;

    // The server's capabilities as last read (not Known for a server without CAPABILITIES).
    const TCapabilities& Capabilities() const { return Caps_; }
    // The overview command: "OVER" where the server lists it, else "XOVER".
    std::string OverviewVerb() const { return Caps_.Has("OVER") ? "OVER" : "XOVER"; }

    TTCPBlockSocket& Socket() { return Socket_; }
    const TConnectionSettings& Settings() const { return Settings_; }
    TWorkerKind Kind() const { return Kind_; }
    int TimeoutMs() const { return tarnel::TimeoutMs(Settings_); }

  private:
    bool Logs() const { return Kind_ == TWorkerKind::Headers || Kind_ == TWorkerKind::Posting; }
    void LogCommand(const std::string& command) const;
    [[noreturn]] void ConnectFailed();
    // Ends the conversation when TLS by STARTTLS cannot be had: nothing goes on in clear.
    [[noreturn]] void SecurityFailed(const std::string& reason);
    // Sends CAPABILITIES and keeps the list (or an unknown one when the server has no list).
    void ReadCapabilities();
    void UpgradeToTLS();
    void NegotiateCompression();
    // The login exchange itself: SASL where the server offers a usable mechanism, else AUTHINFO.
    bool LoginExchange(int code, std::string& line);
    // A status line as GetServerReturn reads it, logging a line that is not a status line when
    // asked; keeps the line and any login refusal for ReplyCause.
    int ReadStatus(const std::string& pendingCommand, std::string& line, bool logBadLine);

    TConnectionSettings Settings_;
    TWorkerKind Kind_;
    TTCPBlockSocket Socket_;
    std::atomic<bool> Terminated_{false};
    std::string StatusLine_;   // the last status line read
    std::string LoginRefusal_; // set when a login was refused
    TCapabilities Caps_;
};

} // namespace tarnel
