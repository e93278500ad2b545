/*
 * Plays a scripted news server on one loopback connection for tests. TTestPki::Make writes a fresh
 * CA and a server certificate with OpenSSL. TConn wraps the accepted socket with optional TLS and
 * raw deflate and reads it line by line. The builder methods append steps to Script_, and Start
 * runs them on a thread that accepts a single client. Received lines and mismatches are collected
 * under Lock_, with Changed_ waking WaitReceived and Pause; Stop shuts both sockets to end
 * blocking calls and joins the thread.
 */
#include "support/FakeNewsServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

namespace tarnel::test {

// ---- Certificates

namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

// The context names issuer and subject so that the "hash" and "keyid" values can be computed from
// their keys. With no config database, every value must be given literally.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Version value 2 means X.509 v3. The validity offsets are seconds relative to now, and the
// certificate comes back unsigned and without an issuer.
X509* NewCertificate(EVP_PKEY* key, const std::string& commonName, long serial, long fromSeconds,
                     long toSeconds) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), toSeconds);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

// Writes the certificate when one is given, otherwise the key, unencrypted. The file is closed
// before Check so that it is not left open when the write fails.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr, "open");
    bool ok = cert ? PEM_write_X509(f, cert) == 1
                   : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    Check(ok, "write");
}

} // namespace

// The static serial gives every certificate made in the process a distinct number. The CA is valid
// from an hour ago for a day. An expired server certificate ran from two hours ago to one hour
// ago. For example, dnsNames {"localhost"} and ips {"::1"} give the alternative name
// "DNS:localhost,IP:::1".
TTestPki TTestPki::Make(const std::string& dir, const std::vector<std::string>& dnsNames,
                        const std::vector<std::string>& ips, bool expired) {
    static long serial = 1;
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Check(caKey && key, "key generation");

    X509* ca = NewCertificate(caKey, "Test CA", serial++, -3600, 86400);
    // Self-issued: the CA's issuer is its own subject.
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    AddExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca, ca, NID_subject_key_identifier, "hash");
    Check(X509_sign(ca, caKey, EVP_sha256()) > 0, "CA signature");

    X509* cert = NewCertificate(key, dnsNames.empty() ? "server" : dnsNames[0], serial++,
                                expired ? -7200 : -3600, expired ? -3600 : 86400);
    X509_set_issuer_name(cert, X509_get_subject_name(ca));
    std::string san;
    for (const auto& d : dnsNames)
        san += (san.empty() ? "" : ",") + ("DNS:" + d);
    for (const auto& ip : ips)
        san += (san.empty() ? "" : ",") + ("IP:" + ip);
    AddExtension(cert, ca, NID_basic_constraints, "CA:FALSE");
    AddExtension(cert, ca, NID_ext_key_usage, "serverAuth");
    // keyid reads the subject key identifier that the CA got above, so the CA's extensions must be
    // added first.
    AddExtension(cert, ca, NID_authority_key_identifier, "keyid");
    if (!san.empty()) AddExtension(cert, ca, NID_subject_alt_name, san);
    Check(X509_sign(cert, caKey, EVP_sha256()) > 0, "server signature");

    // dir is joined without a separator, so it must already end with one.
    TTestPki pki{dir + "ca.pem", dir + "server.pem", dir + "server.key"};
    WritePem(pki.CaFile, ca, nullptr);
    WritePem(pki.CertFile, cert, nullptr);
    WritePem(pki.KeyFile, nullptr, key);
    X509_free(ca);
    X509_free(cert);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(key);
    return pki;
}

// ---- The connection, plain or TLS, with blocking reads.

class TFakeNewsServer::TConn {
  public:
    // TConn owns ssl and frees it; the descriptor stays with Run, which closes it.
    TConn(int fd, SSL* ssl) : Fd_(fd), Ssl_(ssl) {}
    ~TConn() {
        if (Ssl_) SSL_free(Ssl_);
        // The zlib streams are only initialised by StartDeflate, so they are only ended when Zip_
        // is set.
        if (Zip_) {
            inflateEnd(&In_);
            deflateEnd(&Out_);
        }
    }
    // Fails when there is no context or TLS is already running, then does the server handshake on
    // the existing socket.
    bool StartTls(SSL_CTX* ctx) {
        if (!ctx || Ssl_) return false;
        Ssl_ = SSL_new(ctx);
        SSL_set_fd(Ssl_, Fd_);
        return SSL_accept(Ssl_) == 1;
    }
    void StartDeflate() {
        // Window bits of -15 select raw deflate without a zlib header. From here on, every read
        // and write goes through the streams.
        inflateInit2(&In_, -15);
        deflateInit2(&Out_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        Zip_ = true;
    }
    // Hands out a complete buffered line first, without its CR. Otherwise it reads another chunk,
    // and returns false on end of stream, error or the socket timeout.
    bool ReadLine(std::string& line) {
        for (;;) {
            size_t lf = Buf_.find('\n');
            if (lf != std::string::npos) {
                line = Buf_.substr(0, lf);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                Buf_.erase(0, lf + 1);
                return true;
            }
            char chunk[4096];
            int n = Ssl_ ? SSL_read(Ssl_, chunk, sizeof chunk)
                         : static_cast<int>(recv(Fd_, chunk, sizeof chunk, 0));
            if (n <= 0) return false;
            if (!Zip_) {
                Buf_.append(chunk, static_cast<size_t>(n));
                continue;
            }
            In_.next_in = reinterpret_cast<Bytef*>(chunk);
            In_.avail_in = static_cast<uInt>(n);
            do {
                char out[4096];
                In_.next_out = reinterpret_cast<Bytef*>(out);
                In_.avail_out = sizeof out;
                // With Z_SYNC_FLUSH all that has arrived is decoded at once. Z_BUF_ERROR means no
                // progress until more input comes, so the loop waits for the next chunk.
                int r = inflate(&In_, Z_SYNC_FLUSH);
                if (r != Z_OK && r != Z_BUF_ERROR) return false;
                Buf_.append(out, sizeof out - In_.avail_out);
                if (r == Z_BUF_ERROR) break;
            } while (In_.avail_in > 0 || In_.avail_out == 0);
        }
    }
    // With deflate on, the whole text is compressed with a sync flush so that the client can
    // decode it without waiting. Looping until the input is used and the output buffer is not full
    // catches output that did not fit in one buffer.
    bool Write(const std::string& text) {
        std::string data = text;
        if (Zip_) {
            data.clear();
            Out_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
            Out_.avail_in = static_cast<uInt>(text.size());
            do {
                char out[4096];
                Out_.next_out = reinterpret_cast<Bytef*>(out);
                Out_.avail_out = sizeof out;
                deflate(&Out_, Z_SYNC_FLUSH);
                data.append(out, sizeof out - Out_.avail_out);
            } while (Out_.avail_out == 0 || Out_.avail_in > 0);
        }
        size_t sent = 0;
        // Sends in a loop because a send or SSL_write may take only part of the data.
        while (sent < data.size()) {
            int n = Ssl_ ? SSL_write(Ssl_, data.data() + sent, static_cast<int>(data.size() - sent))
                         : static_cast<int>(send(Fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL));
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

  private:
    int Fd_;
    SSL* Ssl_;
    std::string Buf_;
    bool Zip_ = false;
    z_stream In_{}, Out_{};
};

// ---- The server

TFakeNewsServer::TFakeNewsServer() : TFakeNewsServer(TOptions{}) {}

TFakeNewsServer::TFakeNewsServer(const TOptions& options) : Options_(options) {
    int family = Options_.IPv6 ? AF_INET6 : AF_INET;
    ListenFd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ListenFd_ < 0) throw std::runtime_error("fake news server: socket failed");
    int one = 1;
    // Port zero lets the kernel choose; getsockname below reads the number back for Port().
    setsockopt(ListenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len;
    if (Options_.IPv6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_loopback;
        len = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a4;
    }
    if (bind(ListenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(ListenFd_, 4) != 0) {
        close(ListenFd_);
        throw std::runtime_error("fake news server: cannot listen on loopback");
    }
    getsockname(ListenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    Port_ = ntohs(Options_.IPv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);

    // TLS is set up only when a certificate file is given. The chain file may carry the CA after
    // the server certificate.
    if (!Options_.CertFile.empty()) {
        Ctx_ = SSL_CTX_new(TLS_server_method());
        if (!Ctx_ || SSL_CTX_use_certificate_chain_file(Ctx_, Options_.CertFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(Ctx_, Options_.KeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("fake news server: cannot load the certificate");
    }
}

TFakeNewsServer::~TFakeNewsServer() {
    // Stop joins the thread before Ctx_ is freed, because the thread uses the context.
    Stop();
    if (ListenFd_ >= 0) close(ListenFd_);
    if (Ctx_) SSL_CTX_free(Ctx_);
}

// Steps are read by the thread without the lock, so the script must be complete before Start.
TFakeNewsServer& TFakeNewsServer::Add(TStep step) {
    Script_.push_back(std::move(step));
    return *this;
}
// Send appends CRLF; SendRaw sends the bytes exactly as given.
TFakeNewsServer& TFakeNewsServer::Send(const std::string& line) {
    return Add({TStep::Send, line + "\r\n"});
}
TFakeNewsServer& TFakeNewsServer::SendRaw(const std::string& bytes) {
    return Add({TStep::Send, bytes});
}
TFakeNewsServer& TFakeNewsServer::Expect(const std::string& line) {
    return Add({TStep::Expect, line});
}
TFakeNewsServer& TFakeNewsServer::ExpectAny() {
    return Add({TStep::ExpectAny, ""});
}
TFakeNewsServer& TFakeNewsServer::ExpectUntil(const std::string& line) {
    return Add({TStep::ExpectUntil, line});
}
TFakeNewsServer& TFakeNewsServer::ExpectClosed() {
    return Add({TStep::ExpectClosed, ""});
}
// The pause length is kept in Number, in milliseconds.
TFakeNewsServer& TFakeNewsServer::Pause(int ms) {
    return Add({TStep::Pause, "", static_cast<size_t>(ms)});
}
TFakeNewsServer& TFakeNewsServer::Drop() {
    return Add({TStep::Drop, ""});
}
TFakeNewsServer& TFakeNewsServer::SendEndless(size_t chunk) {
    return Add({TStep::Endless, "", chunk});
}
TFakeNewsServer& TFakeNewsServer::StartTls() {
    return Add({TStep::Tls, ""});
}
TFakeNewsServer& TFakeNewsServer::StartDeflate() {
    return Add({TStep::Deflate, ""});
}
// The answer function gets each received line, and its result is sent with CRLF added.
TFakeNewsServer& TFakeNewsServer::Reply(std::function<std::string(const std::string&)> answer) {
    return Add({TStep::Reply, "", 0, std::move(answer)});
}

// With OldServer, an unexpected CAPABILITIES is answered with 500 and skipped without being
// recorded, unless the step itself expects CAPABILITIES.
bool TFakeNewsServer::ReadScriptLine(TConn& conn, std::string& line, const std::string& expected) {
    for (;;) {
        if (!conn.ReadLine(line)) return false;
        if (!Options_.OldServer || line != "CAPABILITIES" || expected == "CAPABILITIES") return true;
        if (!conn.Write("500 What?\r\n")) return false;
    }
}

// Sends the status, the lines and the closing dot as one step; for example, "215 x" with lines
// {"a"} gives "215 x\r\na\r\n.\r\n".
TFakeNewsServer& TFakeNewsServer::SendBlock(const std::string& status,
                                            const std::vector<std::string>& lines) {
    std::string text = status + "\r\n";
    for (const auto& l : lines)
        text += l + "\r\n";
    return Add({TStep::Send, text + ".\r\n"});
}

void TFakeNewsServer::Start() {
    Thread_ = std::thread([this] { Run(); });
}

void TFakeNewsServer::Record(const std::string& line) {
    std::lock_guard lock(Lock_);
    Received_.push_back(line);
    Changed_.notify_all();
}

void TFakeNewsServer::Run() {
    // A client that went away must not kill the test program with SIGPIPE.
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);

    // Only one client is accepted; a connection that comes later is never served.
    int fd = accept4(ListenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        {
            std::lock_guard lock(Lock_);
            ClientFd_ = fd;
            // When Stop ran before the client was stored, the socket is shut at once so that the
            // script fails fast.
            if (Stopping_) shutdown(fd, SHUT_RDWR);
        }
        // A test that goes wrong must not leave this thread waiting for ever.
        timeval limit{60, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        SSL* ssl = nullptr;
        bool ok = true;
        // TLS starts right after accept unless TlsOnRequest is set; in that case a Tls step starts
        // it later.
        if (Ctx_ && !Options_.TlsOnRequest) {
            ssl = SSL_new(Ctx_);
            SSL_set_fd(ssl, fd);
            ok = SSL_accept(ssl) == 1;
        }
        TConn conn(fd, ssl);
        if (ok) Play(conn);
        // ClientFd_ is cleared under the lock before the close, so Stop never shuts down a
        // descriptor that was already closed.
        std::lock_guard lock(Lock_);
        ClientFd_ = -1;
        close(fd);
    }
    std::lock_guard lock(Lock_);
    // Done_ is set even when accept failed, so that WaitReceived returns.
    Done_ = true;
    Changed_.notify_all();
}

// Runs the steps in order. A failed write ends play quietly, while a failed read also records a
// mismatch.
void TFakeNewsServer::Play(TConn& conn) {
    std::string line;
    for (const TStep& step : Script_) {
        switch (step.What) {
        case TStep::Send:
            if (!conn.Write(step.Text)) return;
            break;
        case TStep::Expect:
        case TStep::ExpectAny:
            if (!ReadScriptLine(conn, line, step.Text)) {
                std::lock_guard lock(Lock_);
                Mismatches_.push_back("expected \"" + step.Text + "\", the client closed the connection");
                return;
            }
            Record(line);
            // A wrong line is noted, but the script carries on.
            if (step.What == TStep::Expect && line != step.Text) {
                std::lock_guard lock(Lock_);
                Mismatches_.push_back("expected \"" + step.Text + "\", got \"" + line + "\"");
            }
            break;
        case TStep::ExpectUntil:
            // Every line read is recorded, the matching last one included.
            do {
                if (!ReadScriptLine(conn, line, step.Text)) {
                    std::lock_guard lock(Lock_);
                    Mismatches_.push_back("expected \"" + step.Text + "\", the client closed the connection");
                    return;
                }
                Record(line);
            } while (line != step.Text);
            break;
        case TStep::ExpectClosed:
            // A line read where the client should have closed is a mismatch, and the script
            // carries on.
            if (ReadScriptLine(conn, line, "")) {
                Record(line);
                std::lock_guard lock(Lock_);
                Mismatches_.push_back("expected the client to close the connection, got \"" + line + "\"");
            }
            break;
        case TStep::Pause: {
            std::unique_lock lock(Lock_);
            // Returns early when Stop sets Stopping_.
            Changed_.wait_for(lock, std::chrono::milliseconds(step.Number), [this] { return Stopping_; });
            break;
        }
        case TStep::Drop:
            // Shut down rather than closed; Run closes the socket after Play returns.
            shutdown(ClientFd_, SHUT_RDWR);
            return;
        case TStep::Tls:
            if (!conn.StartTls(Ctx_)) {
                std::lock_guard lock(Lock_);
                Mismatches_.push_back("the TLS handshake failed");
                return;
            }
            break;
        case TStep::Deflate:
            conn.StartDeflate();
            break;
        case TStep::Reply:
            if (!ReadScriptLine(conn, line, "")) {
                std::lock_guard lock(Lock_);
                Mismatches_.push_back("expected a line to answer, the client closed the connection");
                return;
            }
            Record(line);
            if (!conn.Write(step.Answer(line) + "\r\n")) return;
            break;
        case TStep::Endless: {
            std::string chunk(step.Number, 'x');
            // Writes until a write fails, which happens when the client closes or the 60-second
            // send limit runs out.
            while (conn.Write(chunk)) {
            }
            return;
        }
        }
    }
    // After the script, lines are still recorded until the client closes, so that later commands
    // show up in Received.
    while (ReadScriptLine(conn, line, ""))
        Record(line);
}

// Waits for the thread to end on its own, for example after the client has closed.
void TFakeNewsServer::Finish() {
    if (Thread_.joinable()) Thread_.join();
}

// Sets the flag and wakes Pause. Shutting the client socket breaks blocking reads and writes, and
// shutting the listening socket wakes accept4, before the join.
void TFakeNewsServer::Stop() {
    {
        std::lock_guard lock(Lock_);
        Stopping_ = true;
        Changed_.notify_all();
        if (ClientFd_ >= 0) shutdown(ClientFd_, SHUT_RDWR);
    }
    shutdown(ListenFd_, SHUT_RDWR);
    if (Thread_.joinable()) Thread_.join();
}

std::vector<std::string> TFakeNewsServer::Received() const {
    std::lock_guard lock(Lock_);
    return Received_;
}

std::vector<std::string> TFakeNewsServer::Mismatches() const {
    std::lock_guard lock(Lock_);
    return Mismatches_;
}

// There is no timeout of its own: it waits until the line is recorded or the thread is done, then
// reports whether the line came.
bool TFakeNewsServer::WaitReceived(const std::string& line) {
    std::unique_lock lock(Lock_);
    Changed_.wait(lock, [&] {
        return Done_ || std::find(Received_.begin(), Received_.end(), line) != Received_.end();
    });
    return std::find(Received_.begin(), Received_.end(), line) != Received_.end();
}

} // namespace tarnel::test
