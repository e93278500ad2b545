/*
 * Fetches one article over an NNTP session and stores it. Download sends ARTICLE with the
 * message's download number and accepts only the 220 and 221 replies. It uses the message's cancel
 * slot in its list when one exists, then hands the reply to ReceiveArticle. ReceiveArticle feeds
 * each line into a TArticleReceiver and posts line-count status text to the window through online
 * events. The receiver then stores the result under the message's ID.
 */
#include "content/ArticleDownload.h"

#include "app/LangStrings.h"
#include "app/TextUtils.h"
#include "content/ArticleReceiver.h"
#include "content/NewsMessage.h"
#include "nntp/NntpSession.h"
#include "nntp/OnlineEvents.h"

#include <chrono>

namespace tarnel {

namespace {
using Clock = std::chrono::steady_clock;
// 50 ms between posts allows at most about 20 updates a second.
constexpr auto kStatusInterval = std::chrono::milliseconds(50);

void PostStatus(std::string text) {
    PostOnlineEvent([text = std::move(text)](TOnlineEvents& e) { e.StatusMessage({"", text}); });
}
} // namespace

std::string ArticleRetrieveError(int32_t id) {
    return ClassString("NewsMessageClass", "NewsMessageRetrieveError") + " (" + std::to_string(id) + ")";
}

void ReceiveArticle(TNntpSession& session, int code, TArticleReceiver& receiver,
                    const std::atomic<bool>* cancel) {
    receiver.Reset();
    const std::string linesText = ClassString("NewsMessageClass", "DownloadedMessage1");
    // Set one interval in the past, so the first line past 100 posts at once.
    auto lastPost = Clock::now() - kStatusInterval;
    bool posted = false;
    // Download passes only 220 or 221, so every code other than 221 means unstuffing.
    TDotRule rule = code == 221 ? TDotRule::DropFirstEmpty : TDotRule::Unstuff;
    try {
        session.ReadMultiLine(
            rule,
            [&](std::string_view line) {
                receiver.Line(line);
                if (receiver.LineCount() > 100) {
                    auto now = Clock::now();
                    if (now - lastPost >= kStatusInterval) {
                        lastPost = now;
                        posted = true;
                        PostStatus(ReplaceText(linesText, "%%LINES%%", std::to_string(receiver.LineCount())));
                    }
                }
            },
            cancel);
    } catch (...) {
        // Clears the status line only if it was written, then rethrows the same exception.
        if (posted) PostStatus("");
        throw;
    }
    // The exact final count is posted even if the last timed post showed an older number.
    if (receiver.LineCount() > 100)
        PostStatus(ReplaceText(linesText, "%%LINES%%", std::to_string(receiver.LineCount())));
    PostStatus("");
}

void TNewsMessage::Download(TNntpSession& session) const {
    SetCancelled(false);
    const std::string command = "ARTICLE " + std::to_string(DownloadMessageID());
    session.Send(command);
    int code = session.ReadCode(command);
    if (code != 220 && code != 221) throw ENntpError(ArticleRetrieveError(ID()));
    TArticleReceiver receiver;
    const std::atomic<bool>* cancel =
        (List_->Cancel && Record_ < List_->CancelCount) ? &List_->Cancel[Record_] : nullptr;
    ReceiveArticle(session, code, receiver, cancel);
    if (!cancel && Flag(mfCancelled)) throw ENntpCancelled("Cancelling Operation");
    receiver.Store(ID());
}

} // namespace tarnel
