#pragma once

#include "nntp/NntpSession.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tarnel {

class TArticleReceiver;

// An article longer than the size limit: its rest was not read, and the connection is released
// (the stream cannot be followed past the point where reading stopped).
TARNEL_EXCEPTION(EArticleTooLarge, ENntpError)

// The floor speed of an article download: the whole article may take the account's time-out plus
// one second for every this many bytes received (256 s a MiB), so a server that trickles an
// article line by line, each line within the time-out, still times out.
constexpr int64_t kArticleFloorBytesPerSecond = 4096;
// Room in a row of newsmessages for everything beside the article (its header block, the
// overview columns), kept free under SQLite's length limit, which bounds a whole row.
constexpr int64_t kArticleRowReserve = 32 * 1024 * 1024;

// The most bytes an article may have: maxArticleSizeMiB MiB (0 or less: no bound of its own), and
// never more than a row of the store takes beside the message's other columns (storeLengthLimit,
// SQLite's length limit, less kArticleRowReserve), rounded down to whole MiB.
uint64_t ArticleSizeLimit(int32_t maxArticleSizeMiB, int64_t storeLengthLimit);
// The same for the option MaxArticleSize and this thread's store connection.
uint64_t ArticleSizeLimit();

// Why the status line of an ARTICLE reply ("220 n <message-id> ...") is not for the article asked
// for: its number differs from `number` (or is missing, or is no number), or it carries a
// Message-ID other than `messageID` (when that is known). Empty when the reply is for it.
std::string ArticleReplyMismatch(const std::string& statusLine, int64_t number, const std::string& messageID);

// Reads the lines of an ARTICLE reply whose status line said `code` (220: a line starting ".."
// loses a dot; 221: the first empty line is dropped) into the receiver. Past 100 lines the
// status text "Downloaded N lines" goes to the session's OnStatus, at most about 20 times a second and always
// with the last count, then an empty one at the end. A set cancel flag (or a stop of the
// session) raises ENntpCancelled "Cancelling Operation"; a broken connection ENntpReadError, and
// so does a server slower than the floor speed (kArticleFloorBytesPerSecond). An article longer
// than ArticleSizeLimit() raises EArticleTooLarge without reading its rest.
void ReceiveArticle(TNntpSession& session, int code, TArticleReceiver& receiver,
                    const std::atomic<bool>* cancel);
// Reads the lines of an ARTICLE reply as ReceiveArticle does, with its bounds, and keeps nothing:
// the reply is not the article asked for, and the conversation goes on after it.
void DiscardArticle(TNntpSession& session, int code, const std::atomic<bool>* cancel);

// "Unable to retrieve the article (ID)".
std::string ArticleRetrieveError(int32_t id);

} // namespace tarnel
