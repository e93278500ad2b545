#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace tarnel::test {

// A private certificate authority and a server certificate signed by it, written as PEM files
// into a folder (made at test time; nothing of it is kept).
struct TTestPki {
    std::string CaFile;   // the CA certificate (what SSL_CERT_FILE should name)
    std::string CertFile; // the server certificate
    std::string KeyFile;  // the server's private key

    // subjectAltName entries: dnsNames as DNS:, ips as IP:. With expired set the server
    // certificate's validity ended an hour ago.
    static TTestPki Make(const std::string& dir, const std::vector<std::string>& dnsNames,
                         const std::vector<std::string>& ips, bool expired = false);
};

// A scripted news server on a loopback port, on its own thread. It accepts one connection and
// plays its script step by step; when the script ends it goes on recording what the client sends
// until the client closes the connection (a server that is "silent" from there on). Every line
// the client sent is recorded.
//
//   TFakeNewsServer server;
//   server.Send("200 ready").Expect("MODE READER").Send("200 ok").Expect("LIST").Send("215 list")
//         .Send("alt.test 2 1 y").Send(".");
//   server.Start();
//   ... connect to server.Host() / server.Port() ...
//   server.Finish();            // waits for the client to close the connection
//   EXPECT_EQ(server.Received(), (std::vector<std::string>{"MODE READER", "LIST", "QUIT"}));
class TFakeNewsServer {
  public:
    struct TOptions {
        bool IPv6 = false;    // listen on ::1 instead of 127.0.0.1
        std::string CertFile; // with both set, the server speaks TLS from the start
        std::string KeyFile;
        // TLS only at a StartTls step of the script (the certificate files are needed).
        bool TlsOnRequest = false;
        // A server older than CAPABILITIES: the command, where the script does not expect it, is
        // answered "500" and not recorded. Off: it is a line like any other.
        bool OldServer = true;
    };

    TFakeNewsServer();
    explicit TFakeNewsServer(const TOptions& options);
    ~TFakeNewsServer();
    TFakeNewsServer(const TFakeNewsServer&) = delete;
    TFakeNewsServer& operator=(const TFakeNewsServer&) = delete;

    // Script steps, played in order.
    TFakeNewsServer& Send(const std::string& line);        // line + CR LF
    TFakeNewsServer& SendRaw(const std::string& bytes);    // bytes as given
    TFakeNewsServer& Expect(const std::string& line);      // reads a line; a different one is a mismatch
    TFakeNewsServer& ExpectAny();                          // reads a line, whatever it is
    TFakeNewsServer& ExpectUntil(const std::string& line); // reads lines up to and with this one
    TFakeNewsServer& ExpectClosed(); // the client closes the connection: a line instead is a mismatch
    TFakeNewsServer& Pause(int ms);  // waits (ended early by Stop)
    TFakeNewsServer& Drop();         // closes the connection at once
    TFakeNewsServer& SendEndless(size_t chunk = 1 << 16); // bytes without a line end until the client goes
    TFakeNewsServer& StartTls();     // the TLS handshake, on a server made with TlsOnRequest
    TFakeNewsServer& StartDeflate(); // from here on both directions are raw deflate
    // Reads a line and sends what the function makes of it (CR LF added): a server that must
    // compute its answer, such as the steps of a SASL exchange.
    TFakeNewsServer& Reply(std::function<std::string(const std::string& line)> answer);
    // Sends a status line, lines of a block (not dot-stuffed: give them as they travel), then ".".
    TFakeNewsServer& SendBlock(const std::string& status, const std::vector<std::string>& lines);

    void Start();
    // Waits until the connection is over (the client closed it or the script dropped it).
    void Finish();
    // Ends the server at once (also done by the destructor).
    void Stop();

    std::string Host() const { return Options_.IPv6 ? "::1" : "127.0.0.1"; }
    int Port() const { return Port_; }

    // Every line the client sent so far.
    std::vector<std::string> Received() const;
    // Script steps that did not go as written ("expected X, got Y").
    std::vector<std::string> Mismatches() const;
    // Waits until the client has sent this line (true), or the connection is over (false).
    bool WaitReceived(const std::string& line);

  private:
    struct TStep {
        enum Kind {
            Send,
            Expect,
            ExpectAny,
            ExpectUntil,
            ExpectClosed,
            Pause,
            Drop,
            Endless,
            Tls,
            Deflate,
            Reply
        } What;
        std::string Text;
        size_t Number = 0;
        std::function<std::string(const std::string&)> Answer = {};
    };
    class TConn;

    TFakeNewsServer& Add(TStep step);
    void Run();
    void Play(TConn& conn);
    void Record(const std::string& line);
    // The next line the script reads, answering an unexpected CAPABILITIES on an old server.
    bool ReadScriptLine(TConn& conn, std::string& line, const std::string& expected);

    TOptions Options_;
    std::vector<TStep> Script_;
    int ListenFd_ = -1;
    int ClientFd_ = -1;
    int Port_ = 0;
    SSL_CTX* Ctx_ = nullptr;
    std::thread Thread_;
    mutable std::mutex Lock_;
    std::condition_variable Changed_;
    std::vector<std::string> Received_, Mismatches_;
    bool Done_ = false, Stopping_ = false;
};

} // namespace tarnel::test
