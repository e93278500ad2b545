#pragma once

// A store with messages, bodies and index rows, some of them deleted again, and a digest of every
// row of both databases, for the compaction checks.

#include "store/Connection.h"
#include "store/Schema.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace tarnel::test {

// Fills the store in homeDir (made by a TDM before) with `count` messages of group 1, each with a
// body of about bodyBytes, a document and its words; then deletes every deleteEvery-th message
// with its index rows (0: none).
inline void FillCompactStore(const std::string& homeDir, int count, int bodyBytes, int deleteEvery) {
    TConnection c(homeDir);
    std::mt19937 rng(7);
    static const char* words[] = {"kernel", "driver", "printer", "linux",   "release", "question",
                                  "answer", "patch",  "module",  "network", "socket",  "thread"};
    {
        TTransaction tx(c);
        sqlite3_stmt* m =
            c.Acquire("insert into newsmessages(GroupID, ServerID, DownloadMessageID, MessageID, "
                      "Subject, \"From\", Date, Lines, Body, Read, Downloaded) "
                      "values(1, ?1, ?1, ?2, ?3, 'Poster <p@example.org>', "
                      "'Sat, 7 Nov 2026 10:00:00 +0100', 20, ?4, 0, 1)");
        sqlite3_stmt* d =
            c.Acquire("insert into documents(ID, ServerID, GroupID, MessageID) values(?2, 1, 1, ?1)");
        sqlite3_stmt* w = c.Acquire("insert into wordlist(Document, Word, WordCount) values(?1, ?2, ?3)");
        for (int i = 1; i <= count; ++i) {
            std::string body;
            while (static_cast<int>(body.size()) < bodyBytes)
                body += std::string(words[rng() % 12]) + (rng() % 9 ? " " : ".\r\n");
            const std::string id = "<" + std::to_string(i) + "@example.org>";
            const std::string subject = std::string("About the ") + words[i % 12] + " " + std::to_string(i);
            sqlite3_bind_int(m, 1, i);
            sqlite3_bind_text(m, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(m, 3, subject.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(m, 4, body.c_str(), -1, SQLITE_TRANSIENT);
            c.Check(sqlite3_step(m), "insert message");
            sqlite3_reset(m);
            sqlite3_bind_int(d, 1, i);
            sqlite3_bind_int64(d, 2, FirstDocumentNumber(i));
            c.Check(sqlite3_step(d), "insert document");
            sqlite3_reset(d);
            const int64_t doc = sqlite3_last_insert_rowid(c.Handle());
            for (int k = 0; k < 6; ++k) {
                sqlite3_bind_int64(w, 1, doc);
                sqlite3_bind_text(w, 2, words[(i + k) % 12], -1, SQLITE_STATIC);
                sqlite3_bind_int(w, 3, 1 + k);
                c.Check(sqlite3_step(w), "insert word");
                sqlite3_reset(w);
            }
        }
        for (sqlite3_stmt* st : {m, d, w})
            sqlite3_finalize(st);
        tx.Commit();
    }
    if (deleteEvery > 0) {
        TTransaction tx(c);
        const std::string every = std::to_string(deleteEvery);
        c.Exec("delete from wordlist where Document in (select ID from documents where MessageID % " + every +
               " = 0)");
        c.Exec("delete from documents where MessageID % " + every + " = 0");
        c.Exec("delete from newsmessages where ServerID % " + every + " = 0");
        // Their documents went above, so the index thread has nothing to take out for them.
        c.Exec("delete from unindexqueue");
        tx.Commit();
    }
    c.Exec("PRAGMA main.wal_checkpoint(TRUNCATE)");
    c.Exec("PRAGMA idx.wal_checkpoint(TRUNCATE)");
}

// Every row of every table of both databases (the engine's own tables included), with its row
// number where the table has one, sorted within its table: equal digests mean equal contents.
inline std::map<std::string, std::vector<std::string>> StoreRows(const std::string& homeDir) {
    TConnection c(homeDir);
    std::map<std::string, std::vector<std::string>> rows;
    for (const char* schema : {"main", "idx"}) {
        std::vector<std::string> tables;
        sqlite3_stmt* s = nullptr;
        c.Check(sqlite3_prepare_v2(c.Handle(),
                                   ("select name from " + std::string(schema) +
                                    ".sqlite_master where type = 'table' order by name")
                                       .c_str(),
                                   -1, &s, nullptr),
                "list tables");
        while (sqlite3_step(s) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        for (const std::string& t : tables) {
            if (t == "wordindex") continue; // the full-text table reads through its shadow tables
            const std::string name = std::string(schema) + ".\"" + t + "\"";
            sqlite3_stmt* q = nullptr;
            if (sqlite3_prepare_v2(c.Handle(), ("select rowid, * from " + name).c_str(), -1, &q, nullptr) !=
                SQLITE_OK)
                c.Check(sqlite3_prepare_v2(c.Handle(), ("select * from " + name).c_str(), -1, &q, nullptr),
                        "read " + name);
            std::vector<std::string>& out = rows[name];
            while (sqlite3_step(q) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < sqlite3_column_count(q); ++i) {
                    const void* b = sqlite3_column_blob(q, i);
                    row += std::to_string(sqlite3_column_type(q, i)) + ":" +
                           std::string(static_cast<const char*>(b ? b : ""), sqlite3_column_bytes(q, i)) +
                           "|";
                }
                out.push_back(std::move(row));
            }
            sqlite3_finalize(q);
            std::sort(out.begin(), out.end());
        }
    }
    return rows;
}

// "ok" for each database when the engine's full check finds nothing wrong.
inline std::string IntegrityCheck(const std::string& homeDir) {
    TConnection c(homeDir);
    std::string result;
    for (const char* schema : {"main", "idx"}) {
        sqlite3_stmt* s = nullptr;
        c.Check(sqlite3_prepare_v2(c.Handle(), ("PRAGMA " + std::string(schema) + ".integrity_check").c_str(),
                                   -1, &s, nullptr),
                "integrity_check");
        while (sqlite3_step(s) == SQLITE_ROW)
            result +=
                std::string(schema) + ": " + reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) + "\n";
        sqlite3_finalize(s);
    }
    return result;
}

} // namespace tarnel::test
