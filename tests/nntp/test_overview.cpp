#include "nntp/Overview.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(Overview, SplitsLinesWhateverTheServerSends) {
    struct Case {
        std::string line;
        int64_t number;
        std::string subject, from, date, messageID, references;
        int32_t lines;
    };
    const std::string nul("a\0b", 3);
    const std::string big(1 << 20, 'x');
    const std::vector<Case> cases = {
        {"12\tHello\tme@x\tSat, 1 Jan 2000 00:00:00 +0000\t<a@x>\t<p@x> <q@x>\t1234\t17\tXref: h g:12", 12,
         "Hello", "me@x", "Sat, 1 Jan 2000 00:00:00 +0000", "<a@x>", "<p@x> <q@x>", 17},
        {" 7 \ts\tf\td\t<m>\t\t10\t 3 ", 7, "s", "f", "d", "<m>", "", 3},
        // line count empty, or the last field without a tab after it
        {"8\ts\tf\td\t<m>\t\t10\t", 8, "s", "f", "d", "<m>", "", 1},
        {"9\ts\tf\td\t<m>\t\t10\tnot a number", 9, "s", "f", "d", "<m>", "", 1},
        // fields missing: the rest are empty, the line count is 1
        {"10\tonly a subject", 10, "only a subject", "", "", "", "", 1},
        {"11", 11, "", "", "", "", "", 1},
        // the number is not a number
        {"x12\ts\tf", -1, "s", "f", "", "", "", 1},
        {"-5\ts", -1, "s", "", "", "", "", 1},
        // numbers past 31 and 32 bits, as busy servers have them; past 2^62 no number (the number
        // after it must not overflow)
        {"2147483648\ts", 2147483648, "s", "", "", "", "", 1},
        {"4294967297\ts", 4294967297, "s", "", "", "", "", 1},
        {"4611686018427387904\ts", kMaxArticleNumber, "s", "", "", "", "", 1},
        {"4611686018427387905\ts", -1, "s", "", "", "", "", 1},
        {"9223372036854775807\ts", -1, "s", "", "", "", "", 1},
        {"", -1, "", "", "", "", "", 1},
        // bytes the server should not send stay inside their field
        {"13\t" + nul + "\tf\r\tx", 13, nul, "f\r", "x", "", "", 1},
        {"14\t" + big + "\tf", 14, big, "f", "", "", "", 1},
    };
    for (const Case& c : cases) {
        TOverviewFields f = SplitOverviewLine(c.line);
        SCOPED_TRACE(c.line.substr(0, 60));
        EXPECT_EQ(f.Number, c.number);
        EXPECT_EQ(f.Subject, c.subject);
        EXPECT_EQ(f.From, c.from);
        EXPECT_EQ(f.Date, c.date);
        EXPECT_EQ(f.MessageID, c.messageID);
        EXPECT_EQ(f.References, c.references);
        EXPECT_EQ(f.Lines, c.lines);
    }
}

TEST(Overview, ChoosesTheRangeToAskFor) {
    struct Case {
        int64_t last, first, serverLast;
        int32_t limit;
        std::string command; // "" for none
        int64_t progressMax;
        bool renumbered;
    };
    const std::vector<Case> cases = {
        // first download of articles 1 to 10000 with the default limit: the newest 2500
        {-1, 1, 10000, 2500, "XOVER 7501-10000", 2499, false},
        {-1, 9000, 10000, 2500, "XOVER 9000-10000", 1000, false},
        {-1, 1, 10000, -1, "XOVER 1-10000", 9999, false},
        {-1, 1, 10000, 0, "XOVER 10001-10000", 0, false},
        // one new article
        {5000, 4000, 5001, 2500, "XOVER 5001", 0, false},
        {5000, 4000, 5000, 2500, "", 0, false},
        {5000, 4000, 6000, 2500, "XOVER 5001-6000", 999, false},
        // an empty group ("211 0 1 0")
        {-1, 1, 0, 2500, "XOVER 1-0", 0, false},
        // the server's numbers went back: the newest headers are read again
        {9000, 1, 5000, 2500, "XOVER 2501-5000", 2499, true},
        {9000, 1, 0, 2500, "XOVER 1-0", 0, true},
        // numbers past 31 and 32 bits
        {2147483646, 2147480000, 2147483650, 2500, "XOVER 2147483647-2147483650", 3, false},
        {-1, 4294967000, 4294967396, 2500, "XOVER 4294967000-4294967396", 396, false},
        {4294967396, 4294967000, 4294967396 + 5000, 2500, "XOVER 4294967397-4294972396", 4999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.last) + " " + std::to_string(c.first) + "-" +
                     std::to_string(c.serverLast));
        THeaderRange r = ChooseHeaderRange(c.last, c.first, c.serverLast, c.limit);
        EXPECT_EQ(r.Command.value_or(""), c.command);
        if (!c.command.empty()) {
            EXPECT_EQ(r.ProgressMax, c.progressMax);
        }
        EXPECT_EQ(r.Renumbered, c.renumbered);
    }
    EXPECT_EQ(ChooseHeaderRange(5000, 1, 5000, 2500).LogLines,
              std::vector<std::string>{"No new headers on the server"});
    EXPECT_EQ(ChooseHeaderRange(-1, 1, 10, 2500).LogLines,
              (std::vector<std::string>{"No previous messages downloaded, so working from the start",
                                        "Not downloading all the messages"}));
}

TEST(Overview, ReadsTheGroupReply) {
    int64_t count = 0;
    int64_t first = 0, last = 0;
    EXPECT_TRUE(ParseGroupReply("211 1234 3000 4233 alt.test", count, first, last));
    EXPECT_EQ(count, 1234);
    EXPECT_EQ(first, 3000);
    EXPECT_EQ(last, 4233);
    EXPECT_TRUE(ParseGroupReply("211 0 1 0", count, first, last)); // no group name: still readable
    EXPECT_EQ(last, 0);
    EXPECT_TRUE(ParseGroupReply("211 5000 4294967296 4294972295 alt.big", count, first, last));
    EXPECT_EQ(first, 4294967296);
    EXPECT_EQ(last, 4294972295);
    for (const char* bad :
         {"211", "211 5 1", "211 x 1 5 g", "211 5 1 99999999999999999999 g", "211 5 -1 5 g",
          "211 5 1 9223372036854775807 g", "211 5 4611686018427387905 4611686018427387905 g",
          "211 9999999999999999999 1 5 g", "211 18446744073709551621 1 5 g"})
        EXPECT_FALSE(ParseGroupReply(bad, count, first, last)) << bad;
}
