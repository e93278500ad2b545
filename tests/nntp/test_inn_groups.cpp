// Group lists of an account fetched from a real news server: a private INN 2 on loopback.
#include "app/MainThread.h"
#include "nntp/Servers.h"
#include "store/DataModule.h"
#include "support/InnServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace tarnel;
using tarnel::test::TInnServer;

namespace {

TGroupsResult Retrieve(TServer& server, bool afresh) {
    bool done = false;
    TGroupsResult result;
    server.OnGroupsRetrieved = [&](TServer&, const TGroupsResult& r) {
        result = r;
        done = true;
    };
    server.RetrieveGroups(afresh);
    EXPECT_TRUE(MainThread::WaitUntil([&] { return done; }, 30000));
    return result;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TEST(InnGroups, FullListThenNewGroupsOnly) {
    TInnServer* inn = TInnServer::Instance();
    if (!inn) GTEST_SKIP() << TInnServer::SkipReason();
    test::TTestHome home;
    TDM dm(home.Path());
    TServers servers;
    TServer& s = servers.Add("127.0.0.1");
    s.SetNNTPPort(inn->PlainPort());
    s.SetDisplayName("Local INN");

    TGroupsResult first = Retrieve(s, false);
    ASSERT_TRUE(first.ErrorText.empty()) << first.ErrorText;
    auto names = s.StoredGroups();
    EXPECT_EQ(first.NamesReceived, names.size());
    EXPECT_TRUE(Has(names, "control")) << "LIST gave " << names.size() << " names";
    EXPECT_NE(s.LastUpdate(), kNever);
    size_t before = names.size();

    // NEWGROUPS asks by the second: let the clock move past the last retrieval.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    inn->NewGroup("local.tarnel.fresh");
    TGroupsResult second = Retrieve(s, false);
    ASSERT_TRUE(second.ErrorText.empty()) << second.ErrorText;
    EXPECT_EQ(second.NamesReceived, 1u);
    names = s.StoredGroups();
    EXPECT_EQ(names.size(), before + 1);
    EXPECT_EQ(names.back(), "local.tarnel.fresh");
}

TEST(InnGroups, LoginOnlyServerWithAndWithoutCredentials) {
    TInnServer* inn = TInnServer::Instance();
    if (!inn) GTEST_SKIP() << TInnServer::SkipReason();
    test::TTestHome home;
    TDM dm(home.Path());
    TServers servers;
    TServer& s = servers.Add("127.0.0.1");
    s.SetNNTPPort(inn->LoginPort());
    s.SetNNTPLogin(TLoginMode::NormalLogin);
    s.SetNNTPUsername(inn->Username());
    s.SetNNTPPassword("wrong");
    TGroupsResult refused = Retrieve(s, true);
    EXPECT_FALSE(refused.ErrorText.empty());
    EXPECT_EQ(refused.ErrorText.find("wrong"), std::string::npos); // passwords never reach error texts
    EXPECT_TRUE(s.StoredGroups().empty());

    s.SetNNTPPassword(inn->Password());
    TGroupsResult ok = Retrieve(s, true);
    ASSERT_TRUE(ok.ErrorText.empty()) << ok.ErrorText;
    EXPECT_TRUE(Has(s.StoredGroups(), "control"));
}
