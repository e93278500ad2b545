#pragma once

#include "store/Query.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarnel {

// Raw bytes for a Binary field.
struct TBlob {
    std::string Bytes;
};

// A value for a field or a key: integer, text, date-time (TDateTime days), Boolean, bytes, or null.
using TFieldValue = std::variant<std::monostate, int64_t, std::string, double, bool, TBlob>;

// Binds a value to a query parameter with the matching typed setter.
void BindValue(TQuery& query, std::string_view parameter, const TFieldValue& value);

// Table access by a named index: exact-key seeks on unique indexes (PrimaryIndex, FolderIndex,
// ...), range reads that start at the nearest key and go on while the leading key fields match
// (GroupIndex, MessageIndex, SecondaryIndex), in index order, with an optional "ID > n" filter.
// Only the columns asked for are read (never the article blobs unless named).
class TTable {
public:
    // columns: what to read ("*" for all).
    TTable(std::string table, std::string indexName = "PrimaryIndex", std::string columns = "*");

    // Only rows whose ID is above the key (rows added since a known one).
    void SetFilterAfterID(int64_t id) { AfterID_ = id; }

    // Positions on the row whose key equals the values (one per index field); false when none.
    bool FindKey(const std::vector<TFieldValue>& key);
    // Positions on the first row whose leading key fields equal the values, in index order; rows
    // are then read with Eof/Next while those fields match.
    void SetRange(const std::vector<TFieldValue>& leading);
    bool Eof() const { return !Query_ || Query_->Eof(); }
    void Next() { Query_->Next(); }
    // The current row's fields.
    const TQuery& Row() const { return *Query_; }

    // Inserts a row and returns its new ID.
    static int64_t Insert(const std::string& table, const std::vector<std::pair<std::string, TFieldValue>>& fields);
    // Sets fields of the row with the ID; false when there is no such row.
    static bool Update(const std::string& table, int64_t id,
                       const std::vector<std::pair<std::string, TFieldValue>>& fields);
    static bool Delete(const std::string& table, int64_t id);

private:
    void Run(const std::vector<TFieldValue>& values, size_t count);

    std::string Table_, Index_, Columns_;
    std::vector<std::string> Fields_; // the index's fields, in key order
    std::set<std::string> NoCase_;     // upper-cased fields compared without regard to case
    int64_t AfterID_ = -1;
    std::unique_ptr<TQuery> Query_;
};

} // namespace tarnel
