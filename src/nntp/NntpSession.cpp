/*
 * Runs the client side of an NNTP conversation over a TTCPBlockSocket. The free functions at the
 * top send lines, read status lines and answer a 480 or 450 with an AUTHINFO login; TNntpSession
 * does the same for one connection with its own settings. Open connects and reads the welcome,
 * then learns the capabilities, may start TLS, sends MODE READER where needed, may force a login
 * and may switch on compression, in that order. Each command goes through Send and ReadStatus,
 * which log in when the server asks and send the command again; ReadMultiLine reads the dot-ended
 * blocks. StatusLine_ and LoginRefusal_ keep the last answer and the last login refusal, and the
 * error texts are built from them.
 */
#include "nntp/NntpSession.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "nntp/SaslLogin.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace tarnel {

namespace {

// The code of a status line: three digits, then a blank or the end of the line ("2150" and "20"
// are not status lines).
bool ParseCode(const std::string& line, int& code) {
    // "200 ready" and "200" give 200; "2150" fails on its fourth character and "20" on its length.
    if (line.size() < 3 || (line.size() > 3 && line[3] != ' ')) return false;
    for (size_t i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return true;
}

void LogBadStatusLine(const std::string& line) {
    // Only the first 64 characters are logged, so a long or binary line cannot flood the log.
    WriteLog("GetServerReturn errored with exception EConvertError : '" + line.substr(0, 64) +
             "' is not a valid status line");
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

const char* kLineBreakRefused = "Refused to send a line that holds a line break";

// The exchange of Authenticate without the re-sent command: true when the server accepted the
// credentials. `line` ends as the last status line read (the refusal, when refused). Without a
// user name nothing is sent: an AUTHINFO with an empty name only earns a syntax error, and the
// account has nothing to log in with.
bool AuthInfoExchange(TTCPBlockSocket& socket, int code, std::string& line, const std::string& user,
                      const std::string& password, int timeoutMs) {
    if (user.empty()) {
        line.clear();
        return false;
    }
    if (code == 480) {
        // SendLine throws ENntpError when the user name or password holds a line break, so neither
        // can add a line of its own.
        SendLine(socket, "authinfo user " + user);
        // 381 asks for the password; any other answer ends the exchange, with line holding that
        // answer.
        if (ReadResponseCode(socket, timeoutMs, line) != 381) return false;
        SendLine(socket, "authinfo pass " + password);
        return ReadResponseCode(socket, timeoutMs, line) == 281;
    }
    if (code == 450) {
        // AUTHINFO SIMPLE: 350 asks for the name and password on one line, and 250 accepts them.
        SendLine(socket, "authinfo simple");
        if (ReadResponseCode(socket, timeoutMs, line) != 350) return false;
        SendLine(socket, user + " " + password);
        return ReadResponseCode(socket, timeoutMs, line) == 250;
    }
    line.clear();
    return false;
}

} // namespace

std::string WithCause(const std::string& text, const std::string& cause) {
    if (cause.empty()) return text;
    // A text that already ends in '.' gets only a blank: "Failed." and "Failed" with the cause "x"
    // both give "Failed. x".
    return text + (!text.empty() && text.back() == '.' ? " " : ". ") + cause;
}

bool SendLine(TTCPBlockSocket& socket, std::string_view text) {
    // A line break inside the text would end the command early and send the rest as a command of
    // its own.
    if (HasLineBreak(text)) throw ENntpError(kLineBreakRefused);
    std::string data;
    data.reserve(text.size() + 2);
    data.append(text).append("\r\n");
    return socket.SendString(data);
}

std::string ReadResponseLine(TTCPBlockSocket& socket, int timeoutMs) {
    socket.SetTimeout(timeoutMs);
    return socket.RecvString(timeoutMs);
}

int ReadResponseCode(TTCPBlockSocket& socket, int timeoutMs, std::string& line) {
    line = ReadResponseLine(socket, timeoutMs);
    int code = 0;
    // 0 stands for "no valid status line", a code no NNTP reply has.
    return ParseCode(line, code) ? code : 0;
}

int Authenticate(TTCPBlockSocket& socket, const std::string& pendingCommand, int code, std::string& line,
                 const std::string& user, const std::string& password, int timeoutMs) {
    // Returns 0 when the login is refused or there is no command to send again; otherwise it
    // returns the code the resent command earned, with line holding its status line. Traced: GROUP
    // is answered 480, USER earns 381, PASS earns 281, GROUP is sent again and its 211 is
    // returned.
    if (!AuthInfoExchange(socket, code, line, user, password, timeoutMs)) return 0;
    if (pendingCommand.empty()) return 0;
    SendLine(socket, pendingCommand);
    return ReadResponseCode(socket, timeoutMs, line);
}

int GetServerReturn(TTCPBlockSocket& socket, int timeoutMs, const std::string& pendingCommand,
                    const std::string& user, const std::string& password) {
    std::string line = ReadResponseLine(socket, timeoutMs);
    int code = 0;
    if (!ParseCode(line, code)) {
        LogBadStatusLine(line);
        return 0;
    }
    // Any other code, error codes included, is returned as it came.
    if (code == 480 || code == 450)
        return Authenticate(socket, pendingCommand, code, line, user, password, timeoutMs);
    return code;
}

int GetServerReturnLine(TTCPBlockSocket& socket, std::string& line, int timeoutMs, const std::string& user,
                        const std::string& password, const std::string& pendingCommand) {
    line = ReadResponseLine(socket, timeoutMs);
    int code = 0;
    // Unlike GetServerReturn, a bad line is not logged; the caller gets it in line.
    if (!ParseCode(line, code)) return 0;
    if (code == 480 || code == 450)
        return Authenticate(socket, pendingCommand, code, line, user, password, timeoutMs);
    return code;
}

void ForceServerLogin(TTCPBlockSocket& socket, const std::string& user, const std::string& password,
                      int timeoutMs) {
    std::string line;
    // 480 selects the AUTHINFO USER/PASS exchange; with no pending command nothing is sent again,
    // and the outcome is not reported.
    Authenticate(socket, "", 480, line, user, password, timeoutMs);
}

// ---- TNntpSession

TNntpSession::TNntpSession(TConnectionSettings settings, TWorkerKind kind)
    : Settings_(std::move(settings)), Kind_(kind) {
    // With the credentials cleared, LogIn refuses every login request instead of sending stored
    // ones.
    if (Settings_.LoginMode == TLoginMode::NoLogin) {
        Settings_.Username.clear();
        Settings_.Password.clear();
    }
}

TNntpSession::~TNntpSession() = default;

std::string TNntpSession::ErrorText(const std::string& key, const std::string& name) const {
    // Headers and Articles have their own text sections; GroupList and Posting share ServerClass.
    const char* section = Kind_ == TWorkerKind::Headers    ? "GroupsClass"
                          : Kind_ == TWorkerKind::Articles ? "NewsMessagesClass"
                                                           : "ServerClass";
    return ClassString(section, key) + " (" + name + ")";
}

std::string TNntpSession::ReplyCause() const {
    // In order of use: a login refusal explains more than the status line it caused, and a socket
    // error matters only when no answer came.
    if (!LoginRefusal_.empty()) return LoginRefusal_;
    if (!StatusLine_.empty()) return "The server answered: " + EscapeControls(StatusLine_);
    if (Socket_.LastError() != TTCPBlockSocket::ErrNone) return Socket_.LastErrorText();
    return "";
}

int TNntpSession::ReadStatus(const std::string& pendingCommand, std::string& line, bool logBadLine) {
    const int timeout = TimeoutMs();
    line = ReadResponseLine(Socket_, timeout);
    // Kept before parsing, so even a line that is not a status line shows in the error text.
    StatusLine_ = line;
    int code = 0;
    if (!ParseCode(line, code)) {
        if (logBadLine) LogBadStatusLine(line);
        return 0;
    }
    if (code != 480 && code != 450) return code;
    // After a login the pending command is sent again, since the server refused it the first time.
    // Without one (the welcome, say) 0 tells the caller the answer was a login request.
    if (!LogIn(code, line)) return 0;
    if (pendingCommand.empty()) return 0;
    SendLine(Socket_, pendingCommand);
    code = ReadResponseCode(Socket_, timeout, line);
    StatusLine_ = line;
    return code;
}

bool TNntpSession::LogIn(int code, std::string& line) {
    if (Settings_.Username.empty()) {
        // The account has no login to give (none is set, or it says the server needs none).
        LoginRefusal_ = kNoLoginForServer;
        line.clear();
        return false;
    }
    if (Settings_.StartTLS && !Socket_.TLSActive()) {
        // Credentials never go out before the TLS the account asks for.
        LoginRefusal_ = "The server asked for a login before TLS was started; none was sent";
        line.clear();
        return false;
    }
    if (LoginExchange(code, line)) {
        // What the server offers may change with the login.
        if (Caps_.Known()) ReadCapabilities();
        return true;
    }
    // LoginExchange may already have set a more precise refusal for SASL; it is kept.
    if (!LoginRefusal_.empty()) return false;
    StatusLine_ = line;
    // What the server said, or why nothing came.
    if (!line.empty())
        LoginRefusal_ = "The server refused the login: " + EscapeControls(line);
    else
        LoginRefusal_ = "The login failed: " + (Socket_.LastError() != TTCPBlockSocket::ErrNone
                                                    ? Socket_.LastErrorText()
                                                    : std::string("the server gave no valid answer"));
    return false;
}

bool TNntpSession::LoginExchange(int code, std::string& line) {
    // SASL is used only to answer a 480, and only when AUTHINFO lists SASL; the choice depends on
    // whether TLS is active, and an empty choice falls back to AUTHINFO.
    const std::string mechanism = code == 480 && Caps_.HasArgument("AUTHINFO", "SASL")
                                      ? ChooseSaslMechanism(Caps_.Arguments("SASL"), Socket_.TLSActive())
                                      : std::string();
    if (mechanism.empty())
        return AuthInfoExchange(Socket_, code, line, Settings_.Username, Settings_.Password, TimeoutMs());
    if (Logs()) WriteLog("Logging in with SASL " + mechanism);
    TSaslOutcome outcome = SaslLogIn(Socket_, mechanism, Settings_.Username, Settings_.Password, TimeoutMs());
    // The SASL outcome's status line replaces line, so a refusal shows what the server said.
    line = outcome.StatusLine;
    StatusLine_ = line;
    if (outcome.Accepted) return true;
    // Inside TLS the password may still go as AUTHINFO USER/PASS (accounts the server keeps
    // apart from its SASL users); on a plain connection it never does when the server offers a
    // mechanism that keeps it secret.
    if (Socket_.TLSActive() && Socket_.Connected() && Caps_.HasArgument("AUTHINFO", "USER")) {
        if (AuthInfoExchange(Socket_, code, line, Settings_.Username, Settings_.Password, TimeoutMs()))
            return true;
        return false;
    }
    // Outside TLS, or when the server offers no AUTHINFO USER, the SASL refusal is final.
    LoginRefusal_ = outcome.Reason;
    if (!Socket_.TLSActive())
        LoginRefusal_ =
            WithCause(LoginRefusal_, "The password was not sent in clear instead: choose STARTTLS or "
                                     "TLS for this account to log in with the password");
    return false;
}

void TNntpSession::LogCommand(const std::string& command) const {
    // Commands starting with "authinfo" never reach the log, and a GroupList session logs no
    // commands at all.
    if (Kind_ == TWorkerKind::GroupList || StartsText("authinfo", command)) return;
    WriteLog(command);
}

void TNntpSession::CheckTerminated() {
    // Only Headers and Articles sessions throw here; for other kinds the caller checks
    // Terminated() itself, as ConnectFailed and Open do.
    if (!Terminated()) return;
    if (Kind_ == TWorkerKind::Headers) {
        WriteLog("Operation cancelled by user");
        throw ENntpCancelled("Operation cancelled");
    }
    if (Kind_ == TWorkerKind::Articles) throw ENntpCancelled("Cancelling download");
}

void TNntpSession::Abort() {
    // The flag is set before the socket is closed, so a read that the close breaks off finds the
    // session terminated and reports a stop instead of a connection failure.
    Terminated_.store(true);
    Socket_.CloseSocket();
}

[[noreturn]] void TNntpSession::ConnectFailed() {
    // A connection ended by a stop request is a cancellation, not a failure.
    CheckTerminated();
    if (Terminated()) throw ENntpCancelled("Operation cancelled");

    std::string reason = Socket_.LastErrorText();
    std::string detail = std::string("ESocketError : ") + reason;
    std::string key;
    switch (Kind_) {
    case TWorkerKind::Headers:
        WriteLog("Error occurred trying to get new headers from the server");
        WriteLog(detail);
        key = "GroupConnectError";
        break;
    case TWorkerKind::Articles:
        WriteLog(detail);
        key = "NewsMessagesConnectError";
        break;
    case TWorkerKind::GroupList:
        WriteLog(detail);
        key = "ServerConnectError";
        break;
    case TWorkerKind::Posting:
        WriteLog("Failed to connect to the server - sending aborted");
        WriteLog(detail);
        key = "ServerConnectError";
        break;
    }
    // The message carries the account's display name and the socket's reason.
    throw ENntpError(ErrorText(key, Settings_.DisplayName) + ": " + reason);
}

void TNntpSession::Open() {
    const bool logs = Logs();
    const int timeout = TimeoutMs();
    if (logs) WriteLog("Connecting to the server...");
    Socket_.SetTimeout(timeout);
    if (Kind_ == TWorkerKind::Articles) CheckTerminated();
    if (Settings_.Secure && logs) WriteLog("Using a secure connection");
    Socket_.SetSSLEnabled(Settings_.Secure);
    // ConnectFailed never returns: it throws ENntpCancelled or ENntpError.
    if (!Socket_.Connect(Settings_.Host, std::to_string(Settings_.Port))) ConnectFailed();
    if (logs) WriteLog("Connected to the server OK");
    CheckTerminated();

    std::string greeting;
    // The welcome has no command to send again, so a login request here yields 0 and the error
    // below, with the refusal in its text.
    int code = ReadStatus("", greeting, true);
    if (logs) WriteLog("Server returned " + std::to_string(code));
    // 200 allows posting and 201 does not; either is a welcome.
    if (code != 200 && code != 201) {
        CheckTerminated();
        if (Terminated()) throw ENntpCancelled("Operation cancelled");
        std::string key = "ServerConnectError";
        if (Kind_ == TWorkerKind::Headers) {
            WriteLog("Server returned an unexpected response - get header operation failed");
            key = "GroupConnectError";
        } else if (Kind_ == TWorkerKind::Articles) {
            WriteLog("Error trying to read the welcome message from the server");
            key = "NewsMessagesConnectError";
        } else if (Kind_ == TWorkerKind::Posting) {
            WriteLog("Server returned an unexpected value - sending aborted");
        }
        std::string text = ErrorText(key, Settings_.DisplayName);
        // What the server said instead of a welcome, or why nothing came (time-out, connection
        // closed by the server, ...).
        if (!LoginRefusal_.empty())
            text += ": " + LoginRefusal_;
        else if (!StatusLine_.empty())
            text += ": " + EscapeControls(StatusLine_);
        else if (Socket_.LastError() != TTCPBlockSocket::ErrNone)
            text += ": " + Socket_.LastErrorText();
        throw ENntpError(text);
    }
    CheckTerminated();

    // The capabilities are read before STARTTLS, since UpgradeToTLS needs to know whether it is
    // offered.
    ReadCapabilities();
    if (Settings_.StartTLS && !Socket_.TLSActive()) UpgradeToTLS();
    // A server that reads articles only after MODE READER says so (MODE-READER without READER);
    // one without the list is asked as always.
    if (!Caps_.Known() || (Caps_.Has("MODE-READER") && !Caps_.Has("READER"))) {
        code = Command("MODE READER");
        if (logs) WriteLog("Server returned " + std::to_string(code));
        // Only the group list treats a refusal as fatal; 500 (unknown command) is accepted as a
        // server that needs no MODE READER.
        if (Kind_ == TWorkerKind::GroupList && code != 200 && code != 201 && code != 500) {
            if (Terminated()) throw ENntpCancelled("Operation cancelled");
            throw ENntpError(WithCause(ClassString("ServerClass", "ServerGetGroupsError"), ReplyCause()));
        }
        CheckTerminated();
        // A successful MODE READER can change what the server lists, so the list is asked for
        // again.
        if (Caps_.Known() && (code == 200 || code == 201)) ReadCapabilities();
    }

    if (Settings_.LoginMode == TLoginMode::ForceLogin) {
        if (logs) WriteLog("Forcing a server login");
        // A refusal is kept for the error text of the command that fails because of it.
        std::string line;
        LogIn(480, line);
    }
    // Compression comes last; NegotiateCompression checks the login settings and the AUTHINFO the
    // server still lists.
    if (Settings_.Compress) NegotiateCompression();
}

void TNntpSession::ReadCapabilities() {
    // Not logged: the log of a server without the command stays as it was.
    SendLine(Socket_, "CAPABILITIES");
    std::string line;
    // Read as it comes: a login asked for here would come before TLS.
    const int code = ReadResponseCode(Socket_, TimeoutMs(), line);
    StatusLine_ = line;
    if (code != 101) {
        // 500 or 501 from a server older than the command (or no answer: the next command meets
        // the same trouble and says so as before).
        Caps_ = TCapabilities();
        return;
    }
    std::vector<std::string> lines;
    // Capability lines never start with a dot, so no unstuffing is asked for.
    if (ReadMultiLine(TDotRule::None, [&](std::string_view l) { lines.emplace_back(l); }) ==
        TReadResult::Stopped) {
        CheckTerminated();
        throw ENntpCancelled("Operation cancelled");
    }
    Caps_ = TCapabilities::Parse(lines);
}

[[noreturn]] void TNntpSession::SecurityFailed(const std::string& reason) {
    // The socket is released first, so nothing more goes over a connection that did not get its
    // TLS.
    Socket_.Release();
    CheckTerminated();
    if (Terminated()) throw ENntpCancelled("Operation cancelled");
    WriteLog("No secure connection: " + reason);
    const char* key = Kind_ == TWorkerKind::Headers    ? "GroupConnectError"
                      : Kind_ == TWorkerKind::Articles ? "NewsMessagesConnectError"
                                                       : "ServerConnectError";
    throw ENntpError(ErrorText(key, Settings_.DisplayName) + ": " + reason);
}

void TNntpSession::UpgradeToTLS() {
    if (!Caps_.Known())
        SecurityFailed("The server does not list its capabilities, so it cannot offer STARTTLS; the "
                       "connection was not continued without encryption");
    if (!Caps_.Has("STARTTLS"))
        SecurityFailed("The server does not offer STARTTLS (or something between it and this computer "
                       "removed the offer); the connection was not continued without encryption");
    // STARTTLS goes through Send and the log, but its answer is read without ReadStatus's login
    // handling.
    Send("STARTTLS");
    std::string line;
    const int code = ReadResponseCode(Socket_, TimeoutMs(), line);
    StatusLine_ = line;
    // 382 invites the TLS handshake; 580 is the server's own failure to start it, and any other
    // code is a refusal.
    if (code != 382) {
        std::string said = line.empty() ? Socket_.LastErrorText() : "it answered " + EscapeControls(line);
        SecurityFailed((code == 580 ? "The server could not start TLS: " : "The server refused STARTTLS: ") +
                       said + "; the connection was not continued without encryption");
    }
    if (!Socket_.UpgradeTLS()) SecurityFailed(Socket_.LastErrorText());
    if (Logs()) WriteLog("Using a secure connection (STARTTLS)");
    // What was learnt in clear is forgotten (RFC 4642).
    ReadCapabilities();
    if (!Caps_.Known()) SecurityFailed("The server stopped listing its capabilities after STARTTLS");
}

void TNntpSession::NegotiateCompression() {
    // Only DEFLATE is asked for, and only when COMPRESS lists it.
    if (!Caps_.HasArgument("COMPRESS", "DEFLATE")) return;
    // Servers refuse AUTHINFO inside compression: an account that logs in when asked does not
    // compress while the server still offers a login (it lists none once logged in).
    if (Settings_.LoginMode == TLoginMode::NormalLogin && !Settings_.Username.empty() &&
        Caps_.Has("AUTHINFO"))
        return;
    Send("COMPRESS DEFLATE");
    std::string line;
    int code = ReadResponseCode(Socket_, TimeoutMs(), line);
    StatusLine_ = line;
    // A server that compresses only for known users: the login it asks for comes first.
    if ((code == 480 || code == 450) && !Settings_.Username.empty()) {
        // LogIn reads the capabilities again, so the offer is checked once more before asking a
        // second time.
        if (!LogIn(code, line)) return;
        if (!Caps_.HasArgument("COMPRESS", "DEFLATE")) return;
        Send("COMPRESS DEFLATE");
        code = ReadResponseCode(Socket_, TimeoutMs(), line);
        StatusLine_ = line;
    }
    if (code != 206) return; // the conversation goes on uncompressed
    // After a 206, a failure to switch on compression ends the session through ConnectFailed.
    if (!Socket_.StartCompression()) ConnectFailed();
    if (Logs()) WriteLog("Using compression (DEFLATE)");
}

[[noreturn]] void TNntpSession::GroupRefused(const std::string& groupName) {
    CheckTerminated();
    const bool headers = Kind_ == TWorkerKind::Headers;
    WriteLog(headers ? "Could not change to the group on the server"
                     : "Could not change to the required newsgroup on the server");
    // A login refusal takes precedence in the text over the cause taken from the reply.
    if (!LoginRefusal().empty())
        throw ENntpError(
            ErrorText(headers ? "GroupConnectError" : "NewsMessagesConnectError", Settings_.DisplayName) +
            ". " + LoginRefusal());
    std::string text = ErrorText(headers ? "GroupChangeGroupError" : "NewsMessagesGroupError", groupName);
    if (std::string cause = ReplyCause(); !cause.empty()) text += ". " + cause;
    throw ENntpError(text);
}

bool TNntpSession::Send(const std::string& text) {
    // The same check as SendLine, made before logging so a refused line is never logged.
    if (HasLineBreak(text)) throw ENntpError(kLineBreakRefused);
    LogCommand(text);
    return SendLine(Socket_, text);
}

int TNntpSession::ReadCode(const std::string& pendingCommand) {
    std::string line;
    return ReadStatus(pendingCommand, line, true);
}

int TNntpSession::ReadCode(const std::string& pendingCommand, std::string& statusLine) {
    return ReadStatus(pendingCommand, statusLine, true);
}

int TNntpSession::Command(const std::string& command) {
    Send(command);
    // The command is passed as the pending one, so a login request is answered and the command
    // sent again.
    return ReadCode(command);
}

int TNntpSession::Command(const std::string& command, std::string& statusLine) {
    Send(command);
    // The caller gets the status line and reports a bad one itself, so it is not logged here.
    return ReadStatus(command, statusLine, false);
}

TReadResult TNntpSession::ReadMultiLine(TDotRule rule, const std::function<void(std::string_view)>& onLine,
                                        const std::atomic<bool>* cancel, int64_t floorBytesPerSecond) {
    // The caller's cancel flag always throws. A terminated session throws only for articles; for
    // other kinds it returns Stopped with what was read so far.
    auto stopRequested = [&]() {
        if (cancel && cancel->load()) throw ENntpCancelled("Cancelling Operation");
        if (!Terminated()) return false;
        // A partial article must never pass for a whole one.
        if (Kind_ == TWorkerKind::Articles) throw ENntpCancelled("Cancelling Operation");
        return true;
    };
    const int timeout = TimeoutMs();
    Socket_.SetTimeout(timeout);
    const auto started = std::chrono::steady_clock::now();
    uint64_t received = 0;
    // What the block may take so far, in milliseconds since it started.
    auto allowedMs = [&]() {
        // The time-out plus one second for every floorBytesPerSecond bytes: with 60000 ms, a floor
        // of 10000 bytes a second and 500000 bytes received, the block may have taken 110000 ms so
        // far.
        return static_cast<long long>(timeout) +
               static_cast<long long>(received * 1000 / static_cast<uint64_t>(floorBytesPerSecond));
    };
    auto tooSlow = [&](long long elapsedMs) {
        // The block is cut off midway, so the connection cannot carry another command and is
        // released.
        Socket_.Release();
        return ENntpReadError("Timed out reading the server's response: " + std::to_string(received) +
                              " bytes arrived in " + std::to_string(elapsedMs / 1000) +
                              " s, slower than allowed (the time-out of " + std::to_string(timeout / 1000) +
                              " s, and one second more for every " + std::to_string(floorBytesPerSecond) +
                              " bytes received)");
    };
    bool droppedEmpty = false;
    std::string line;
    for (;;) {
        int wait = timeout;
        bool budgetWait = false;
        long long elapsedMs = 0;
        // A floor of 0 turns the budget off, and allowedMs, which divides by the floor, is then
        // never called.
        if (floorBytesPerSecond > 0) {
            elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
            long long left = allowedMs() - elapsedMs;
            if (left <= 0) throw tooSlow(elapsedMs);
            // The wait is shortened to what the budget has left, so a slow trickle fails once the
            // budget is spent instead of after a full time-out per line.
            if (left < wait) {
                wait = static_cast<int>(left);
                budgetWait = true;
            }
        }
        if (!Socket_.RecvLine(line, wait)) {
            if (stopRequested()) return TReadResult::Stopped;
            // When a wait the budget shortened times out, the read is reported as too slow, not as
            // a lost connection.
            if (budgetWait && Socket_.LastError() == TTCPBlockSocket::ErrTimeout)
                throw tooSlow(elapsedMs + wait);
            std::string reason = Socket_.LastErrorText();
            Socket_.Release();
            throw ENntpReadError("The connection to the server failed while reading its response: " + reason);
        }
        // Adds 2 for the CR LF that RecvLine strips.
        received += line.size() + 2;
        // Compared before unstuffing, so a data line sent as ".." is not taken for the end.
        if (line == ".") return TReadResult::Complete;
        std::string_view data = line;
        if (rule == TDotRule::Unstuff && data.size() >= 2 && data[0] == '.' && data[1] == '.')
            data.remove_prefix(1);
        // Only the first empty line is dropped; later empty lines reach onLine.
        if (rule == TDotRule::DropFirstEmpty && !droppedEmpty && data.empty())
            droppedEmpty = true;
        else
            onLine(data);
        // A stop is checked after each line, so it takes effect between lines.
        if (stopRequested()) return TReadResult::Stopped;
    }
}

bool TNntpSession::SendMultiLine(const std::vector<std::string>& lines) {
    // Lines are sent in batches of about 64 KiB instead of one send per line.
    constexpr size_t kChunk = 64 * 1024;
    std::string buffer;
    buffer.reserve(kChunk + 1024);
    for (const std::string& line : lines) {
        if (HasLineBreak(line)) throw ENntpError(kLineBreakRefused);
        // Dot-stuffing: a line starting with '.' gets a second one, so the server does not take it
        // for the end.
        if (!line.empty() && line[0] == '.') buffer.push_back('.');
        buffer.append(line).append("\r\n");
        if (buffer.size() >= kChunk) {
            // A failed send returns false at once; earlier batches have already gone out, and no
            // terminating dot follows.
            if (!Socket_.SendString(buffer)) return false;
            buffer.clear();
        }
    }
    // An empty list sends only the terminating ".".
    buffer.append(".\r\n");
    return Socket_.SendString(buffer);
}

void TNntpSession::Close() {
    // The answer to QUIT is not read; the socket is released right after.
    Send("QUIT");
    if (Logs()) WriteLog("Closing connection to the server");
    Socket_.Release();
}

} // namespace tarnel
