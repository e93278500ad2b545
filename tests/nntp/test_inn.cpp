// The conversation against a real news server: a private INN 2 on loopback.
#include "nntp/NntpSession.h"

#include "app/FileUtils.h"
#include "app/TextUtils.h"
#include "support/FakeNewsServer.h"
#include "support/InnServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace tarnel {
namespace {

using test::TInnServer;
using Lines = std::vector<std::string>;

#define REQUIRE_INN(inn)                                                                                     \
    TInnServer* inn = TInnServer::Instance();                                                                \
    if (!inn) GTEST_SKIP() << TInnServer::SkipReason()

TConnectionSettings Account(TInnServer& inn, int port, TLoginMode mode = TLoginMode::NoLogin) {
    TConnectionSettings s;
    s.Host = "127.0.0.1";
    s.Port = port;
    s.TimeoutSeconds = 10;
    s.LoginMode = mode;
    if (mode != TLoginMode::NoLogin) {
        s.Username = inn.Username();
        s.Password = inn.Password();
    }
    s.DisplayName = "Local INN";
    return s;
}

Lines ReadBlock(TNntpSession& session, TDotRule rule) {
    Lines lines;
    EXPECT_EQ(session.ReadMultiLine(rule, [&](std::string_view l) { lines.emplace_back(l); }),
              TReadResult::Complete);
    return lines;
}

bool Contains(const Lines& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
}

TEST(Inn, ListGroupAndArticle) {
    REQUIRE_INN(inn);
    TNntpSession session(Account(*inn, inn->PlainPort()), TWorkerKind::GroupList);
    session.Open();
    ASSERT_EQ(session.Command("LIST"), 215);
    Lines groups = ReadBlock(session, TDotRule::None);
    EXPECT_TRUE(Contains(groups, "tarnel.test.one 0000000003 0000000001 y"));
    EXPECT_TRUE(Contains(groups, "alt.tarnel.empty "));

    std::string status;
    ASSERT_EQ(session.Command("group tarnel.test.one", status), 211);
    EXPECT_EQ(status, "211 3 1 3 tarnel.test.one");
    EXPECT_EQ(session.Command("group no.such.group"), 411);

    // Body lines that begin with a dot travel stuffed and come back as written.
    session.Command("group tarnel.test.one");
    ASSERT_EQ(session.Command("ARTICLE 1"), 220);
    Lines article = ReadBlock(session, TDotRule::Unstuff);
    auto body = std::find(article.begin(), article.end(), "");
    ASSERT_NE(body, article.end());
    EXPECT_EQ(Lines(body + 1, article.end()),
              (Lines{"Body of article 1.", ".A line that begins with a dot", "..", "Last line."}));
    EXPECT_TRUE(Contains(article, "Message-ID: <art1.tarnel@example.invalid>"));
    session.Close();
}

TEST(Inn, TlsAcceptedWithItsCaAndRefusedWithAnother) {
    REQUIRE_INN(inn);
    TTempDir other;
    test::TTestPki stranger = test::TTestPki::Make(other.Path(), {"localhost"}, {"127.0.0.1"});
    struct TCase {
        std::string Ca;
        std::string Host;
        std::string Refusal; // empty: accepted
    };
    const TCase cases[] = {
        {inn->CaFile(), "localhost", ""},
        {inn->CaFile(), "127.0.0.1", ""},
        // The server sends its CA along; that CA is not trusted here.
        {stranger.CaFile, "localhost", "self-signed certificate in certificate chain"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Host + " " + c.Ca);
        setenv("SSL_CERT_FILE", c.Ca.c_str(), 1);
        TConnectionSettings settings = Account(*inn, inn->TlsPort());
        settings.Host = c.Host;
        settings.Secure = true;
        TNntpSession session(settings, TWorkerKind::Articles);
        if (c.Refusal.empty()) {
            session.Open();
            EXPECT_EQ(session.Command("group tarnel.test.two"), 211);
            session.Close();
        } else {
            try {
                session.Open();
                ADD_FAILURE() << "connected";
            } catch (const ENntpError& e) {
                std::string text = e.what();
                EXPECT_TRUE(
                    text.starts_with("Unable to connect to the server - check your settings and try again "
                                     "(Local INN): "))
                    << text;
                EXPECT_NE(text.find(c.Refusal), std::string::npos) << text;
            }
        }
        unsetenv("SSL_CERT_FILE");
    }
}

// A test program that dies with its instance running (here: an abort) leaves no INN behind: the
// watchdog stops the servers and removes the folder.
TEST(InnDeathTest, AnInstanceOutlivesNoProgramThatDies) {
    if (!TInnServer::SkipReason().empty()) GTEST_SKIP() << TInnServer::SkipReason();
    // The dying program is this one started again for this test alone; it finds the note's name in
    // the environment and makes no folder of its own.
    std::optional<TTempDir> scratch;
    if (!getenv("TARNEL_INN_NOTE")) {
        scratch.emplace();
        setenv("TARNEL_INN_NOTE", (scratch->Path() + "note").c_str(), 1);
    }
    const std::string note = getenv("TARNEL_INN_NOTE");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TInnServer* inn = TInnServer::Instance();
            WriteFileAtomic(note, ReadFileText(inn->Folder() + "/run/innd.pid") + inn->Folder() + "\n");
            std::abort();
        },
        "");
    const std::vector<std::string> lines = SplitLines(ReadFileText(note));
    ASSERT_EQ(lines.size(), 2u);
    const std::string proc = "/proc/" + Trim(lines[0]);
    const std::string folder = lines[1];
    ASSERT_FALSE(folder.empty());
    // Waits (ten seconds at most) for the watchdog to have done its work.
    auto running = [&] { return std::filesystem::exists(proc); };
    auto kept = [&] { return std::filesystem::exists(folder); };
    for (int i = 0; i < 1000 && (running() || kept()); ++i)
        usleep(10000);
    EXPECT_FALSE(running()) << "innd still runs";
    EXPECT_FALSE(kept()) << folder;
    unsetenv("TARNEL_INN_NOTE");
}

} // namespace
} // namespace tarnel
