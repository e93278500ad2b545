/*
 * Gives a blocking, line-oriented client connection built on a non-blocking socket with deadlines.
 * Connect resolves the host through a replaceable lookup, tries each address in turn, and can
 * start TLS at once; UpgradeTLS and StartCompression switch an open connection later. Every wait
 * goes through WaitFor, which also polls an eventfd, so CloseSocket from another thread ends any
 * wait. Outgoing data goes SendString, optional deflate, SendTransport, then TLS or plain send.
 * Incoming data goes Fill, ReadTransport, optional inflate, into RecvBuf_, where RecvLine cuts
 * lines. Failures are returned as false, with the code and text kept by SetError.
 */
#include "nntp/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

namespace tarnel {

// The two raw deflate streams of a compressed connection (no zlib header, a 32 KiB window).
struct TTCPBlockSocket::TZip {
    // In inflates what the server sends and Out deflates what is sent to it. The flags record
    // which init succeeded, so the destructor ends only those streams.
    z_stream In{};
    z_stream Out{};
    bool InReady = false, OutReady = false;
    ~TZip() {
        if (InReady) inflateEnd(&In);
        if (OutReady) deflateEnd(&Out);
    }
};

namespace {

// A monotonic clock, so a change of the wall clock cannot shorten or stretch a deadline.
long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the server has gone.
// While a guard lives SIGPIPE is blocked in this thread; a SIGPIPE raised meanwhile is consumed.
class TSigPipeGuard {
  public:
    TSigPipeGuard() {
        sigset_t pipeSet;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending before the guard was not raised here, so the destructor leaves
        // it alone.
        WasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet, &Old_);
    }
    ~TSigPipeGuard() {
        if (!WasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipeSet;
                sigemptyset(&pipeSet);
                sigaddset(&pipeSet, SIGPIPE);
                timespec zero{0, 0};
                // A zero timeout takes the pending SIGPIPE without waiting, and retries only when
                // interrupted.
                while (sigtimedwait(&pipeSet, nullptr, &zero) == -1 && errno == EINTR) {
                }
            }
        }
        // The thread's previous mask is restored whether or not a signal was consumed.
        pthread_sigmask(SIG_SETMASK, &Old_, nullptr);
    }

  private:
    sigset_t Old_;
    bool WasPending_ = false;
};

std::string OpenSSLErrorText() {
    unsigned long e = ERR_get_error();
    // Only the oldest queued error is reported; the rest of the queue is cleared.
    if (e == 0) return "unknown error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

// An IP literal has to be checked against the certificate's addresses, since a name check and SNI
// do not apply to it.
bool IsIPAddress(const std::string& host) {
    in6_addr a6;
    in_addr a4;
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

std::string AddressText(const sockaddr* sa) {
    char buf[INET6_ADDRSTRLEN] = "?";
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
    return buf;
}

int PortOf(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
    if (sa->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
    return 0;
}

// Set by SetAddressLookup; while it is empty, the system resolver is used.
std::mutex g_lookupLock;
TAddressLookup g_lookup;

std::vector<TSocketAddress> LookUp(const std::string& host, const std::string& port, std::string& error) {
    TAddressLookup lookup;
    {
        std::lock_guard lock(g_lookupLock);
        // Copied under the lock and called after releasing it, so a slow lookup never holds the
        // lock and a replacement made meanwhile does not affect this call.
        lookup = g_lookup;
    }
    return lookup ? lookup(host, port, error) : SystemAddressLookup(host, port, error);
}

} // namespace

std::vector<TSocketAddress> SystemAddressLookup(const std::string& host, const std::string& port,
                                                std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port must be numeric; no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    std::vector<TSocketAddress> addresses;
    if (rc != 0) {
        error = gai_strerror(rc);
        return addresses;
    }
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        // Entries larger than the storage in TSocketAddress are skipped rather than cut short.
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        TSocketAddress a;
        std::memcpy(&a.Address, ai->ai_addr, ai->ai_addrlen);
        a.Length = ai->ai_addrlen;
        addresses.push_back(a);
    }
    freeaddrinfo(list);
    // Resolution can succeed yet leave no usable address, and that is reported as a failure too.
    if (addresses.empty()) error = "no address";
    return addresses;
}

void SetAddressLookup(TAddressLookup lookup) {
    std::lock_guard lock(g_lookupLock);
    g_lookup = std::move(lookup);
}

TTCPBlockSocket::TTCPBlockSocket() {
    // CloseSocket writes to this eventfd to wake a poll. If it cannot be made, WakeFd_ is negative
    // and WaitFor polls the socket alone.
    WakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TTCPBlockSocket::~TTCPBlockSocket() {
    ReleaseTLS();
    ReleaseFd();
    if (WakeFd_ >= 0) close(WakeFd_);
}

// Always returns false, so a failing step can end with return SetError(...).
bool TTCPBlockSocket::SetError(int code, std::string text) {
    LastError_ = code;
    LastErrorText_ = std::move(text);
    return false;
}

void TTCPBlockSocket::ReleaseTLS() {
    if (Ssl_) SSL_free(Ssl_);
    Ssl_ = nullptr;
    if (Ctx_) SSL_CTX_free(Ctx_);
    Ctx_ = nullptr;
}

void TTCPBlockSocket::ReleaseFd() {
    std::lock_guard lock(FdLock_);
    if (Fd_ >= 0) close(Fd_);
    Fd_ = -1;
}

void TTCPBlockSocket::CloseSocket() {
    // Only the first call acts. The eventfd write wakes a poll on another thread and shutdown ends
    // a pending read or write. The descriptor itself is closed later by ReleaseFd, under the same
    // lock.
    if (Closed_.exchange(true)) return;
    if (WakeFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(WakeFd_, &one, sizeof one);
    }
    std::lock_guard lock(FdLock_);
    if (Fd_ >= 0) shutdown(Fd_, SHUT_RDWR);
}

void TTCPBlockSocket::SetStallHook(int ms, std::function<void()> hook) {
    // A negative delay becomes 0.
    StallMs_ = std::max(ms, 0);
    StallHook_ = std::move(hook);
}

void TTCPBlockSocket::Release() {
    // Closes first so any waiting thread wakes. The TLS objects, which use the descriptor, go
    // before it is closed, and buffered input is dropped.
    CloseSocket();
    Zip_.reset();
    ReleaseTLS();
    ReleaseFd();
    RecvBuf_.clear();
    RecvPos_ = 0;
}

TTCPBlockSocket::TWait TTCPBlockSocket::WaitFor(int fd, short events, long long deadlineMs) {
    for (;;) {
        // Closed_ is checked before and after each poll, because a close can happen while polling.
        if (Closed_.load()) return TWait::Closed;
        long long left = deadlineMs - NowMs();
        // A deadline already passed times out without polling: a deadline of 5000 checked at 5001
        // gives Timeout at once.
        if (left <= 0) return TWait::Timeout;
        pollfd fds[2] = {{fd, events, 0}, {WakeFd_, POLLIN, 0}};
        // The poll timeout is capped at 2^30 ms so it fits an int; a longer wait just loops.
        int n = poll(fds, WakeFd_ >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return TWait::Failed;
        }
        if (Closed_.load()) return TWait::Closed;
        // Any event on the socket, error or hangup included, counts as ready; the read or write
        // that follows reports the actual failure.
        if (n > 0 && fds[0].revents != 0) return TWait::Ready;
    }
}

bool TTCPBlockSocket::Connect(const std::string& host, const std::string& port) {
    LastError_ = ErrNone;
    LastErrorText_.clear();
    RecvBuf_.clear();
    RecvPos_ = 0;
    if (Closed_.load()) return SetError(ErrClosed, "The connection was closed");
    // A second Connect while a descriptor is open is refused rather than leaking it.
    if (Fd_ >= 0) return SetError(EISCONN, "The socket is already connected");
    Host_ = host;
    Zip_.reset();
    TransportSent_ = TransportReceived_ = 0;
    if (!ConnectTcp(host, port)) return false;
    // If the handshake fails, both TLS and the descriptor are released, so a later Connect can
    // start again.
    if (SSLEnabled_ && !StartTLS(host)) {
        ReleaseTLS();
        ReleaseFd();
        return false;
    }
    return true;
}

bool TTCPBlockSocket::ConnectTcp(const std::string& host, const std::string& port) {
    std::string why;
    const std::vector<TSocketAddress> addresses = LookUp(host, port, why);
    if (addresses.empty())
        return SetError(ErrResolve, "Cannot resolve " + host + " port " + port + ": " + why);

    for (const TSocketAddress& address : addresses) {
        const auto* sa = reinterpret_cast<const sockaddr*>(&address.Address);
        std::string where = host + " (" + AddressText(sa) + ") port " + std::to_string(PortOf(sa));
        // Non-blocking, so connect can be bounded by TimeoutMs_ through WaitFor.
        int fd = socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            SetError(errno, "Cannot create a socket for " + where + ": " + ErrnoText(errno));
            continue;
        }
        {
            std::lock_guard lock(FdLock_);
            // Published under FdLock_ before connecting, so CloseSocket from another thread can
            // shut down a connect still in progress.
            Fd_ = fd;
        }
        int err = 0;
        if (connect(fd, sa, address.Length) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                // An in-progress connect finishes when the socket turns writable, and SO_ERROR
                // then holds its result.
                switch (WaitFor(fd, POLLOUT, NowMs() + TimeoutMs_)) {
                case TWait::Ready: {
                    socklen_t len = sizeof err;
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                    break;
                }
                case TWait::Timeout:
                    SetError(ErrTimeout, "Timed out connecting to " + where);
                    ReleaseFd();
                    // A timed-out address moves on to the next one, each with its own full
                    // timeout: two addresses at 15 s can take up to 30 s.
                    continue;
                case TWait::Closed:
                    ReleaseFd();
                    // A close from another thread stops trying the remaining addresses.
                    return SetError(ErrClosed, "The connection was closed");
                case TWait::Failed:
                    err = errno;
                    break;
                }
            }
        }
        if (err == 0) {
            // An address tried before may have failed: that is no error of this connection.
            LastError_ = ErrNone;
            LastErrorText_.clear();
            return true;
        }
        // Each failure overwrites the last, so after every address fails, the error of the last
        // address tried is the result.
        SetError(err, "Cannot connect to " + where + ": " + ErrnoText(err));
        ReleaseFd();
    }
    return false;
}

bool TTCPBlockSocket::StartTLS(const std::string& host) {
    ERR_clear_error();
    Ctx_ = SSL_CTX_new(TLS_client_method());
    if (!Ctx_) return SetError(ErrTLS, "Cannot set up TLS: " + OpenSSLErrorText());
    // At least TLS 1.2, and the peer must present a certificate that passes verification against
    // the system's default trusted store.
    SSL_CTX_set_min_proto_version(Ctx_, TLS1_2_VERSION);
    // With this option an EOF without close_notify comes back as a zero return, which
    // ReadTransport reports as the server closing.
    SSL_CTX_set_options(Ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(Ctx_, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(Ctx_) != 1)
        return SetError(ErrTLS, "Cannot load the trusted certificates: " + OpenSSLErrorText());
    Ssl_ = SSL_new(Ctx_);
    if (!Ssl_ || SSL_set_fd(Ssl_, Fd_) != 1)
        return SetError(ErrTLS, "Cannot set up TLS: " + OpenSSLErrorText());
    // Lets a retried SSL_write pass a different buffer address.
    SSL_set_mode(Ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (IsIPAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(Ssl_), host.c_str()) != 1)
            return SetError(ErrTLS, "Cannot set up TLS: bad address " + host);
    } else {
        SSL_set_tlsext_host_name(Ssl_, host.c_str());
        if (SSL_set1_host(Ssl_, host.c_str()) != 1) return SetError(ErrTLS, "Cannot set up TLS for " + host);
    }

    // One deadline covers the whole handshake, however many read and write waits it needs.
    long long deadline = NowMs() + TimeoutMs_;
    for (;;) {
        ERR_clear_error();
        int r;
        {
            TSigPipeGuard guard;
            r = SSL_connect(Ssl_);
        }
        if (r == 1) return true;
        int e = SSL_get_error(Ssl_, r);
        TWait w;
        if (e == SSL_ERROR_WANT_READ)
            w = WaitFor(Fd_, POLLIN, deadline);
        else if (e == SSL_ERROR_WANT_WRITE)
            w = WaitFor(Fd_, POLLOUT, deadline);
        else {
            // A certificate failure is reported with its own reason before the generic handshake
            // error.
            long verify = SSL_get_verify_result(Ssl_);
            if (verify != X509_V_OK)
                return SetError(ErrVerify, "The server's certificate was refused: " +
                                               std::string(X509_verify_cert_error_string(verify)));
            // A syscall error with an empty error queue means the server dropped the connection
            // mid-handshake.
            if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
                return SetError(ErrTLS, "TLS handshake failed: the server closed the connection");
            return SetError(ErrTLS, "TLS handshake failed: " + OpenSSLErrorText());
        }
        if (w == TWait::Timeout) return SetError(ErrTimeout, "Timed out during the TLS handshake");
        if (w == TWait::Closed) return SetError(ErrClosed, "The connection was closed");
        if (w == TWait::Failed) return SetError(errno, "TLS handshake failed: " + ErrnoText(errno));
    }
}

bool TTCPBlockSocket::UpgradeTLS() {
    if (Closed_.load()) return SetError(ErrClosed, "The connection was closed");
    if (Fd_ < 0) return SetError(ErrNotConnected, "Not connected");
    // Already encrypted: nothing to do, and it counts as success.
    if (Ssl_) return true;
    if (Zip_) {
        Release();
        return SetError(ErrProtocol, "TLS cannot start inside a compressed connection");
    }
    // Bytes after the reply that agreed to TLS would be taken as plain text ahead of the
    // handshake, so the connection is dropped instead.
    if (RecvPos_ < RecvBuf_.size()) {
        Release();
        return SetError(ErrProtocol, "The server sent data ahead of the TLS handshake");
    }
    RecvBuf_.clear();
    RecvPos_ = 0;
    if (!StartTLS(Host_)) {
        // Saved and set again after Release, so the caller sees the handshake's own error.
        std::string text = LastErrorText_;
        int code = LastError_;
        Release();
        return SetError(code, text);
    }
    return true;
}

bool TTCPBlockSocket::StartCompression() {
    if (Fd_ < 0) return SetError(ErrNotConnected, "Not connected");
    if (Zip_) return true;
    auto zip = std::make_unique<TZip>();
    zip->InReady = inflateInit2(&zip->In, -15) == Z_OK;
    // Out is set up only if In succeeded. On failure Zip_ stays empty, and TZip's destructor ends
    // whichever stream did start.
    zip->OutReady = zip->InReady && deflateInit2(&zip->Out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8,
                                                 Z_DEFAULT_STRATEGY) == Z_OK;
    if (!zip->OutReady) return SetError(ErrCompress, "Cannot set up compression");
    Zip_ = std::move(zip);
    // What arrived after the reply that agreed to compression is compressed already.
    std::string pending = RecvBuf_.substr(RecvPos_);
    RecvBuf_.clear();
    RecvPos_ = 0;
    return pending.empty() || Inflate(pending.data(), pending.size());
}

bool TTCPBlockSocket::Inflate(const char* data, size_t size) {
    // Appends all output to RecvBuf_. It loops while input remains or the 64 KiB output buffer
    // came back full, which can mean more output is waiting.
    z_stream& z = Zip_->In;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    char out[65536];
    do {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        int r = inflate(&z, Z_SYNC_FLUSH);
        // The server may not end its stream while the connection lasts, so the connection is
        // released.
        if (r == Z_STREAM_END) {
            Release();
            return SetError(ErrCompress, "The server ended its compressed stream");
        }
        if (r != Z_OK && r != Z_BUF_ERROR) {
            std::string why = z.msg ? z.msg : "error " + std::to_string(r);
            Release();
            return SetError(ErrCompress, "The server's compressed data is damaged: " + why);
        }
        RecvBuf_.append(out, sizeof out - z.avail_out);
        // Z_BUF_ERROR means no progress was possible, and it is no error here.
        if (r == Z_BUF_ERROR) break; // nothing more to take until more input arrives
    } while (z.avail_in > 0 || z.avail_out == 0);
    return true;
}

bool TTCPBlockSocket::SendString(std::string_view data) {
    if (!Zip_) return SendTransport(data);
    if (Closed_.load()) return SetError(ErrClosed, "The connection was closed");
    z_stream& z = Zip_->Out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string packed;
    char out[16384];
    do {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        // Z_SYNC_FLUSH makes every call send everything given so far, nothing held back in the
        // compressor, so a command reaches the server whole.
        if (deflate(&z, Z_SYNC_FLUSH) == Z_STREAM_ERROR) return SetError(ErrCompress, "Compression failed");
        packed.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    return SendTransport(packed);
}

bool TTCPBlockSocket::SendTransport(std::string_view data) {
    if (Closed_.load()) return SetError(ErrClosed, "The connection was closed");
    if (Fd_ < 0) return SetError(ErrNotConnected, "Not connected");
    // Counts bytes handed to the transport, including those a failed send never delivered.
    TransportSent_ += data.size();
    // One deadline for the whole buffer, so a large article must go entirely within TimeoutMs_.
    long long deadline = NowMs() + TimeoutMs_;
    size_t sent = 0;
    while (sent < data.size()) {
        short waitFor = POLLOUT;
        if (Ssl_) {
            ERR_clear_error();
            int r;
            {
                TSigPipeGuard guard;
                r = SSL_write(Ssl_, data.data() + sent,
                              static_cast<int>(std::min<size_t>(data.size() - sent, 1 << 30)));
            }
            if (r > 0) {
                sent += static_cast<size_t>(r);
                continue;
            }
            int e = SSL_get_error(Ssl_, r);
            // TLS may need to read before it can write, so the wait switches to readable.
            if (e == SSL_ERROR_WANT_READ)
                waitFor = POLLIN;
            else if (e != SSL_ERROR_WANT_WRITE) {
                if (Closed_.load()) return SetError(ErrClosed, "The connection was closed");
                return SetError(ErrTLS, "Sending failed: " + OpenSSLErrorText());
            }
        } else {
            // MSG_NOSIGNAL keeps a plain send from raising SIGPIPE, where TLS writes need the
            // guard.
            ssize_t r = send(Fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (r > 0) {
                sent += static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            // EAGAIN and EWOULDBLOCK fall through to the wait for writability.
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                if (Closed_.load()) return SetError(ErrClosed, "The connection was closed");
                return SetError(errno, "Sending failed: " + ErrnoText(errno));
            }
        }
        switch (WaitFor(Fd_, waitFor, deadline)) {
        case TWait::Ready:
            break;
        case TWait::Timeout:
            return SetError(ErrTimeout, "Timed out sending to the server");
        case TWait::Closed:
            return SetError(ErrClosed, "The connection was closed");
        case TWait::Failed:
            return SetError(errno, "Sending failed: " + ErrnoText(errno));
        }
    }
    return true;
}

// Returns the byte count, 0 when the caller must wait (with waitFor set to the direction), or -1
// with the error already set.
long TTCPBlockSocket::ReadTransport(char* buf, size_t size, short& waitFor) {
    waitFor = POLLIN;
    if (Ssl_) {
        ERR_clear_error();
        int r;
        {
            TSigPipeGuard guard;
            r = SSL_read(Ssl_, buf, static_cast<int>(size));
        }
        if (r > 0) return r;
        int e = SSL_get_error(Ssl_, r);
        if (e == SSL_ERROR_WANT_WRITE) {
            waitFor = POLLOUT;
            return 0;
        }
        if (e == SSL_ERROR_WANT_READ) return 0;
        // A close_notify, or an EOF with no error queued, is reported as the server closing rather
        // than as a TLS failure.
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0))
            return SetError(ErrPeerClosed, "The server closed the connection"), -1;
        if (Closed_.load()) return SetError(ErrClosed, "The connection was closed"), -1;
        return SetError(ErrTLS, "Receiving failed: " + OpenSSLErrorText()), -1;
    }
    for (;;) {
        ssize_t r = recv(Fd_, buf, size, 0);
        if (r > 0) return static_cast<long>(r);
        if (r == 0) {
            // A zero-length read after this side's own shutdown counts as closed here, not by the
            // server.
            if (Closed_.load()) return SetError(ErrClosed, "The connection was closed"), -1;
            return SetError(ErrPeerClosed, "The server closed the connection"), -1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return SetError(errno, "Receiving failed: " + ErrnoText(errno)), -1;
    }
}

// Returns true as soon as RecvBuf_ has grown; all waits share the caller's deadline.
bool TTCPBlockSocket::Fill(long long deadlineMs) {
    char buf[65536];
    bool stalled = false;
    for (;;) {
        if (Closed_.load()) return SetError(ErrClosed, "The connection was closed");
        short waitFor = POLLIN;
        long n = ReadTransport(buf, sizeof buf, waitFor);
        if (n < 0) return false;
        if (n > 0) {
            TransportReceived_ += static_cast<uint64_t>(n);
            if (!Zip_) {
                RecvBuf_.append(buf, static_cast<size_t>(n));
                return true;
            }
            size_t before = RecvBuf_.size();
            if (!Inflate(buf, static_cast<size_t>(n))) return false;
            // A piece of compressed input can produce no output yet, which is not yet data for the
            // caller.
            if (RecvBuf_.size() > before) return true;
            continue; // a piece of a compressed block: read on
        }
        // Nothing to read: a stall hook is told once, after a short wait, before the long one.
        long long wait = deadlineMs;
        // The first wait is cut to StallMs_. With StallMs_ 2000 and a deadline 15 s away, the hook
        // runs at about 2 s and the timeout error comes at 15 s.
        if (StallHook_ && !stalled) wait = std::min(deadlineMs, NowMs() + StallMs_);
        switch (WaitFor(Fd_, waitFor, wait)) {
        case TWait::Ready:
            break;
        case TWait::Timeout:
            if (wait < deadlineMs) {
                stalled = true;
                StallHook_();
                break;
            }
            return SetError(ErrTimeout, "Timed out waiting for the server");
        case TWait::Closed:
            return SetError(ErrClosed, "The connection was closed");
        case TWait::Failed:
            return SetError(errno, "Receiving failed: " + ErrnoText(errno));
        }
    }
}

bool TTCPBlockSocket::RecvLine(std::string& line, int timeoutMs) {
    line.clear();
    if (Closed_.load()) return SetError(ErrClosed, "The connection was closed");
    // A negative timeout becomes 0. One deadline covers all the reads one line needs.
    long long deadline = NowMs() + std::max(timeoutMs, 0);
    // Bytes already searched for LF are not searched again after each Fill.
    size_t scanFrom = RecvPos_;
    for (;;) {
        size_t lf = RecvBuf_.find('\n', scanFrom);
        if (lf != std::string::npos) {
            size_t end = lf;
            // A CR is stripped only when it lies within this line; a bare LF line gives an empty
            // string.
            if (end > RecvPos_ && RecvBuf_[end - 1] == '\r') --end;
            line.assign(RecvBuf_, RecvPos_, end - RecvPos_);
            RecvPos_ = lf + 1;
            // Emptied when fully read. Otherwise the read front is erased once it passes 64 KiB,
            // so a long stream of lines does not grow the buffer without bound.
            if (RecvPos_ == RecvBuf_.size()) {
                RecvBuf_.clear();
                RecvPos_ = 0;
            } else if (RecvPos_ > 65536) {
                RecvBuf_.erase(0, RecvPos_);
                RecvPos_ = 0;
            }
            return true;
        }
        scanFrom = RecvBuf_.size();
        // A CR that may yet be followed by LF does not count towards the limit.
        size_t pending = RecvBuf_.size() - RecvPos_;
        // A trailing CR may be the first half of CRLF, so it is left out of the length checked.
        if (pending > 0 && RecvBuf_.back() == '\r') --pending;
        if (pending > MaxLineLength) {
            // The rest of the line must never be taken for the next line: the connection is over.
            Release();
            // The size in the message is MaxLineLength in whole MiB, rounded down.
            return SetError(ErrLineTooLong, "The server sent a line longer than " +
                                                std::to_string(MaxLineLength / (1024 * 1024)) + " MiB");
        }
        if (Fd_ < 0) return SetError(ErrNotConnected, "Not connected");
        if (!Fill(deadline)) return false;
    }
}

// A failure gives an empty string, the same as an empty line; only the recorded error tells them
// apart.
std::string TTCPBlockSocket::RecvString(int timeoutMs) {
    std::string line;
    RecvLine(line, timeoutMs);
    return line;
}

} // namespace tarnel
