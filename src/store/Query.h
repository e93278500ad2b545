#pragma once

#include "store/Connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// One SQL statement with named parameters (":ID", ":Value", ...) set by typed setters, then
// opened (a select: the rows are read with Eof/Next and the As... accessors by column name) or
// executed. Without a connection it runs on the data module's connection for this thread.
class TQuery {
public:
    explicit TQuery(std::string_view sql);
    TQuery(TConnection& connection, std::string_view sql);
    ~TQuery();
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    // Parameter names may be given with or without the leading ":". An unknown name raises.
    TQuery& SetInteger(std::string_view name, int64_t value);
    TQuery& SetString(std::string_view name, std::string_view value);
    TQuery& SetBoolean(std::string_view name, bool value);
    // Date-times are days since 1899-12-30 (local time), as TDateTime.
    TQuery& SetDateTime(std::string_view name, double value);
    TQuery& SetBlob(std::string_view name, std::string_view bytes);
    TQuery& SetNull(std::string_view name);

    // Select: runs the statement and stands on the first row (Eof when there is none).
    void Open();
    bool Eof() const { return Eof_; }
    void Next();
    // Ends a select before its last row (a statement left standing on a row keeps its read
    // open, which blocks dropping a table). The parameters stay bound.
    void Close();
    // Insert, update, delete, alter: returns the number of rows changed.
    int64_t ExecSQL();
    int64_t LastInsertID() const;

    // The prepared statement, for readers that take many rows by column index.
    sqlite3_stmt* Statement() const { return Stmt_; }

    int FieldCount() const;
    std::string FieldName(int index) const;
    bool HasField(std::string_view name) const;
    bool IsNull(std::string_view name) const;
    int64_t AsInteger(std::string_view name) const; // NULL gives 0
    std::string AsString(std::string_view name) const; // NULL gives ""
    bool AsBoolean(std::string_view name) const;
    double AsDateTime(std::string_view name) const; // NULL gives -1.0 (never)
    std::string AsBlob(std::string_view name) const;

private:
    int Param(std::string_view name);
    int Column(std::string_view name) const;
    void Step();

    TConnection& Connection_;
    std::string Sql_;
    sqlite3_stmt* Stmt_ = nullptr;
    bool Eof_ = true;
    bool Opened_ = false;
};

// Reads a single integer (count(*) and the like); nullopt when no row.
std::optional<int64_t> SelectInteger(std::string_view sql);

} // namespace tarnel
