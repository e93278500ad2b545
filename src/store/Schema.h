#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// The seven field types of the store.
enum class TFieldType { AutoInc, Integer, Logical, TimeStamp, Char, Memo, Binary };

struct TFieldDef {
    std::string Name;
    TFieldType Type;
    int Size = 0; // Char(n)
    bool Required = false;
};

struct TIndexDef {
    std::string Name;                // logical name, e.g. "GroupIndex"
    std::vector<std::string> Fields; // in key order
    bool Unique = false;
    bool CaseInsensitive = false;
    std::string Where{}; // a partial index: the rows it covers (SQL), empty for all
};

struct TTableDef {
    std::string Name;           // e.g. "newsmessages"
    std::string Database;       // "main" (tarnel.db) or "idx" (index.db)
    std::string MissingLogLine; // e.g. "Servers table not found - creating"
    std::vector<TFieldDef> Fields;
    std::vector<TIndexDef> Indexes; // besides PrimaryIndex, which is the ID key itself
};

// The sixteen tables in the order they are checked.
const std::vector<TTableDef>& StoreTables();
const TTableDef* FindTableDef(const std::string& name); // case-insensitive

// SQL for a column type ("INTEGER PRIMARY KEY AUTOINCREMENT", "TEXT", ...).
std::string SqlColumnType(const TFieldDef& field);
// CREATE TABLE / CREATE INDEX statements of a table, schema-qualified.
std::string CreateTableSql(const TTableDef& table);
std::vector<std::string> CreateIndexSql(const TTableDef& table);
// The name of an index in the database: table + "_" + logical name (index names are per database).
std::string SqlIndexName(const TTableDef& table, const TIndexDef& index);

// The full-text index's word table in index.db: one row per document (rowid = documents.ID), its
// words as the indexer folded them, separated by spaces. It keeps no copy of the words (table
// documentwords does, for the documents written since it exists): a message indexed again gets its
// next document number, and the older one is taken out when its words are known. The
// tokeniser splits at spaces only (every other character the indexer leaves in a word belongs to
// it) and keeps accents.
extern const char* const kWordIndexTable;
std::string CreateWordIndexSql();

// A message's document numbers come from its row ID (which is never used again): the first is
// ID << 20, each indexing again takes the next. A hit of the word index is thus a message row ID
// without a look-up.
constexpr int kDocumentNumberBits = 20;
constexpr int64_t kDocumentNumbers = int64_t(1) << kDocumentNumberBits;
constexpr int64_t FirstDocumentNumber(int32_t messageID) {
    return int64_t(messageID) << kDocumentNumberBits;
}
constexpr int32_t MessageOfDocument(int64_t document) {
    return static_cast<int32_t>(document >> kDocumentNumberBits);
}

// The documents the search leaves out, by message (table unindexed beside the messages): those
// numbered below FirstDocumentNumber(MessageID) + Below. Indexing a message again puts its older
// documents there when their words are not kept (documentwords); a trigger puts all of a deleted
// message's there, and also queues the message (unindexqueue, with the newest work entry then) for
// the index thread, which takes its documents out of the word index and then its unindexed row.
// Emptied with the word index.
std::vector<std::string> CreateUnindexedSql();

} // namespace tarnel
