/*
 * Tests that drive TNntpSession against a scripted fake news server. Each case sets up a script of
 * Send/Expect steps, starts the server and opens a session for one worker kind. It then issues
 * commands or multi-line reads and ends with Close, Abort or a direct socket close, and calls
 * Finish or Stop. Only after that does it compare three things: the codes and lines the session
 * returned, the lines the server received, and the debug log without its time stamps. Loops that
 * compare the log close and reopen it for each case, so each comparison sees only that case's
 * lines.
 */
#include "nntp/NntpSession.h"

#include "app/FileUtils.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "support/AddressBook.h"
#include "support/ClosedPort.h"
#include "support/FakeNewsServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace tarnel {
namespace {

using test::TFakeNewsServer;
using Lines = std::vector<std::string>;

// Used in the server scripts and also searched for in the log, which must never contain it.
const std::string kPassword = "s3cret-pw";

// A private home with the debug log switched on; Log() gives the lines without time stamps.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The debug run is switched on before the log is opened, and TearDown closes the log
        // before switching it off.
        SetDebugRun(true);
        OpenLog();
    }
    void TearDown() override {
        CloseLog();
        SetDebugRun(false);
    }
    // Reads the whole log file back and cuts the first 20 characters from each line that has at
    // least 20. A shorter line is kept whole, and a line of exactly 20 characters becomes empty.
    Lines Log() {
        Lines lines;
        for (const auto& l : SplitLines(ReadFileText(LogFileName())))
            lines.push_back(l.size() >= 20 ? l.substr(20) : l);
        return lines;
    }
    // Points the session at the fake server with a 5-second timeout. The display name is what
    // shows up in brackets in the error texts of the failure test.
    TConnectionSettings Settings(const TFakeNewsServer& server, TLoginMode mode = TLoginMode::NormalLogin) {
        TConnectionSettings s;
        s.Host = server.Host();
        s.Port = server.Port();
        s.TimeoutSeconds = 5;
        s.LoginMode = mode;
        s.Username = "reader";
        s.Password = kPassword;
        s.DisplayName = "Test News";
        return s;
    }
    // As a member it is constructed before SetUp runs and destroyed after TearDown, so it outlasts
    // the log opened and closed there.
    test::TTestHome Home_;
};

// The same greeting, MODE READER and QUIT exchange goes over the wire for every worker kind, but
// each kind logs differently. Headers and Posting log everything, Articles logs only the commands,
// and GroupList logs nothing.
TEST_F(SessionTest, OpeningAndClosingWriteEachWorkersLogLines) {
    struct TCase {
        TWorkerKind Kind;
        Lines Log;
        Lines Sent;
        // Defaults to a plain 200; only the last two GroupList cases replace it, with 201 and with
        // a 500 the server gives when it does not know the command.
        std::string ModeReaderReply = "200 reader";
    };
    const Lines headerLog = {"Connecting to the server...",
                             "Connected to the server OK",
                             "Server returned 200",
                             "MODE READER",
                             "Server returned 200",
                             "QUIT",
                             "Closing connection to the server"};
    const TCase cases[] = {
        {TWorkerKind::Headers, headerLog, {"MODE READER", "QUIT"}},
        {TWorkerKind::Posting, headerLog, {"MODE READER", "QUIT"}},
        {TWorkerKind::Articles, {"MODE READER", "QUIT"}, {"MODE READER", "QUIT"}},
        {TWorkerKind::GroupList, {}, {"MODE READER", "QUIT"}},
        // The group list goes on whether the server reads with or without posting, or knows no
        // MODE READER at all.
        {TWorkerKind::GroupList, {}, {"MODE READER", "QUIT"}, "201 no posting"},
        {TWorkerKind::GroupList, {}, {"MODE READER", "QUIT"}, "500 what?"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ModeReaderReply);
        // Reopening the log empties what Log() reads, so each case is compared only with its own
        // lines.
        CloseLog();
        OpenLog();
        TFakeNewsServer server;
        server.Send("200 welcome").Expect("MODE READER").Send(c.ModeReaderReply);
        server.Start();
        TNntpSession session(Settings(server), c.Kind);
        session.Open();
        session.Close();
        // Finish runs after Close, so the QUIT has reached the server before Received is read.
        server.Finish();
        // The kind is printed as a number because the first four cases share the same trace text.
        EXPECT_EQ(Log(), c.Log) << static_cast<int>(c.Kind);
        EXPECT_EQ(server.Received(), c.Sent);
        EXPECT_TRUE(server.Mismatches().empty());
    }
}

// Secure makes TLS start at connect time. The test CA is trusted through SSL_CERT_FILE. ForceLogin
// sends AUTHINFO straight after MODE READER, before any command asks for it. The log shows that a
// login was forced, but neither authinfo line.
TEST_F(SessionTest, ForcedLoginOverTlsLogsEverythingButTheCredentials) {
    TTempDir dir;
    test::TTestPki pki = test::TTestPki::Make(dir.Path(), {"localhost"}, {"127.0.0.1"});
    setenv("SSL_CERT_FILE", pki.CaFile.c_str(), 1);
    TFakeNewsServer::TOptions options;
    options.CertFile = pki.CertFile;
    options.KeyFile = pki.KeyFile;
    TFakeNewsServer server(options);
    // The greeting is 201 (no posting) while MODE READER is answered 200; the log below records
    // both codes.
    server.Send("201 no posting").Expect("MODE READER").Send("200 ok");
    // The session sends the login verbs in lower case, so the script expects them that way.
    server.Expect("authinfo user reader")
        .Send("381 more")
        .Expect("authinfo pass " + kPassword)
        .Send("281 ok");
    server.Expect("group alt.test").Send("211 3 1 3 alt.test");
    server.Start();

    TConnectionSettings settings = Settings(server, TLoginMode::ForceLogin);
    settings.Secure = true;
    TNntpSession session(settings, TWorkerKind::Headers);
    session.Open();
    std::string status;
    // The overload with a string argument returns the code and also fills in the whole status
    // line.
    EXPECT_EQ(session.Command("group alt.test", status), 211);
    EXPECT_EQ(status, "211 3 1 3 alt.test");
    session.Close();
    server.Finish();
    // Removed so that later tests do not go on trusting this CA.
    unsetenv("SSL_CERT_FILE");

    // Google Test evaluates the streamed message only when the check fails, so [0] is read only
    // from a list that is not empty.
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
    EXPECT_EQ(Log(),
              (Lines{"Connecting to the server...", "Using a secure connection", "Connected to the server OK",
                     "Server returned 201", "MODE READER", "Server returned 200", "Forcing a server login",
                     "group alt.test", "QUIT", "Closing connection to the server"}));
}

// On 480 the session sends user and password, and after 281 it resends the command once. On 450 it
// uses authinfo simple and then a "user password" line. A 481 or 482 ends the login and Command
// returns 0. A second 480 after a successful login is returned as is, without a second login.
TEST_F(SessionTest, AuthenticatesOnDemandAndResendsTheCommand) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Exchange; // client line, server reply
        int Code;
    };
    const TCase cases[] = {
        {"480 user/pass",
         {{"group alt.test", "480 login"},
          {"authinfo user reader", "381 pass?"},
          {"authinfo pass " + kPassword, "281 ok"},
          {"group alt.test", "211 1 1 1 alt.test"}},
         211},
        {"481 bad password",
         {{"group alt.test", "480 login"},
          {"authinfo user reader", "381 pass?"},
          {"authinfo pass " + kPassword, "481 rejected"}},
         0},
        {"482 user refused", {{"group alt.test", "480 login"}, {"authinfo user reader", "482 no"}}, 0},
        {"450 simple",
         {{"group alt.test", "450 who?"},
          {"authinfo simple", "350 go on"},
          {"reader " + kPassword, "250 ok"},
          {"group alt.test", "211 1 1 1 alt.test"}},
         211},
        {"no second round",
         {{"group alt.test", "480 login"},
          {"authinfo user reader", "381 pass?"},
          {"authinfo pass " + kPassword, "281 ok"},
          {"group alt.test", "480 again"}},
         480},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeNewsServer server;
        server.Send("200 hi").Expect("MODE READER").Send("200 ok");
        Lines expected = {"MODE READER"};
        // For the first case, expected becomes MODE READER, group, authinfo user, authinfo pass,
        // group, and QUIT is added after Close.
        for (const auto& [sent, reply] : c.Exchange) {
            server.Expect(sent).Send(reply);
            expected.push_back(sent);
        }
        server.Start();
        // Articles is the kind that logs its commands, so the check after the loop shows that the
        // login lines are kept out of a log that records everything else.
        TNntpSession session(Settings(server), TWorkerKind::Articles);
        session.Open();
        EXPECT_EQ(session.Command("group alt.test"), c.Code);
        session.Close();
        server.Finish();
        // QUIT goes out even when the login failed, because Close is still called.
        expected.push_back("QUIT");
        EXPECT_EQ(server.Received(), expected);
    }
    // The log is never reopened in this test, so the search covers all five cases at once.
    std::string log = ReadFileText(LogFileName());
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(log.find("authinfo"), std::string::npos);
}

// Each case must leave Command returning 0 and the same refusal text in both LoginRefusal and
// ReplyCause.
TEST_F(SessionTest, ALoginTheAccountHasNoneForIsSaidAndNothingIsSent) {
    // An account that needs no login (its stored name is not used), or one without a user name:
    // whether the server asks (480, 450) or the account forces a login, no AUTHINFO goes out.
    struct TCase {
        const char* Name;
        TLoginMode Mode;
        std::string User;
        std::string Asked; // the server's reply to "group"; empty: the login is forced
    };
    const TCase cases[] = {
        {"no login, 480", TLoginMode::NoLogin, "reader", "480 login first"},
        {"no login, 450", TLoginMode::NoLogin, "reader", "450 who are you"},
        {"no user name, 480", TLoginMode::NormalLogin, "", "480 login first"},
        {"forced without a user name", TLoginMode::ForceLogin, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeNewsServer server;
        server.Send("200 hi").Expect("MODE READER").Send("200 ok").Expect("group alt.test");
        // For the forced case the account sends no AUTHINFO after MODE READER, so the group
        // command goes out and gets a 480 like the others.
        server.Send(c.Asked.empty() ? "480 login first" : c.Asked);
        server.Start();
        TConnectionSettings settings = Settings(server, c.Mode);
        settings.Username = c.User;
        TNntpSession session(settings, TWorkerKind::Headers);
        session.Open();
        EXPECT_EQ(session.Command("group alt.test"), 0);
        EXPECT_EQ(session.LoginRefusal(), kNoLoginForServer);
        EXPECT_EQ(session.ReplyCause(), kNoLoginForServer);
        // Abort rather than Close, so no QUIT reaches the server and Received ends at the group
        // command.
        session.Abort();
        server.Finish();
        EXPECT_EQ(server.Received(), (Lines{"MODE READER", "group alt.test"}));
    }
    // The routines without a conversation object keep the same rule.
    TFakeNewsServer server;
    server.Send("480 login first");
    server.Start();
    TTCPBlockSocket socket;
    ASSERT_TRUE(socket.Connect(server.Host(), std::to_string(server.Port())));
    // With empty strings for the last two arguments, the 480 leads to 0 and the server records no
    // line at all.
    EXPECT_EQ(GetServerReturn(socket, 5000, "MODE READER", "", ""), 0);
    socket.CloseSocket();
    server.Finish();
    EXPECT_TRUE(server.Received().empty());
}

// A status line is valid only when it is three digits followed by a space or by the end of the
// line. So "215" alone is 215, while "2150 list", "215\tx" (a tab) and " 215 x" (a leading space)
// all give 0. Each invalid line is logged as a conversion error, with control characters escaped:
// the tab becomes \x09.
TEST_F(SessionTest, StatusLinesAreThreeDigitsThenABlankOrTheEnd) {
    struct TCase {
        std::string Line;
        int Code;
    };
    const TCase cases[] = {
        {"223 0 <a@b>", 223}, {"215", 215},  {"abc def", 0}, {"", 0},       {"2x0 odd", 0},
        {"2150 list", 0},     {"2000 x", 0}, {"20", 0},      {"215\tx", 0}, {" 215 x", 0},
    };
    TFakeNewsServer server;
    server.Send("200 hi").Expect("MODE READER").Send("200 ok");
    for (const TCase& c : cases)
        server.Expect("STAT").Send(c.Line);
    server.Expect("STAT").Send("2150 with the line").Expect("STAT").Send("2000 x");
    server.Start();
    TNntpSession session(Settings(server), TWorkerKind::Headers);
    session.Open();
    for (const TCase& c : cases)
        EXPECT_EQ(session.Command("STAT"), c.Code) << c.Line;
    // Handed back whole, and not logged, by the variant that returns the line.
    std::string line;
    // The overload that returns the line hands back the invalid line whole and still gives code 0.
    EXPECT_EQ(session.Command("STAT", line), 0);
    EXPECT_EQ(line, "2150 with the line");
    EXPECT_EQ(session.Command("STAT", line), 0);
    EXPECT_EQ(line, "2000 x");
    Lines log = Log();
    Lines bad;
    for (const auto& l : log)
        if (l.starts_with("GetServerReturn")) bad.push_back(l);
    const std::string prefix = "GetServerReturn errored with exception EConvertError : '";
    // The valid lines produce no entry. "2000 x" appears only once, because the second time it
    // arrives through the line-returning call, which does not log.
    EXPECT_EQ(bad,
              (Lines{prefix + "abc def' is not a valid status line", prefix + "' is not a valid status line",
                     prefix + "2x0 odd' is not a valid status line",
                     prefix + "2150 list' is not a valid status line",
                     prefix + "2000 x' is not a valid status line", prefix + "20' is not a valid status line",
                     prefix + "215\\x09x' is not a valid status line",
                     prefix + " 215 x' is not a valid status line"}));
}

// Open throws ENntpError whose text is the "Unable to connect" sentence, the account's display
// name and then either the server's line or the socket error. Control characters come back
// escaped. The log lines depend on the worker kind, and no QUIT is ever sent.
TEST_F(SessionTest, OpeningFailuresGiveTheWorkersErrorTextAndLogLines) {
    const std::string unable =
        "Unable to connect to the server - check your settings and try again (Test News)";
    // Holds an ESC control character, which must come back escaped as \x1b in the error text.
    const std::string badGreeting = "502 go away \x1b[2J";
    test::TClosedPort closed;
    test::TAddressBook names; // no name is known to it
    // The expected text for the closed port is a refused connection that names the port number.
    const std::string refused = "Cannot connect to 127.0.0.1 (127.0.0.1) port " +
                                std::to_string(closed.Port()) + ": Connection refused";
    const std::string unknown = "Cannot resolve no-such-host.test port 119: Name or service not known";
    struct TCase {
        const char* Name;
        TWorkerKind Kind;
        // When the script is null, Host and Port below replace the fake server's address in the
        // settings.
        std::function<void(TFakeNewsServer&)> Script; // none: the connection cannot be made
        std::string Error;
        Lines Log;
        Lines Received;
        std::string Host = "";
        int Port = 0;
    };
    // Shared by the four bad-greeting cases, which differ only in worker kind.
    auto greeting = [&](TFakeNewsServer& f) { f.Send(badGreeting); };
    const TCase cases[] = {
        {"bad greeting, headers",
         TWorkerKind::Headers,
         greeting,
         unable + ": 502 go away \\x1b[2J",
         {"Connecting to the server...", "Connected to the server OK", "Server returned 502",
          "Server returned an unexpected response - get header operation failed"},
         {}},
        {"bad greeting, articles",
         TWorkerKind::Articles,
         greeting,
         unable + ": 502 go away \\x1b[2J",
         {"Error trying to read the welcome message from the server"},
         {}},
        {"bad greeting, group list",
         TWorkerKind::GroupList,
         greeting,
         unable + ": 502 go away \\x1b[2J",
         {},
         {}},
        {"bad greeting, posting",
         TWorkerKind::Posting,
         greeting,
         unable + ": 502 go away \\x1b[2J",
         {"Connecting to the server...", "Connected to the server OK", "Server returned 502",
          "Server returned an unexpected value - sending aborted"},
         {}},
        {"greeting asks for a login",
         TWorkerKind::Headers,
         [](TFakeNewsServer& f) {
             // The greeting itself is 480. The session logs in with user and password, but Open
             // still fails with the greeting's text, and the log reports code 0.
             f.Send("480 login").Expect("authinfo user reader").Send("381 more");
             f.Expect("authinfo pass " + kPassword).Send("281 ok");
         },
         unable + ": 480 login",
         {"Connecting to the server...", "Connected to the server OK", "Server returned 0",
          "Server returned an unexpected response - get header operation failed"},
         {"authinfo user reader", "authinfo pass " + kPassword}},
        {"MODE READER refused, group list",
         TWorkerKind::GroupList,
         [](TFakeNewsServer& f) { f.Send("200 hi").Expect("MODE READER").Send("502 no"); },
         "Could not get a list of newsgroups from the server. The server answered: 502 no",
         {},
         {"MODE READER"}},
        {"unknown host, headers",
         TWorkerKind::Headers,
         nullptr,
         unable + ": " + unknown,
         {"Connecting to the server...", "Error occurred trying to get new headers from the server",
          "ESocketError : " + unknown},
         {},
         "no-such-host.test",
         119},
        {"port closed, group list",
         TWorkerKind::GroupList,
         nullptr,
         unable + ": " + refused,
         {"ESocketError : " + refused},
         {},
         "127.0.0.1",
         closed.Port()},
        {"port closed, posting",
         TWorkerKind::Posting,
         nullptr,
         unable + ": " + refused,
         {"Connecting to the server...", "Failed to connect to the server - sending aborted",
          "ESocketError : " + refused},
         {},
         "127.0.0.1",
         closed.Port()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CloseLog();
        OpenLog();
        TFakeNewsServer server;
        // The server is started even when there is no script; those cases connect somewhere else
        // and it receives nothing.
        if (c.Script) c.Script(server);
        server.Start();
        TConnectionSettings settings = Settings(server);
        if (!c.Script) {
            settings.Host = c.Host;
            settings.Port = c.Port;
        }
        TNntpSession session(settings, c.Kind);
        try {
            session.Open();
            // Reached only if Open returns normally, which no case here should do.
            ADD_FAILURE() << "no error";
        } catch (const ENntpError& e) {
            // With the server's own words or the reason, control characters escaped.
            EXPECT_EQ(std::string(e.what()), c.Error);
        }
        EXPECT_EQ(Log(), c.Log);
        // Open threw, so there was no Close or QUIT; the socket is closed directly.
        session.Socket().CloseSocket();
        // Stop is used here because in some cases no client ever connects to this server.
        server.Stop();
        EXPECT_EQ(server.Received(), c.Received); // no MODE READER after a bad greeting, never QUIT
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }
}

// Unstuff removes one leading dot from each dot-started line, so ".." becomes "." and "..leading"
// becomes ".leading". None leaves the lines as they came. Both rules stop at the lone "." and
// return Complete.
TEST_F(SessionTest, MultiLineDotRules) {
    const Lines wire = {"Path: x", "..", "..leading", ".", "tail"}; // "." ends the block
    struct TCase {
        TDotRule Rule;
        Lines Expected;
    };
    const TCase cases[] = {
        {TDotRule::None, {"Path: x", "..", "..leading"}},
        {TDotRule::Unstuff, {"Path: x", ".", ".leading"}},
    };
    for (const TCase& c : cases) {
        TFakeNewsServer server;
        server.Send("200 hi").Expect("MODE READER").Send("200 ok");
        server.Expect("ARTICLE 1").Send("220 1 <a@b>");
        // Sent one line at a time, so the terminating "." and the "tail" after it go out exactly
        // as written.
        for (const auto& l : wire)
            server.Send(l);
        server.Start();
        TNntpSession session(Settings(server), TWorkerKind::Articles);
        session.Open();
        EXPECT_EQ(session.Command("ARTICLE 1"), 220);
        Lines got;
        EXPECT_EQ(session.ReadMultiLine(c.Rule, [&](std::string_view l) { got.emplace_back(l); }),
                  TReadResult::Complete);
        EXPECT_EQ(got, c.Expected);
        // The line after "." is the next response, untouched.
        EXPECT_EQ(ReadResponseLine(session.Socket(), 5000), "tail");
    }

    // 221: the first empty line is dropped, later ones kept, dots left alone.
    TFakeNewsServer server;
    // Input is "Subject: s", "", "body", "", "..x"; DropFirstEmpty gives "Subject: s", "body", "",
    // "..x".
    server.SendBlock("221 1 <a@b>", {"Subject: s", "", "body", "", "..x"});
    server.Start();
    TNntpSession session(Settings(server), TWorkerKind::Articles);
    // Connecting without Open means no greeting exchange or MODE READER happens, so the 221 line
    // is the first line on the connection and ReadCode takes it.
    ASSERT_TRUE(session.Socket().Connect(server.Host(), std::to_string(server.Port())));
    EXPECT_EQ(session.ReadCode(""), 221);
    Lines got;
    session.ReadMultiLine(TDotRule::DropFirstEmpty, [&](std::string_view l) { got.emplace_back(l); });
    EXPECT_EQ(got, (Lines{"Subject: s", "body", "", "..x"}));
}

// Three ways a multi-line read can break: the server drops the connection, the server goes silent
// past the timeout, or a line grows beyond 16 MiB. Each must throw ENntpReadError naming the
// reason, after the two complete lines have already reached the callback, and must leave the
// socket closed.
TEST_F(SessionTest, BrokenMultiLineResponsesEndWithAnErrorKeepingWhatArrived) {
    struct TCase {
        const char* Name;
        std::function<void(TFakeNewsServer&)> Script;
        std::string Reason;
    };
    const TCase cases[] = {
        {"closed midway", [](TFakeNewsServer& s) { s.Send("1\tfirst").Send("2\tsecond").Drop(); },
         "The server closed the connection"},
        {"silent midway", [](TFakeNewsServer& s) { s.Send("1\tfirst").Send("2\tsecond"); }, "Timed out"},
        {"endless line", [](TFakeNewsServer& s) { s.Send("1\tfirst").Send("2\tsecond").SendEndless(); },
         "longer than 16 MiB"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeNewsServer server;
        server.Send("200 hi").Expect("MODE READER").Send("200 ok").Expect("XOVER 1-5").Send("224 overview");
        c.Script(server);
        server.Start();
        TConnectionSettings settings = Settings(server);
        // A one-second timeout keeps the silent case short.
        settings.TimeoutSeconds = 1;
        TNntpSession session(settings, TWorkerKind::Headers);
        session.Open();
        ASSERT_EQ(session.Command("XOVER 1-5"), 224);
        Lines got;
        try {
            session.ReadMultiLine(TDotRule::None, [&](std::string_view l) { got.emplace_back(l); });
            ADD_FAILURE() << "no error";
        } catch (const ENntpReadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(got, (Lines{"1\tfirst", "2\tsecond"}));
        EXPECT_FALSE(session.Socket().Connected()); // the conversation is over
        server.Finish();
    }
}

// The first part checks that for Headers and GroupList an Abort from another thread makes
// ReadMultiLine return Stopped rather than throw. The 60-second timeout ensures that the result
// comes from the Abort and not from a timeout.
TEST_F(SessionTest, StopRequestsDuringAMultiLineRead) {
    // Header and group-list workers: closing the socket from another thread stops the read quietly.
    for (TWorkerKind kind : {TWorkerKind::Headers, TWorkerKind::GroupList}) {
        TFakeNewsServer server;
        server.Send("200 hi")
            .Expect("MODE READER")
            .Send("200 ok")
            .Expect("LIST")
            .Send("215 groups")
            .Send("alt.a 1 1 y");
        server.Start();
        TConnectionSettings settings = Settings(server);
        settings.TimeoutSeconds = 60;
        TNntpSession session(settings, kind);
        session.Open();
        ASSERT_EQ(session.Command("LIST"), 215);
        Lines got;
        std::thread stopper([&] {
            // Abort waits until the server has the LIST. Whether "alt.a 1 1 y" reaches the
            // callback before the socket closes depends on timing, so zero or one line is allowed.
            server.WaitReceived("LIST");
            session.Abort();
        });
        EXPECT_EQ(session.ReadMultiLine(TDotRule::None, [&](std::string_view l) { got.emplace_back(l); }),
                  TReadResult::Stopped);
        stopper.join();
        EXPECT_EQ(session.Socket().LastError(), TTCPBlockSocket::ErrClosed); // woken, not timed out
        EXPECT_LE(got.size(), 1u);
    }

    // Article worker: the per-message cancel flag is checked after every line.
    TFakeNewsServer server;
    server.SendBlock("220 1 <a@b>", {"Subject: s", "", "one", "two"});
    server.Start();
    TNntpSession session(Settings(server), TWorkerKind::Articles);
    // Connects directly, so ReadCode takes the 220 as the first line.
    ASSERT_TRUE(session.Socket().Connect(server.Host(), std::to_string(server.Port())));
    ASSERT_EQ(session.ReadCode(""), 220);
    std::atomic<bool> cancel{false};
    Lines got;
    try {
        session.ReadMultiLine(
            TDotRule::Unstuff,
            [&](std::string_view l) {
                got.emplace_back(l);
                // The flag is set during the empty line's callback. The read checks it after that
                // line and throws, so "one" and "two" are never delivered.
                if (l == "") cancel = true;
            },
            &cancel);
        ADD_FAILURE() << "no cancellation";
    } catch (const ENntpCancelled& e) {
        EXPECT_STREQ(e.what(), "Cancelling Operation");
    }
    EXPECT_EQ(got, (Lines{"Subject: s", ""}));
}

// Terminate before Open makes Open throw ENntpCancelled. The text depends on the worker kind, and
// only Headers writes the cancellation line to the log.
TEST_F(SessionTest, TerminateFlagCancelsOpening) {
    struct TCase {
        TWorkerKind Kind;
        std::string Text;
        bool Logged;
    };
    const TCase cases[] = {
        {TWorkerKind::Headers, "Operation cancelled", true},
        {TWorkerKind::Articles, "Cancelling download", false},
    };
    for (const TCase& c : cases) {
        CloseLog();
        OpenLog();
        TFakeNewsServer server;
        server.Send("200 hi");
        server.Start();
        TNntpSession session(Settings(server), c.Kind);
        session.Terminate();
        try {
            session.Open();
            ADD_FAILURE() << "not cancelled";
        } catch (const ENntpCancelled& e) {
            EXPECT_EQ(std::string(e.what()), c.Text);
        }
        Lines log = Log();
        EXPECT_EQ(std::find(log.begin(), log.end(), "Operation cancelled by user") != log.end(), c.Logged);
        // Open threw, so nothing closed the socket; it is closed here.
        session.Socket().CloseSocket();
    }
}

// Each line that starts with a dot gets one more, so ".hidden" goes out as "..hidden" and ".." as
// "...". Empty lines and other lines go out unchanged, and SendMultiLine adds the closing ".".
TEST_F(SessionTest, PostedBlockIsDotStuffed) {
    TFakeNewsServer server;
    server.Send("200 hi").Expect("MODE READER").Send("200 ok").Expect("POST").Send("340 send it");
    for (const char* l : {"Subject: t", "", ".hidden", "..", "", "end", "."})
        server.Expect(l == std::string(".hidden") ? "..hidden" : l == std::string("..") ? "..." : l);
    server.Send("240 posted");
    server.Start();
    TNntpSession session(Settings(server), TWorkerKind::Posting);
    session.Open();
    ASSERT_EQ(session.Command("POST"), 340);
    ASSERT_TRUE(session.SendMultiLine({"Subject: t", "", ".hidden", "..", "", "end"}));
    std::string status;
    // The 240 is read straight from the socket once the block has been sent.
    EXPECT_EQ(GetServerReturnLine(session.Socket(), status, 5000, "", "", ""), 240);
    session.Close();
    server.Finish();
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
}

// A CR or LF in a command or in a block line throws before anything is written. The server gets
// only MODE READER and QUIT, so "POST" never reaches it as a command of its own. The session also
// stays usable for Close.
TEST_F(SessionTest, LinesWithLineBreaksAreNeverSent) {
    TFakeNewsServer server;
    server.Send("200 hi").Expect("MODE READER").Send("200 ok");
    server.Start();
    TNntpSession session(Settings(server), TWorkerKind::Headers);
    session.Open();
    EXPECT_THROW(session.Command("group a\r\nPOST"), ENntpError);
    EXPECT_THROW(session.SendMultiLine({"ok", "bad\nline"}), ENntpError);
    session.Close();
    server.Finish();
    EXPECT_EQ(server.Received(), (Lines{"MODE READER", "QUIT"}));
}

} // namespace
} // namespace tarnel
