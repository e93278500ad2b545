#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tarnel {

class TArticleReceiver;
class TNntpSession;

// Reads the lines of an ARTICLE reply whose status line said `code` (220: a line starting ".."
// loses a dot; 221: the first empty line is dropped) into the receiver. Past 100 lines the
// status text "Downloaded N lines" goes to the window, at most about 20 times a second and always
// with the last count, then an empty one at the end. A set cancel flag (or a stop of the
// session) raises ENntpCancelled "Cancelling Operation"; a broken connection ENntpReadError.
void ReceiveArticle(TNntpSession& session, int code, TArticleReceiver& receiver,
                    const std::atomic<bool>* cancel);

// "Unable to retrieve the article (ID)".
std::string ArticleRetrieveError(int32_t id);

} // namespace tarnel
