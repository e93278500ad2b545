#include "OrganiseFixture.h"
#include "app/Charset.h"
#include "app/MainThread.h"
#include "organise/IndexQueue.h"
#include "organise/IndexWords.h"
#include "organise/Indexer.h"
#include "organise/MessageCriteria.h"
#include "organise/Search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

using namespace tarnel;

namespace {

std::string Words(std::string_view subject, std::string_view body = "") {
    TWordList list;
    list.AddWords(subject);
    list.AddWords(body);
    std::string r;
    for (const auto& e : list.Words())
        r += e.Word + (e.Count > 1 ? "*" + std::to_string(e.Count) : "") + " ";
    return r;
}

std::string ReadData(const std::string& name) {
    std::ifstream in(test::DataFile(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(IndexWords, Tokeniser) {
    struct {
        const char* Subject;
        const char* Body;
        const char* Expected;
    } cases[] = {
        {"Re: Hello, World!", "", "hello re world "},
        {"", "> quoted words\n >not quoted\nplain", "not plain quoted "},
        {"abcdefghijklmnopqrstuvwxyzABCD", "", "abcdefghijklmnopqrstuvwxy "},
        {"c++ well-known 50% $5 don't", "", "5 50 c++ dont well-known "},
        {"a.b,c/d;e:f\tg", "A a", "a*3 b c d e f g "},
        {"(hash) #tag ~x? \"q\" <v> £9 a^b&c*", "", "9 abc hash q tag v x "},
        {"\x01\x02 lone \x7f", "", "lone "},
        {"a\x01"
         "b",
         "", "a b "}, // a control character ends a word
    };
    for (const auto& c : cases)
        EXPECT_EQ(Words(c.Subject, c.Body), c.Expected) << c.Subject << " | " << c.Body;
    // Unicode: folded and composed, split at any kind of space.
    struct {
        const char* Text;
        const char* Expected;
    } unicode[] = {
        {"ÉCOLE école", "école*2 "},
        {"Straße STRASSE", "strasse*2 "},
        {"e\xCC\x81t\xC3\xA9", "été "}, // decomposed é composed
        {"Москва МОСКВА", "москва*2 "},
        {"東京\xE3\x80\x80大阪", "大阪 東京 "},                        // ideographic space
        {"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩΑΒΓ", "αβγδεζηθικλμνξοπρστυφχψωα "}, // 25 characters
        {"caf\xE9 latin1", "caf\xE9 latin1 "},                         // not UTF-8: taken as it is
    };
    for (const auto& c : unicode)
        EXPECT_EQ(Words(c.Text), c.Expected) << c.Text;
    EXPECT_EQ(SearchWords("  Hello WORLD hello "), (std::vector<std::string>{"hello", "world"}));
    EXPECT_TRUE(SearchWords(" ... ;;; ").empty());
}

namespace {

struct TIndexFixture : test::TOrganiseFixture {
    TNewsgroup& Other = Server.Newsgroups().Subscribe("alt.other");
    TFoundMessages Found;

    void IndexAll() {
        TIndexer indexer(Store.Connection());
        TQuery q("select ID, GroupID from newsmessages order by ID");
        std::vector<std::pair<int32_t, int32_t>> rows;
        for (q.Open(); !q.Eof(); q.Next())
            rows.emplace_back(int32_t(q.AsInteger("ID")), int32_t(q.AsInteger("GroupID")));
        for (auto [id, group] : rows)
            indexer.IndexMessage(Server.ID(), group, TNewsMessage::Load(id));
    }
    // The found messages' subjects after a load, in list order.
    std::string FoundSubjects() {
        Found.Load();
        std::string r;
        for (int i = 0; i < Found.Count(); ++i)
            r += Found.Message(i).Subject() + "|";
        return r;
    }
};

} // namespace

TEST(Search, QuickSearchOverTheIndex) {
    TIndexFixture f;
    std::vector<int32_t> ids = f.Insert({
        {"<1@x>", "", "Linux kernel news", "A <a@x>"},
        {"<2@x>", "", "Kernel panic", "A <a@x>", "the linux box died"},
        {"<3@x>", "", "Gardening", "A <a@x>", "> linux kernel\nquoted only"},
    });
    f.Insert({"<4@x>", "", "Linux KERNEL in the other group"}, &f.Other);
    f.IndexAll();
    size_t hits = 0;
    EXPECT_EQ(QuickSearch(f.Found, "Kernel LINUX", &hits), TQuickSearch::Replaced);
    EXPECT_EQ(hits, 3u);
    EXPECT_EQ(f.FoundSubjects(), "Linux kernel news|Kernel panic|Linux KERNEL in the other group|");
    EXPECT_EQ(f.Found.GroupOf(ids[0]), f.Group.ID());
    EXPECT_EQ(f.Found.ServerOf(ids[0]), f.Server.ID());

    // Words in no message, blanks and punctuation leave the results; a word that is indexed but
    // in no message with the other empties them.
    EXPECT_EQ(QuickSearch(f.Found, "zebra", &hits), TQuickSearch::NotFound);
    EXPECT_EQ(QuickSearch(f.Found, "   ", &hits), TQuickSearch::NoText);
    EXPECT_EQ(QuickSearch(f.Found, ".,;", &hits), TQuickSearch::NotFound);
    EXPECT_EQ(f.FoundSubjects(), "Linux kernel news|Kernel panic|Linux KERNEL in the other group|");
    EXPECT_EQ(QuickSearch(f.Found, "gardening news", &hits), TQuickSearch::Replaced);
    EXPECT_EQ(hits, 0u);
    f.Found.Clear();
    EXPECT_EQ(f.FoundSubjects(), "");

    // Deleted messages never show, though their documents stay; nor do unsubscribed groups.
    f.Group.Messages().Load();
    f.Group.Messages().DeleteMessage(ids[1]);
    EXPECT_EQ(QuickSearch(f.Found, "linux kernel"), TQuickSearch::Replaced);
    f.Found.Clear();
    EXPECT_EQ(f.FoundSubjects(), "Linux kernel news|Linux KERNEL in the other group|");
    TQuery("delete from newsgroups where ID = " + std::to_string(f.Other.ID())).ExecSQL();
    EXPECT_EQ(SearchIndex({"linux", "kernel"}).size(), 1u);

    // Indexing again replaces a document's words.
    TIndexer indexer(f.Store.Connection());
    indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "fresh words", "", ids[0]);
    EXPECT_EQ(SearchIndex({"linux"}).size(), 0u);
    EXPECT_EQ(SearchIndex({"fresh"}).size(), 1u);
    EXPECT_EQ(*SelectInteger("select count(*) from documents where MessageID = " + std::to_string(ids[0])),
              1);
}

TEST(Search, DeletedMessagesAndOlderDocumentsLeftOut) {
    // The rows to leave out are read in one pass when they are few beside the hits, else looked
    // up hit by hit: a few and many deleted messages between the two hits take each way.
    for (int deleted : {3, 200}) {
        SCOPED_TRACE(deleted);
        TIndexFixture f;
        std::vector<test::TStoredMessage> rows = {
            {"<first@x>", "", "Needle first"}, {"<kept@x>", "", "Filler"}, {"<gone@x>", "", "Needle gone"}};
        for (int i = 1; i < deleted; ++i)
            rows.push_back({"<" + std::to_string(i) + "@x>", "", "Filler " + std::to_string(i)});
        rows.push_back({"<kept2@x>", "", "Filler"});
        rows.push_back({"<last@x>", "", "Needle last"});
        std::vector<int32_t> ids = f.Insert(rows);
        f.IndexAll();
        TQuery("delete from newsmessages where ID > " + std::to_string(ids[1]) + " and ID < " +
               std::to_string(ids[ids.size() - 2]))
            .ExecSQL();
        const int32_t lastFiller = ids[ids.size() - 2];
        EXPECT_EQ(SearchMessageIDs({"needle"}), (std::vector<int32_t>{ids[0], ids.back()}));
        EXPECT_EQ(SearchMessageIDs({"filler"}), (std::vector<int32_t>{ids[1], lastFiller}));

        // A message indexed again is found by its newest words only, however often; a deleted
        // message whose queued entry is indexed after it went stays out.
        TIndexer indexer(f.Store.Connection());
        indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "body one", "Needle first", ids[0]);
        indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "body two", "Needle first", ids[0]);
        EXPECT_EQ(SearchMessageIDs({"first", "two"}), (std::vector<int32_t>{ids[0]}));
        EXPECT_TRUE(SearchMessageIDs({"first", "one"}).empty());
        EXPECT_EQ(SearchMessageIDs({"first"}), (std::vector<int32_t>{ids[0]}));
        indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "late body", "Needle gone", ids[2]);
        EXPECT_TRUE(SearchMessageIDs({"late"}).empty());
        EXPECT_EQ(
            *SelectInteger("select count(*) from documents where MessageID = " + std::to_string(ids[0])), 1);

        // The full reindex starts both over, from the stored messages.
        std::atomic<bool> stop{false};
        EXPECT_TRUE(Reindex(SubscribedGroups(f.Servers), {}, stop));
        EXPECT_EQ(*SelectInteger("select count(*) from unindexed"), 0);
        EXPECT_EQ(SearchMessageIDs({"needle"}), (std::vector<int32_t>{ids[0], ids.back()}));
        EXPECT_EQ(SearchMessageIDs({"filler"}), (std::vector<int32_t>{ids[1], lastFiller}));
        EXPECT_TRUE(SearchMessageIDs({"two"}).empty());
    }
}

namespace {

// The word index's own documents holding the word, before the search leaves any out.
int64_t IndexedDocuments(const std::string& word) {
    return *SelectInteger("select count(*) from wordindex where wordindex match '\"" + word + "\"'");
}

void TakeOutAll() {
    while (TakeOutDeletedDocuments(2) > 0) {
    }
}

} // namespace

TEST(Search, DeletedDocumentsLeaveTheIndex) {
    TIndexFixture f;
    std::vector<test::TStoredMessage> rows;
    for (int i = 0; i < 9; ++i)
        rows.push_back({"<" + std::to_string(i) + "@x>", "", "Needle " + std::to_string(i), "A <a@x>",
                        i % 2 ? "odd body" : "even body"});
    std::vector<int32_t> ids = f.Insert(rows);
    f.IndexAll();
    // Indexing again takes the older document out at once: nothing is left for the search to skip.
    TIndexer indexer(f.Store.Connection());
    indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "odd body again", "Needle 1", ids[1]);
    EXPECT_EQ(IndexedDocuments("needle"), 9);
    EXPECT_EQ(IndexedDocuments("again"), 1);
    EXPECT_EQ(*SelectInteger("select count(*) from unindexed"), 0);

    // Deleted messages are left out at once, and their documents leave the word index in batches.
    TQuery("delete from newsmessages where ID in (" + std::to_string(ids[1]) + "," + std::to_string(ids[4]) +
           "," + std::to_string(ids[5]) + "," + std::to_string(ids[8]) + ")")
        .ExecSQL();
    const std::vector<int32_t> kept = {ids[0], ids[2], ids[3], ids[6], ids[7]};
    EXPECT_EQ(SearchMessageIDs({"needle"}), kept);
    EXPECT_EQ(TakeOutDeletedDocuments(3), 3u);
    EXPECT_EQ(SearchMessageIDs({"needle"}), kept);
    EXPECT_EQ(TakeOutDeletedDocuments(3), 1u);
    EXPECT_EQ(TakeOutDeletedDocuments(3), 0u);
    EXPECT_EQ(SearchMessageIDs({"needle"}), kept);
    EXPECT_EQ(IndexedDocuments("needle"), 5);
    EXPECT_EQ(IndexedDocuments("again"), 0);
    // A word of deleted messages only is in no message now: the quick search leaves its results.
    bool any = true;
    EXPECT_TRUE(SearchMessageIDs({"again"}, &any).empty());
    EXPECT_FALSE(any);
    EXPECT_EQ(SearchMessageIDs({"odd"}), (std::vector<int32_t>{ids[3], ids[7]}));
    EXPECT_EQ(*SelectInteger("select count(*) from unindexed"), 0);
    EXPECT_EQ(*SelectInteger("select count(*) from unindexqueue"), 0);
    EXPECT_EQ(*SelectInteger("select count(*) from documents"), 5);
    EXPECT_EQ(*SelectInteger("select count(*) from documentwords"), 5);
    // What is left is an index that a later indexing and the full reindex build on.
    indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "new words", "Needle 3", ids[3]);
    EXPECT_EQ(SearchMessageIDs({"odd"}), (std::vector<int32_t>{ids[7]}));
    EXPECT_EQ(SearchMessageIDs({"new"}), (std::vector<int32_t>{ids[3]}));
    std::atomic<bool> stop{false};
    EXPECT_TRUE(Reindex(SubscribedGroups(f.Servers), {}, stop));
    EXPECT_EQ(SearchMessageIDs({"needle"}), kept);
    EXPECT_EQ(IndexedDocuments("needle"), 5);
    EXPECT_EQ(*SelectInteger("select count(*) from documentwords"), 5);
}

TEST(Search, DeletedMessageWaitsForWorkQueuedBeforeIt) {
    // A message deleted while an entry for it waits in the work queue: an entry that is not
    // indexed yet is dropped, and one being indexed as the message goes may still be stored, so the
    // documents are taken out only once the queue has passed the entries queued before the deletion.
    TIndexFixture f;
    std::vector<int32_t> ids =
        f.Insert({{"<1@x>", "", "Kept"}, {"<2@x>", "", "Gone"}, {"<3@x>", "", "Late"}});
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), ids[0], "Kept needle", "");
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), ids[1], "Gone needle", "");
    TQuery("delete from newsmessages where ID = " + std::to_string(ids[1])).ExecSQL();
    EXPECT_EQ(TakeOutDeletedDocuments(), 0u);
    EXPECT_EQ(IndexQueuedWork(), 2u);
    EXPECT_EQ(IndexedDocuments("needle"), 1);
    EXPECT_EQ(TakeOutDeletedDocuments(), 1u);
    EXPECT_EQ(SearchMessageIDs({"needle"}), (std::vector<int32_t>{ids[0]}));

    // The entry of the third message is being stored (its words written) as the message goes.
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), ids[2], "Late needle", "");
    TIndexer(f.Store.Connection()).IndexDocument(f.Server.ID(), f.Group.ID(), "", "Late needle", ids[2]);
    TQuery("delete from newsmessages where ID = " + std::to_string(ids[2])).ExecSQL();
    EXPECT_EQ(TakeOutDeletedDocuments(), 0u);
    EXPECT_EQ(IndexedDocuments("late"), 1);
    EXPECT_TRUE(SearchMessageIDs({"late"}).empty());
    // Work queued after the deletion does not hold it back.
    EXPECT_EQ(IndexQueuedWork(), 1u);
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), ids[0], "Kept needle later", "");
    EXPECT_EQ(TakeOutDeletedDocuments(), 1u);
    EXPECT_EQ(IndexedDocuments("late"), 0);
    EXPECT_EQ(IndexedDocuments("needle"), 1);
    EXPECT_EQ(SearchMessageIDs({"needle"}), (std::vector<int32_t>{ids[0]}));
    EXPECT_EQ(*SelectInteger("select count(*) from unindexed"), 0);

    // The index thread does the same on its own once the queue is drained.
    TQuery("delete from newsmessages where ID = " + std::to_string(ids[0])).ExecSQL();
    TIndexSelectedThread thread;
    thread.Start();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (*SelectInteger("select count(*) from unindexqueue") > 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    thread.RequestStop();
    thread.Join();
    EXPECT_EQ(IndexedDocuments("needle"), 0);
    EXPECT_EQ(IndexedDocuments("later"), 0);
    EXPECT_TRUE(SearchMessageIDs({"needle"}).empty());
    EXPECT_EQ(*SelectInteger("select count(*) from unindexed"), 0);
}

TEST(Search, IndexWrittenBeforeItsWordsWereKeptStillRight) {
    // A store indexed before the words were kept: neither the words nor the deletion queue, and
    // unindexed rows for its deleted and reindexed messages. Its older documents cannot leave the
    // word index; the search goes on leaving them out, and what is indexed from now on is taken
    // out as usual.
    TIndexFixture f;
    std::vector<test::TStoredMessage> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back({"<" + std::to_string(i) + "@x>", "", "Needle " + std::to_string(i) + " old"});
    std::vector<int32_t> ids = f.Insert(rows);
    f.IndexAll();
    TConnection& c = f.Store.Connection();
    c.Exec("delete from documentwords");
    {
        TIndexer indexer(c);
        indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "", "Needle 1 renewed", ids[1]);
    }
    c.Exec("drop trigger newsmessages_unindexqueue");
    c.Exec("drop table unindexqueue");
    c.Exec("drop table documentwords");
    TQuery("delete from newsmessages where ID = " + std::to_string(ids[0])).ExecSQL();
    EXPECT_EQ(*SelectInteger("select count(*) from unindexed"), 2);
    EXPECT_EQ(IndexedDocuments("old"), 6);

    EXPECT_TRUE(f.Store.CheckTables());
    EXPECT_EQ(*SelectInteger("select count(*) from unindexed"), 2);
    const std::vector<int32_t> live = {ids[1], ids[2], ids[3], ids[4], ids[5]};
    EXPECT_EQ(SearchMessageIDs({"needle"}), live);
    EXPECT_EQ(SearchMessageIDs({"old"}), (std::vector<int32_t>{ids[2], ids[3], ids[4], ids[5]}));
    // Indexed again now: the older document's words are unknown, so it is left out by its row.
    TIndexer indexer(c);
    indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "", "Needle 2 fresh", ids[2]);
    indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "", "Needle 2 fresher", ids[2]);
    EXPECT_EQ(SearchMessageIDs({"old"}), (std::vector<int32_t>{ids[3], ids[4], ids[5]}));
    EXPECT_TRUE(SearchMessageIDs({"fresh"}).empty());
    EXPECT_EQ(SearchMessageIDs({"fresher"}), (std::vector<int32_t>{ids[2]}));
    EXPECT_EQ(IndexedDocuments("fresh"), 0);
    indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "", "Needle 5 fresh", ids[5]);

    // Deleting: an old document stays left out; a message whose documents are all known leaves
    // the word index and its unindexed row goes; one with an older unknown document keeps its row.
    TQuery("delete from newsmessages where ID in (" + std::to_string(ids[2]) + "," + std::to_string(ids[3]) +
           "," + std::to_string(ids[5]) + ")")
        .ExecSQL();
    TakeOutAll();
    EXPECT_EQ(SearchMessageIDs({"needle"}), (std::vector<int32_t>{ids[1], ids[4]}));
    EXPECT_EQ(SearchMessageIDs({"old"}), (std::vector<int32_t>{ids[4]}));
    EXPECT_TRUE(SearchMessageIDs({"fresh"}).empty());
    EXPECT_TRUE(SearchMessageIDs({"fresher"}).empty());
    EXPECT_EQ(IndexedDocuments("fresher"), 0);
    EXPECT_EQ(*SelectInteger("select count(*) from unindexed"), 5);
    EXPECT_EQ(*SelectInteger("select count(*) from unindexed where MessageID = " + std::to_string(ids[4])),
              0);
    // A message first indexed now leaves no trace once deleted.
    const int32_t added = f.Insert({"<new@x>", "", "Needle new"});
    indexer.IndexDocument(f.Server.ID(), f.Group.ID(), "", "Needle new", added);
    EXPECT_EQ(SearchMessageIDs({"new"}), (std::vector<int32_t>{added}));
    TQuery("delete from newsmessages where ID = " + std::to_string(added)).ExecSQL();
    TakeOutAll();
    EXPECT_EQ(IndexedDocuments("new"), 0);
    EXPECT_EQ(*SelectInteger("select count(*) from unindexed"), 5);
}

TEST(Search, IndexOfTheOlderNumberingEmptiedAtStart) {
    // Documents numbered one after another cannot give message IDs: the next start empties the
    // index (the reindex fills it again); an index of this form is kept.
    TIndexFixture f;
    std::vector<int32_t> ids = f.Insert({{"<1@x>", "", "Kept words"}});
    f.IndexAll();
    EXPECT_TRUE(f.Store.CheckTables());
    EXPECT_EQ(SearchMessageIDs({"kept"}), ids);
    f.Store.Connection().Exec("insert into wordindex(wordindex) values('delete-all')");
    f.Store.Connection().Exec("update documents set ID = 1");
    f.Store.Connection().Exec("insert into wordindex(rowid, Words) values(1, 'older')");
    EXPECT_TRUE(f.Store.CheckTables());
    EXPECT_EQ(*SelectInteger("select count(*) from documents"), 0);
    EXPECT_TRUE(SearchMessageIDs({"older"}).empty());
}

TEST(Search, NonAsciiArticlesOfTheCorpus) {
    TIndexFixture f;
    std::string cyrillic = ReadData("charsets/gmime_cyrillic.utf-8.txt");
    std::string japanese = ReadData("charsets/gmime_japanese.utf-8.txt");
    std::string french = ReadData("charsets/gmime_french-fable.cp1252.txt");
    TIndexer indexer(f.Store.Connection());
    std::vector<int32_t> ids =
        f.Insert({{"<ru@x>", "", "Russian"}, {"<ja@x>", "", "Japanese"}, {"<fr@x>", "", "French"}});
    indexer.IndexDocument(f.Server.ID(), f.Group.ID(), cyrillic, "Русский текст", ids[0]);
    indexer.IndexDocument(f.Server.ID(), f.Group.ID(), japanese, "日本語 テキスト", ids[1]);
    // The fable as the reader shows it: decoded from windows-1252.
    std::string fable = ConvertCharset(french, "windows-1252", "UTF-8");
    indexer.IndexDocument(f.Server.ID(), f.Group.ID(), fable, "Fable", ids[2]);
    auto found = [&](const char* text) {
        std::string r;
        for (const TSearchHit& h : SearchIndex(SearchWords(text)))
            r += std::to_string(h.MessageID - ids[0]);
        return r;
    };
    EXPECT_EQ(found("ЛОРЕМ ипсум"), "0");
    EXPECT_EQ(found("русский"), "0");
    EXPECT_EQ(found("日本語"), "1");
    EXPECT_EQ(found("MAÎTRE corbeau"), "2");
    EXPECT_EQ(found("perche\xCC\x81"), "2"); // decomposed input finds the composed word
    EXPECT_EQ(found("maitre"), "");          // accents count
}

TEST(Search, TheTextShownIsWhatIsIndexedAndFiltered) {
    // A MIME message: its first text part is its text, for the index and the filters as for the
    // reader; the text of the file after it is neither.
    TIndexFixture f;
    std::vector<int32_t> ids =
        f.Insert({{"<m@x>", "", "Parts", "A <a@x>",
                   "This is a multi-part message in MIME format.\r\n--b\r\n"
                   "Content-Type: text/plain\r\n\r\npenguins in the text\r\n--b\r\n"
                   "Content-Type: text/plain; name=notes.txt\r\n\r\nwalrus in the file\r\n"
                   "--b--\r\n"}});
    TReindexProgress p;
    std::atomic<bool> stop{false};
    ASSERT_TRUE(Reindex(SubscribedGroups(f.Servers), p, stop));
    EXPECT_EQ(SearchIndex({"penguins"}).size(), 1u);
    EXPECT_EQ(SearchIndex({"walrus"}).size(), 0u);

    TNewsMessages& list = f.Group.Messages();
    list.Load();
    TDecodedHeaders headers(list.Data()->Store);
    auto passes = [&](const char* body) {
        TCriteriaSettings s;
        s.QueryString = JoinQueryString({"", "", body});
        return TMessageCriteria(s).Passes(list.FindByID(ids[0]), headers);
    };
    EXPECT_TRUE(passes("penguins"));
    EXPECT_FALSE(passes("walrus"));
}

TEST(Index, QueueDrainedByTheIndexThread) {
    TIndexFixture f;
    std::vector<int32_t> ids = f.Insert({{"<1@x>", "", "Alpha"}, {"<2@x>", "", "Beta"}});
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), ids[0], "Alpha subject", "");
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), ids[1], "Beta subject", "");
    // The header first, then its article: the document is indexed again with the body.
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), ids[1], "Beta subject", "gamma body");
    {
        // While a header download runs, the indexer gives way to it; it drains the queue as the
        // download ends.
        auto download = std::make_unique<THeaderDownloadRunning>();
        TIndexSelectedThread indexer;
        indexer.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(indexer.Indexed(), 0u);
        download.reset();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (indexer.Indexed() < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(indexer.Indexed(), 3u);
    }
    EXPECT_EQ(*SelectInteger("select count(*) from work"), 0);
    EXPECT_EQ(*SelectInteger("select count(*) from documents"), 2);
    EXPECT_EQ(SearchIndex({"subject"}).size(), 2u);
    EXPECT_EQ(SearchIndex({"beta", "gamma"}).size(), 1u);
    // What is queued while no indexer runs waits for the next one.
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), ids[0], "Delta", "");
    EXPECT_EQ(*SelectInteger("select count(*) from work"), 1);
    EXPECT_EQ(IndexQueuedWork(), 1u);
    EXPECT_EQ(SearchIndex({"delta"}).size(), 1u);
    EXPECT_EQ(SearchIndex({"alpha"}).size(), 0u);
    // A batch ends once its words pass the byte bound; the rest stays queued for the next one.
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), ids[0], "Epsilon", "long body text");
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), ids[1], "Zeta", "");
    EXPECT_EQ(IndexQueuedWork(100, 1), 1u);
    EXPECT_EQ(*SelectInteger("select count(*) from work"), 1);
    EXPECT_EQ(SearchIndex({"zeta"}).size(), 0u);
    EXPECT_EQ(IndexQueuedWork(), 1u);
    EXPECT_EQ(SearchIndex({"zeta"}).size(), 1u);
}

// A header download queues one entry for a batch of rows (MessageID to Through): the indexer reads
// the rows' subjects and decodes them; a row deleted since, or one of another group in between, is
// left out; plain entries around it are taken as before, and the queue empties.
TEST(Index, RangeEntriesOfAHeaderDownload) {
    TIndexFixture f;
    const std::vector<int32_t> ids = f.Insert({{"<1@x>", "", "First =?UTF-8?Q?Gr=C3=BC=C3=9Fe?="},
                                               {"<2@x>", "", "Second gone"},
                                               {"<3@x>", "", "Third"}});
    const int32_t other = f.Insert(test::TStoredMessage("<o@x>", "", "Elsewhere"), &f.Other);
    const int32_t last = f.Insert(test::TStoredMessage("<4@x>", "", "Fourth"));
    const int32_t after = f.Insert(test::TStoredMessage("<5@x>", "", "Fifth"));
    TQuery("delete from newsmessages where ID = " + std::to_string(ids[1])).ExecSQL();
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Other.ID(), other, "Plain", "");
    TQuery range("insert into work(ServerID, GroupID, MessageID, Subject, Body, Through) "
                 "values(:S, :G, :A, NULL, '', :B)");
    range.SetInteger("S", f.Server.ID())
        .SetInteger("G", f.Group.ID())
        .SetInteger("A", ids[0])
        .SetInteger("B", last);
    range.ExecSQL();
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), after, "After", "");
    EXPECT_EQ(IndexQueuedWork(), 6u); // two plain entries, the range's three rows and its place holder
    EXPECT_EQ(*SelectInteger("select count(*) from work"), 0);
    EXPECT_EQ(*SelectInteger("select count(*) from documents"), 5);
    EXPECT_EQ(SearchIndex(SearchWords("GRÜSSE")).size(), 1u);
    EXPECT_EQ(SearchIndex({"third"}).size(), 1u);
    EXPECT_EQ(SearchIndex({"fourth"}).size(), 1u);
    EXPECT_EQ(SearchIndex({"second"}).size(), 0u);
    EXPECT_EQ(SearchIndex({"elsewhere"}).size(), 0u); // the other group's row is no part of the range
    EXPECT_EQ(SearchIndex({"plain"}).size(), 1u);
    EXPECT_EQ(SearchIndex({"after"}).size(), 1u);
    EXPECT_EQ(SearchIndex({"fifth"}).size(), 0u);
    EXPECT_EQ(IndexQueuedWork(), 0u);
}

TEST(Index, FullReindexReportsAndStops) {
    TIndexFixture f;
    f.Insert(
        {{"<1@x>", "", "One =?UTF-8?Q?Gr=C3=BC=C3=9Fe?="}, {"<2@x>", "", "Two", "A <a@x>", "body words"}});
    f.Insert({{"<3@x>", "", "Three"}, {"<4@x>", "", "Four"}}, &f.Other);
    QueueForIndex(f.Store.Connection(), f.Server.ID(), f.Group.ID(), 999, "stale", "");
    TIndexer stale(f.Store.Connection());
    stale.IndexDocument(f.Server.ID(), f.Group.ID(), "", "stale", 999);

    std::vector<std::string> log;
    TReindexProgress p;
    p.Action = [&](const std::string& a, const std::string& s) { log.push_back(a + ": " + s); };
    p.ActionProgress = [&](const std::string& s) { log.push_back("-> " + s); };
    p.Step = [&] { log.push_back("step"); };
    p.Status = [&](const std::string& s) { log.push_back(s); };
    std::vector<TReindexGroup> groups = SubscribedGroups(f.Servers);
    ASSERT_EQ(groups.size(), 2u);
    std::atomic<bool> stop{false};
    EXPECT_TRUE(Reindex(groups, p, stop));
    EXPECT_EQ(log, (std::vector<std::string>{"Deleting old indexes: Processing...", "-> Complete",
                                             "alt.test (2 messages): Processing...", "step", "-> Complete",
                                             "alt.other (2 messages): Processing...", "step", "-> Complete",
                                             "Indexing complete"}));
    EXPECT_EQ(*SelectInteger("select count(*) from work"), 0);
    EXPECT_EQ(*SelectInteger("select count(*) from documents"), 4);
    EXPECT_EQ(SearchIndex({"stale"}).size(), 0u);
    EXPECT_EQ(SearchIndex(SearchWords("GRÜSSE")).size(), 1u); // the decoded subject, folded
    EXPECT_EQ(SearchIndex({"body", "two"}).size(), 1u);

    // Stopped: the tables stay partly filled.
    log.clear();
    stop = true;
    EXPECT_FALSE(Reindex(groups, p, stop));
    EXPECT_EQ(log.back(), "Indexing cancelled");
    EXPECT_EQ(*SelectInteger("select count(*) from documents"), 1);

    // On its own thread, the reports arrive on the main thread.
    log.clear();
    bool done = false;
    TIndexThread worker(groups, p, [&] { done = true; });
    worker.Start();
    EXPECT_TRUE(MainThread::WaitUntil([&] { return done; }, 10000));
    EXPECT_FALSE(worker.Running());
    EXPECT_EQ(log.back(), "Indexing complete");
    EXPECT_EQ(*SelectInteger("select count(*) from documents"), 4);
}

TEST(Search, FoundMessagesAndTheFindDialog) {
    TIndexFixture f;
    std::vector<int32_t> ids = f.Insert({
        {"<a@x>", "", "Cars"},
        {"<b@x>", "<a@x>", "Re: Cars", "B <b@x>", "about [brackets]"},
        {"<c@x>", "", "Boats"},
    });
    f.Insert({"<d@x>", "", "More cars"}, &f.Other);
    TFindOptions o;
    o.Text = "^about .brackets";
    o.Regex = true;
    o.Bodies = true;
    EXPECT_EQ(FindError(o), "");
    EXPECT_EQ(FindMessages(f.Found, f.Servers, o), 1);
    o.Regex = o.Bodies = false;
    o.Text = "cars";
    EXPECT_EQ(FindMessages(f.Found, f.Servers, o), 2); // never twice
    EXPECT_EQ(FindMessages(f.Found, f.Servers, o), 0);
    o.Text = "boat";
    o.Scope = 2;
    o.ServerID = f.Server.ID();
    o.GroupID = f.Other.ID();
    EXPECT_EQ(FindMessages(f.Found, f.Servers, o), 0); // not in that group
    o.GroupID = f.Group.ID();
    EXPECT_EQ(FindMessages(f.Found, f.Servers, o), 1); // the union of both searches
    EXPECT_EQ(f.FoundSubjects(), "Cars|Re: Cars|Boats|More cars|");
    o = {};
    o.Text = "a";
    o.Subjects = o.Bodies = false;
    EXPECT_EQ(FindMessages(f.Found, f.Servers, o), 0);
    o.Text = "[brack";
    EXPECT_NE(FindError(o), ""); // an unclosed "[" is refused, even for an expression
    o.Text = "  ";
    EXPECT_EQ(FindError(o), "You need to enter a search phrase");

    // Threads leave the results whole; the loads are incremental.
    ASSERT_EQ(f.Found.RootCount(), 3);
    f.Found.RemoveThread({f.Found.Root(0)});
    EXPECT_EQ(*SelectInteger("select count(*) from FoundMessages"), 2);
    EXPECT_EQ(f.FoundSubjects(), "Boats|More cars|");
    f.Found.Add(f.Group.ID(), ids[0]);
    EXPECT_EQ(f.FoundSubjects(), "Boats|More cars|Cars|");
    // A purged message leaves through the context of the group's session.
    f.Context.SetFound(&f.Found);
    f.Group.Context().MessagePurged(ids[2]);
    EXPECT_EQ(f.Found.Count(), 2);
    TFoundMessages fresh;
    fresh.Load();
    EXPECT_EQ(fresh.Count(), 2);
    fresh.Empty();
    EXPECT_EQ(*SelectInteger("select count(*) from FoundMessages"), 0);
}
