/*
 * Fill appends `count` generated header rows for one group, numbered `first` to `first + count -
 * 1`, and raises the group's counts by the same amount in one transaction. Rows come in threads. A
 * new thread starts when there is none yet, or on a 1-in-8 draw. Each reply carries the current
 * thread's subject with "Re: " and references the thread's latest IDs. All values come from `rng`,
 * so the same seed and calls give the same rows.
 */
#pragma once

// Stored headers for the benchmarks that open large groups.

#include "store/Connection.h"
#include "store/GroupCounts.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace tarnel::bench {

// Headers as a busy text group has them: threads of a few to a few dozen replies, each reply
// referring to its ancestors, subjects of thirty to sixty characters, typical senders and dates.
inline void Fill(TConnection& c, int32_t groupID, int first, int count, std::mt19937& rng) {
    // The inserts and the count adjustment share this transaction, so the rows and the group's
    // counts are committed together by the Commit at the end.
    TTransaction tx(c);
    sqlite3_stmt* s = nullptr;
    // Prepared once and reused for every row. ?2 fills both ServerID and DownloadMessageID with
    // the row number. The flag columns and CustomColour are literals in the SQL.
    c.Check(sqlite3_prepare_v2(
                c.Handle(),
                "insert into newsmessages(GroupID, ServerID, DownloadMessageID, MessageID, Subject, "
                "\"From\", Date, Lines, \"References\", Read, Downloaded, Watch, CustomHighlight, "
                "CustomColour) values(?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, 0, 0, 0, 32768)",
                -1, &s, nullptr),
            "prepare");
    static const char* words[] = {"question", "about",  "the",     "new",  "release",  "of",
                                  "kernel",   "driver", "problem", "with", "printing", "under",
                                  "linux",    "help",   "needed",  "again"};
    std::vector<std::string> threadIds;
    std::string subject;
    for (int i = first; i < first + count; ++i) {
        // With a 1-in-8 chance of a new root, threads run about eight rows on average. A root
        // clears the previous thread's IDs and subject.
        bool root = threadIds.empty() || rng() % 8 == 0;
        if (root) {
            threadIds.clear();
            subject.clear();
            // Subjects are 4 to 9 words from the 16 above, joined by single spaces.
            int n = 4 + static_cast<int>(rng() % 6);
            for (int w = 0; w < n; ++w)
                subject += std::string(w ? " " : "") + words[rng() % 16];
        }
        // The row number makes each ID unique within the fill, even when the random part repeats.
        std::string id =
            "<" + std::to_string(i) + "." + std::to_string(rng() % 100000) + "@news.example.org>";
        std::string refs;
        // At most the last eight IDs of the thread. For example, a row after ten earlier ones gets
        // IDs 2 to 9, and a root gets an empty list.
        size_t from = threadIds.size() > 8 ? threadIds.size() - 8 : 0;
        for (size_t k = from; k < threadIds.size(); ++k)
            refs += (refs.empty() ? "" : " ") + threadIds[k];
        std::string subj = root ? subject : "Re: " + subject;
        std::string from_ = "Poster " + std::to_string(rng() % 5000) + " <poster@example.org>";
        char date[64];
        std::snprintf(date, sizeof date, "Sat, %d Nov 2026 %02d:%02d:%02d +0100",
                      1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 24),
                      static_cast<int>(rng() % 60), static_cast<int>(rng() % 60));
        // SQLITE_TRANSIENT makes SQLite copy each string, so the locals may be destroyed before
        // the next row is bound.
        sqlite3_bind_int64(s, 1, groupID);
        sqlite3_bind_int64(s, 2, i);
        sqlite3_bind_text(s, 3, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, subj.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 5, from_.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 6, date, -1, SQLITE_TRANSIENT);
        // Lines ranges from 10 to 109.
        sqlite3_bind_int64(s, 7, 10 + rng() % 100);
        sqlite3_bind_text(s, 8, refs.c_str(), -1, SQLITE_TRANSIENT);
        c.Check(sqlite3_step(s), "insert");
        // The reset lets the same statement run again with the next row's bindings.
        sqlite3_reset(s);
        // The ID is added only after the row is stored, so a row never references itself, while
        // the rows after it do.
        threadIds.push_back(id);
    }
    sqlite3_finalize(s);
    AdjustGroupCounts(c, groupID, count, count, 0); // every row unread, none watched
    tx.Commit();
}

} // namespace tarnel::bench
