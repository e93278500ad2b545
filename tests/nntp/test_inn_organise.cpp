#include "NewsFixture.h"

#include "organise/FilterPass.h"
#include "organise/Filters.h"
#include "organise/IndexWords.h"
#include "organise/Indexer.h"
#include "organise/Search.h"
#include "organise/Views.h"
#include "support/InnServer.h"
#include "support/NewsFeed.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;

namespace {

std::string OrganiseGroup() {
    static std::atomic<int> n{0};
    return "local.organise." + std::to_string(getpid()) + "x" + std::to_string(n++);
}

TArticle Article(const std::string& group, const std::string& id, const std::string& subject,
                 const std::string& from, const std::string& refs = "",
                 const std::string& body = "Text.\r\n") {
    TArticle a;
    a.Group = group;
    a.MessageID = id;
    a.Subject = subject;
    a.From = from;
    a.References = refs;
    a.Body = body;
    return a;
}

} // namespace

// Filters act on the headers of a download from INN, the index thread takes the queued headers,
// and the search finds them (in Unicode), while a deleted thread never shows.
TEST(InnOrganise, FiltersOnHeaderDownloadThenSearch) {
    TInnServer* inn = TInnServer::Instance();
    if (!inn) GTEST_SKIP() << TInnServer::SkipReason();
    TNewsFixture f;
    const std::string name = OrganiseGroup();
    f.Server.SetNNTPPort(inn->PlainPort());
    f.Server.Newsgroups().Unsubscribe("alt.test");
    inn->NewGroup(name);
    Settings().SetDownloadHeaderCount(-1);
    TNewsgroup& g = f.Server.Newsgroups().Subscribe(name);

    TFilters filters;
    TFilter& spam = filters.Add("spam");
    spam.SetQueryString(JoinQueryString({"spam@", "", ""}));
    spam.SetActionDelete(true);
    TFilter& watch = filters.Add("engines");
    watch.SetQueryString(JoinQueryString({"", "(?i)\\bmotor", ""}));
    watch.SetSubjectRegex(true);
    watch.SetActionWatch(true);
    watch.SetActionHighlight(true);
    watch.SetHighlightColour(0x0000FF);
    watch.SetScope(fsGroup);
    watch.SetServerID(g.ServerID());
    watch.SetGroupID(g.ID());
    TFilter& other = filters.Add("other group only");
    other.SetScope(fsGroup);
    other.SetServerID(g.ServerID());
    other.SetGroupID(g.ID() + 1000);
    other.SetActionMarkRead(true);

    std::vector<std::string> articles = {
        Article(name, "<m1@organise>", "Motor repair", "Ann <ann@example.com>").Text(),
        Article(name, "<m2@organise>", "Re: Motor repair", "Bob <bob@example.com>", "<m1@organise>").Text(),
        Article(name, "<s1@organise>", "Cheap watches", "Spam <spam@example.com>").Text(),
        Article(name, "<s2@organise>", "Re: Cheap watches", "Ann <ann@example.com>", "<s1@organise>").Text(),
        Article(name, "<u1@organise>",
                "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=", "Cid <cid@example.com>")
            .Text(),
    };
    ASSERT_EQ(FeedArticles(inn->FeedPort(), articles), articles.size());

    TIndexSelectedThread indexer;
    indexer.Start();
    f.Queue.GroupHeaders(g);
    ASSERT_TRUE(f.RunQueue());
    ASSERT_TRUE(f.Events.Errors.empty()) << f.Events.Errors.front();

    // The spam thread went whole, reply included; the motor thread is watched and highlighted.
    TNewsMessages& list = g.Messages();
    list.Load();
    ASSERT_EQ(list.Count(), 3);
    int watched = 0, unread = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TNewsMessage m = list.Message(i);
        bool motor = m.Subject().find("Motor") != std::string::npos;
        EXPECT_EQ(m.Watched(), motor) << m.Subject();
        EXPECT_EQ(m.CustomHighlight() && m.CustomColour() == 0x0000FF, motor) << m.Subject();
        watched += m.Watched();
        unread += !m.Read();
    }
    EXPECT_EQ(watched, 2);
    EXPECT_EQ(unread, 3); // the filter of another group did not run

    // The index thread catches up with the queued headers.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (*SelectInteger("select count(*) from work") > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(*SelectInteger("select count(*) from work"), 0);
    indexer.RequestStop();
    indexer.Join();

    TFoundMessages found;
    size_t hits = 0;
    EXPECT_EQ(QuickSearch(found, "motor REPAIR", &hits), TQuickSearch::Replaced);
    EXPECT_EQ(hits, 2u);
    EXPECT_EQ(QuickSearch(found, "münchen grüße", &hits), TQuickSearch::Replaced);
    EXPECT_EQ(hits, 1u);
    // The deleted thread's headers were queued before the filters ran; they never show (whether
    // the index took them before they went or found them gone).
    const TQuickSearch gone = QuickSearch(found, "watches", &hits);
    EXPECT_TRUE(gone == TQuickSearch::NotFound || (gone == TQuickSearch::Replaced && hits == 0u));

    // A view over the group: the watched threads.
    AddDefaultViews(g.ID());
    TViews views(g.ID(), list);
    ASSERT_EQ(views.Count(), 2);
    TView& watchedView = views.Item(1);
    watchedView.Load();
    EXPECT_EQ(watchedView.Name(), "Watched Messages");
    EXPECT_EQ(watchedView.Count(), 2);
    EXPECT_EQ(watchedView.RootCount(), 1);
}
