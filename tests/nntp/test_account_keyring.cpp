// Account passwords in the keyring (a real Secret Service on a private bus): set, read back by a
// new reading of the account, kept out of tarnel.db, moved in from a store written before, and
// following the account's host and user name; without a keyring the store keeps them as before.

#include "app/Keyring.h"
#include "model/Servers.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/PrivateKeyring.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnel;
using tarnel::test::TPrivateBus;
using tarnel::test::TTestHome;

namespace {

std::string StoredPassword(int id) {
    TQuery q("select NNTPPassword from servers where ID = :ID");
    q.SetInteger("ID", id);
    q.Open();
    return q.AsString("NNTPPassword");
}

#define NEED_KEYRING()                                                                                       \
    if (!TPrivateBus::StartWithKeyring()) GTEST_SKIP() << TPrivateBus::Problem();

} // namespace

TEST(AccountKeyring, PasswordGoesToTheKeyringAndNotTheStore) {
    NEED_KEYRING();
    TTestHome home;
    TDM dm(home.Path());
    int id;
    {
        TServer s("news.example.org");
        id = s.ID();
        s.SetNNTPLogin(TLoginMode::NormalLogin);
        s.SetNNTPUsername("ann");
        s.SetNNTPPassword("s3cret");
        EXPECT_EQ(s.NNTPPassword(), "s3cret");
        EXPECT_EQ(s.ConnectionSettings().Password, "s3cret");
    }
    EXPECT_EQ(StoredPassword(id), "");
    EXPECT_EQ(TKeyring::Lookup({"nntp", "news.example.org", "ann"}), "s3cret");
    TServer again("news.example.org");
    EXPECT_EQ(again.NNTPPassword(), "s3cret");
    // Another user name, another host: the password follows.
    again.SetNNTPUsername("anne");
    again.SetNNTP("news2.example.org");
    EXPECT_FALSE(TKeyring::Lookup({"nntp", "news.example.org", "ann"}));
    EXPECT_EQ(TKeyring::Lookup({"nntp", "news2.example.org", "anne"}), "s3cret");
    EXPECT_EQ(TServer("news2.example.org").NNTPPassword(), "s3cret");
    // Cleared, and gone with the account.
    again.SetNNTPPassword("");
    EXPECT_FALSE(TKeyring::Lookup({"nntp", "news2.example.org", "anne"}));
    again.SetNNTPPassword("new");
    again.DeleteRows();
    EXPECT_FALSE(TKeyring::Lookup({"nntp", "news2.example.org", "anne"}));
}

// A store written without a keyring: the first start that finds one moves the passwords into it.
TEST(AccountKeyring, PasswordsOfAnEarlierStoreMoveIntoTheKeyring) {
    NEED_KEYRING();
    TTestHome home;
    TDM dm(home.Path());
    ::setenv("TARNEL_KEYRING", "none", 1);
    TKeyring::Reset();
    int a, b;
    {
        TServer one("a.example.org");
        one.SetNNTPUsername("ann");
        one.SetNNTPPassword("alpha");
        TServer two("b.example.org");
        two.SetNNTPPassword("beta");
        a = one.ID();
        b = two.ID();
    }
    EXPECT_EQ(StoredPassword(a), "alpha");
    EXPECT_EQ(StoredPassword(b), "beta");
    ::unsetenv("TARNEL_KEYRING");
    TKeyring::Reset();
    TServers servers;
    ASSERT_EQ(servers.Count(), 2);
    EXPECT_EQ(servers.FindByHost("a.example.org")->NNTPPassword(), "alpha");
    EXPECT_EQ(servers.FindByHost("b.example.org")->NNTPPassword(), "beta");
    EXPECT_EQ(StoredPassword(a), "");
    EXPECT_EQ(StoredPassword(b), "");
    EXPECT_EQ(TKeyring::Lookup({"nntp", "a.example.org", "ann"}), "alpha");
    EXPECT_EQ(TKeyring::Lookup({"nntp", "b.example.org", ""}), "beta");
}

TEST(AccountKeyring, WithoutAKeyringTheStoreKeepsThePassword) {
    ::setenv("TARNEL_KEYRING", "none", 1);
    TKeyring::Reset();
    std::vector<std::string> notices;
    TKeyring::SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });
    TTestHome home;
    TDM dm(home.Path());
    TServer s("news.example.org");
    s.SetNNTPPassword("kept");
    EXPECT_EQ(StoredPassword(s.ID()), "kept");
    EXPECT_EQ(TServer("news.example.org").NNTPPassword(), "kept");
    EXPECT_EQ(notices.size(), 1u);
    TKeyring::SetNoticeHandler(nullptr);
    ::unsetenv("TARNEL_KEYRING");
}
