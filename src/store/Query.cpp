/*
 * TQuery runs one SQLite statement borrowed from a connection under its SQL text and handed back
 * on destruction. Values are bound by name; Open steps to the first row, Next advances, and
 * ExecSQL runs to the end. Opened_ and Eof_ track where the statement stands: binding after a run
 * resets it, and reading a field without a current row raises EDatabaseError.
 */
#include "store/Query.h"

#include "app/TextUtils.h"
#include "store/DataModule.h"

#include <sqlite3.h>

namespace tarnel {

// Uses the calling thread's connection of the data module; DM() raises when none exists.
TQuery::TQuery(std::string_view sql) : TQuery(DM().Connection(), sql) {}

TQuery::TQuery(TConnection& connection, std::string_view sql) : Connection_(connection), Sql_(sql) {
    Stmt_ = Connection_.Acquire(Sql_);
}

TQuery::~TQuery() {
    if (Stmt_) Connection_.Release(Sql_, Stmt_);
}

int TQuery::Param(std::string_view name) {
    // New values for a statement that already ran: start it over (bindings are kept).
    if (Opened_) {
        sqlite3_reset(Stmt_);
        Opened_ = false;
        Eof_ = true;
    }
    // A name given without its colon gets one: "Lo" is looked up as ":Lo".
    std::string n = (!name.empty() && name[0] == ':') ? std::string(name) : ":" + std::string(name);
    int i = sqlite3_bind_parameter_index(Stmt_, n.c_str());
    if (i == 0) {
        // Parameter names compare without regard to case.
        for (int k = 1, c = sqlite3_bind_parameter_count(Stmt_); k <= c; ++k)
            if (const char* p = sqlite3_bind_parameter_name(Stmt_, k); p && SameText(p, n)) return k;
        throw EDatabaseError("Parameter " + n + " not found in: " + Sql_, "Parameter " + n + " not found");
    }
    return i;
}

TQuery& TQuery::SetInteger(std::string_view name, int64_t value) {
    Connection_.Check(sqlite3_bind_int64(Stmt_, Param(name), value), "bind");
    return *this;
}

TQuery& TQuery::SetString(std::string_view name, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer need not outlive the
    // call.
    Connection_.Check(
        sqlite3_bind_text64(Stmt_, Param(name), value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8), "bind");
    return *this;
}

TQuery& TQuery::SetBoolean(std::string_view name, bool value) { return SetInteger(name, value ? 1 : 0); }

TQuery& TQuery::SetDateTime(std::string_view name, double value) {
    Connection_.Check(sqlite3_bind_double(Stmt_, Param(name), value), "bind");
    return *this;
}

TQuery& TQuery::SetBlob(std::string_view name, std::string_view bytes) {
    Connection_.Check(sqlite3_bind_blob64(Stmt_, Param(name), bytes.data(), bytes.size(), SQLITE_TRANSIENT), "bind");
    return *this;
}

TQuery& TQuery::SetNull(std::string_view name) {
    Connection_.Check(sqlite3_bind_null(Stmt_, Param(name)), "bind");
    return *this;
}

// The error message is taken before the reset, and the reset lets the statement be run again after
// the exception.
void TQuery::Step() {
    int rc = sqlite3_step(Stmt_);
    if (rc == SQLITE_ROW) {
        Eof_ = false;
    } else if (rc == SQLITE_DONE) {
        Eof_ = true;
    } else {
        Eof_ = true;
        std::string why = sqlite3_errmsg(Connection_.Handle());
        sqlite3_reset(Stmt_);
        throw EDatabaseError(why + " (" + Sql_ + ")", why);
    }
}

void TQuery::Open() {
    if (Opened_) sqlite3_reset(Stmt_);
    Opened_ = true;
    Step();
}

void TQuery::Close() {
    if (Opened_) sqlite3_reset(Stmt_);
    Opened_ = false;
    Eof_ = true;
}

void TQuery::Next() {
    if (!Eof_) Step();
}

// Steps past any rows to the end. sqlite3_changes64 gives the rows changed by the connection's
// most recent insert, update or delete, so for a select it reports an earlier statement's count.
int64_t TQuery::ExecSQL() {
    if (Opened_) sqlite3_reset(Stmt_);
    Opened_ = true;
    Step();
    while (!Eof_) Step();
    return sqlite3_changes64(Connection_.Handle());
}

int64_t TQuery::LastInsertID() const { return sqlite3_last_insert_rowid(Connection_.Handle()); }

int TQuery::FieldCount() const { return sqlite3_column_count(Stmt_); }

std::string TQuery::FieldName(int index) const {
    const char* n = sqlite3_column_name(Stmt_, index);
    return n ? n : "";
}

bool TQuery::HasField(std::string_view name) const {
    for (int i = 0, n = FieldCount(); i < n; ++i)
        if (SameText(FieldName(i), name)) return true;
    return false;
}

// Field names compare without regard to case, scanned on each read; a field asked for after the
// last row, or on an empty result, raises.
int TQuery::Column(std::string_view name) const {
    if (Eof_)
        throw EDatabaseError("No current row for field " + std::string(name) + " in: " + Sql_,
                             "No current row for field " + std::string(name));
    for (int i = 0, n = FieldCount(); i < n; ++i)
        if (SameText(FieldName(i), name)) return i;
    throw EDatabaseError("Field " + std::string(name) + " not found in: " + Sql_,
                         "Field " + std::string(name) + " not found");
}

bool TQuery::IsNull(std::string_view name) const { return sqlite3_column_type(Stmt_, Column(name)) == SQLITE_NULL; }

// A NULL reads as 0.
int64_t TQuery::AsInteger(std::string_view name) const { return sqlite3_column_int64(Stmt_, Column(name)); }

std::string TQuery::AsString(std::string_view name) const {
    int c = Column(name);
    const unsigned char* t = sqlite3_column_text(Stmt_, c);
    // The length comes from sqlite3_column_bytes, called after sqlite3_column_text, so text
    // holding NUL bytes comes back whole.
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(Stmt_, c)))
             : std::string();
}

bool TQuery::AsBoolean(std::string_view name) const { return AsInteger(name) != 0; }

double TQuery::AsDateTime(std::string_view name) const {
    int c = Column(name);
    // NULL gives -1.0, a value that callers can tell apart from any stored time.
    if (sqlite3_column_type(Stmt_, c) == SQLITE_NULL) return -1.0;
    return sqlite3_column_double(Stmt_, c);
}

std::string TQuery::AsBlob(std::string_view name) const {
    int c = Column(name);
    const void* b = sqlite3_column_blob(Stmt_, c);
    return b ? std::string(static_cast<const char*>(b), static_cast<size_t>(sqlite3_column_bytes(Stmt_, c)))
             : std::string();
}

// No row gives nullopt; a row whose first column is NULL gives 0.
std::optional<int64_t> SelectInteger(std::string_view sql) {
    TQuery q(sql);
    q.Open();
    if (q.Eof()) return std::nullopt;
    return q.AsInteger(q.FieldName(0));
}

} // namespace tarnel
