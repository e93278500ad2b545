// Group lists of an account fetched from a real news server: a private INN 2 on loopback.
#include "app/FileUtils.h"
#include "app/Log.h"
#include "app/MainThread.h"
#include "model/Servers.h"
#include "nntp/GetGroups.h"
#include "store/DataModule.h"
#include "support/InnServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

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
    RetrieveGroups(server, afresh);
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

    // NEWGROUPS asks from the second of the last request on: a group made in that same second
    // is listed, and names listed before are not counted again.
    inn->NewGroup("local.tarnel.fresh");
    TGroupsResult second = Retrieve(s, false);
    ASSERT_TRUE(second.ErrorText.empty()) << second.ErrorText;
    EXPECT_EQ(second.NamesReceived, 1u);
    names = s.StoredGroups();
    EXPECT_EQ(names.size(), before + 1);
    EXPECT_EQ(names.back(), "local.tarnel.fresh");
}

TEST_F(InnGroups, LoginPortWithEachLoginModeAndPassword) {
    struct TCase {
        const char* Name;
        TLoginMode Mode;
        std::string Password;
        bool Listed;
        std::string Error = "The server refused the login: "; // when not listed
    };
    const TCase cases[] = {
        {"forced, right password", TLoginMode::ForceLogin, inn->Password(), true},
        {"on demand, right password", TLoginMode::NormalLogin, inn->Password(), true},
        {"on demand, wrong password", TLoginMode::NormalLogin, "wrong-pw-77", false},
        {"forced, wrong password", TLoginMode::ForceLogin, "wrong-pw-77", false},
        // The stored name is not used: the account says the server needs no login.
        {"no login", TLoginMode::NoLogin, inn->Password(), false, kNoLoginForServer},
    };
    SetDebugRun(true);
    OpenLog();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TServer& s = *account;
        s.SetNNTPPort(inn->LoginPort());
        s.SetNNTPLogin(c.Mode);
        s.SetNNTPUsername(inn->Username());
        s.SetNNTPPassword(c.Password);
        s.StoreGroups({});
        TGroupsResult result = Retrieve(s, true);
        if (c.Listed) {
            EXPECT_TRUE(result.ErrorText.empty()) << result.ErrorText;
            EXPECT_TRUE(Has(s.StoredGroups(), "control"));
        } else {
            EXPECT_NE(result.ErrorText.find(c.Error), std::string::npos) << result.ErrorText;
            EXPECT_TRUE(s.StoredGroups().empty());
        }
    }
    CloseLog();
    SetDebugRun(false);
    // Passwords never reach an error text or the log.
    std::string log = ReadFileText(LogFileName());
    EXPECT_EQ(log.find(inn->Password()), std::string::npos);
    EXPECT_EQ(log.find("wrong-pw-77"), std::string::npos);
}
