/*
 * Checks that opening a store whose work queue still sits in index.db moves that queue into
 * tarnel.db. A fresh store is made, then rewritten by hand into the older layout with two queued
 * entries, then opened again. The entries must end up in main.work, with no work table left in idx
 * and their order kept.
 */
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace tarnel;
using tarnel::test::TTestHome;

TEST(WorkQueue, OlderStoresHaveTheirQueueMovedBesideTheMessages) {
    TTestHome home;
    {
        // The first TDM only creates the two database files and their tables, so that the hand
        // edit below has a main.work to drop.
        TDM dm(home.Path());
    }
    // A store as older versions left it: the queue in index.db, with entries waiting.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home.Path() + "tarnel.db").c_str(), &db), SQLITE_OK);
        std::string attach = "attach '" + home.Path() + "index.db' as idx";
        ASSERT_EQ(sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "drop table main.work;"
                               "create table idx.work (ID INTEGER PRIMARY KEY AUTOINCREMENT, ServerID INTEGER, "
                               "GroupID INTEGER, MessageID INTEGER, Subject TEXT, Body TEXT);"
                               "insert into idx.work(ServerID, GroupID, MessageID, Subject, Body) values "
                               "(1, 2, 3, 'first', ''), (1, 2, 4, 'second', 'body');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    TDM dm(home.Path());
    EXPECT_EQ(*SelectInteger("select count(*) from main.work"), 2);
    EXPECT_EQ(*SelectInteger("select count(*) from idx.sqlite_master where name = 'work'"), 0);
    // Ordering by ID shows that the rows keep their relative order when they are moved.
    TQuery q("select Subject from work order by ID");
    q.Open();
    EXPECT_EQ(q.AsString("Subject"), "first");
}
