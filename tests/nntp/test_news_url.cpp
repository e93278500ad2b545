// News URLs as the desktop hands them to the program: the three schemes, with and without a
// server, ports, article numbers and Message-IDs, and what is refused.

#include "nntp/NewsURL.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

struct TCase {
    const char* Url;
    bool Valid;
    const char* Server = "";
    const char* Group = "";
    int Port = 0;
    bool Secure = false;
    const char* MessageID = "";
    int64_t Article = 0;
};

} // namespace

TEST(NewsURL, ParsesTheFormsTheDesktopHandsOver) {
    const TCase cases[] = {
        {"news://news.example.org/alt.test", true, "news.example.org", "alt.test"},
        {"NNTP://News.Example.org/alt.test", true, "News.Example.org", "alt.test"},
        {"news://news.example.org", true, "news.example.org", ""},
        {"news://news.example.org/", true, "news.example.org", ""},
        {"news://news.example.org:1119/alt.test", true, "news.example.org", "alt.test", 1119},
        {"snews://news.example.org/alt.test", true, "news.example.org", "alt.test", 0, true},
        {"SNEWS://news.example.org:563/alt.test", true, "news.example.org", "alt.test", 563, true},
        {"nntp://news.example.org/alt.test/1234", true, "news.example.org", "alt.test", 0, false, "", 1234},
        {"nntp://user:secret@news.example.org:119/alt.test", true, "news.example.org", "alt.test", 119},
        {"news://[::1]:1119/alt.test", true, "[::1]", "alt.test", 1119},
        {"news:alt.test", true, "", "alt.test"},
        {"news:*", true, "", ""},
        {"news:alt.test?x=1#top", true, "", "alt.test"},
        {"news:alt%2Etest", true, "", "alt.test"},
        {"news:1234@example.org", true, "", "", 0, false, "<1234@example.org>"},
        {"news:%3C1234@example.org%3E", true, "", "", 0, false, "<1234@example.org>"},
        {"news://news.example.org/abc%40example.org", true, "news.example.org", "", 0, false,
         "<abc@example.org>"},
        // refused
        {"http://news.example.org/alt.test", false},
        {"alt.test", false},
        {"news", false},
        {"nntp:alt.test", false},
        {"nntp:///alt.test", false},
        {"news://news.example.org:0/alt.test", false},
        {"news://news.example.org:70000/alt.test", false},
        {"news://news.example.org:ab/alt.test", false},
        {"news://[::1/alt.test", false},
        {"nntp://news.example.org/alt.test/12x", false},
        {"news:a%20b@example.org", false},
        {"news:a%0Db@example.org", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url);
        TNewsURL url;
        url.Group = "left over";
        ASSERT_EQ(ParseNewsURL(c.Url, url), c.Valid);
        if (!c.Valid) continue;
        EXPECT_EQ(url.Server, c.Server);
        EXPECT_EQ(url.Group, c.Group);
        EXPECT_EQ(url.Port, c.Port);
        EXPECT_EQ(url.Secure, c.Secure);
        EXPECT_EQ(url.MessageID, c.MessageID);
        EXPECT_EQ(url.Article, c.Article);
    }
}
