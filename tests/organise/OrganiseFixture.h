/*
 * Sets up a test home with a store, one account named news.example and a subscribed group
 * alt.test, then writes message rows straight into the newsmessages table and reads single columns
 * back. TStoredMessage carries one row's values with defaults. Insert turns it into a row, giving
 * it a fresh counter value as its server and download number and filling in the date, headers and
 * body. Column reads one value back by row ID, so tests can see what a step changed or deleted.
 */
#pragma once

#include "model/Groups.h"
#include "model/NewsMessages.h"
#include "model/Servers.h"
#include "organise/ReadingContext.h"
#include "store/DataModule.h"
#include "store/Query.h"
#include "store/Table.h"
#include "support/TestHome.h"

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::test {

// One stored message of a group.
struct TStoredMessage {
    // Only the message ID is required; the defaults give an unread, unwatched, not downloaded row
    // with a stock sender.
    TStoredMessage(std::string messageID, std::string references = "", std::string subject = "",
                   std::string from = "Someone <s@example.com>", std::string body = "", std::string date = "",
                   bool read = false, int watch = 0)
        : MessageID(std::move(messageID)), References(std::move(references)), Subject(std::move(subject)),
          From(std::move(from)), Body(std::move(body)), Date(std::move(date)), Read(read), Watch(watch) {}
    std::string MessageID, References, Subject, From;
    std::string Body; // the text of a downloaded article; empty: not downloaded
    std::string Date; // RFC 5322 date; empty: an hour ago
    bool Read;
    int Watch;
};

// Formats a time as an article date in UTC with a fixed +0000 offset, as Insert does for rows
// without a date.
inline std::string ArticleDate(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return buf;
}

// A store with an account and subscribed groups, and messages written straight into it.
struct TOrganiseFixture {
    TTestHome Home;
    // Members are built in declaration order: the home before the store in it, the context before
    // the servers, and the account before its group, so reordering these lines breaks
    // construction.
    TDM Store{Home.Path()};
    TReadingContext Context{nullptr, nullptr};
    TServers Servers{Context};
    TServer& Server = Servers.Add("news.example");
    TNewsgroup& Group = Server.Newsgroups().Subscribe("alt.test");
    // Counts inserted rows: the first row gets 1 as its server and download number, the next gets
    // 2, and so on.
    int32_t Number = 0;

    int32_t Insert(const TStoredMessage& m, TNewsgroup* group = nullptr) {
        // With no group given, the row goes into alt.test.
        TNewsgroup& g = group ? *group : Group;
        ++Number;
        std::string headers = "From: " + m.From + "\r\nSubject: " + m.Subject +
                              "\r\nMessage-ID: " + m.MessageID +
                              "\r\nContent-Type: text/plain; charset=utf-8";
        // A row with a body is stored as downloaded, holding the headers, a blank line and the
        // body; without a body, Body and Headers stay empty. The returned row ID is narrowed to 32
        // bits.
        return static_cast<int32_t>(TTable::Insert(
            "newsmessages", {{"GroupID", int64_t(g.ID())},
                             {"ServerID", int64_t(Number)},
                             {"DownloadMessageID", int64_t(Number)},
                             {"MessageID", m.MessageID},
                             {"References", m.References},
                             {"Subject", m.Subject},
                             {"From", m.From},
                             {"Date", m.Date.empty() ? ArticleDate(std::time(nullptr) - 3600) : m.Date},
                             {"Lines", int64_t(10)},
                             {"Read", m.Read},
                             {"Downloaded", !m.Body.empty()},
                             {"Body", m.Body.empty() ? std::string() : headers + "\r\n\r\n" + m.Body},
                             {"Headers", m.Body.empty() ? std::string() : headers},
                             {"Watch", int64_t(m.Watch)},
                             {"CustomHighlight", false},
                             {"CustomColour", int64_t(0)}}));
    }
    std::vector<int32_t> Insert(const std::vector<TStoredMessage>& rows, TNewsgroup* group = nullptr) {
        std::vector<int32_t> ids;
        for (const auto& r : rows)
            ids.push_back(Insert(r, group));
        return ids;
    }
    std::string Column(int32_t id, const std::string& column) {
        // The column name is quoted into the SQL so names like Read or References work as columns.
        TQuery q("select \"" + column + "\" as V from newsmessages where ID = :ID");
        q.SetInteger("ID", id);
        q.Open();
        // A missing row yields "<gone>", which tests use to see that a row was deleted.
        return q.Eof() ? "<gone>" : q.AsString("V");
    }
};

} // namespace tarnel::test
