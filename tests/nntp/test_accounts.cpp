/*
 * Tests for news server accounts kept in the servers table. A TServer is looked up by its host
 * name, or gets a new row with the defaults, and each setter writes its column at once, so a
 * second TServer for the same host reads back what was set. TServers loads every account sorted by
 * display name and deletes an account together with its groups, messages and views. The account
 * checks refuse host names and texts that an account cannot hold, and an older store without the
 * security and compression columns gains them when it is opened.
 */
#include "app/Exceptions.h"
#include "model/AccountChecks.h"
#include "model/Servers.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/StoreFaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace tarnel;
using tarnel::test::TTestHome;

namespace {

// Dereferences the result without checking it; a count(*) query always returns exactly one row.
int64_t Count(const std::string& sql) {
    return *SelectInteger(sql);
}

} // namespace

TEST(Server, NewAccountHasTheDefaults) {
    TTestHome home;
    TDM dm(home.Path());
    TServer s("news.example.org");
    EXPECT_GT(s.ID(), 0);
    EXPECT_EQ(s.DisplayName(), "news.example.org");
    EXPECT_EQ(s.NNTPPort(), 119);
    EXPECT_EQ(s.NNTPTimeout(), 15);
    // The timeout is stored in seconds, and TimeoutMs scales it: 15 seconds give 15000 ms.
    EXPECT_EQ(s.TimeoutMs(), 15000);
    EXPECT_EQ(s.NNTPLogin(), TLoginMode::NoLogin);
    EXPECT_EQ(s.Identity(), -1);
    EXPECT_FALSE(s.Secure());
    EXPECT_FALSE(s.NeverUseQP());
    EXPECT_EQ(s.LastUpdate(), kNever);
    EXPECT_TRUE(s.StoredGroups().empty());
    // The same name finds the same row.
    TServer again("news.example.org");
    EXPECT_EQ(again.ID(), s.ID());
    EXPECT_EQ(Count("select count(*) from servers"), 1);
    // An empty host name is refused by an assertion rather than creating a row.
    EXPECT_THROW(TServer(""), EAssertionFailed);
}

TEST(Server, SettersWriteTheirColumnAndHostNamesStayUnique) {
    TTestHome home;
    TDM dm(home.Path());
    {
        TServer a("a.example.org");
        TServer b("b.example.org");
        a.SetDisplayName("Alpha");
        a.SetNNTPPort(563);
        a.SetSecure(true);
        a.SetNNTPLogin(TLoginMode::ForceLogin);
        a.SetNNTPUsername("ann");
        a.SetNNTPPassword("secret");
        a.SetNNTPTimeout(30);
        a.SetIdentity(4);
        a.SetNeverUseQP(true);
        a.SetLastUpdate(45000.5);
        // Renaming to a host that another account already has leaves the name as it was, without
        // throwing.
        a.SetNNTP("b.example.org"); // taken: refused
        EXPECT_EQ(a.NNTP(), "a.example.org");
        b.SetNNTP("c.example.org");
        EXPECT_EQ(b.NNTP(), "c.example.org");
    }
    // The accounts above are gone by now, so every value below is read back from the store.
    TServer a("a.example.org");
    EXPECT_EQ(a.DisplayName(), "Alpha");
    EXPECT_EQ(a.NNTPPort(), 563);
    EXPECT_TRUE(a.Secure());
    EXPECT_EQ(a.NNTPLogin(), TLoginMode::ForceLogin);
    EXPECT_EQ(a.NNTPUsername(), "ann");
    EXPECT_EQ(a.NNTPPassword(), "secret");
    EXPECT_EQ(a.NNTPTimeout(), 30);
    EXPECT_EQ(a.Identity(), 4);
    EXPECT_TRUE(a.NeverUseQP());
    EXPECT_DOUBLE_EQ(a.LastUpdate(), 45000.5);
    EXPECT_EQ(Count("select count(*) from servers where NNTP = 'c.example.org'"), 1);
    EXPECT_EQ(Count("select count(*) from servers where NNTP = 'b.example.org'"), 0);
    auto cs = a.ConnectionSettings();
    EXPECT_EQ(cs.Password, "secret");
    a.SetNNTPLogin(TLoginMode::NoLogin);
    // With NoLogin, ConnectionSettings sends no password even though one is stored.
    EXPECT_EQ(a.ConnectionSettings().Password, ""); // no login: no credentials sent
}

TEST(Servers, SortedByDisplayNameAddAndDelete) {
    TTestHome home;
    TDM dm(home.Path());
    {
        TServer("z.example.org").SetDisplayName("beta");
        TServer("y.example.org").SetDisplayName("Alpha");
        TServer("x.example.org").SetDisplayName("Gamma");
    }
    TServers servers;
    ASSERT_EQ(servers.Count(), 3);
    // The order is case-insensitive: in byte order "Gamma" would come before "beta".
    EXPECT_EQ(servers.Item(0).DisplayName(), "Alpha");
    EXPECT_EQ(servers.Item(1).DisplayName(), "beta");
    EXPECT_EQ(servers.Item(2).DisplayName(), "Gamma");
    EXPECT_THROW(servers.Item(-1), EAssertionFailed);

    TServer& added = servers.Add("a.example.org");
    EXPECT_EQ(&servers.Item(3), &added); // appended, not sorted in
    // Adding a host that is already listed returns the existing object and writes no second row.
    EXPECT_EQ(&servers.Add("a.example.org"), &added);
    EXPECT_EQ(servers.Count(), 4);
    EXPECT_EQ(Count("select count(*) from servers where NNTP = 'a.example.org'"), 1);
    EXPECT_EQ(servers.FindByHost("A.example.org"), nullptr); // host names compare exactly

    // Deleting an account takes its groups, their messages and views with it, and nothing else.
    TServer* gamma = servers.FindByHost("x.example.org");
    TServer* beta = servers.FindByHost("z.example.org");
    for (TServer* s : {gamma, beta}) {
        TQuery g("insert into newsgroups(ServerID, GroupName) values(:S, 'alt.test')");
        g.SetInteger("S", s->ID()).ExecSQL();
        int64_t group = g.LastInsertID();
        TQuery m("insert into newsmessages(GroupID, Subject) values(:G, 'x')");
        m.SetInteger("G", group).ExecSQL();
        TQuery v("insert into views(GroupID, Name) values(:G, 'Unread Messages')");
        v.SetInteger("G", group).ExecSQL();
    }
    // A deletion that fails at its last step takes nothing: the account and all its rows stay.
    {
        // The DELETE on servers is refused while this guard lives, so the deletion fails at its
        // last step. The earlier deletes of groups, messages and views must be undone too, which
        // leaves four servers and two rows in each other table.
        test::TRefusedStatements refused(dm.Connection(), SQLITE_DELETE, "servers");
        EXPECT_FALSE(servers.Delete(gamma));
    }
    EXPECT_EQ(servers.FindByHost("x.example.org"), gamma);
    for (const char* table : {"servers", "newsgroups", "newsmessages", "views"})
        EXPECT_EQ(Count(std::string("select count(*) from ") + table),
                  table == std::string("servers") ? 4 : 2)
            << table;

    EXPECT_TRUE(servers.Delete(gamma));
    EXPECT_EQ(servers.Count(), 3);
    EXPECT_EQ(servers.FindByHost("x.example.org"), nullptr);
    EXPECT_EQ(Count("select count(*) from servers"), 3);
    // Only beta's group, message and view remain after gamma is deleted.
    EXPECT_EQ(Count("select count(*) from newsgroups"), 1);
    EXPECT_EQ(Count("select count(*) from newsmessages"), 1);
    EXPECT_EQ(Count("select count(*) from views"), 1);
    EXPECT_THROW(servers.Delete(nullptr), EAssertionFailed);
}

TEST(Servers, OtherAccountsWithTheHostLeaveTheAccountItselfOut) {
    TTestHome home;
    TDM dm(home.Path());
    TServers servers;
    const int a = servers.Add("a.example.org").ID();
    const int b = servers.Add("b.example.org").ID();
    // The account's own name is no clash; another account's name is, and host names compare exactly.
    EXPECT_EQ(OtherAccountsWithHost("a.example.org", a), 0);
    EXPECT_EQ(OtherAccountsWithHost("a.example.org", b), 1);
    EXPECT_EQ(OtherAccountsWithHost("A.example.org", b), 0);
    EXPECT_EQ(OtherAccountsWithHost("c.example.org", a), 0);
    // A new account (no ID yet) meets every stored one.
    EXPECT_EQ(OtherAccountsWithHost("b.example.org", 0), 1);
}

TEST(AccountChecks, HostsAreHostNamesOrIpLiteralsAndTextsArePrintable) {
    for (const char* good :
         {"news.example.org", "news.example.org.", "localhost", "127.0.0.1", "::1", "2001:db8::119",
          "fe80::1%eth0", "news-1.example.org", "my_news.lan", "123.example"})
        EXPECT_EQ(HostNameProblem(good), "") << good;
    const std::string longLabel(64, 'a');
    // A label of 64 characters is too long, because DNS allows at most 63. An IPv6 zone may not be
    // empty, hold a space or follow an IPv4 address, and brackets or ports are not part of a host
    // name.
    for (std::string bad : std::initializer_list<std::string>{
             "", "news\x1b[31m.org", "bad host", "news.example.org/x", "-news.org", "news-.org", "a..b", ".",
             "news\t.org", "h\xc3\xa9.org", longLabel + ".org", std::string(300, 'a'), "[::1]",
             "news.org:119", "fe80::1%", "fe80::1%a b", "1.2.3.4%eth0"})
        EXPECT_NE(HostNameProblem(bad), "") << bad;
    // Control characters are shown escaped in the message, so the text itself prints safely.
    EXPECT_EQ(HostNameProblem("ab\x1b]0;x"), "'ab\\x1b]0;x' is not a host name or an IP address");

    EXPECT_EQ(AccountTextProblem("the password", "p\xc3\xa4ss w\xc3\xb6rd!"), "");
    // A text of exactly kMaxAccountText bytes is accepted; one byte more is refused.
    EXPECT_EQ(AccountTextProblem("the password", std::string(kMaxAccountText, 'x')), "");
    EXPECT_EQ(AccountTextProblem("the password", std::string(kMaxAccountText + 1, 'x')),
              "the password is longer than 255 bytes");
    for (const char* bad : {"a\tb", "line\nforged", "cr\r", "esc\x1b", "del\x7f"})
        EXPECT_EQ(AccountTextProblem("the user name", bad),
                  "the user name holds control characters or text that is not UTF-8")
            << bad;
}

TEST(Server, SettersRefuseWhatAnAccountCannotHold) {
    TTestHome home;
    TDM dm(home.Path());
    TServers servers;
    // A refused host name throws before any row is inserted.
    EXPECT_THROW(servers.Add("evil\x1b[2J.org"), EInvalidAccountValue);
    EXPECT_EQ(Count("select count(*) from servers"), 0);
    TServer& s = servers.Add("news.example.org");
    EXPECT_THROW(s.SetNNTP("bad host"), EInvalidAccountValue);
    EXPECT_THROW(s.SetDisplayName("Name\tforged\tcolumns\n"), EInvalidAccountValue);
    EXPECT_THROW(s.SetNNTPUsername("user\r\nQUIT"), EInvalidAccountValue);
    EXPECT_THROW(s.SetNNTPPassword(std::string(100 * 1024, 'p')), EInvalidAccountValue);
    // The refused setters changed nothing in the store: the defaults are still there.
    TServer again("news.example.org");
    EXPECT_EQ(again.DisplayName(), "news.example.org");
    EXPECT_EQ(again.NNTPUsername(), "");
    EXPECT_EQ(again.NNTPPassword(), "");
}

TEST(Server, SecurityChoiceAndCompressionAreStoredAndOlderStoresGainThem) {
    TTestHome home;
    {
        // A store as written before the security choice: Secure alone says implicit TLS.
        TDM dm(home.Path());
        // Dropping these columns makes the store look like one written before the security choice
        // existed.
        TQuery("alter table servers drop column StartTLS").ExecSQL();
        TQuery("alter table servers drop column Compress").ExecSQL();
        TQuery("insert into servers(NNTP, DisplayName, NNTPLogin, NNTPPort, NNTPTimeout, Secure) "
               "values('tls.example.org', 'T', 0, 563, 15, 1), ('plain.example.org', 'P', 0, 119, 15, 0)")
            .ExecSQL();
    }
    // The first start adds the columns and maps Secure=1 to ImplicitTLS, with compression on by
    // default. The second start checks that a choice made after the upgrade was stored.
    for (int start = 0; start < 2; ++start) {
        TDM dm(home.Path());
        TServer tls("tls.example.org", false), plain("plain.example.org", false);
        EXPECT_EQ(tls.Security(), TSecurity::ImplicitTLS);
        EXPECT_TRUE(tls.ConnectionSettings().Secure);
        EXPECT_FALSE(tls.ConnectionSettings().StartTLS);
        if (start == 0) {
            EXPECT_EQ(plain.Security(), TSecurity::None);
            EXPECT_TRUE(tls.Compress());
            EXPECT_TRUE(plain.Compress());
            // A choice made after the upgrade survives the next start.
            plain.SetSecurity(TSecurity::StartTLS);
            plain.SetCompress(false);
        } else {
            EXPECT_EQ(plain.Security(), TSecurity::StartTLS);
            EXPECT_FALSE(plain.Compress());
            auto cs = plain.ConnectionSettings();
            EXPECT_TRUE(cs.StartTLS);
            EXPECT_FALSE(cs.Secure);
            EXPECT_FALSE(cs.Compress);
        }
    }
    TDM dm(home.Path());
    TServer fresh("new.example.org", false);
    EXPECT_EQ(fresh.Security(), TSecurity::None);
    EXPECT_TRUE(fresh.Compress());
    // Choosing ImplicitTLS sets Secure and clears StartTLS, so the two flags never both hold.
    fresh.SetSecurity(TSecurity::ImplicitTLS);
    EXPECT_TRUE(fresh.Secure());
    EXPECT_FALSE(fresh.StartTLS());
}
