/*
 * Checks that a blocked sender is stored once however often it is added, matched only on its exact
 * full text, read back from the table by a new set, and removed from both the set and the table.
 */
#include "organise/BlockedSenders.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(BlockedSenders, StoredOnceAndMatchedExactly) {
    tarnel::test::TTestHome home;
    TDM dm(home.Path());
    TBlockedSenders blocked;
    blocked.Add("Spammer <spam@example.com>");
    blocked.Add("Spammer <spam@example.com>");
    blocked.Add("=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= <x@example.com>");
    // The repeated add leaves two rows, not three.
    EXPECT_EQ(*SelectInteger("select count(*) from blockedsenders"), 2);
    EXPECT_TRUE(blocked.IsBlocked("Spammer <spam@example.com>"));
    EXPECT_FALSE(blocked.IsBlocked("spammer <spam@example.com>")); // letter case counts
    // The address alone does not match the full sender text.
    EXPECT_FALSE(blocked.IsBlocked("<spam@example.com>"));
    // A fresh set reads the table; removing goes from both.
    TBlockedSenders again;
    EXPECT_EQ(again.List(), (std::vector<std::string>{"Spammer <spam@example.com>",
                                                      "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= <x@example.com>"}));
    again.Remove("Spammer <spam@example.com>");
    EXPECT_FALSE(again.IsBlocked("Spammer <spam@example.com>"));
    EXPECT_EQ(TBlockedSenders().Count(), 1u);
}
