/*
 * These tests check TGroupList, which keeps group names in insertion order as one text of CR
 * LF-ended lines. Add answers Added, Known, Invalid or Full. The tests cover which names are
 * rejected, that repeats are reported rather than stored, that lookup stays correct as the list
 * grows, and that both the byte limit and the count limit stop growth.
 */
#include "model/GroupList.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnel;
using TAdd = TGroupList::TAdd;

TEST(GroupList, EachValidNameOnceInTheStoredForm) {
    TGroupList list;
    EXPECT_EQ(list.Add("alt.test"), TAdd::Added);
    EXPECT_EQ(list.Add("comp.lang.c++"), TAdd::Added);
    EXPECT_EQ(list.Add("alt.test"), TAdd::Known);
    EXPECT_EQ(list.Add("alt.te"), TAdd::Added); // a prefix of a listed name is another name
    // Empty names are rejected, as are spaces, tabs, carriage returns, an escape sequence and a
    // lone 0xff byte.
    for (const char* bad : {"", "two words", "tab\there", "cr\rin", "esc\x1b[0m", "\xff"})
        EXPECT_EQ(list.Add(bad), TAdd::Invalid) << bad;
    // The list is not sorted: "alt.te" stays last because it was added last.
    EXPECT_EQ(list.Text(), "alt.test\r\ncomp.lang.c++\r\nalt.te\r\n");
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.LastName(), "alt.te");
    EXPECT_TRUE(list.Contains("comp.lang.c++"));
    EXPECT_FALSE(list.Contains("comp.lang.c"));
}

TEST(GroupList, IndexFindsEveryNameAsItGrows) {
    TGroupList list;
    // Fifty thousand names make the index grow many times, and every seventh name added again must
    // still be found as Known.
    for (int i = 0; i < 50000; ++i)
        ASSERT_EQ(list.Add("group." + std::to_string(i)), TAdd::Added) << i;
    for (int i = 0; i < 50000; i += 7)
        ASSERT_EQ(list.Add("group." + std::to_string(i)), TAdd::Known) << i;
    EXPECT_EQ(list.Count(), 50000u);
    EXPECT_FALSE(list.Contains("group.50000"));
    EXPECT_EQ(list.LastName(), "group.49999");
}

TEST(GroupList, NothingIsAddedPastEitherLimit) {
    // The first limit is the stored text's length in bytes and the second is the number of names.
    TGroupList byCount({1 << 20, 2});
    EXPECT_EQ(byCount.Add("a.a"), TAdd::Added);
    EXPECT_EQ(byCount.Add("b.b"), TAdd::Added);
    EXPECT_EQ(byCount.Add("a.a"), TAdd::Known); // a known name is no growth
    EXPECT_EQ(byCount.Add("c.c"), TAdd::Full);
    EXPECT_EQ(byCount.Text(), "a.a\r\nb.b\r\n");

    TGroupList byBytes({12, 100}); // the stored text, CR LF included
    EXPECT_EQ(byBytes.Add("abcd"), TAdd::Added);
    EXPECT_EQ(byBytes.Add("efgh"), TAdd::Added);
    // "abcd\r\n" and "efgh\r\n" are 6 bytes each and reach 12, so "i\r\n" would make 15, over the
    // limit.
    EXPECT_EQ(byBytes.Add("i"), TAdd::Full);
    EXPECT_EQ(byBytes.Text().size(), 12u);
}
