/*
 * Exercises the local folder store against a throwaway home directory. TFolderStore opens the data
 * module there and resets settings around each test. Its static helpers read the messages and
 * folders tables directly, so each test can compare what TFolders, TFolder and TLocalMessage
 * report with the rows actually written. The tests cover built-in and user folders, renaming, and
 * copying, moving and deleting messages with every column filled. Temporary SQL triggers that
 * abort deletes show that a failed move, batch move or folder deletion leaves rows and in-memory
 * lists as they were.
 */
#include "app/Settings.h"
#include "model/Folder.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace tarnel;
using tarnel::test::TTestHome;

namespace {

// Per-test fixture. Home is declared before Store, so the home directory exists before the data
// module is built from its path, because members are initialised in declaration order. Settings
// are reset on entry and on exit so that no test sees another's settings.
struct TFolderStore {
    TTestHome Home;
    TDM Store{Home.Path()};
    TFolderStore() { ResetSettings(); }
    ~TFolderStore() { ResetSettings(); }

    // Every column of a messages row but ID and FolderID, as text.
    static std::string Row(int32_t id) {
        // ID and FolderID are left out, so a copied or moved row, which gets a new ID or folder,
        // yields the same string as the original. References is quoted because it is an SQL
        // keyword.
        TQuery q("select MessageID, Subject, Date, Newsgroups, Body, Attachments, Headers, Server, "
                 "\"References\", "
                 "Identity, CC, Encoding, FollowUpTo from messages where ID = :ID");
        q.SetInteger("ID", id);
        q.Open();
        if (q.Eof()) return "<none>";
        std::string r;
        // Builds one "Name=value;" per column in select order, e.g. "Server=news.example;", so a
        // single find can check one field.
        for (int i = 0; i < q.FieldCount(); ++i)
            r += q.FieldName(i) + "=" + q.AsString(q.FieldName(i)) + ";";
        return r;
    }
    // Counts rows in the store itself, independently of the folder object's in-memory Count().
    static int64_t InFolder(const TFolder& f) {
        TQuery q("select count(*) as N from messages where FolderID = :F");
        q.SetInteger("F", f.ID());
        q.Open();
        return q.AsInteger("N");
    }
    // The table name is concatenated into the SQL, so only literal table names are passed in.
    static int64_t Count(const char* table) {
        TQuery q(std::string("select count(*) as N from ") + table);
        q.Open();
        return q.AsInteger("N");
    }
    // A message with every column filled.
    static TLocalMessage& Filled(TFolder& f, const std::string& subject) {
        // Encoding is the one column not set here; the stored row then reads Encoding=-1, as the
        // copy test checks.
        TLocalMessage& m = f.NewMessage();
        m.SetSubject(subject);
        m.SetNewsgroups("alt.test,alt.test2");
        m.SetDate(45000.5);
        m.SetBody("line one\r\nline two");
        m.SetAttachments({"/tmp/a.bin", "/tmp/b.bin"});
        m.SetHeaders("X-One: 1\r\nX-Two: 2");
        m.SetServer("news.example");
        m.SetReferences("<a@x> <b@x>");
        m.SetIdentity(3);
        m.SetCC("c@example.com");
        m.SetFollowUpTo("alt.followup");
        return m;
    }
};

} // namespace

TEST(LocalFolders, BuiltInsAndUserFoldersInTheTree) {
    TFolderStore s;
    TFolders folders;
    // A new list starts with the four built-in folders named in the tree order below.
    ASSERT_EQ(folders.Count(), 4u);
    EXPECT_EQ(folders.Deleted().DisplayName(), "Deleted Items");
    EXPECT_TRUE(folders.Outbox().IsBuiltIn());

    TFolder* zoo = folders.AddFolder("zoo");
    TFolder* archive = folders.AddFolder("Archive");
    ASSERT_TRUE(zoo && archive);
    EXPECT_EQ(archive->DisplayName(), "Archive");
    // A name that exists (in any letter case) or is blank adds nothing.
    EXPECT_EQ(folders.AddFolder("archive"), nullptr);
    // "Drafts" matches a built-in folder's name, so it is refused just like a user duplicate.
    EXPECT_EQ(folders.AddFolder("Drafts"), nullptr);
    EXPECT_EQ(folders.AddFolder("  "), nullptr);
    // Four built-ins plus zoo and Archive; the three refused names wrote no rows.
    EXPECT_EQ(TFolderStore::Count("folders"), 6);

    std::vector<std::string> names;
    for (TFolder* f : folders.TreeOrder())
        names.push_back(f->DisplayName());
    // Built-ins come first in a fixed order, then user folders by name, so Archive precedes zoo
    // although zoo was added first.
    EXPECT_EQ(names, (std::vector<std::string>{"Outbox", "Sent Items", "Drafts", "Deleted Items", "Archive",
                                               "zoo"}));

    // A fresh list reads the same from the store.
    TFolders again;
    EXPECT_EQ(again.Count(), 6u);
    // Lookup ignores letter case: "ZOO" finds the folder created as "zoo".
    ASSERT_NE(again.FindFolder("ZOO"), nullptr);
    EXPECT_EQ(again.FindFolder("zoo")->ID(), zoo->ID());
    // Constructing a TFolder from a name looks it up in the store the same way, and an unknown
    // name throws EFolderError.
    EXPECT_EQ(TFolder("ARCHIVE").ID(), archive->ID());
    EXPECT_THROW(TFolder("nothing"), EFolderError);
}

TEST(LocalFolders, RenamingChangesOnlyTheDisplayName) {
    TFolderStore s;
    TFolders folders;
    TFolder& deleted = folders.Deleted();
    // Rename sets only the display name; the blank rename that follows throws, and a fresh list
    // still reads "Bin".
    deleted.Rename("Bin");
    EXPECT_THROW(deleted.Rename(" "), EFolderError);
    TFolders again;
    EXPECT_EQ(again.Deleted().DisplayName(), "Bin");
    // FolderName is the fixed internal name, untouched by the rename.
    EXPECT_EQ(again.Deleted().FolderName(), "Deleted");
    // Still the folder deleted messages go to.
    TLocalMessage& m = TFolderStore::Filled(again.Drafts(), "draft");
    // Deleting from Drafts moves the message into the renamed Deleted folder; the return value
    // counts the messages handled.
    EXPECT_EQ(again.DeleteMessages(again.Drafts(), {m.ID()}), 1);
    EXPECT_EQ(TFolderStore::InFolder(again.Deleted()), 1);
}

TEST(LocalFolders, MessagesKeepEveryFieldWhenCopiedMovedAndDeleted) {
    TFolderStore s;
    TFolders folders;
    TFolder& outbox = folders.Outbox();
    TFolder* mine = folders.AddFolder("Mine");
    TLocalMessage& m = TFolderStore::Filled(outbox, "Hello");
    int32_t firstID = m.ID();
    std::string row = TFolderStore::Row(firstID);
    EXPECT_NE(row.find("Encoding=-1;"), std::string::npos) << row;
    EXPECT_NE(row.find("Server=news.example;"), std::string::npos) << row;

    // Reading back through a fresh object.
    TLocalMessage byID(firstID);
    EXPECT_EQ(byID.References(), "<a@x> <b@x>");
    EXPECT_EQ(byID.Subject(), "");
    EXPECT_EQ(byID.GetBody(), "line one\r\nline two");
    EXPECT_EQ(byID.GetAttachments(), (std::vector<std::string>{"/tmp/a.bin", "/tmp/b.bin"}));
    EXPECT_EQ(byID.GetIdentity(), 3);
    EXPECT_EQ(byID.GetCC(), "c@example.com");
    EXPECT_EQ(byID.GetFollowUpTo(), "alt.followup");

    // The copy gets a new ID but an identical Row string, because Row skips ID and FolderID.
    TLocalMessage* copy = mine->CopyMessage(m);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->ID(), firstID);
    EXPECT_EQ(copy->Subject(), "Hello");
    EXPECT_EQ(copy->Date(), 45000.5);
    EXPECT_EQ(TFolderStore::Row(copy->ID()), row);

    TLocalMessage* moved = outbox.MoveMessage(m, *mine);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(TFolderStore::Row(moved->ID()), row);
    EXPECT_EQ(TFolderStore::Row(firstID), "<none>");
    EXPECT_EQ(outbox.Count(), 0u);
    EXPECT_EQ(mine->Count(), 2u);
    EXPECT_EQ(TFolderStore::InFolder(*mine), 2);

    // Delete from a user folder moves to Deleted; from Deleted it is gone.
    int32_t movedID = moved->ID();
    int progressCalls = 0;
    // 999999 names no message. It still counts toward total and gets its own progress call but is
    // not counted in the result, so 2 IDs give 2 calls and a return of 1.
    EXPECT_EQ(folders.DeleteMessages(*mine, {movedID, 999999},
                                     [&](int done, int total) {
                                         ++progressCalls;
                                         EXPECT_EQ(total, 2);
                                         EXPECT_EQ(done, progressCalls);
                                     }),
              1);
    EXPECT_EQ(progressCalls, 2);
    ASSERT_EQ(folders.Deleted().Count(), 1u);
    int32_t binned = folders.Deleted().GetMessage(0).ID();
    EXPECT_EQ(TFolderStore::Row(binned), row);
    // Deleting from Deleted removes the row for good; the only row left is the copy in Mine.
    EXPECT_EQ(folders.DeleteMessages(folders.Deleted(), {binned}), 1);
    EXPECT_EQ(TFolderStore::Row(binned), "<none>");
    EXPECT_EQ(TFolderStore::Count("messages"), 1);

    // A message without a row (a cancel message) copies nothing and stores nothing.
    TLocalMessage cancel(-1, "cmsg cancel <x@y>", "alt.test", 0, "");
    cancel.SetBody("ignored");
    EXPECT_EQ(cancel.GetBody(), "");
    EXPECT_EQ(mine->CopyMessage(cancel), nullptr);
    EXPECT_FALSE(mine->DeleteMessage(cancel));
    EXPECT_EQ(TFolderStore::Count("messages"), 1);
}

TEST(LocalFolders, AFailedMoveLeavesTheMessageWhereItWas) {
    TFolderStore s;
    TFolders folders;
    TFolder& drafts = folders.Drafts();
    TLocalMessage& keep = TFolderStore::Filled(drafts, "keep");
    TLocalMessage& stuck = TFolderStore::Filled(drafts, "stuck");
    int32_t stuckID = stuck.ID();
    // The store refuses to delete one row, after the copy has been written.
    DM().Connection().Exec(
        "create temp trigger refuse_delete before delete on messages when old.Subject = 'stuck' "
        "begin select raise(abort, 'refused'); end");
    // MoveMessage returns nullptr and the inserted copy is rolled back, leaving both the store and
    // the lists as before.
    EXPECT_EQ(drafts.MoveMessage(stuck, folders.SentItems()), nullptr);
    EXPECT_EQ(TFolderStore::InFolder(folders.SentItems()), 0); // the copy was rolled back
    EXPECT_EQ(folders.SentItems().Count(), 0u);
    EXPECT_EQ(drafts.Count(), 2u);
    EXPECT_NE(drafts.FindMessage(stuckID), nullptr);

    // In a batch, the others still move and each message is in exactly one place.
    EXPECT_EQ(folders.MoveMessages(drafts, folders.SentItems(), {keep.ID(), stuckID}), 1);
    EXPECT_EQ(TFolderStore::InFolder(drafts), 1);
    EXPECT_EQ(TFolderStore::InFolder(folders.SentItems()), 1);
    EXPECT_EQ(TFolderStore::Count("messages"), 2);

    // Deleting it fails the same way and keeps the object.
    EXPECT_FALSE(drafts.DeleteMessage(*drafts.FindMessage(stuckID)));
    EXPECT_EQ(drafts.Count(), 1u);
    // Dropped so the trigger stops refusing deletes of 'stuck' rows for the rest of this
    // connection.
    DM().Connection().Exec("drop trigger refuse_delete");
}

TEST(LocalFolders, DeletingAFolderTakesItsMessagesOrNothing) {
    TFolderStore s;
    TFolders folders;
    TFolder* old = folders.AddFolder("Old");
    TFolderStore::Filled(*old, "a");
    TFolderStore::Filled(*old, "b");
    TFolderStore::Filled(folders.Drafts(), "c");

    // Built-in folders stay.
    EXPECT_FALSE(folders.DeleteFolder(&folders.Drafts()));
    EXPECT_EQ(TFolderStore::InFolder(folders.Drafts()), 1);

    // A store failure half-way changes nothing.
    DM().Connection().Exec("create temp trigger refuse_folder before delete on folders "
                           "begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(folders.DeleteFolder(old));
    EXPECT_EQ(TFolderStore::InFolder(*old), 2);
    EXPECT_NE(folders.FindFolder("Old"), nullptr);
    DM().Connection().Exec("drop trigger refuse_folder");

    // The ID is read before DeleteFolder, and the check afterwards queries that ID directly
    // instead of using the folder object.
    int32_t oldID = old->ID();
    EXPECT_TRUE(folders.DeleteFolder(old));
    EXPECT_EQ(folders.FindFolder("Old"), nullptr);
    TQuery q("select count(*) as N from messages where FolderID = :F");
    q.SetInteger("F", oldID);
    q.Open();
    EXPECT_EQ(q.AsInteger("N"), 0);
    // Old's messages were removed, not moved to Deleted: only message c in Drafts remains, and the
    // folders table is back to the four built-ins.
    EXPECT_EQ(TFolderStore::Count("messages"), 1);
    EXPECT_EQ(TFolderStore::Count("folders"), 4);
}
