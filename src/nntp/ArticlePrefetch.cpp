/*
 * Runs one prefetch job on a worker thread. It takes a pool session already in the group, sends
 * ARTICLE for the request's number, checks that the reply is for that article, receives it and
 * stores it with StoreArrivedArticle. When the reply was read to its end (article refused, wrong
 * article discarded, article received), the session goes back to the pool; when reading stopped
 * part of the way through, the socket is released without QUIT. Failures are only logged.
 */
#include "nntp/ArticlePrefetch.h"

#include "app/Log.h"
#include "app/TextUtils.h"
#include "content/ListText.h"
#include "model/ArticleReceiver.h"
#include "nntp/ArticleDownload.h"
#include "nntp/ConnectionPool.h"
#include "nntp/NntpSession.h"
#include "nntp/RetrieveMarked.h"

#include <memory>

namespace tarnel {

TArticlePrefetch::TArticlePrefetch(TConnectionSettings settings, TPrefetchRequest request)
    : Settings_(std::move(settings)), Request_(std::move(request)) {}

TArticlePrefetch::~TArticlePrefetch() {
    StopAndJoin();
}

void TArticlePrefetch::Run() {
    if (Cancelled()) return;
    TConnectionPool& pool = TConnectionPool::Instance();
    int code = 0;
    std::string line;
    std::unique_ptr<TNntpSession> session;
    try {
        session = pool.Take(Settings_, Request_.GroupName, code, line);
        if (code != 211) session->GroupRefused(Request_.GroupName);
        if (Cancelled()) {
            // The GROUP reply was read in full, so the session can go back to the pool before any
            // ARTICLE is sent.
            pool.Give(std::move(session));
            return;
        }
        const std::string command = "ARTICLE " + std::to_string(Request_.Number);
        session->Send(command);
        code = session->ReadCode(command, line);
        if (code != 220 && code != 221) {
            // A status line alone: the conversation is in good order.
            WriteLog("The message read next could not be fetched ahead: " + EscapeControls(line));
            pool.Give(std::move(session));
            return;
        }
        if (std::string wrong =
                ArticleReplyMismatch(line, static_cast<int32_t>(Request_.Number), Request_.MessageID);
            !wrong.empty()) {
            // The wrong article is read to its end so that the session stays usable and can go
            // back to the pool.
            DiscardArticle(*session, code, &Cancel_);
            WriteLog("The message read next could not be fetched ahead: " + wrong);
            pool.Give(std::move(session));
            return;
        }
        TArticleReceiver receiver;
        ReceiveArticle(*session, code, receiver, &Cancel_);
        // The session goes back before storing, so another job can use the conversation while the
        // store works.
        pool.Give(std::move(session));
        TListTextDecoder decoder;
        // The subject is decoded from its stored form for the full-text index.
        Stored_ = StoreArrivedArticle(receiver, Request_.ServerID, Request_.GroupID, Request_.ID,
                                      decoder.Decode(Request_.Subject));
    } catch (const ENntpCancelled&) {
        // Moved elsewhere while the article arrived: the rest of it is not read.
        if (session) session->Socket().Release();
    } catch (const std::exception& e) {
        WriteLog("The message read next could not be fetched ahead: " + DescribeException(e));
        if (session) session->Socket().Release();
    }
}

} // namespace tarnel
