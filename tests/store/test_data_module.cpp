/*
 * Tests the data module TDM and the store layer beneath it. In an empty home it must create every
 * table, index, trigger and default row, in a fixed order that the log records. It must finish a
 * check that stopped half way, add later columns and indexes to tables that lack them, and fold
 * repeated headers before it makes unique indexes. Schema renders a database as one string per
 * trigger, table or index, so a whole store compares with kMainSchema or kIndexSchema in a single
 * expectation. Further tests cover TQuery, TTable and TTransaction, per-thread connections, file
 * modes, POSIX locks, and a non-database file that must stay as it was.
 */
#include "app/FileUtils.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "support/StoreFaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace tarnel;
using tarnel::test::TTestHome;
using tarnel::test::WriteFile;

namespace {

std::vector<std::string> Columns(const std::string& table) {
    std::vector<std::string> r;
    TQuery q("select name from pragma_table_info(:T) order by cid");
    q.SetString("T", table);
    for (q.Open(); !q.Eof(); q.Next())
        r.push_back(q.AsString("name"));
    return r;
}

// The triggers of a database (main or idx), its tables with their columns, then its indexes, as
// the store holds them, sorted by name.
std::vector<std::string> Schema(const std::string& database) {
    std::vector<std::string> r;
    // Names like 'sqlite%' are skipped, which leaves out engine tables such as sqlite_sequence
    // that AUTOINCREMENT creates.
    TQuery objects("select type, name, sql from " + database +
                   ".sqlite_master where name not like 'sqlite%' order by type desc, name");
    for (objects.Open(); !objects.Eof(); objects.Next()) {
        // Indexes and triggers compare by their stored CREATE text exactly as written.
        if (objects.AsString("type") == "index" || objects.AsString("type") == "trigger") {
            r.push_back(objects.AsString("sql"));
            continue;
        }
        std::string table = objects.AsString("name") + ":";
        TQuery columns(
            "select name, type, \"notnull\" as Required, pk from pragma_table_info(:T) order by cid");
        columns.SetString("T", objects.AsString("name"));
        for (columns.Open(); !columns.Eof(); columns.Next())
            table += " " + columns.AsString("name") + " " + columns.AsString("type") +
                     (columns.AsBoolean("Required") ? " NOT NULL" : "") +
                     (columns.AsBoolean("pk") ? " KEY" : "");
        r.push_back(table);
    }
    return r;
}

// Lists main in Schema's order; binary collation puts "MyThreads" before the lowercase names.
// coalesce(old.Read = 0, 0) is 1 only for an unread row, so deleting an unread watched row takes
// one from each of the three counts. The update trigger fires only when the unread or
// watched-unread state really changes. The two other delete triggers record a deleted ID in
// unindexed and unindexqueue.
const std::vector<std::string> kMainSchema = {
    // The counts each group keeps of its messages follow changes of Read and Watch and deletions.
    "CREATE TRIGGER newsmessages_counts_delete AFTER DELETE ON newsmessages BEGIN UPDATE newsgroups SET "
    "MessageCount = MessageCount - 1, UnreadCount = UnreadCount - coalesce(old.Read = 0, 0), "
    "WatchedUnreadCount = WatchedUnreadCount - coalesce(old.Read = 0 AND old.Watch = 1, 0) WHERE ID = "
    "old.GroupID; END",
    "CREATE TRIGGER newsmessages_counts_update AFTER UPDATE OF Read, Watch ON newsmessages WHEN "
    "coalesce(old.Read = 0, 0) <> coalesce(new.Read = 0, 0) OR coalesce(old.Read = 0 AND old.Watch = 1, 0) "
    "<> "
    "coalesce(new.Read = 0 AND new.Watch = 1, 0) BEGIN UPDATE newsgroups SET UnreadCount = UnreadCount + "
    "coalesce(new.Read = 0, 0) - coalesce(old.Read = 0, 0), WatchedUnreadCount = WatchedUnreadCount + "
    "coalesce(new.Read = 0 AND new.Watch = 1, 0) - coalesce(old.Read = 0 AND old.Watch = 1, 0) WHERE ID = "
    "new.GroupID; END",
    "CREATE TRIGGER newsmessages_unindexed AFTER DELETE ON newsmessages BEGIN INSERT INTO "
    "unindexed(MessageID, Below) VALUES (old.ID, 1048576) ON CONFLICT(MessageID) DO UPDATE SET Below = "
    "excluded.Below; END",
    "CREATE TRIGGER newsmessages_unindexqueue AFTER DELETE ON newsmessages BEGIN INSERT OR REPLACE INTO "
    "unindexqueue(MessageID, Work) VALUES (old.ID, (SELECT max(ID) FROM work)); END",
    "MyThreads: ID INTEGER KEY ServerID INTEGER NOT NULL GroupID INTEGER NOT NULL MessageID INTEGER NOT NULL",
    "blockedsenders: ID INTEGER KEY Sender TEXT",
    "filters: ID INTEGER KEY Name TEXT QueryString TEXT FilterString TEXT FullThread LOGICAL FromDate "
    "TIMESTAMP ToDate TIMESTAMP FromRegex LOGICAL SubjectRegex LOGICAL MessageRegex LOGICAL DateRange "
    "LOGICAL "
    "Priority INTEGER ActionDelete LOGICAL ActionIgnore LOGICAL ActionMarkRead LOGICAL ActionDownload "
    "LOGICAL "
    "ActionMarkDownload LOGICAL ActionWatch LOGICAL ActionHighlight LOGICAL HighlightColour INTEGER Scope "
    "INTEGER ServerID INTEGER GroupID INTEGER",
    "folders: ID INTEGER KEY FolderName CHAR(128) DisplayName TEXT",
    "groupdescriptions: ID INTEGER KEY ServerID INTEGER NOT NULL GroupName TEXT NOT NULL Description TEXT",
    "identities: ID INTEGER KEY Name TEXT Text TEXT EMail TEXT DisplayName TEXT DefaultID LOGICAL "
    "ReadFromFile LOGICAL Filename CHAR(260)",
    "messages: ID INTEGER KEY MessageID INTEGER FolderID INTEGER Subject TEXT Date TIMESTAMP Newsgroups TEXT "
    "Body TEXT Attachments TEXT Headers TEXT Server TEXT References TEXT Identity INTEGER CC TEXT Encoding "
    "INTEGER FollowUpTo TEXT PostedArticles TEXT",
    "newsgroups: ID INTEGER KEY ServerID INTEGER NOT NULL GroupName CHAR(128) DisplayName TEXT LastMessage "
    "INTEGER DoPurge INTEGER PurgeDays INTEGER Identity INTEGER Object BLOB MessageCount INTEGER NOT NULL "
    "UnreadCount INTEGER NOT NULL WatchedUnreadCount INTEGER NOT NULL",
    "newsmessages: ID INTEGER KEY GroupID INTEGER NOT NULL ServerID INTEGER MessageID TEXT DownloadMessageID "
    "INTEGER Subject TEXT Date TEXT From TEXT Lines INTEGER References TEXT Body TEXT Headers TEXT Read "
    "LOGICAL Downloaded LOGICAL Watch INTEGER Encoding INTEGER HTMLBody TEXT SavedRaw LOGICAL "
    "CustomHighlight "
    "LOGICAL CustomColour INTEGER DecodedAttachments TEXT RawMessage BLOB",
    "servers: ID INTEGER KEY NNTP CHAR(128) NOT NULL DisplayName TEXT NNTPLogin INTEGER NNTPUsername TEXT "
    "NNTPPassword TEXT NNTPPort INTEGER NNTPTimeout INTEGER SMTP TEXT SMTPLogin LOGICAL SMTPUsername TEXT "
    "SMTPPassword TEXT SMTPPort INTEGER SMTPTimeout INTEGER Identity INTEGER NeverUseQP LOGICAL LastUpdate "
    "TIMESTAMP AllGroups BLOB Secure LOGICAL StartTLS LOGICAL Compress LOGICAL Connections INTEGER",
    "unindexed: MessageID INTEGER KEY Below INTEGER NOT NULL",
    "unindexqueue: MessageID INTEGER KEY Work INTEGER",
    "views: ID INTEGER KEY GroupID INTEGER Name TEXT QueryString TEXT FilterString TEXT FullThread LOGICAL "
    "FromDate TIMESTAMP ToDate TIMESTAMP FromRegex LOGICAL SubjectRegex LOGICAL MessageRegex LOGICAL "
    "DateRange "
    "LOGICAL UnreadOnly LOGICAL WatchedOnly LOGICAL BinaryOnly LOGICAL DownloadedOnly LOGICAL",
    // The index's work queue lives beside the messages it describes.
    "work: ID INTEGER KEY ServerID INTEGER GroupID INTEGER MessageID INTEGER Subject TEXT Body TEXT Through "
    "INTEGER",
    R"(CREATE UNIQUE INDEX "MyThreads_MessageIndex" ON "MyThreads" ("MessageID", "ID"))",
    R"(CREATE UNIQUE INDEX "folders_FolderIndex" ON "folders" ("FolderName" COLLATE NOCASE))",
    R"(CREATE UNIQUE INDEX "groupdescriptions_NameIndex" ON "groupdescriptions" ("ServerID", "GroupName"))",
    R"(CREATE UNIQUE INDEX "messages_FolderIndex" ON "messages" ("FolderID", "ID"))",
    R"(CREATE UNIQUE INDEX "newsgroups_NNTPIndex" ON "newsgroups" ("ServerID", "GroupName" COLLATE NOCASE))",
    R"(CREATE UNIQUE INDEX "newsmessages_GroupIndex" ON "newsmessages" ("GroupID", "ID"))",
    R"(CREATE UNIQUE INDEX "newsmessages_MessageIDIndex" ON "newsmessages" ("GroupID", "MessageID") WHERE "MessageID" <> '')",
    R"(CREATE UNIQUE INDEX "newsmessages_NumberIndex" ON "newsmessages" ("GroupID", "ServerID") WHERE "ServerID" > 0)",
    R"(CREATE INDEX "newsmessages_UnnumberedIndex" ON "newsmessages" ("GroupID", "ID") WHERE "ServerID" <= 0)",
    R"(CREATE INDEX "newsmessages_UnreadIndex" ON "newsmessages" ("GroupID", "ID") WHERE "Read" = 0)",
    R"(CREATE INDEX "newsmessages_WatchIndex" ON "newsmessages" ("GroupID", "Watch", "ID") WHERE "Watch" <> 0)",
};

// The shortcuts table lives in the index database, and wordindex's untyped columns render with a
// trailing space.
const std::vector<std::string> kIndexSchema = {
    "FoundMessages: ID INTEGER KEY GroupID INTEGER NOT NULL MessageID INTEGER NOT NULL",
    "documents: ID INTEGER KEY ServerID INTEGER GroupID INTEGER MessageID INTEGER",
    "documentwords: ID INTEGER KEY Words TEXT Clean LOGICAL",
    "shortcuts: ID INTEGER KEY ActionID INTEGER FormID INTEGER Shortcut INTEGER",
    // The word index (a full-text table) and the tables the engine keeps for it.
    "wordindex: Words ",
    "wordindex_config: k  NOT NULL KEY v ",
    "wordindex_data: id INTEGER KEY block BLOB",
    "wordindex_idx: segid  NOT NULL KEY term  NOT NULL KEY pgno ",
    "wordlist: ID INTEGER KEY Document INTEGER Word CHAR(25) WordCount INTEGER",
    R"(CREATE UNIQUE INDEX "FoundMessages_MessageIndex" ON "FoundMessages" ("MessageID", "ID"))",
    R"(CREATE UNIQUE INDEX "documents_SecondaryIndex" ON "documents" ("ServerID", "GroupID", "MessageID"))",
    R"(CREATE INDEX "wordlist_SecondaryIndex" ON "wordlist" ("Document"))",
    R"(CREATE INDEX "wordlist_TertiaryIndex" ON "wordlist" ("Word" COLLATE NOCASE))",
};

int64_t ShortcutLines() {
    // The seeded shortcuts must equal the number of lines in the built shortcuts.dat, one row per
    // line.
    return static_cast<int64_t>(
        SplitLines(ReadFileText(std::string(TARNEL_BINARY_DIR) + "/share/tarnel/shortcuts.dat")).size());
}

} // namespace

TEST(DataModule, EmptyHomeGetsEveryTableDefaultRowsAndLogLinesInOrder) {
    TTestHome home;
    // The debug-run flag enables the log, so the table check writes the lines checked at the end
    // of the test.
    SetDebugRun(true);
    OpenLog();
    {
        TDM dm(home.Path());
        EXPECT_TRUE(dm.CheckError().Ok()) << dm.CheckError().Detail();
        // A store created from nothing reports that it made the index tables.
        EXPECT_TRUE(dm.IndexTablesCreated);
        EXPECT_EQ(Schema("main"), kMainSchema);
        EXPECT_EQ(Schema("idx"), kIndexSchema);
        TQuery f("select ID, FolderName, DisplayName from folders order by ID");
        std::vector<std::string> folders;
        for (f.Open(); !f.Eof(); f.Next())
            folders.push_back(std::to_string(f.AsInteger("ID")) + ":" + f.AsString("FolderName") + ":" +
                              f.AsString("DisplayName"));
        // Folder IDs 1 to 4 are fixed, and the fourth has a display name that differs from its
        // internal name.
        EXPECT_EQ(folders, (std::vector<std::string>{"1:Sent Items:Sent Items", "2:Outbox:Outbox",
                                                     "3:Drafts:Drafts", "4:Deleted:Deleted Items"}));
        EXPECT_EQ(dm.RowCount("shortcuts"), ShortcutLines());
        EXPECT_GT(ShortcutLines(), 0); // the check above means something
        EXPECT_TRUE(std::filesystem::exists(home.Path() + "tarnel.db"));
        EXPECT_TRUE(std::filesystem::exists(home.Path() + "index.db"));
    }
    // The log is read while still open, after the TDM scope has ended, so every check line has
    // been written.
    std::string log = ReadFileText(home.Path() + "tarnel.log");
    CloseLog();
    SetDebugRun(false);
    std::vector<std::string> messages;
    for (auto& l : SplitLines(log))
        messages.push_back(l.substr(20));
    // The log order is the order in which the check creates the tables.
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "Checking for tables", "Servers table not found - creating",
                  "Newsgroups table not found - creating", "Newsmessages table not found - creating",
                  "MyThreads table not found - creating", "FoundMessages table not found - creating",
                  "Folders table not found - creating", "Messages table not found - creating",
                  "Views table not found - creating", "Filters table not found - creating",
                  "Identities table not found - creating", "Blocked Senders table not found - creating",
                  "Shortcuts table not found - creating", "Wordlist table not found - creating",
                  "Documents table not found - creating", "Document words table not found - creating",
                  "Work table not found - creating",
                  "Group descriptions table not found - creating", "Word index table not found - creating",
                  "Finished checking for tables"}));
}

TEST(DataModule, CheckStoppedHalfWayLeavesNoHalfMadeTableAndTheNextCheckEndsIt) {
    struct TCase {
        const char* Name;
        // Action takes a SQLite authorizer action code such as SQLITE_INSERT.
        int Action;        // refused on the table
        const char* Table; // the first table the check cannot finish
    };
    const TCase cases[] = {
        {"an index", SQLITE_CREATE_INDEX, "newsgroups"},
        {"the folder rows", SQLITE_INSERT, "folders"},
        {"the shortcut rows", SQLITE_INSERT, "shortcuts"},
    };
    // Checked in this order; each is dropped before the check.
    const std::vector<std::string> dropped = {"newsgroups", "folders", "shortcuts", "work"};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestHome home;
        TDM dm(home.Path());
        // The dropped tables are checked in this order, so the failure point decides which ones
        // come back.
        for (const auto& table : dropped)
            TQuery("drop table " + table).ExecSQL();
        {
            // Statements of this action on this table are refused only inside this scope, so the
            // recovery check below runs normally.
            test::TRefusedStatements refused(dm.Connection(), c.Action, c.Table);
            try {
                dm.CheckTables();
                ADD_FAILURE() << "no error";
            } catch (const EDatabaseError& e) {
                // The refusal must come through as an EDatabaseError carrying SQLite's "not
                // authorized" message.
                EXPECT_NE(std::string(e.what()).find("not authorized"), std::string::npos) << e.what();
            }
        }
        // Tables before the failure are whole, the failed one is not there at all, later ones wait.
        bool before = true;
        for (const auto& table : dropped) {
            // before turns false at the failed table, so in the folders case only newsgroups
            // exists and folders, shortcuts and work do not.
            if (table == c.Table) before = false;
            EXPECT_EQ(dm.TableExists(table), before) << table;
        }
        // A table that exists must already hold all of its default rows, never only part of them.
        if (dm.TableExists("folders")) {
            EXPECT_EQ(dm.RowCount("folders"), 4);
        }
        if (dm.TableExists("shortcuts")) {
            EXPECT_EQ(dm.RowCount("shortcuts"), ShortcutLines());
        }

        // The next check (at the next start) ends the work: the store is as a fresh one.
        EXPECT_TRUE(dm.CheckTables());
        // After recovery, both databases must match a fresh store exactly.
        EXPECT_EQ(Schema("main"), kMainSchema);
        EXPECT_EQ(Schema("idx"), kIndexSchema);
        EXPECT_EQ(dm.RowCount("folders"), 4);
        EXPECT_EQ(dm.RowCount("shortcuts"), ShortcutLines());
    }
}

TEST(Transaction, AbandonedByAnExceptionLeavesTheRowsAsTheyWere) {
    TTestHome home;
    TDM dm(home.Path());
    TQuery("insert into servers(NNTP) values('kept.example.org')").ExecSQL();
    try {
        // The transaction is ended only by the exception leaving its scope, so its destructor must
        // roll back all three statements.
        TTransaction tx(dm.Connection());
        TQuery("insert into servers(NNTP) values('new.example.org')").ExecSQL();
        TQuery("delete from folders").ExecSQL();
        TQuery("update servers set DisplayName = 'changed'").ExecSQL();
        throw std::runtime_error("abandoned");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(dm.RowCount("servers"), 1);
    EXPECT_EQ(dm.RowCount("folders"), 4);
    // The rolled-back update leaves the kept server's DisplayName NULL.
    EXPECT_EQ(SelectInteger("select count(*) from servers where DisplayName is null"), 1);
    // Nothing is left open: the next transaction starts and commits, and other connections see it.
    {
        TTransaction tx(dm.Connection());
        TQuery("insert into servers(NNTP) values('next.example.org')").ExecSQL();
        // A commit that works after the rollback shows that no transaction was left open.
        tx.Commit();
    }
    int64_t seen = 0;
    // The thread has its own connection, so it sees only committed rows.
    std::thread([&] { seen = DM().RowCount("servers"); }).join();
    EXPECT_EQ(seen, 2);
}

TEST(DataModule, SecondStartChangesNothingAndDeletedTableIsRecreated) {
    TTestHome home;
    {
        TDM dm(home.Path());
        TQuery("insert into servers(NNTP, DisplayName) values('news.example.org', 'x')").ExecSQL();
    }
    {
        TDM dm(home.Path());
        // A second start finds the index tables and does not create them again.
        EXPECT_FALSE(dm.IndexTablesCreated);
        EXPECT_EQ(dm.RowCount("folders"), 4);
        EXPECT_EQ(dm.RowCount("servers"), 1);
        // The dropped table should come back at the next start with its four default rows, while
        // other tables keep their data.
        TQuery("drop table folders").ExecSQL();
    }
    TDM dm(home.Path());
    EXPECT_EQ(dm.RowCount("folders"), 4);
    EXPECT_EQ(dm.RowCount("servers"), 1);
}

TEST(DataModule, OldIdentitiesTableGainsTheTwoColumnsRowsUntouched) {
    TTestHome home;
    {
        TDM dm(home.Path());
        TQuery("drop table identities").ExecSQL();
        // The table lacks the ReadFromFile and Filename columns, so the next start must add them.
        TQuery("create table identities (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, \"Text\" TEXT, "
               "EMail TEXT, DisplayName TEXT, DefaultID LOGICAL)")
            .ExecSQL();
        TQuery("insert into identities(Name, EMail, DefaultID) values('Default', 'a@b.c', 1)").ExecSQL();
    }
    // The second start must find the columns already present and leave the table as it is.
    for (int start = 0; start < 2; ++start) {
        TDM dm(home.Path());
        EXPECT_EQ(Columns("identities"),
                  (std::vector<std::string>{"ID", "Name", "Text", "EMail", "DisplayName", "DefaultID",
                                            "ReadFromFile", "Filename"}));
        TQuery q("select * from identities");
        q.Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.AsString("EMail"), "a@b.c");
        // The added column is NULL for a row that existed before.
        EXPECT_TRUE(q.IsNull("ReadFromFile"));
    }
}

TEST(DataModule, OldMessagesTableGainsThePostedArticlesRowsUntouched) {
    TTestHome home;
    {
        TDM dm(home.Path());
        TQuery("drop table messages").ExecSQL();
        // This messages table lacks PostedArticles, so the next start must add it.
        TQuery("create table messages (ID INTEGER PRIMARY KEY AUTOINCREMENT, MessageID INTEGER, FolderID "
               "INTEGER, Subject TEXT, Date TIMESTAMP, Newsgroups TEXT, Body TEXT, Attachments TEXT, Headers "
               "TEXT, Server TEXT, \"References\" TEXT, Identity INTEGER, CC TEXT, Encoding INTEGER, "
               "FollowUpTo TEXT)")
            .ExecSQL();
        TQuery("insert into messages(FolderID, Subject, MessageID) values(2, 'Waiting', '<w@x>')").ExecSQL();
    }
    for (int start = 0; start < 2; ++start) {
        TDM dm(home.Path());
        EXPECT_EQ(Columns("messages").back(), "PostedArticles");
        TQuery q("select * from messages");
        q.Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.AsString("Subject"), "Waiting");
        // MessageID is declared INTEGER, yet SQLite's type affinity keeps the non-numeric text,
        // which must survive the upgrade.
        EXPECT_EQ(q.AsString("MessageID"), "<w@x>");
        EXPECT_TRUE(q.IsNull("PostedArticles"));
    }
}

TEST(DataModule, ShortcutsFileWithBadLinesAndMissingFile) {
    TTestHome home;
    std::string program = home.UsePrivateProgramDir();
    // Two lines are valid: the first, and "3,2,$74", whose "$" gives the hex value 0x74.
    // "not,a,line" and "2,1" are reported as skipped, and the empty line is ignored without being
    // reported.
    WriteFile(program + "shortcuts.dat", "1,1,16465\r\nnot,a,line\r\n2,1\r\n\r\n3,2,$74\r\n");
    {
        TDM dm(home.Path());
        EXPECT_TRUE(dm.CheckError().Ok());
        EXPECT_EQ(dm.RowCount("shortcuts"), 2);
        EXPECT_EQ(dm.SkippedShortcutLines(), (std::vector<std::string>{"not,a,line", "2,1"}));
        // Bad lines in the file must not stop the tables that come after shortcuts.
        EXPECT_TRUE(dm.TableExists("work")); // later tables are still created
        TQuery q("select ActionID, FormID, Shortcut from shortcuts order by ID");
        q.Open();
        // Next moves to the second stored row, the one written as "$74".
        q.Next();
        EXPECT_EQ(q.AsInteger("Shortcut"), 0x74);
    }
    TTestHome other;
    // This program folder has no shortcuts.dat, which gives an empty shortcuts table rather than
    // an error.
    other.UsePrivateProgramDir();
    TDM dm(other.Path());
    EXPECT_EQ(dm.RowCount("shortcuts"), 0);
    EXPECT_TRUE(dm.TableExists("wordlist"));
}

TEST(DataModule, AFailedCheckIsAnOutcomeWithTheReasonAndTheStatementOnlyInItsDetail) {
    TTestHome home;
    {
        TDM dm(home.Path());
        EXPECT_TRUE(dm.CheckError().Ok());
        EXPECT_EQ(dm.CheckError().UserText(), "");
        TQuery("drop table folders").ExecSQL();
        // A view named folders makes the check's CREATE TABLE fail on the next start.
        TQuery("create view folders as select 1 as ID").ExecSQL();
    }
    TDM dm(home.Path());
    ASSERT_TRUE(dm.CheckError().Failed());
    // UserText carries only the reason, while Detail below adds the exception class and the
    // failing statement.
    EXPECT_EQ(dm.CheckError().UserText(),
              "Could not check the tables of the store: view \"folders\" already exists");
    EXPECT_NE(dm.CheckError().Detail().find("EDatabaseError : view \"folders\" already exists (CREATE TABLE"),
              std::string::npos)
        << dm.CheckError().Detail();
}

TEST(DataModule, FileThatIsNotADatabaseIsNeverOverwritten) {
    TTestHome home;
    std::string junk = "This is my novel, not a database.\n";
    WriteFile(home.Path() + "tarnel.db", junk);
    try {
        // Opening must throw; the file is neither replaced nor rewritten.
        TDM dm(home.Path());
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFileText(home.Path() + "tarnel.db"), junk);
    // A failed construction leaves no data module registered.
    EXPECT_FALSE(HasDM());
}

TEST(DataModule, CaseInsensitiveUniqueIndexesAndGrowingKeys) {
    TTestHome home;
    TDM dm(home.Path());
    TQuery ins("insert into newsgroups(ServerID, GroupName) values(:S, :G)");
    ins.SetInteger("S", 1).SetString("G", "comp.lang.c").ExecSQL();
    // The same server with the name in another case is rejected by the NOCASE unique index.
    EXPECT_THROW(ins.SetInteger("S", 1).SetString("G", "COMP.LANG.C").ExecSQL(), EDatabaseError);
    // The same name is allowed under a different server.
    ins.SetInteger("S", 2).SetString("G", "COMP.LANG.C").ExecSQL();
    TQuery del("delete from newsgroups where ServerID = 2");
    del.ExecSQL();
    ins.SetInteger("S", 3).SetString("G", "x").ExecSQL();
    // Row 2 was deleted, yet the next key is 3 and not 2.
    EXPECT_EQ(ins.LastInsertID(), 3); // AUTOINCREMENT never reuses a key
    // 'outbox' clashes with the default 'Outbox' folder under NOCASE.
    EXPECT_THROW(TQuery("insert into folders(FolderName) values('outbox')").ExecSQL(), EDatabaseError);
}

TEST(Query, NamedParametersTypesAndReuse) {
    TTestHome home;
    TDM dm(home.Path());
    TQuery ins("insert into newsmessages(GroupID, Subject, \"Read\", RawMessage, \"Lines\") "
               "values(:GroupID, :Subject, :Read, :Raw, :Lines)");
    // The length is given explicitly so the embedded NUL is kept in the blob.
    std::string raw("bin\0ary\xff", 8);
    for (int i = 0; i < 3; ++i) {
        // Parameter names are accepted with or without the leading colon and in any case, such as
        // "subject" for :Subject.
        ins.SetInteger(":GroupID", 7)
            .SetString("subject", "s" + std::to_string(i))
            .SetBoolean("Read", i == 1);
        ins.SetBlob("Raw", raw).SetNull("Lines");
        // ExecSQL returns the number of rows changed.
        EXPECT_EQ(ins.ExecSQL(), 1);
    }
    TQuery q("select * from newsmessages where GroupID = :ID order by ID");
    q.SetInteger("ID", 7);
    int n = 0;
    for (q.Open(); !q.Eof(); q.Next(), ++n) {
        EXPECT_EQ(q.AsString("Subject"), "s" + std::to_string(n));
        // Column names are looked up without regard to case.
        EXPECT_EQ(q.AsBoolean("read"), n == 1);
        EXPECT_EQ(q.AsBlob("RawMessage"), raw);
        EXPECT_TRUE(q.IsNull("Lines"));
    }
    EXPECT_EQ(n, 3);
    // Binding an unknown parameter name throws.
    EXPECT_THROW(q.SetInteger("Nope", 1), EDatabaseError);
    EXPECT_EQ(SelectInteger("select count(*) from newsmessages"), 3);
}

TEST(Query, EveryThreadHasItsOwnConnection) {
    TTestHome home;
    TDM dm(home.Path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // Each thread's TQuery uses that thread's own connection, so the four writers do
                // not share one.
                TQuery q("insert into work(ServerID, Subject) values(:S, :Subject)");
                q.SetInteger("S", t).SetString("Subject", "x").ExecSQL();
            }
        });
    for (auto& th : threads)
        th.join();
    // 4 threads times 50 inserts gives 200 rows.
    EXPECT_EQ(dm.RowCount("work"), 200);
}

TEST(Table, SeeksRangesFiltersAndRowEdits) {
    TTestHome home;
    TDM dm(home.Path());
    // The rows get IDs 1 to 5 in this order, so group 2 holds IDs 1, 3 and 5.
    for (int g : {2, 1, 2, 3, 2})
        TTable::Insert("newsmessages", {{"GroupID", int64_t(g)},
                                        {"Subject", std::string("g") + std::to_string(g)},
                                        {"RawMessage", TBlob{std::string("\0x", 2)}},
                                        {"Read", true}});
    // "GroupIndex" selects newsmessages_GroupIndex, and only the listed columns are read.
    TTable byGroup("newsmessages", "GroupIndex", "ID, GroupID, Subject");
    std::vector<int64_t> ids;
    for (byGroup.SetRange({int64_t(2)}); !byGroup.Eof(); byGroup.Next()) {
        ids.push_back(byGroup.Row().AsInteger("ID"));
        // Only the columns asked for: never the article blobs.
        std::vector<std::string> fields;
        for (int i = 0; i < byGroup.Row().FieldCount(); ++i)
            fields.push_back(byGroup.Row().FieldName(i));
        EXPECT_EQ(fields, (std::vector<std::string>{"ID", "GroupID", "Subject"}));
    }
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 5}));
    // The filter keeps IDs above 3, so of group 2's rows only 5 is left.
    byGroup.SetFilterAfterID(3);
    ids.clear();
    for (byGroup.SetRange({int64_t(2)}); !byGroup.Eof(); byGroup.Next())
        ids.push_back(byGroup.Row().AsInteger("ID"));
    EXPECT_EQ(ids, (std::vector<int64_t>{5}));

    TTable folders("folders", "FolderIndex");
    // The folders index is NOCASE, so "outbox" finds "Outbox".
    ASSERT_TRUE(folders.FindKey({std::string("outbox")})); // case-insensitive index
    EXPECT_EQ(folders.Row().AsString("DisplayName"), "Outbox");
    // FolderIndex holds FolderName and not DisplayName.
    EXPECT_FALSE(folders.FindKey({std::string("Deleted Items")})); // the internal name is "Deleted"

    TTable primary("newsmessages");
    // A TTable with no index name seeks by ID, and ID 4 is the "g3" row.
    ASSERT_TRUE(primary.FindKey({int64_t(4)}));
    EXPECT_EQ(primary.Row().AsString("Subject"), "g3");
    EXPECT_EQ(primary.Row().AsBlob("RawMessage"), std::string("\0x", 2));
    EXPECT_TRUE(TTable::Update("newsmessages", 4, {{"Subject", std::string("edited")}, {"Read", false}}));
    // Update returns false when no row has the ID.
    EXPECT_FALSE(TTable::Update("newsmessages", 99, {{"Subject", std::string("none")}}));
    ASSERT_TRUE(primary.FindKey({int64_t(4)}));
    EXPECT_EQ(primary.Row().AsString("Subject"), "edited");
    EXPECT_FALSE(primary.Row().AsBoolean("Read"));
    EXPECT_TRUE(TTable::Delete("newsmessages", 4));
    // After the delete the seek finds nothing.
    EXPECT_FALSE(primary.FindKey({int64_t(4)}));
    EXPECT_THROW(TTable("newsmessages", "NoSuchIndex"), EDatabaseError);
}

TEST(HomeFolder, EveryFileIsTheUsersAloneWhateverTheUmaskAndFolderMode) {
    TTestHome home;
    // With umask 022 and a 0755 folder, new files would normally be 0644, so each 0600 result
    // below comes from the program.
    const mode_t oldMask = umask(022);
    std::filesystem::permissions(home.Path(), std::filesystem::perms(0755));
    auto use = [&] {
        TDM dm(home.Path());
        TQuery("insert into servers(NNTP, AllGroups) values('news.example.org', 'alt.test')").ExecSQL();
        TQuery("insert into FoundMessages(GroupID, MessageID) values(1, 1)").ExecSQL();
        TSettings(home.Path()).SetString("SMTP", "mail.example.org");
        TRegistry(home.Path()).WriteString("\\Software\\Quarlstad\\Tarnel2", "PassedURL", "news:alt.test");
        SetDebugRun(true);
        OpenLog();
        WriteLog("written");
        // The modes are read while everything is open, so the -shm and -wal files exist and are
        // checked too.
        std::map<std::string, unsigned> modes; // while everything is open
        for (auto& entry : std::filesystem::directory_iterator(home.Path()))
            modes[entry.path().filename().string()] = static_cast<unsigned>(entry.status().permissions());
        CloseLog();
        SetDebugRun(false);
        return modes;
    };
    // The names are sorted because the map orders them.
    const std::vector<std::string> expected = {"index.db",      "index.db-shm",  "index.db-wal",
                                               "registry.ini",  "settings.ini",  "tarnel.db",
                                               "tarnel.db-shm", "tarnel.db-wal", "tarnel.log"};
    auto modes = use();
    std::vector<std::string> names;
    for (auto& [name, mode] : modes) {
        names.push_back(name);
        EXPECT_EQ(mode, 0600u) << name;
    }
    EXPECT_EQ(names, expected);
    // A home folder that others can read is logged as a warning with its mode.
    EXPECT_NE(ReadFileText(home.Path() + "tarnel.log")
                  .find("Warning: other users can read the home folder " + home.Path() + " (mode 0755)"),
              std::string::npos);

    // Files an older version left readable by everyone are made private at the next start.
    for (auto& entry : std::filesystem::directory_iterator(home.Path()))
        std::filesystem::permissions(entry.path(), std::filesystem::perms(0644));
    // Files set to 0644 beforehand must come back as 0600 after the next start.
    for (auto& [name, mode] : use())
        EXPECT_EQ(mode, 0600u) << name;
    // The umask is process-wide, so it is put back for later tests.
    umask(oldMask);
}

TEST(Connection, OpeningAnotherConnectionKeepsTheLocksOfTheFirst) {
    // Closing any descriptor of a file drops every POSIX lock the process holds on it; a new
    // connection that opened and closed the database file to set its mode would leave the first
    // one unlocked, and another program could take the store for unused and remove its WAL.
    TTestHome home;
    TDM dm(home.Path());
    TQuery("insert into servers(NNTP) values('news.example.org')").ExecSQL();
    // Whether another process sees a lock on the file (asked from a child, whose descriptors
    // are its own).
    auto lockedForOthers = [&](const std::string& file) {
        const std::string path = home.Path() + file;
        // F_GETLK reports only locks held by other processes, so the probe runs in a child.
        pid_t child = ::fork();
        if (child == 0) {
            int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            struct flock probe {};
            // Asking for a write lock over the whole file (l_len 0) reports any lock at all that
            // would conflict.
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            probe.l_len = 0;
            bool locked = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
            ::_exit(locked ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Exit status 1 means the file was locked.
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    };
    ASSERT_TRUE(lockedForOthers("tarnel.db"));
    ASSERT_TRUE(lockedForOthers("index.db"));
    // A worker thread opens its own connection and closes it again when the thread ends, which is
    // the step that could drop the locks.
    std::thread([&] { DM().Connection(); }).join(); // a worker's own connection, opened and closed
    EXPECT_TRUE(lockedForOthers("tarnel.db"));
    EXPECT_TRUE(lockedForOthers("index.db"));
    // A write through the first connection afterwards must still find its lock in place.
    TQuery("insert into servers(NNTP) values('news2.example.org')").ExecSQL();
    EXPECT_TRUE(lockedForOthers("tarnel.db"));
}

TEST(DataModule, RepeatedHeadersOfAnOlderStoreAreFoldedBeforeTheKeysAreMade) {
    TTestHome home;
    {
        TDM dm(home.Path());
        // The two unique indexes are dropped so that duplicates can be stored before the next
        // start.
        TQuery("drop index newsmessages_NumberIndex").ExecSQL();
        TQuery("drop index newsmessages_MessageIDIndex").ExecSQL();
        // Group 1: <a> three times (the second downloaded), <b> once; number 5 given twice.
        TQuery ins(
            "insert into newsmessages(GroupID, ServerID, DownloadMessageID, MessageID, Downloaded, Subject) "
            "values(:G, :N, :N, :M, :D, :S)");
        struct R {
            int g, n;
            const char* m;
            bool d;
            const char* s;
        };
        for (R r : {R{1, 1, "<a>", false, "first"}, R{1, 2, "<a>", true, "downloaded"},
                    R{1, 3, "<a>", false, "third"}, R{1, 5, "<b>", false, "old five"},
                    R{1, 5, "<c>", false, "new five"}, R{2, 1, "<a>", false, "other group"},
                    R{1, 6, "", false, "no id"}, R{1, 7, "", false, "no id"}})
            ins.SetInteger("G", r.g)
                .SetInteger("N", r.n)
                .SetString("M", r.m)
                .SetBoolean("D", r.d)
                .SetString("S", r.s)
                .ExecSQL();
        // The MyThreads rows point at all three copies of <a>, and the work row at the third copy.
        TQuery("insert into MyThreads(ServerID, GroupID, MessageID) values(1, 1, 1), (1, 1, 2), (1, 1, 3)")
            .ExecSQL();
        TQuery("insert into work(ServerID, GroupID, MessageID, Subject, Body) values(1, 1, 3, 'third', '')")
            .ExecSQL();
    }
    TDM dm(home.Path());
    auto subjects = [](const std::string& where) {
        std::string r;
        TQuery q("select Subject, ServerID from newsmessages where " + where + " order by ID");
        for (q.Open(); !q.Eof(); q.Next())
            r += (r.empty() ? "" : ",") + q.AsString("Subject") + ":" +
                 std::to_string(q.AsInteger("ServerID"));
        return r;
    };
    // Of the <a> rows only the downloaded one (ID 2) is kept. For number 5, the later row "new
    // five" keeps it and "old five" gets ServerID 0. Rows with an empty MessageID are not folded,
    // because the index skips ''.
    EXPECT_EQ(subjects("GroupID = 1"), "downloaded:2,old five:0,new five:5,no id:6,no id:7");
    // Folding stays within a group, so group 2's <a> is kept.
    EXPECT_EQ(subjects("GroupID = 2"), "other group:1");
    EXPECT_EQ(*SelectInteger("select count(*) from MyThreads"), 1);
    // The one MyThreads row left points at the kept row, ID 2.
    EXPECT_EQ(*SelectInteger("select MessageID from MyThreads"), 2);
    // The work entry for a removed row is removed with it.
    EXPECT_EQ(*SelectInteger("select count(*) from work"), 0);
    // The MessageID index is back, so <b> cannot be stored twice in group 1.
    EXPECT_THROW(
        TQuery("insert into newsmessages(GroupID, ServerID, MessageID) values(1, 9, '<b>')").ExecSQL(),
        EDatabaseError);
    // The number index is back, so a second row with number 5 is rejected.
    EXPECT_THROW(
        TQuery("insert into newsmessages(GroupID, ServerID, MessageID) values(1, 5, '<z>')").ExecSQL(),
        EDatabaseError);
}

// A store as the program wrote it before header downloads queued ranges for the index and before
// the watched, unnumbered and unread rows had their own indexes: at the next start the work queue gains its
// Through column and the three indexes are made, the rows and queued entries untouched, and the
// schema is that of a new store.
TEST(DataModule, StoreOfTheEarlierFormGainsTheRangeColumnAndTheSmallIndexes) {
    TTestHome home;
    {
        TDM dm(home.Path());
        TQuery("drop index newsmessages_WatchIndex").ExecSQL();
        TQuery("drop index newsmessages_UnnumberedIndex").ExecSQL();
        TQuery("drop index newsmessages_UnreadIndex").ExecSQL();
        TQuery("drop table work").ExecSQL();
        // The work table is rebuilt without Through so the next start must add the column.
        TQuery("create table work (ID INTEGER PRIMARY KEY AUTOINCREMENT, ServerID INTEGER, GroupID INTEGER, "
               "MessageID INTEGER, Subject TEXT, Body TEXT)")
            .ExecSQL();
        // The rows cover a watched row, an unnumbered row (ServerID 0) and another watched value,
        // so each new partial index has rows to hold.
        TQuery("insert into newsmessages(GroupID, ServerID, DownloadMessageID, MessageID, Subject, Watch) "
               "values "
               "(1, 1, 1, '<a>', 'alpha', 1), (1, 0, 0, '<b>', 'beta', 0), (1, 3, 3, '<c>', 'gamma', 2)")
            .ExecSQL();
        TQuery("insert into work(ServerID, GroupID, MessageID, Subject, Body) values(1, 1, 1, 'alpha', ''), "
               "(1, 1, 3, 'gamma', '')")
            .ExecSQL();
    }
    // The second start must find everything already in place.
    for (int start = 0; start < 2; ++start) {
        TDM dm(home.Path());
        EXPECT_EQ(Schema("main"), kMainSchema);
        EXPECT_EQ(*SelectInteger("select count(*) from newsmessages"), 3);
        // Entries queued before the upgrade have Through NULL.
        EXPECT_EQ(*SelectInteger("select count(*) from work where Through is null"), 2);
        // The planner finds the watched and the unnumbered rows through their indexes.
        auto plan = [](const std::string& where) {
            std::string r;
            // The detail column of EXPLAIN QUERY PLAN names the index the planner chose.
            TQuery q("explain query plan select ID from newsmessages where GroupID = 1 and " + where);
            for (q.Open(); !q.Eof(); q.Next())
                r += q.AsString("detail");
            return r;
        };
        // "Watch <> 0" repeats the partial index's WHERE so the planner can prove the index covers
        // the query.
        EXPECT_NE(plan("Watch = 1 and Watch <> 0").find("WatchIndex"), std::string::npos);
        EXPECT_NE(plan("ServerID <= 0").find("UnnumberedIndex"), std::string::npos);
        EXPECT_NE(plan("Read = 0").find("UnreadIndex"), std::string::npos);
    }
}
