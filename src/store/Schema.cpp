/*
 * Holds the store's table definitions and turns them into SQL text for creating tables, indexes,
 * the full-text word table and the deletion bookkeeping. BuildTables fills the list once, and
 * StoreTables keeps it for the life of the program. FindTableDef looks tables up in that list, and
 * the Create... functions render a definition as schema-qualified statements. Nothing here runs
 * SQL: callers execute the returned strings, and each table must be created before its indexes or
 * triggers.
 */
#include "store/Schema.h"

#include "app/TextUtils.h"

namespace tarnel {

namespace {

using F = TFieldType;

// Every table starts with this key. It is marked Required, but CreateTableSql adds no NOT NULL for
// AutoInc because the column is the rowid and gets a value when none is given.
TFieldDef Id() { return {"ID", F::AutoInc, 0, true}; }

// Each entry gives the table name, its database ("main" or "idx"), the log line, the fields and
// the indexes. An index is written as {name, fields, unique, case-insensitive, optional WHERE}.
// The push order is the order in which StoreTables returns the tables.
std::vector<TTableDef> BuildTables() {
    std::vector<TTableDef> t;
    // Has no index besides ID.
    t.push_back({"servers", "main", "Servers table not found - creating",
                 {Id(), {"NNTP", F::Char, 128, true}, {"DisplayName", F::Memo}, {"NNTPLogin", F::Integer},
                  {"NNTPUsername", F::Memo}, {"NNTPPassword", F::Memo}, {"NNTPPort", F::Integer},
                  {"NNTPTimeout", F::Integer}, {"SMTP", F::Memo}, {"SMTPLogin", F::Logical},
                  {"SMTPUsername", F::Memo}, {"SMTPPassword", F::Memo}, {"SMTPPort", F::Integer},
                  {"SMTPTimeout", F::Integer}, {"Identity", F::Integer}, {"NeverUseQP", F::Logical},
                  {"LastUpdate", F::TimeStamp}, {"AllGroups", F::Binary}, {"Secure", F::Logical},
                  {"StartTLS", F::Logical}, {"Compress", F::Logical},
                  {"Connections", F::Integer}},
                 {}});
    // NNTPIndex is unique and case-insensitive. Only GroupName (Char) gets COLLATE NOCASE, so
    // "alt.Test" and "alt.test" on the same ServerID collide.
    t.push_back({"newsgroups", "main", "Newsgroups table not found - creating",
                 {Id(), {"ServerID", F::Integer, 0, true}, {"GroupName", F::Char, 128}, {"DisplayName", F::Memo},
                  {"LastMessage", F::Integer}, {"DoPurge", F::Integer}, {"PurgeDays", F::Integer},
                  {"Identity", F::Integer}, {"Object", F::Binary}},
                 {{"NNTPIndex", {"ServerID", "GroupName"}, true, true}}});
    // Because NumberIndex is partial, any number of rows of a group may carry ServerID 0 without
    // breaking its uniqueness. GroupIndex is marked case-insensitive, but both of its columns are
    // integers, so no collation is added.
    t.push_back({"newsmessages", "main", "Newsmessages table not found - creating",
                 {Id(), {"GroupID", F::Integer, 0, true}, {"ServerID", F::Integer}, {"MessageID", F::Memo},
                  {"DownloadMessageID", F::Integer}, {"Subject", F::Memo}, {"Date", F::Memo}, {"From", F::Memo},
                  {"Lines", F::Integer}, {"References", F::Memo}, {"Body", F::Memo}, {"Headers", F::Memo},
                  {"Read", F::Logical}, {"Downloaded", F::Logical}, {"Watch", F::Integer},
                  {"Encoding", F::Integer}, {"HTMLBody", F::Memo}, {"SavedRaw", F::Logical},
                  {"CustomHighlight", F::Logical}, {"CustomColour", F::Integer},
                  {"DecodedAttachments", F::Memo}, {"RawMessage", F::Binary}},
                 // A group holds each article number and each Message-ID once. The number column is
                 // ServerID (DownloadMessageID repeats it); a header whose number the server gave to
                 // another article keeps its row with the number 0.
                 {{"GroupIndex", {"GroupID", "ID"}, true, true},
                  {"NumberIndex", {"GroupID", "ServerID"}, true, false, "\"ServerID\" > 0"},
                  {"MessageIDIndex", {"GroupID", "MessageID"}, true, false, "\"MessageID\" <> ''"},
                  // The few rows that are watched or ignored, and those without a number, found
                  // without reading the group (new rows are in neither).
                  {"WatchIndex", {"GroupID", "Watch", "ID"}, false, false, "\"Watch\" <> 0"},
                  {"UnnumberedIndex", {"GroupID", "ID"}, false, false, "\"ServerID\" <= 0"},
                  // The unread rows, which a download's start marks read.
                  {"UnreadIndex", {"GroupID", "ID"}, false, false, "\"Read\" = 0"}}});
    t.push_back({"MyThreads", "main", "MyThreads table not found - creating",
                 {Id(), {"ServerID", F::Integer, 0, true}, {"GroupID", F::Integer, 0, true},
                  {"MessageID", F::Integer, 0, true}},
                 {{"MessageIndex", {"MessageID", "ID"}, true, true}}});
    // Lives in index.db ("idx"), unlike MyThreads. Its index therefore sits in a different
    // database, although both logical names are MessageIndex.
    t.push_back({"FoundMessages", "idx", "FoundMessages table not found - creating",
                 {Id(), {"GroupID", F::Integer, 0, true}, {"MessageID", F::Integer, 0, true}},
                 {{"MessageIndex", {"MessageID", "ID"}, true, true}}});
    // The unique case-insensitive FolderIndex lets only one of "Inbox" and "inbox" exist.
    t.push_back({"folders", "main", "Folders table not found - creating",
                 {Id(), {"FolderName", F::Char, 128}, {"DisplayName", F::Memo}},
                 {{"FolderIndex", {"FolderName"}, true, true}}});
    t.push_back({"messages", "main", "Messages table not found - creating",
                 {Id(), {"MessageID", F::Integer}, {"FolderID", F::Integer}, {"Subject", F::Memo},
                  {"Date", F::TimeStamp}, {"Newsgroups", F::Memo}, {"Body", F::Memo}, {"Attachments", F::Memo},
                  {"Headers", F::Memo}, {"Server", F::Memo}, {"References", F::Memo}, {"Identity", F::Integer},
                  {"CC", F::Memo}, {"Encoding", F::Integer}, {"FollowUpTo", F::Memo},
                  // Message-IDs of the articles of an Outbox message already on the server.
                  {"PostedArticles", F::Memo}},
                 {{"FolderIndex", {"FolderID", "ID"}, true, true}}});
    t.push_back({"views", "main", "Views table not found - creating",
                 {Id(), {"GroupID", F::Integer}, {"Name", F::Memo}, {"QueryString", F::Memo},
                  {"FilterString", F::Memo}, {"FullThread", F::Logical}, {"FromDate", F::TimeStamp},
                  {"ToDate", F::TimeStamp}, {"FromRegex", F::Logical}, {"SubjectRegex", F::Logical},
                  {"MessageRegex", F::Logical}, {"DateRange", F::Logical}, {"UnreadOnly", F::Logical},
                  {"WatchedOnly", F::Logical}, {"BinaryOnly", F::Logical}, {"DownloadedOnly", F::Logical}},
                 {}});
    t.push_back({"filters", "main", "Filters table not found - creating",
                 {Id(), {"Name", F::Memo}, {"QueryString", F::Memo}, {"FilterString", F::Memo},
                  {"FullThread", F::Logical}, {"FromDate", F::TimeStamp}, {"ToDate", F::TimeStamp},
                  {"FromRegex", F::Logical}, {"SubjectRegex", F::Logical}, {"MessageRegex", F::Logical},
                  {"DateRange", F::Logical}, {"Priority", F::Integer}, {"ActionDelete", F::Logical},
                  {"ActionIgnore", F::Logical}, {"ActionMarkRead", F::Logical}, {"ActionDownload", F::Logical},
                  {"ActionMarkDownload", F::Logical}, {"ActionWatch", F::Logical}, {"ActionHighlight", F::Logical},
                  {"HighlightColour", F::Integer}, {"Scope", F::Integer}, {"ServerID", F::Integer},
                  {"GroupID", F::Integer}},
                 {}});
    t.push_back({"identities", "main", "Identities table not found - creating",
                 {Id(), {"Name", F::Memo}, {"Text", F::Memo}, {"EMail", F::Memo}, {"DisplayName", F::Memo},
                  {"DefaultID", F::Logical}, {"ReadFromFile", F::Logical}, {"Filename", F::Char, 260}},
                 {}});
    t.push_back({"blockedsenders", "main", "Blocked Senders table not found - creating",
                 {Id(), {"Sender", F::Memo}},
                 {}});
    t.push_back({"shortcuts", "idx", "Shortcuts table not found - creating",
                 {Id(), {"ActionID", F::Integer}, {"FormID", F::Integer}, {"Shortcut", F::Integer}},
                 {}});
    // Both indexes allow repeats. Only the Word column (Char 25) gets COLLATE NOCASE, while
    // Document stays an integer key.
    t.push_back({"wordlist", "idx", "Wordlist table not found - creating",
                 {Id(), {"Document", F::Integer}, {"Word", F::Char, 25}, {"WordCount", F::Integer}},
                 {{"SecondaryIndex", {"Document"}, false, true}, {"TertiaryIndex", {"Word"}, false, true}}});
    // Unique over three integer columns, so the case-insensitive flag would add nothing and is
    // off.
    t.push_back({"documents", "idx", "Documents table not found - creating",
                 {Id(), {"ServerID", F::Integer}, {"GroupID", F::Integer}, {"MessageID", F::Integer}},
                 {{"SecondaryIndex", {"ServerID", "GroupID", "MessageID"}, true, false}}});
    // The words of each document the indexer wrote (those of stores indexed before it kept them
    // are not here), so that the document can be taken out of the word index again. Clean: no
    // older document of its message is left in the word index.
    t.push_back({"documentwords", "idx", "Document words table not found - creating",
                 {Id(), {"Words", F::Memo}, {"Clean", F::Logical}},
                 {}});
    // The index's work queue lives with the messages it describes, so that a row and its queue
    // entry always commit together (a transaction is atomic within one database file only).
    // An entry with Through stands for the header rows of its group from MessageID to Through.
    t.push_back({"work", "main", "Work table not found - creating",
                 {Id(), {"ServerID", F::Integer}, {"GroupID", F::Integer}, {"MessageID", F::Integer},
                  {"Subject", F::Memo}, {"Body", F::Memo}, {"Through", F::Integer}},
                 {}});
    // The servers' descriptions of their groups (LIST NEWSGROUPS), fetched with the whole list.
    t.push_back({"groupdescriptions", "main", "Group descriptions table not found - creating",
                 {Id(), {"ServerID", F::Integer, 0, true}, {"GroupName", F::Memo, 0, true}, {"Description", F::Memo}},
                 {{"NameIndex", {"ServerID", "GroupName"}, true, false}}});
    return t;
}

// Double quotes let names that are SQL keywords, such as "From", "References" and "Read", serve as
// identifiers.
std::string Quote(const std::string& name) { return "\"" + name + "\""; }

// Matches names case-insensitively. It returns nullptr when an index names a column the table
// lacks, and CreateIndexSql then adds no collation.
const TFieldDef* Field(const TTableDef& t, const std::string& name) {
    for (auto& f : t.Fields)
        if (SameText(f.Name, name)) return &f;
    return nullptr;
}

} // namespace

// A function-local static is built on the first call, and C++ makes that initialisation
// thread-safe. The returned reference, and the pointers FindTableDef hands out, stay valid until
// the program ends.
const std::vector<TTableDef>& StoreTables() {
    static const std::vector<TTableDef> tables = BuildTables();
    return tables;
}

const TTableDef* FindTableDef(const std::string& name) {
    for (auto& t : StoreTables())
        if (SameText(t.Name, name)) return &t;
    return nullptr;
}

// Each of the seven types has a case. The closing return is reached only for a value outside the
// enumeration.
std::string SqlColumnType(const TFieldDef& f) {
    switch (f.Type) {
    case TFieldType::AutoInc:
        return "INTEGER PRIMARY KEY AUTOINCREMENT";
    case TFieldType::Integer:
        return "INTEGER";
    case TFieldType::Logical:
        return "LOGICAL";
    case TFieldType::TimeStamp:
        return "TIMESTAMP";
    case TFieldType::Char:
        // For example, Size 128 gives "CHAR(128)". SQLite gives such a column text affinity and
        // does not enforce the length.
        return "CHAR(" + std::to_string(f.Size) + ")";
    case TFieldType::Memo:
        return "TEXT";
    case TFieldType::Binary:
        return "BLOB";
    }
    return "TEXT";
}

// For folders this gives: CREATE TABLE main."folders" ("ID" INTEGER PRIMARY KEY AUTOINCREMENT,
// "FolderName" CHAR(128), "DisplayName" TEXT).
std::string CreateTableSql(const TTableDef& t) {
    std::string sql = "CREATE TABLE " + t.Database + "." + Quote(t.Name) + " (";
    for (size_t i = 0; i < t.Fields.size(); ++i) {
        const auto& f = t.Fields[i];
        if (i) sql += ", ";
        sql += Quote(f.Name) + " " + SqlColumnType(f);
        // For example, servers.NNTP becomes "NNTP" CHAR(128) NOT NULL.
        if (f.Required && f.Type != TFieldType::AutoInc) sql += " NOT NULL";
    }
    return sql + ")";
}

// The prefix keeps apart logical names that repeat within one database: wordlist_SecondaryIndex
// and documents_SecondaryIndex both live in idx.
std::string SqlIndexName(const TTableDef& t, const TIndexDef& index) { return t.Name + "_" + index.Name; }

std::vector<std::string> CreateIndexSql(const TTableDef& t) {
    std::vector<std::string> r;
    for (auto& ix : t.Indexes) {
        // SQLite takes the schema on the index name, and the table named after ON must then be
        // unqualified and in that same schema.
        std::string sql = std::string("CREATE ") + (ix.Unique ? "UNIQUE " : "") + "INDEX " + t.Database + "." +
                          Quote(SqlIndexName(t, ix)) + " ON " + Quote(t.Name) + " (";
        for (size_t i = 0; i < ix.Fields.size(); ++i) {
            if (i) sql += ", ";
            sql += Quote(ix.Fields[i]);
            const TFieldDef* f = Field(t, ix.Fields[i]);
            // Only Char and Memo columns count as text, so integer key columns are never given a
            // collation.
            bool text = f && (f->Type == TFieldType::Char || f->Type == TFieldType::Memo);
            // For NNTPIndex the result is: CREATE UNIQUE INDEX main."newsgroups_NNTPIndex" ON
            // "newsgroups" ("ServerID", "GroupName" COLLATE NOCASE).
            if (ix.CaseInsensitive && text) sql += " COLLATE NOCASE";
        }
        sql += ")";
        // The condition is appended as written, which makes the index partial. Queries can use it
        // only when their WHERE implies this condition.
        if (!ix.Where.empty()) sql += " WHERE " + ix.Where;
        r.push_back(sql);
    }
    return r;
}

const char* const kWordIndexTable = "wordindex";

// IF NOT EXISTS lets this run on every open. content='' makes the FTS5 table contentless,
// detail=none keeps no token positions, and columnsize=0 stores no sizes, so the table can match
// words but cannot give them back. The tokenchars list adds those punctuation characters to
// tokens.
std::string CreateWordIndexSql() {
    return "CREATE VIRTUAL TABLE IF NOT EXISTS idx.wordindex USING fts5(Words, content='', detail=none, columnsize=0, "
           "tokenize=\"ascii tokenchars '+-=@[\\]_`{|}'\")";
}

// Each table is created ahead of the trigger that writes into it. Both triggers live in main and
// fire on every deleted newsmessages row.
std::vector<std::string> CreateUnindexedSql() {
    // The first trigger sets Below to kDocumentNumbers (1048576), so every document of the message
    // from FirstDocumentNumber(ID) to FirstDocumentNumber(ID) + 1048575 is left out. The upsert
    // replaces any smaller Below written earlier. The second trigger keeps one queue row per
    // message with the work table's highest ID at deletion time, which is NULL when work is empty.
    return {"CREATE TABLE IF NOT EXISTS main.unindexed (MessageID INTEGER PRIMARY KEY, Below INTEGER NOT NULL)",
            "CREATE TRIGGER IF NOT EXISTS main.newsmessages_unindexed AFTER DELETE ON newsmessages BEGIN "
            "INSERT INTO unindexed(MessageID, Below) VALUES (old.ID, " + std::to_string(kDocumentNumbers) +
                ") ON CONFLICT(MessageID) DO UPDATE SET Below = excluded.Below; END",
            "CREATE TABLE IF NOT EXISTS main.unindexqueue (MessageID INTEGER PRIMARY KEY, Work INTEGER)",
            "CREATE TRIGGER IF NOT EXISTS main.newsmessages_unindexqueue AFTER DELETE ON newsmessages BEGIN "
            "INSERT OR REPLACE INTO unindexqueue(MessageID, Work) VALUES (old.ID, (SELECT max(ID) FROM work)); "
            "END"};
}

} // namespace tarnel
