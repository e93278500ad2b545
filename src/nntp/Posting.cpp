/*
 * Sends the articles of one message over a single NNTP conversation. PostArticles first drops
 * articles whose Message-IDs are listed as posted before, then opens a session. For each remaining
 * article it issues POST, streams the built text through TDotStuffer into chunked socket writes,
 * ends it with a lone dot and reads the answer. The result counts accepted, already-present and
 * skipped articles and records why posting stopped. TDotStuffer keeps its line state across
 * pieces, so stuffing and the length check hold where a piece splits a line.
 */
#include "nntp/Posting.h"

#include "app/LangStrings.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "model/ArticleBuilder.h"
#include "model/OutgoingHeaders.h"

#include <algorithm>
#include <cstring>

namespace tarnel {

namespace {

// Bytes collected before a write to the socket.
constexpr size_t kSendChunk = 256 * 1024;

std::string ServerText(const char* key) {
    return ClassString("ServerClass", key);
}

// The refusal of one article, saying which when the message has several.
std::string RefusedText(size_t index, size_t articles) {
    if (articles < 2) return "The server refused the article";
    return "The server refused article " + std::to_string(index + 1) + " of " + std::to_string(articles);
}

} // namespace

void TDotStuffer::Feed(std::string_view piece, std::string& out) {
    const char* p = piece.data();
    const size_t n = piece.size();
    size_t i = 0;
    while (i < n) {
        // AtLineStart_ carries over from the previous piece, so a dot at the start of a piece that
        // follows a newline is still doubled: ".x" goes out as "..x".
        if (AtLineStart_ && p[i] == '.') out.push_back('.');
        const void* nl = std::memchr(p + i, '\n', n - i);
        // end is one past the newline, or the end of the piece when the line continues into the
        // next piece.
        size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : n;
        // Accumulates across pieces, so a line split over several pieces is measured whole.
        LineLength_ += end - i;
        // The line with its CR LF.
        if (LineLength_ > kMaxLineOctets + 2)
            throw ENntpError("Refused to send a line longer than 998 octets");
        out.append(p + i, end - i);
        AtLineStart_ = nl != nullptr;
        if (AtLineStart_) LineLength_ = 0;
        i = end;
    }
}

TPostResult PostArticles(const TConnectionSettings& account, TArticleBuilder& articles,
                         const TPostProgress& progress, const TPostedArticles& posted) {
    TPostResult r;
    r.Articles = static_cast<int>(articles.ArticleCount());
    // The articles an earlier attempt got onto the server are not posted a second time.
    std::vector<bool> skip(articles.ArticleCount(), false);
    for (size_t i = 0; i < articles.ArticleCount(); ++i) {
        const std::string id = articles.MessageIDOf(i);
        if (!id.empty() && std::find(posted.Before.begin(), posted.Before.end(), id) != posted.Before.end()) {
            skip[i] = true;
            ++r.Skipped;
        }
    }
    // When every article was posted before, the message counts as posted and no connection is
    // opened. A message with no articles still opens and closes a session, and ends up Posted.
    if (r.Articles > 0 && r.Skipped == r.Articles) {
        r.Posted = true;
        return r;
    }
    // Reports each article that reached the server by its Message-ID; articles without one are not
    // reported.
    auto onServer = [&](size_t i) {
        if (posted.OnPosted && !articles.MessageIDOf(i).empty()) posted.OnPosted(articles.MessageIDOf(i));
    };
    WriteLog("*** Sending message to server " + account.Host + " ***");
    TNntpSession session(account, TWorkerKind::Posting);
    try {
        session.Open();
    } catch (const ENntpError& e) {
        r.ErrorText = UserReason(e);
        r.ConnectionFailed = true;
        return r;
    }
    // ok turns false for any article not on the server. alive turns false when the connection is
    // given up; the session is then released instead of closed, and the loop stops.
    bool ok = true;
    bool alive = true;
    for (size_t i = 0; i < articles.ArticleCount() && alive; ++i) {
        if (skip[i]) continue;
        std::string status;
        int code = session.Command("POST", status);
        WriteLog("Server returned " + std::to_string(code));
        // Any answer but 340 ends the conversation. LoginFailed is set when the session holds a
        // login refusal, and ConnectionFailed when no code came (0) for another reason.
        if (code != 340) {
            r.ErrorText = WithCause(ServerText("ServerPostError"), session.ReplyCause());
            session.Socket().Release();
            r.LoginFailed = !session.LoginRefusal().empty();
            r.ConnectionFailed = code == 0 && !r.LoginFailed;
            ok = false;
            alive = false;
            break;
        }
        WriteLog("Sending the article...");
        if (IsDebug()) {
            for (const std::string& line : articles.TextLines(i))
                WriteLog(line);
            if (articles.HasData(i)) WriteLog("(the encoded attachment data)");
        }
        // The article goes out as it is built, dot-stuffed, in chunks.
        TDotStuffer stuffer;
        std::string buffer;
        // The extra 64 KiB leaves room for the piece that carries the buffer past kSendChunk,
        // because the size check runs only after the piece is appended.
        buffer.reserve(kSendChunk + 64 * 1024);
        int64_t sent = 0;
        bool written = true;
        try {
            articles.WriteArticle(i, [&](std::string_view piece) {
                stuffer.Feed(piece, buffer);
                if (buffer.size() >= kSendChunk) {
                    if (!session.Socket().SendString(buffer))
                        throw ENntpError(session.Socket().LastErrorText());
                    // sent counts the stuffed bytes written, so progress reports bytes on the wire
                    // rather than the article's own size.
                    sent += static_cast<int64_t>(buffer.size());
                    buffer.clear();
                    if (progress) progress(i, articles.ArticleCount(), sent);
                }
            });
            // Text that does not end in a line break gets CR LF, so the dot stands on a line of
            // its own.
            if (!stuffer.AtLineStart()) buffer += "\r\n";
            buffer += ".\r\n";
            WriteLog(".");
            written = session.Socket().SendString(buffer);
        } catch (const std::exception& e) {
            // Half an article must never be ended with ".": the connection goes, and with it
            // what the server got.
            session.Socket().Release();
            r.ErrorText = UserReason(e);
            // ConnectionFailed is set only for an ENntpError, such as a failed write or an
            // overlong line. Other exceptions from building the article leave it false.
            r.ConnectionFailed = dynamic_cast<const ENntpError*>(&e) != nullptr;
            ok = false;
            alive = false;
            break;
        }
        if (progress) progress(i, articles.ArticleCount(), sent + static_cast<int64_t>(buffer.size()));
        if (!written) {
            r.ErrorText = WithCause(ServerText("ServerPostingResponseError"), session.ReplyCause());
            r.ConnectionFailed = true;
            ok = false;
            alive = false;
            break;
        }
        code = session.ReadCode("");
        WriteLog("Server returned " + std::to_string(code));
        WriteLog(session.ReplyCause());
        if (code == 240) {
            WriteLog("Posting successful");
            ++r.Accepted;
            onServer(i);
            continue;
        }
        // A 441 counts as AlreadyThere when STAT of the article's Message-ID answers 223.
        // Otherwise the refusal is recorded, ok becomes false, and the next article is still
        // posted.
        if (code == 441) {
            WriteLog("Posting failed");
            std::string refusal = session.ReplyCause();
            const std::string id = articles.MessageIDOf(i);
            if (!id.empty()) {
                std::string statLine;
                if (session.Command("STAT " + id, statLine) == 223) {
                    WriteLog("The article is on the server already");
                    ++r.AlreadyThere;
                    onServer(i);
                    continue;
                }
            }
            r.ErrorText = WithCause(RefusedText(i, articles.ArticleCount()), refusal);
            ok = false;
            continue;
        }
        // Any other nonzero code records an error and moves on to the next article over the same
        // connection.
        ok = false;
        if (code == 0) {
            // Nothing came: the connection broke or the server fell silent (or asked for a login
            // the account could not give).
            r.ErrorText = WithCause(ServerText("ServerPostingResponseError"), session.ReplyCause());
            r.LoginFailed = !session.LoginRefusal().empty();
            r.ConnectionFailed = !r.LoginFailed;
            alive = false;
            session.Socket().Release();
            break;
        }
        WriteLog("Server returned an unexpected response - posting failed");
        r.ErrorText = WithCause(ServerText("ServerPostingResponseError"), session.ReplyCause());
    }
    if (alive) session.Close();
    WriteLog("*** Finished sending message to server " + account.Host + " ***");
    // Posted needs no failure and every article accounted for. For example, 3 articles with 1
    // skipped, 1 accepted and 1 already there sum to 3, so Posted is true.
    r.Posted = ok && r.Accepted + r.AlreadyThere + r.Skipped == r.Articles;
    return r;
}

} // namespace tarnel
