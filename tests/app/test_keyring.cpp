// The keyring: a real Secret Service on a private session bus keeps the SMTP password, the options
// file only where no keyring answers; a keyring that is not there costs no waiting.

#include "app/FileUtils.h"
#include "app/Keyring.h"
#include "app/Settings.h"
#include "support/PrivateKeyring.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace tarnel;
using tarnel::test::TPrivateBus;
using tarnel::test::TTestHome;
using tarnel::test::WriteFile;

namespace {

#define NEED_KEYRING()                                                                                       \
    if (!TPrivateBus::StartWithKeyring()) GTEST_SKIP() << TPrivateBus::Problem();

bool FileHolds(const std::string& path, const std::string& text) {
    return ReadFileText(path).find(text) != std::string::npos;
}

} // namespace

// Without a keyring the answer comes at once, whatever the reason, and the notice is given once.
TEST(Keyring, NoneThereAnswersAtOnceAndSaysSoOnce) {
    const char* addresses[] = {nullptr, "unix:path=/nonexistent/tarnel-test-bus"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address ? address : "no bus");
        ::unsetenv("TARNEL_KEYRING");
        ::unsetenv("XDG_RUNTIME_DIR");
        if (address)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        TKeyring::Reset();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(TKeyring::Available());
        EXPECT_FALSE(TKeyring::Store({"nntp", "news.example.org", "ann"}, "secret"));
        EXPECT_FALSE(TKeyring::Lookup({"nntp", "news.example.org", "ann"}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    std::vector<std::string> notices;
    TKeyring::SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });
    TTestHome home;
    TSettings s(home.Path());
    s.SetSMTPPassword("in the file");
    EXPECT_EQ(s.SMTPPassword(), "in the file");
    EXPECT_TRUE(FileHolds(s.FileName(), "SMTPPassword=in the file"));
    s.SetSMTPPassword("again");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], TKeyring::NoticeText());
    TKeyring::SetNoticeHandler(nullptr);
}

TEST(Keyring, TARNEL_KEYRING_noneKeepsPasswordsInTheStore) {
    NEED_KEYRING();
    ::setenv("TARNEL_KEYRING", "none", 1);
    TKeyring::Reset();
    EXPECT_FALSE(TKeyring::Available());
    ::unsetenv("TARNEL_KEYRING");
    TKeyring::Reset();
    EXPECT_TRUE(TKeyring::Available());
}

TEST(Keyring, StoresLooksUpAndClearsByKindHostAndUser) {
    NEED_KEYRING();
    const TSecretKey nntp{"nntp", "news.example.org", "ann"};
    const TSecretKey smtp{"smtp", "news.example.org", "ann"};
    const TSecretKey other{"nntp", "news.example.org", "bob"};
    ASSERT_TRUE(TKeyring::Store(nntp, "first"));
    ASSERT_TRUE(TKeyring::Store(smtp, "mail"));
    ASSERT_TRUE(TKeyring::Store(nntp, "second pass wörd"));
    EXPECT_EQ(TKeyring::Lookup(nntp), "second pass wörd");
    EXPECT_EQ(TKeyring::Lookup(smtp), "mail");
    EXPECT_FALSE(TKeyring::Lookup(other));
    EXPECT_TRUE(TKeyring::Clear(nntp));
    EXPECT_FALSE(TKeyring::Lookup(nntp));
    EXPECT_EQ(TKeyring::Lookup(smtp), "mail");
    // Clearing what is not there is no failure.
    EXPECT_TRUE(TKeyring::Clear(other));
}

TEST(Keyring, SMTPPasswordLivesInTheKeyringAndFollowsTheServerAndUser) {
    NEED_KEYRING();
    std::vector<std::string> notices;
    TKeyring::SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });
    TTestHome home;
    TSettings s(home.Path());
    s.SetSMTP("mail.example.org");
    s.SetSMTPUsername("ann");
    s.SetSMTPPassword("s3cret");
    EXPECT_EQ(s.SMTPPassword(), "s3cret");
    EXPECT_FALSE(FileHolds(s.FileName(), "s3cret"));
    EXPECT_EQ(TKeyring::Lookup({"smtp", "mail.example.org", "ann"}), "s3cret");
    // Another server or user name: the password goes with it.
    s.SetSMTP("smtp.example.org");
    s.SetSMTPUsername("anne");
    EXPECT_EQ(s.SMTPPassword(), "s3cret");
    EXPECT_EQ(TKeyring::Lookup({"smtp", "smtp.example.org", "anne"}), "s3cret");
    EXPECT_FALSE(TKeyring::Lookup({"smtp", "mail.example.org", "ann"}));
    // The same name again keeps it.
    s.SetSMTP("smtp.example.org");
    EXPECT_EQ(s.SMTPPassword(), "s3cret");
    // An empty password clears it.
    s.SetSMTPPassword("");
    EXPECT_EQ(s.SMTPPassword(), "");
    EXPECT_FALSE(TKeyring::Lookup({"smtp", "smtp.example.org", "anne"}));
    EXPECT_TRUE(notices.empty());
    TKeyring::SetNoticeHandler(nullptr);
}

// A password an earlier version kept in settings.ini moves into the keyring when it is first read,
// and leaves the file; the other lines stay.
TEST(Keyring, SMTPPasswordInTheFileMovesIntoTheKeyring) {
    NEED_KEYRING();
    TTestHome home;
    const std::string file =
        WriteFile(home.Path() + "settings.ini",
                  "[Settings]\r\nSMTP=mail.example.org\r\nSMTPLogin=1\r\nSMTPUsername=ann\r\n"
                  "SMTPPassword=old secret\r\nTheme=2\r\n");
    TSettings s(home.Path());
    EXPECT_EQ(s.SMTPPassword(), "old secret");
    EXPECT_EQ(TKeyring::Lookup({"smtp", "mail.example.org", "ann"}), "old secret");
    EXPECT_FALSE(FileHolds(file, "old secret"));
    EXPECT_TRUE(FileHolds(file, "SMTPUsername=ann"));
    EXPECT_EQ(s.Theme(), 2);
    // Read again: from the keyring.
    EXPECT_EQ(TSettings(home.Path()).SMTPPassword(), "old secret");
}
