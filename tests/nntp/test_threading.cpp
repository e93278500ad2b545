#include "content/ListText.h"
#include "nntp/MessageStore.h"
#include "nntp/Threading.h"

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
    // Sorted by subject without regard to case; parts hang under the first of their post. Keys
    // compare exactly, so "PICS" is a post of its own.
    EXPECT_EQ(f.Shape(), "6 2(1 4 5) 3 7");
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
