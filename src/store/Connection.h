#pragma once

#include "app/Exceptions.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarnel {

// A failure reported by the database engine; the message names the engine's reason, and the
// statement when there is one. Reason() is the engine's reason alone (the whole message when none
// was given apart), for texts a user sees: no SQL in them.
class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(const std::string& message) : Exception(message), Reason_(message) {}
    EDatabaseError(const std::string& message, std::string reason)
        : Exception(message), Reason_(std::move(reason)) {}
    const char* ClassName() const noexcept override { return "EDatabaseError"; }
    const std::string& Reason() const { return Reason_; }
    std::string UserReason() const override { return Reason_; }

private:
    std::string Reason_;
};

// One SQLite connection: tarnel.db as "main" with index.db attached as "idx", WAL mode, a busy
// time-out, and a cache of prepared statements. Belongs to one thread.
class TConnection {
public:
    // Opens (creating when missing) the two files in homeDir. A file that is not a database, or
    // that cannot be opened, raises EDatabaseError and is left untouched.
    explicit TConnection(const std::string& homeDir);
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    sqlite3* Handle() const { return Db_; }
    // Runs statements without parameters or results.
    void Exec(const std::string& sql);
    // A prepared statement for the text, from the cache when one is free; give it back with Release.
    sqlite3_stmt* Acquire(const std::string& sql);
    void Release(const std::string& sql, sqlite3_stmt* stmt);

    // Raises EDatabaseError with the engine's message when rc is an error code.
    void Check(int rc, const std::string& what) const;

private:
    sqlite3* Db_ = nullptr;
    std::multimap<std::string, sqlite3_stmt*> Free_;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when destroyed without Commit.
class TTransaction {
public:
    explicit TTransaction(TConnection& connection);
    ~TTransaction();
    void Commit();

private:
    TConnection& Connection_;
    bool Open_ = true;
};

} // namespace tarnel
