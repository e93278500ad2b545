#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tarnel {

// One address to connect to, its port included.
struct TSocketAddress {
    sockaddr_storage Address{};
    socklen_t Length = 0;
};

// The name look-up of Connect: the addresses of a host for a port (decimal text), in the order
// they are tried; an empty list and the reason in `error` when there is none.
using TAddressLookup = std::function<std::vector<TSocketAddress>(
    const std::string& host, const std::string& port, std::string& error)>;
// getaddrinfo (IPv4 and IPv6, the port as a number).
std::vector<TSocketAddress> SystemAddressLookup(const std::string& host, const std::string& port,
                                                std::string& error);
// Puts a look-up in the place of getaddrinfo for every later Connect (tests use a stand-in, so
// that no name reaches the DNS); an empty function gives getaddrinfo back.
void SetAddressLookup(TAddressLookup lookup);

// A blocking TCP client socket with optional implicit TLS, line-oriented as NNTP needs it.
//
// - UpgradeTLS turns an open plain connection into a TLS one in place (STARTTLS), with the same
//   certificate checks as implicit TLS.
// - StartCompression puts a raw deflate layer (one stream each way, flushed after every write)
//   between the line reader and writer and the transport (TCP or TLS).
//
// - Connect resolves the host (IPv4 and IPv6) and tries each address in turn, each with the
//   time-out; with SSLEnabled the TLS handshake follows (SNI, the chain verified against the
//   system trust store, which SSL_CERT_FILE / SSL_CERT_DIR can replace, and the host name or IP
//   address checked against the certificate).
// - Nothing raises: failures return false / an empty string and leave a last-error state
//   (LastError, LastErrorText) that says why.
// - RecvLine waits at most the given time for a whole line. A line ends at CR LF or at a lone
//   LF; the terminator is not part of the line. A line longer than MaxLineLength is an error.
// - CloseSocket may be called from any thread: a read, write or connect blocked in the owning
//   thread returns at once, and every later operation fails. The descriptor itself is released
//   by the destructor (in the owning thread), so no other thread can ever act on a reused
//   descriptor number. All other members belong to the owning thread.
class TTCPBlockSocket {
  public:
    // Error codes of LastError besides errno values.
    enum : int {
        ErrNone = 0,
        ErrTimeout = 10001,     // nothing arrived (or could be sent) within the time-out
        ErrClosed = 10002,      // CloseSocket was called
        ErrPeerClosed = 10003,  // the server closed the connection
        ErrLineTooLong = 10004, // a line exceeded MaxLineLength
        ErrResolve = 10005,     // the host name could not be resolved
        ErrTLS = 10006,         // TLS set-up or handshake failed (other than verification)
        ErrVerify = 10007,      // the server's certificate was refused
        ErrNotConnected = 10008,
        ErrCompress = 10009, // the compressed stream could not be set up or was damaged
        ErrProtocol = 10010, // the server broke the order of an upgrade (data ahead of TLS)
    };
    static constexpr size_t MaxLineLength = 16 * 1024 * 1024;

    TTCPBlockSocket();
    ~TTCPBlockSocket();
    TTCPBlockSocket(const TTCPBlockSocket&) = delete;
    TTCPBlockSocket& operator=(const TTCPBlockSocket&) = delete;

    // Time-out in milliseconds for connecting and sending, and the default for RecvString.
    void SetTimeout(int ms) { TimeoutMs_ = ms; }
    int Timeout() const { return TimeoutMs_; }
    // Implicit TLS after the TCP connect; set before Connect.
    void SetSSLEnabled(bool enabled) { SSLEnabled_ = enabled; }
    bool SSLEnabled() const { return SSLEnabled_; }

    // Connects to host at port (decimal text). False on failure (see LastErrorText).
    bool Connect(const std::string& host, const std::string& port);
    bool Connected() const { return Fd_ >= 0 && !Closed_.load(); }

    // Writes all bytes, unchanged. False on failure.
    bool SendString(std::string_view data);
    // The next line into `line`; false on failure or time-out (line is then empty).
    bool RecvLine(std::string& line, int timeoutMs);
    // The next line, or an empty string when the read fails or times out.
    std::string RecvString(int timeoutMs);

    // Starts TLS on the connected plain socket (the reply to STARTTLS has been read), checking the
    // certificate against the host given to Connect. Bytes the server sent after that reply and
    // before the handshake would pass for protected data: they end the connection as an error.
    // False on failure (the connection is released then).
    bool UpgradeTLS();
    bool TLSActive() const { return Ssl_ != nullptr; }
    // From now on every byte each way goes through raw deflate (what the server sent after the
    // reply that agreed to it counts as compressed already). False on failure.
    bool StartCompression();
    bool Compressing() const { return Zip_ != nullptr; }
    // Bytes handed to and taken from the transport (below the compression, above TLS) since
    // Connect.
    uint64_t TransportBytesSent() const { return TransportSent_; }
    uint64_t TransportBytesReceived() const { return TransportReceived_; }

    // Ends the connection; safe from any thread (see above). Idempotent.
    void CloseSocket();
    // Owning thread only: ends the connection and releases the descriptor and TLS state now.
    void Release();

    // Owning thread: a read that has found nothing to read for `ms` calls the hook once before it
    // waits on up to its time-out (a header download commits what arrived there, so that a
    // stalled server does not keep the store locked). The hook must not raise. An empty hook
    // removes it.
    void SetStallHook(int ms, std::function<void()> hook);

    int LastError() const { return LastError_; }
    const std::string& LastErrorText() const { return LastErrorText_; }

  private:
    enum class TWait { Ready, Timeout, Closed, Failed };
    TWait WaitFor(int fd, short events, long long deadlineMs);
    bool ConnectTcp(const std::string& host, const std::string& port);
    bool StartTLS(const std::string& host);
    // Reads what is available into RecvBuf_ (waits until deadline). False on failure.
    bool Fill(long long deadlineMs);
    // One read from TLS or TCP: the byte count, 0 when nothing is there yet (waitFor says what to
    // wait for), -1 on failure (error set).
    long ReadTransport(char* buf, size_t size, short& waitFor);
    // Writes all bytes to TLS or TCP.
    bool SendTransport(std::string_view data);
    bool Inflate(const char* data, size_t size);
    bool SetError(int code, std::string text);
    void ReleaseTLS();
    void ReleaseFd();

    int TimeoutMs_ = 60000;
    bool SSLEnabled_ = false;
    int Fd_ = -1;
    int WakeFd_ = -1;   // eventfd made readable by CloseSocket; part of every poll
    std::mutex FdLock_; // guards Fd_ against CloseSocket while the owner creates or releases it
    std::atomic<bool> Closed_{false};
    SSL_CTX* Ctx_ = nullptr;
    SSL* Ssl_ = nullptr;
    std::string Host_; // as given to Connect, for the certificate check of UpgradeTLS
    struct TZip;
    std::unique_ptr<TZip> Zip_;
    uint64_t TransportSent_ = 0, TransportReceived_ = 0;
    std::string RecvBuf_;
    size_t RecvPos_ = 0;
    int StallMs_ = 0;
    std::function<void()> StallHook_;
    int LastError_ = ErrNone;
    std::string LastErrorText_;
};

} // namespace tarnel
