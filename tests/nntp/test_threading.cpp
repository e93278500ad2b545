#include "app/FileUtils.h"
#include "content/ListText.h"
#include "model/MessageStore.h"
#include "model/Threading.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace tarnel;

namespace {

struct TMsg {
    std::string MessageID, References, Subject;
};

// A store holding the messages in the order given (IDs ascending), and its threads.
struct TFixture {
    TMessageStore Store;
    TThreads Threads;
    TLargeVector<uint32_t> Order;
    TListTextDecoder Decoder{"windows-1252"};

    void Add(const std::vector<TMsg>& msgs) {
        for (const TMsg& m : msgs) {
            Added.push_back(m);
            TMessageRow row;
            row.ID = static_cast<int32_t>(Store.Size()) + 1;
            row.MessageID = m.MessageID;
            row.References = m.References;
            row.Subject = m.Subject;
            Order.push_back(Store.Add(row));
        }
    }
    std::vector<TMsg> Added;
    void Build(TThreads::TMode mode = TThreads::TMode::References, size_t from = 0) {
        Threads.Build(Store, Order, from, mode, Decoder, [&](uint32_t r, std::vector<uint32_t>& keys) {
            Store.ResolveReferences(Added[r].References, keys);
        });
    }
    // The threads as text: each root's ID then its children's in brackets, recursively.
    std::string Shape(uint32_t r) const {
        std::string s = std::to_string(Store[r].ID);
        std::vector<uint32_t> children;
        Threads.Children(r, children);
        if (children.empty()) return s;
        s += "(";
        for (size_t i = 0; i < children.size(); ++i)
            s += (i ? " " : "") + Shape(children[i]);
        return s + ")";
    }
    std::string Shape() const {
        std::string s;
        for (uint32_t r : Threads.Roots())
            s += (s.empty() ? "" : " ") + Shape(r);
        return s;
    }
};

} // namespace

TEST(Threading, ReferenceBuilderFollowsTheLastKnownReference) {
    TFixture f;
    f.Add({
        {"<1>", "", "Start"},
        {"<2>", "<1>", "Re: Start"},
        {"<3>", "<1> <2>", "Re: Start"},
        {"<4>", "<1> <gone>", "Re: Start"}, // the last reference is unknown: the one before it counts
        {"<5>", "<9>", "Other"},            // its parent comes later: found all the same
        {"<9>", "", "Other"},
        {"<6>", "<1>", "re:   Start"},
        {"<7>", "", "RE: Start"},     // one "re:" removed: merges with Start
        {"<8>", "", "Re: Re: Start"}, // two prefixes: a subject of its own
        {"<2>", "", "Duplicate"},     // a repeated Message-ID without parent is not shown
        {"<10>", "<2>", "child of the first <2>"},
        {"", "", "no id"},
        {"", "", "no id"},
    });
    f.Build();
    EXPECT_EQ(f.Shape(), "1(2(3 11) 4 7 8) 6(5) 9 12(13)");
    // Parents: references first, then merged roots; the duplicate is hidden.
    EXPECT_TRUE(f.Threads.Hidden(9));
    EXPECT_EQ(f.Threads.RootOf(10), 0u);
}

// References that point at each other (as a broken or hostile server may send them) would leave a
// circle of replies under no root: the circle is cut where it closes, and every message is shown
// once, in a full build and when the circle closes in a later load.
TEST(Threading, ReferencesInACircleAreCutIntoAThread) {
    TFixture f;
    f.Add({{"<a>", "<b>", "A"}, {"<b>", "<a>", "B"}});
    f.Build();
    EXPECT_EQ(f.Shape(), "1(2)");
    TFixture longer;
    longer.Add({{"<x>", "<z>", "X"}, {"<y>", "<x>", "Y"}, {"<z>", "<y>", "Z"}, {"<r>", "<y>", "Reply"}});
    longer.Build();
    EXPECT_EQ(longer.Shape(), "1(2(3 4))");
    TFixture later;
    later.Add({{"<p>", "<q>", "P"}});
    later.Build();
    EXPECT_EQ(later.Shape(), "1");
    later.Add({{"<q>", "<p>", "Q"}});
    later.Build(TThreads::TMode::References, 1);
    std::vector<uint32_t> thread;
    size_t shown = 0;
    for (uint32_t root : later.Threads.Roots()) {
        later.Threads.ThreadOf(root, thread);
        shown += thread.size();
    }
    EXPECT_EQ(shown, 2u);
}

TEST(Threading, IncrementalBuildsEqualBuildingAfresh) {
    // Random replies, some to unknown or later messages, some repeated IDs, in chunks.
    std::mt19937 rng(12345);
    std::vector<TMsg> msgs;
    for (int i = 0; i < 3000; ++i) {
        TMsg m;
        int id = rng() % 50 == 0 && i > 0 ? static_cast<int>(rng() % i) : i; // a few repeats
        m.MessageID = "<" + std::to_string(id) + "@x>";
        int refs = static_cast<int>(rng() % 4);
        for (int k = 0; k < refs && i > 0; ++k) {
            int target = static_cast<int>(rng() % (i + 20)); // sometimes a later or unknown one
            m.References += (k ? " " : "") + std::string("<") + std::to_string(target) + "@x>";
        }
        m.Subject = (rng() % 3 == 0 ? "Re: " : "") + std::string("topic ") + std::to_string(rng() % 300);
        msgs.push_back(m);
    }
    TFixture whole;
    whole.Add(msgs);
    whole.Build();

    TFixture chunked;
    size_t built = 0;
    for (size_t at = 0; at < msgs.size();) {
        size_t n = std::min<size_t>(1 + rng() % 400, msgs.size() - at);
        chunked.Add(std::vector<TMsg>(msgs.begin() + static_cast<long>(at),
                                      msgs.begin() + static_cast<long>(at + n)));
        chunked.Build(TThreads::TMode::References, built);
        built = chunked.Order.size();
        at += n;
    }
    EXPECT_EQ(chunked.Shape(), whole.Shape());
    ASSERT_GT(whole.Threads.Roots().size(), 100u);
}

TEST(Threading, DeletedMessagesLetRepliesFindTheNextAncestor) {
    TFixture f;
    f.Add({{"<1>", "", "Start"},
           {"<2>", "<1>", "Re: Start"},
           {"<3>", "<1> <2>", "Re: Start"},
           {"<2>", "<1>", "Again"}});
    f.Build();
    EXPECT_EQ(f.Shape(), "1(2(3) 4)");
    f.Store.MarkDeleted(1); // the first <2>
    f.Build();
    // The other message with that Message-ID stands in for it.
    EXPECT_EQ(f.Shape(), "1(4(3))");
    f.Store.MarkDeleted(3);
    f.Build();
    // None left: 3 falls back to the reference before.
    EXPECT_EQ(f.Shape(), "1(3)");
}

TEST(Threading, SubjectBuilderGathersTheParts) {
    TFixture f;
    f.Add({
        {"<a>", "", "pics (2/3)"},
        {"<b>", "", "pics (1/3)"},
        {"<c>", "", "PICS (3/3)"},
        {"<d>", "", "pics [10/12]"},
        {"<e>", "", "pics [2/12]"},
        {"<f>", "", "other"},
        {"<g>", "<a>", "Re: pics (2/3)"}, // references do not count here
    });
    f.Build(TThreads::TMode::Subjects);
    // Sorted by subject without regard to case, parts by their number; parts hang under the
    // first of their post. Keys compare exactly, so "PICS" is a post of its own.
    EXPECT_EQ(f.Shape(), "6 2(1 5 4) 3 7");
}

// The subjects posting programs write, each list given in the order the headers arrived (IDs 1,
// 2, ...), and the sets they make: each top-level ID with its parts in brackets, in part order.
TEST(Threading, SubjectBuilderGathersTheSubjectFormsOfPostingPrograms) {
    struct TCase {
        const char* What;
        std::vector<std::string> Subjects;
        const char* Shape;
    };
    const std::vector<TCase> cases = {
        {"yEnc form with a trailing size",
         {"Test post \"file.bin\" yEnc (3/5) 28959 bytes", "Test post \"file.bin\" yEnc (1/5) 28959 bytes",
          "Test post \"file.bin\" yEnc (5/5) 28959 bytes", "Test post \"file.bin\" yEnc (2/5) 28959 bytes",
          "Test post \"file.bin\" yEnc (4/5) 28959 bytes"},
         "2(4 1 5 3)"},
        {"file counter before a quoted name, with \"- \" separators",
         {"[01/02] - \"a.rar\" yEnc (2/2)", "[02/02] - \"a.r00\" yEnc (1/2)",
          "[01/02] - \"a.rar\" yEnc (1/2)", "[02/02] - \"a.r00\" yEnc (2/2)"},
         "3(1) 2(4)"},
        {"comment, file counter, part counter and size",
         {"Holiday - [1/1] - \"h.7z\" yEnc (02/03) 9000", "Holiday - [1/1] - \"h.7z\" yEnc (01/03) 9000",
          "Holiday - [1/1] - \"h.7z\" yEnc (03/03) 9000"},
         "2(1 3)"},
        {"square brackets, a description numbered 0, parts of ten and more in number order",
         {"pics.zip [10/11]", "pics.zip [2/11]", "pics.zip [0/11]", "pics.zip [1/11]", "pics.zip [11/11]"},
         "3(4 2 1 5)"},
        {"two posts differing only in the text after the counter",
         {"\"a.bin\" yEnc (1/2) first", "\"a.bin\" yEnc (2/2) second", "\"a.bin\" yEnc (2/2) first"},
         "1(3) 2"},
        // Subjects of the NZB samples in the corpus (news/nzbget_dotless.nzb,
        // news/usenet_sabnzbd_example.nzb): an obfuscated post, and a comment with a counter.
        {"obfuscated names",
         {"20155f68b0df03cc9bca2c58d426163ff [2/15] - \"20155f68b0df03cc9bca2c58d426163ff\" yEnc (63/68)",
          "20155f68b0df03cc9bca2c58d426163ff [2/15] - \"20155f68b0df03cc9bca2c58d426163ff\" yEnc (62/68)"},
         "2(1)"},
        {"two blanks inside the comment",
         {"Here's your file!  abc-mr2a.r01 (2/2)", "Here's your file!  abc-mr2a.r01 (1/2)"},
         "2(1)"},
    };
    for (const TCase& c : cases) {
        TFixture f;
        std::vector<TMsg> msgs;
        for (size_t i = 0; i < c.Subjects.size(); ++i)
            msgs.push_back({"<" + std::to_string(i) + ">", "", c.Subjects[i]});
        f.Add(msgs);
        f.Build(TThreads::TMode::Subjects);
        EXPECT_EQ(f.Shape(), c.Shape) << c.What;
    }
}

// The two parts of the yEnc format document's multi-part example, whose counter stands inside the
// subject: "yEnc-Prefix: joystick.jpg (1/2) 18 yEnc kByte - yEnc test (2)".
TEST(Threading, SubjectBuilderGathersTheCorpusParts) {
    TFixture f;
    std::vector<TMsg> msgs;
    for (const char* file : {"yenc/yenc13_00000021.ntx", "yenc/yenc13_00000020.ntx"}) {
        const std::string text = ReadFileText(test::DataFile(file));
        const size_t at = text.find("\nSubject: ") + 10;
        msgs.push_back({file, "", text.substr(at, text.find_first_of("\r\n", at) - at)});
    }
    f.Add(msgs);
    f.Build(TThreads::TMode::Subjects);
    EXPECT_EQ(f.Shape(), "2(1)");
    EXPECT_EQ(f.Store[1].PartNumber, 1);
    EXPECT_EQ(f.Store[0].PartNumber, 2);
    EXPECT_EQ(f.Store[0].PartTotal, 2);
}

TEST(Threading, ParentsDoNotDependOnTheOrderTheHeadersArriveIn) {
    // Each message's parent is the nearest of its References that is present: <c3> has three,
    // the nearest gone and the middle one here.
    const std::vector<TMsg> msgs = {
        {"<a1>", "", "Alpha"},
        {"<a2>", "<a1>", "Re: Alpha"},
        {"<a3>", "<a1> <a2>", "Re: Alpha"},
        {"<a4>", "<a1> <a2> <a3>", "Re: Alpha"},
        {"<b2>", "<b1>", "Re: Beta"}, // its parent never comes
        {"<b3>", "<b1> <b2>", "Re: Beta"},
        {"<c1>", "", "Gamma"},
        {"<c2>", "<c1>", "Re: Gamma"},
        {"<c3>", "<c1> <c2> <gone>", "Re: Gamma"},
        {"<d1>", "", "Delta"},
    };
    const std::map<std::string, std::string> parents = {
        {"<a1>", ""},     {"<a2>", "<a1>"}, {"<a3>", "<a2>"}, {"<a4>", "<a3>"}, {"<b2>", ""},
        {"<b3>", "<b2>"}, {"<c1>", ""},     {"<c2>", "<c1>"}, {"<c3>", "<c2>"}, {"<d1>", ""},
    };
    auto parentsOf = [](const TFixture& f) {
        std::map<std::string, std::string> r;
        for (uint32_t i = 0; i < f.Store.Size(); ++i) {
            int32_t p = f.Threads.Parent(i);
            // A root merged under another by subject is not a reply: only reference parents count.
            bool byReference = p != kNoRecord && f.Store[i].ParentKey != kNoRecord;
            r[std::string(f.Store.Text(f.Store[i].MessageID))] =
                byReference ? std::string(f.Store.Text(f.Store[static_cast<uint32_t>(p)].MessageID)) : "";
        }
        return r;
    };
    std::vector<size_t> order(msgs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        if (round == 1) std::reverse(order.begin(), order.end()); // an overview in descending order
        if (round > 1) std::shuffle(order.begin(), order.end(), rng);
        // All at once, and in pieces threaded as they come (as a download shows them).
        for (bool pieces : {false, true}) {
            TFixture f;
            size_t built = 0;
            for (size_t k = 0; k < order.size(); ++k) {
                f.Add({msgs[order[k]]});
                if (pieces && (k % 3 == 2 || k + 1 == order.size())) {
                    f.Build(TThreads::TMode::References, built);
                    built = f.Order.size();
                }
            }
            if (!pieces) f.Build();
            EXPECT_EQ(parentsOf(f), parents) << "round " << round << (pieces ? " in pieces" : "");
        }
    }
}
