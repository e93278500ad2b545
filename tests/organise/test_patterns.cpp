/*
 * Checks the pattern matching behind message criteria and views: MatchText and PatternError for
 * wildcard and regular-expression patterns, the copyable TTextPattern, and the query-string split
 * and join. It also covers CriteriaError's checks before saving and TMessageCriteria::Passes
 * against rows stored through the organise fixture. The last test loads the group's list once and
 * decodes headers once. Its helper then prints each passing message as its ID less the first
 * inserted ID plus one, so an expectation such as "23" names the second and third messages.
 */
#include "OrganiseFixture.h"
#include "app/DateTime.h"
#include "organise/MessageCriteria.h"
#include "organise/TextPattern.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnel;

TEST(TextPattern, WildcardAndRegularExpressionRules) {
    // One row per case: Regex picks regular-expression rules when true and wildcard rules when
    // false, and Expected is MatchText's answer.
    struct {
        const char* Text;
        const char* Pattern;
        bool Regex, Expected;
    } cases[] = {
        {"Anything", "", false, true},            // empty matches everything
        {"Anything", "  \t ", true, true},        // blanks only too, even as an expression
        {"Re: Linux kernel", "KER", false, true}, // a contains test, case-insensitive
        {"Kernel news", " ker", false, false},    // its own leading space counts
        {"The kernel", " ker", false, true},
        {"file42.bin", "file??.b*n", false, true},
        {"file4.bin", "file??.bin", false, false},
        {"part [b]", "[a-c]", false, true},
        {"xyz", "[!x-z]", false, false},
        {"Hello world", "^Hello", true, true},
        {"hello world", "^Hello", true, false}, // case-sensitive
        {"hello world", "(?i)^HELLO", true, true},
        {"one\r\ntwo", "one.+two", true, true},  // "." takes line breaks
        {"one\ntwo", "^two", true, false},       // "^" anchors the whole text only
        {"Grüße aus Köln", "Köln$", true, true}, // UTF-8
        {"abc", "(unclosed", true, false},       // does not compile: matches nothing
        {"abc", "[abc", false, false},
    };
    // The streamed pattern and text name the failing row, since a bare loop would not.
    for (const auto& c : cases)
        EXPECT_EQ(MatchText(c.Text, c.Pattern, c.Regex), c.Expected) << c.Pattern << " on " << c.Text;

    // The error text must point at offset 9, the length of "(unclosed", which is where the
    // expression ends without closing its group.
    EXPECT_NE(PatternError("(unclosed", true).find("offset 9"), std::string::npos)
        << PatternError("(unclosed", true);
    // An unclosed bracket is an error under wildcard rules too, which is why the "[abc" row
    // matches nothing.
    EXPECT_FALSE(PatternError("[abc", false).empty());
    // An empty PatternError result means the pattern is valid.
    EXPECT_TRUE(PatternError("[a-c]x", true).empty());
    EXPECT_TRUE(PatternError("a*b?", false).empty());
}

TEST(TextPattern, RunawayExpressionFailsInsteadOfHanging) {
    std::string text(40, 'a');
    text += '!';
    // Nested quantifiers over 40 'a's followed by '!' would take exponential backtracking, so the
    // match must give up and return false.
    EXPECT_FALSE(MatchText(text, "^(a+)+$", true));
    // A copy matches on its own (another thread may use it).
    TTextPattern p("b+", true);
    // The copy is used alone below and must not depend on the original's state.
    TTextPattern q = p;
    EXPECT_TRUE(q.Matches("abbc"));
    EXPECT_FALSE(p.Matches("ac"));
}

TEST(MessageCriteria, QueryLinesAndSavingChecks) {
    // One line fills only From, and the fields with no line stay empty.
    TQueryLines one = SplitQueryString("sender only\r\n");
    EXPECT_EQ(one.From, "sender only");
    EXPECT_EQ(one.Subject, "");
    // Every field gets its own CRLF, the last one included.
    EXPECT_EQ(JoinQueryString({"a", "b", "c"}), "a\r\nb\r\nc\r\n");

    TCriteriaSettings s;
    // "(bad" sits on the second line, so it becomes the subject pattern.
    s.QueryString = JoinQueryString({"ok", "(bad", ""});
    s.SubjectRegex = true;
    // rfind with position 0 is a prefix test, so the error must start with the field's name.
    EXPECT_EQ(CriteriaError(s).rfind("subject pattern: ", 0), 0u) << CriteriaError(s);
    // As a wildcard, "(bad" is plain text and therefore valid.
    s.SubjectRegex = false;
    EXPECT_EQ(CriteriaError(s), "");
    s.DateRange = true;
    s.FromDate = 45000;
    // The end date is one day before the start date, which must give this exact message.
    s.ToDate = 44999;
    EXPECT_EQ(CriteriaError(s), "The 'to' date cannot be less than the 'from' date");
}

// Each field and flag of the tests, on stored messages.
TEST(MessageCriteria, EachFieldAndFlag) {
    test::TOrganiseFixture f;
    // Dividing by 86400 and multiplying back gives today's 00:00 UTC; minus five days plus 12
    // hours is noon five days ago, so offsets under 12 hours keep the same calendar date.
    std::time_t noon = std::time(nullptr) / 86400 * 86400 - 5 * 86400 + 12 * 3600; // five days ago, 12:00 UTC
    // The expectations below show that the second message is the read one and that only the second
    // counts as watched.
    std::vector<int32_t> ids = f.Insert({
        {"<1@x>", "", "Linux kernel", "Alice <alice@example.com>", "the body mentions penguins", "", false,
         0},
        {"<2@x>", "", "Cooking", "=?UTF-8?Q?J=C3=BCrgen?= <j@example.com>", "", test::ArticleDate(noon), true,
         1},
        {"<3@x>", "", "More cooking", "Bob <bob@example.com>", "", test::ArticleDate(noon + 3 * 86400), false,
         2},
    });
    TNewsMessages& list = f.Group.Messages();
    list.Load();
    // The decoded headers are built once and shared by every Passes call in the helper.
    TDecodedHeaders headers(list.Data()->Store);
    auto passing = [&](const TCriteriaSettings& s) {
        TMessageCriteria c(s);
        std::string r;
        for (int i = 0; i < list.Count(); ++i)
            if (c.Passes(list.Message(i), headers)) r += std::to_string(list.Message(i).ID() - ids[0] + 1);
        return r;
    };
    auto query = [](std::string from, std::string subject, std::string body) {
        TCriteriaSettings s;
        s.QueryString = JoinQueryString({from, subject, body});
        return s;
    };
    // An all-empty query passes every message.
    EXPECT_EQ(passing(query("", "", "")), "123");
    EXPECT_EQ(passing(query("ALICE", "", "")), "1");
    // The sender is stored as an encoded word, so this match works only on the decoded form.
    EXPECT_EQ(passing(query("Jürgen", "", "")), "2"); // the decoded sender
    EXPECT_EQ(passing(query("", "cooking", "")), "23");
    EXPECT_EQ(passing(query("", "", "penguin")), "1"); // bodies not downloaded are empty
    TCriteriaSettings rx = query("", "^Cooking$", "");
    rx.SubjectRegex = true;
    // The anchors leave out "More cooking", which the contains test at 106 took.
    EXPECT_EQ(passing(rx), "2");

    TCriteriaSettings s;
    s.UnreadOnly = true;
    EXPECT_EQ(passing(s), "13");
    s = {};
    s.WatchedOnly = true; // ignored messages are not watched
    EXPECT_EQ(passing(s), "2");
    s = {};
    s.DownloadedOnly = true;
    EXPECT_EQ(passing(s), "1");

    // A one-day range takes the whole local calendar day of the message.
    TNewsMessage second = list.FindByID(ids[1]);
    s = {};
    s.DateRange = true;
    // The range is from day floor(date)+0.99 to the same day, and it still takes message 2, stored
    // at noon on that day, so the whole calendar day counts.
    s.FromDate = s.ToDate = std::floor(second.Date()) + 0.99;
    EXPECT_EQ(passing(s), "2");
    // Three days on, the range also reaches message 3, which is dated noon + 3 days.
    s.ToDate = std::floor(second.Date()) + 3;
    EXPECT_EQ(passing(s), "23");
}
