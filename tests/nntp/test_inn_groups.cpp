// Group lists of an account fetched from a real news server: a private INN 2 on loopback.
#include "app/MainThread.h"
#include "nntp/Servers.h"
#include "store/DataModule.h"
#include "support/InnServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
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

// A fresh store with one account for the local INN server.
class InnGroups : public ::testing::Test {
  protected:
    void SetUp() override {
        inn = TInnServer::Instance();
        if (!inn) GTEST_SKIP() << TInnServer::SkipReason();
        dm = std::make_unique<TDM>(home.Path());
        servers = std::make_unique<TServers>();
        account = &servers->Add("127.0.0.1");
        account->SetDisplayName("Local INN");
    }

    TInnServer* inn = nullptr;
    test::TTestHome home;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TServers> servers;
    TServer* account = nullptr;
};

} // namespace

TEST_F(InnGroups, FullListThenNewGroupsOnly) {
    TServer& s = *account;
    s.SetNNTPPort(inn->PlainPort());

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

TEST_F(InnGroups, LoginOnlyServerWithAndWithoutCredentials) {
    TServer& s = *account;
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
