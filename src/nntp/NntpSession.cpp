#include "nntp/NntpSession.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/TextUtils.h"

#include <algorithm>
#include <climits>

namespace tarnel {

namespace {

// The code of a status line: its first three characters as a decimal number.
bool ParseCode(const std::string& line, int& code) {
    std::string head = line.substr(0, 3);
    if (head.empty() || !std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    code = std::stoi(head);
    return true;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

const char* kLineBreakRefused = "Refused to send a line that holds a line break";

} // namespace

int TimeoutMs(const TConnectionSettings& settings) {
    long long ms = static_cast<long long>(settings.TimeoutSeconds) * 1000;
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

bool SendLine(TTCPBlockSocket& socket, std::string_view text) {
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
    return ParseCode(line, code) ? code : 0;
}

int Authenticate(TTCPBlockSocket& socket, const std::string& pendingCommand, int code, std::string& line,
                 const std::string& user, const std::string& password, int timeoutMs) {
    if (code == 480) {
        SendLine(socket, "authinfo user " + user);
        if (ReadResponseCode(socket, timeoutMs, line) != 381) return 0;
        SendLine(socket, "authinfo pass " + password);
        if (ReadResponseCode(socket, timeoutMs, line) != 281) return 0;
    } else if (code == 450) {
        SendLine(socket, "authinfo simple");
        if (ReadResponseCode(socket, timeoutMs, line) != 350) return 0;
        SendLine(socket, user + " " + password);
        if (ReadResponseCode(socket, timeoutMs, line) != 250) return 0;
    } else {
        return 0;
    }
    if (pendingCommand.empty()) return 0;
    SendLine(socket, pendingCommand);
    return ReadResponseCode(socket, timeoutMs, line);
}

int GetServerReturn(TTCPBlockSocket& socket, int timeoutMs, const std::string& pendingCommand,
                    const std::string& user, const std::string& password) {
    std::string line = ReadResponseLine(socket, timeoutMs);
    int code = 0;
    if (!ParseCode(line, code)) {
        WriteLog("GetServerReturn errored with exception EConvertError : '" + line.substr(0, 3) +
                 "' is not a valid integer value");
        return 0;
    }
    if (code == 480 || code == 450)
        return Authenticate(socket, pendingCommand, code, line, user, password, timeoutMs);
    return code;
}

int GetServerReturnLine(TTCPBlockSocket& socket, std::string& line, int timeoutMs, const std::string& user,
                        const std::string& password, const std::string& pendingCommand) {
    line = ReadResponseLine(socket, timeoutMs);
    int code = 0;
    if (!ParseCode(line, code)) return 0;
    if (code == 480 || code == 450)
        return Authenticate(socket, pendingCommand, code, line, user, password, timeoutMs);
    return code;
}

void ForceServerLogin(TTCPBlockSocket& socket, const std::string& user, const std::string& password,
                      int timeoutMs) {
    std::string line;
    Authenticate(socket, "", 480, line, user, password, timeoutMs);
}

// ---- TNntpSession

TNntpSession::TNntpSession(TConnectionSettings settings, TWorkerKind kind)
    : Settings_(std::move(settings)), Kind_(kind) {
    if (Settings_.LoginMode == TLoginMode::NoLogin) {
        Settings_.Username.clear();
        Settings_.Password.clear();
    }
}

TNntpSession::~TNntpSession() = default;

std::string TNntpSession::ErrorText(const std::string& key, const std::string& name) const {
    const char* section = Kind_ == TWorkerKind::Headers    ? "GroupsClass"
                          : Kind_ == TWorkerKind::Articles ? "NewsMessagesClass"
                                                           : "ServerClass";
    return ClassString(section, key) + " (" + name + ")";
}

void TNntpSession::LogCommand(const std::string& command) const {
    if (Kind_ == TWorkerKind::GroupList || StartsText("authinfo", command)) return;
    WriteLog(command);
}

void TNntpSession::CheckTerminated() {
    if (!Terminated()) return;
    if (Kind_ == TWorkerKind::Headers) {
        WriteLog("Operation cancelled by user");
        throw ENntpCancelled("Operation cancelled");
    }
    if (Kind_ == TWorkerKind::Articles) throw ENntpCancelled("Cancelling download");
}

void TNntpSession::Abort() {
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
    if (!Socket_.Connect(Settings_.Host, std::to_string(Settings_.Port))) ConnectFailed();
    if (logs) WriteLog("Connected to the server OK");
    CheckTerminated();

    int code = GetServerReturn(Socket_, timeout, "", Settings_.Username, Settings_.Password);
    if (logs) WriteLog("Server returned " + std::to_string(code));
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
        // No greeting at all: say why (time-out, connection closed by the server, ...).
        if (Socket_.LastError() != TTCPBlockSocket::ErrNone) text += ": " + Socket_.LastErrorText();
        throw ENntpError(text);
    }
    CheckTerminated();

    code = Command("MODE READER");
    if (logs) WriteLog("Server returned " + std::to_string(code));
    if (Kind_ == TWorkerKind::GroupList && code != 200 && code != 201 && code != 500) {
        if (Terminated()) throw ENntpCancelled("Operation cancelled");
        throw ENntpError(ClassString("ServerClass", "ServerGetGroupsError"));
    }
    CheckTerminated();

    if (Settings_.LoginMode == TLoginMode::ForceLogin) {
        if (logs) WriteLog("Forcing a server login");
        ForceServerLogin(Socket_, Settings_.Username, Settings_.Password, timeout);
    }
}

bool TNntpSession::Send(const std::string& text) {
    if (HasLineBreak(text)) throw ENntpError(kLineBreakRefused);
    LogCommand(text);
    return SendLine(Socket_, text);
}

int TNntpSession::ReadCode(const std::string& pendingCommand) {
    return GetServerReturn(Socket_, TimeoutMs(), pendingCommand, Settings_.Username, Settings_.Password);
}

int TNntpSession::Command(const std::string& command) {
    Send(command);
    return ReadCode(command);
}

int TNntpSession::Command(const std::string& command, std::string& statusLine) {
    Send(command);
    return GetServerReturnLine(Socket_, statusLine, TimeoutMs(), Settings_.Username, Settings_.Password,
                               command);
}

TReadResult TNntpSession::ReadMultiLine(TDotRule rule, const std::function<void(std::string_view)>& onLine,
                                        const std::atomic<bool>* cancel) {
    auto stopRequested = [&]() {
        if (cancel && cancel->load()) throw ENntpCancelled("Cancelling Operation");
        if (!Terminated()) return false;
        // A partial article must never pass for a whole one.
        if (Kind_ == TWorkerKind::Articles) throw ENntpCancelled("Cancelling Operation");
        return true;
    };
    const int timeout = TimeoutMs();
    Socket_.SetTimeout(timeout);
    bool droppedEmpty = false;
    std::string line;
    for (;;) {
        if (!Socket_.RecvLine(line, timeout)) {
            if (stopRequested()) return TReadResult::Stopped;
            std::string reason = Socket_.LastErrorText();
            Socket_.Release();
            throw ENntpReadError("The connection to the server failed while reading its response: " + reason);
        }
        if (line == ".") return TReadResult::Complete;
        std::string_view data = line;
        if (rule == TDotRule::Unstuff && data.size() >= 2 && data[0] == '.' && data[1] == '.')
            data.remove_prefix(1);
        if (rule == TDotRule::DropFirstEmpty && !droppedEmpty && data.empty())
            droppedEmpty = true;
        else
            onLine(data);
        if (stopRequested()) return TReadResult::Stopped;
    }
}

bool TNntpSession::SendMultiLine(const std::vector<std::string>& lines) {
    constexpr size_t kChunk = 64 * 1024;
    std::string buffer;
    buffer.reserve(kChunk + 1024);
    for (const std::string& line : lines) {
        if (HasLineBreak(line)) throw ENntpError(kLineBreakRefused);
        if (!line.empty() && line[0] == '.') buffer.push_back('.');
        buffer.append(line).append("\r\n");
        if (buffer.size() >= kChunk) {
            if (!Socket_.SendString(buffer)) return false;
            buffer.clear();
        }
    }
    buffer.append(".\r\n");
    return Socket_.SendString(buffer);
}

void TNntpSession::Close() {
    Send("QUIT");
    if (Logs()) WriteLog("Closing connection to the server");
    Socket_.Release();
}

} // namespace tarnel
