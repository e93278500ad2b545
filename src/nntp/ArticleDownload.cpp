/*
 * Reads the lines of an NNTP ARTICLE reply within a byte limit, a floor speed and a cancel flag,
 * and checks that the reply is for the article asked for. ReadArticle is the only reader.
 * ReceiveArticle feeds its lines to a TArticleReceiver and DiscardArticle drops them, so both keep
 * the same bounds and both end past the reply. The size limit is the smaller of the MaxArticleSize
 * option and what the store's SQLite length limit leaves. TNewsMessage::Download sends ARTICLE,
 * checks the status line, reads past a wrong reply before raising, and stores a right one.
 */
#include "nntp/ArticleDownload.h"

#include "app/LangStrings.h"
#include "app/Settings.h"
#include "app/TextUtils.h"
#include "model/ArticleReceiver.h"
#include "model/NewsMessage.h"
#include "model/OnlineEvents.h"
#include "store/Connection.h"
#include "store/DataModule.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace tarnel {

namespace {
using Clock = std::chrono::steady_clock;
// Status lines go out at most once per 50 ms, which is about 20 a second.
constexpr auto kStatusInterval = std::chrono::milliseconds(50);
constexpr uint64_t kMiB = 1024 * 1024;

std::string SizeText(uint64_t bytes) {
    // Whole MiB are shown as MiB and anything else in bytes: 3145728 gives "3 MiB", 3145729 gives
    // "3145729 bytes".
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The words of a status line, split at blanks.
std::vector<std::string_view> Words(std::string_view line, size_t most) {
    // The split stops after `most` words, so the free text at the end of a status line stays
    // unsplit. Runs of blanks count as one separator: "220  12 <a@b> text" with most 3 gives
    // "220", "12", "<a@b>".
    std::vector<std::string_view> words;
    while (words.size() < most) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        size_t end = line.find(' ');
        words.push_back(line.substr(0, end));
        // When no blank is left, the last word takes the rest and the line empties, so the loop
        // ends on the next pass.
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return words;
}

// The lines of an ARTICLE reply to `sink`, within the size limit and the floor speed.
void ReadArticle(TNntpSession& session, int code, const std::function<void(std::string_view)>& sink,
                 const std::atomic<bool>* cancel) {
    const uint64_t limit = ArticleSizeLimit();
    const std::string linesText = ClassString("NewsMessageClass", "DownloadedMessage1");
    // Set one interval in the past so that the first line past 100 posts a status at once.
    auto lastPost = Clock::now() - kStatusInterval;
    bool posted = false;
    const auto status = [&session](const std::string& text) {
        if (session.OnStatus) session.OnStatus(text);
    };
    uint64_t lines = 0, size = 0;
    // Code 221 drops the first empty line; every other code, in practice 220, undoes dot-stuffing.
    TDotRule rule = code == 221 ? TDotRule::DropFirstEmpty : TDotRule::Unstuff;
    try {
        session.ReadMultiLine(
            rule,
            [&](std::string_view line) {
                // The size as stored: the lines joined by CR LF.
                size += (lines > 0 ? 2 : 0) + line.size();
                // The size is counted before sink sees the line, so nothing over the limit is
                // kept. With a limit of 10, lines of 4 and 4 give 4 and then 10 (4+2+4), which are
                // still taken; a third line of 1 gives 13 and throws.
                if (size > limit) {
                    // Reading stops here: the rest of the reply is never taken for the next one.
                    session.Socket().Release();
                    throw EArticleTooLarge("Article too large: it is longer than the limit of " +
                                           SizeText(limit) +
                                           " (option MaxArticleSize), so the rest of it was not read");
                }
                sink(line);
                ++lines;
                // Articles of 100 lines or fewer post no status at all.
                if (lines > 100) {
                    auto now = Clock::now();
                    if (now - lastPost >= kStatusInterval) {
                        lastPost = now;
                        posted = true;
                        status(ReplaceText(linesText, "%%LINES%%", std::to_string(lines)));
                    }
                }
            },
            cancel, kArticleFloorBytesPerSecond);
    } catch (...) {
        // The status is cleared only if one was shown, and the error then goes on to the caller
        // unchanged.
        if (posted) status("");
        throw;
    }
    // The final count is posted even when the last interval skipped it, and then cleared.
    if (lines > 100) status(ReplaceText(linesText, "%%LINES%%", std::to_string(lines)));
    status("");
}
} // namespace

uint64_t ArticleSizeLimit(int32_t maxArticleSizeMiB, int64_t storeLengthLimit) {
    // A store too small for the reserve still takes articles of half its limit.
    const int64_t room = storeLengthLimit > 2 * kArticleRowReserve ? storeLengthLimit - kArticleRowReserve
                                                                   : storeLengthLimit / 2;
    // A negative room becomes 0 instead of wrapping around as an unsigned value.
    uint64_t limit = static_cast<uint64_t>(std::max<int64_t>(room, 0));
    // With SQLite's default length limit of 1,000,000,000 bytes, the room is 966,445,568 bytes,
    // which rounds down to 921 MiB (965,738,496). A MaxArticleSize of 50 then caps the limit at
    // 52,428,800.
    if (limit >= kMiB) limit -= limit % kMiB;
    if (maxArticleSizeMiB > 0) limit = std::min(limit, static_cast<uint64_t>(maxArticleSizeMiB) * kMiB);
    return limit;
}

uint64_t ArticleSizeLimit() {
    // sqlite3_limit with -1 reads the connection's current limit without changing it.
    return ArticleSizeLimit(Settings().MaxArticleSize(),
                            sqlite3_limit(DM().Connection().Handle(), SQLITE_LIMIT_LENGTH, -1));
}

std::string ArticleReplyMismatch(const std::string& statusLine, int64_t number,
                                 const std::string& messageID) {
    // Only the code, the number and the Message-ID are needed, so the split stops at three words.
    const auto words = Words(statusLine, 3);
    const std::string asked = "article " + std::to_string(number);
    if (words.size() < 2) return "the reply names no article number, where " + asked + " was asked for";
    auto got = ParseServerNumber(words[1], INT64_MAX);
    if (!got) return "the reply's article number is not a number, where " + asked + " was asked for";
    if (*got != number)
        return "the reply is for article " + std::to_string(*got) + ", where " + asked + " was asked for";
    const std::string expected = Trim(messageID);
    // The Message-ID is compared only when both the reply's and the stored one start with '<'. A
    // reply without one, or a message with no stored ID, is judged on the number alone.
    if (words.size() >= 3 && words[2].starts_with('<') && expected.starts_with('<') && words[2] != expected)
        return "the reply is for the message " + EscapeControls(words[2]) + ", where " +
               EscapeControls(expected) + " was asked for";
    return "";
}

std::string ArticleRetrieveError(int32_t id) {
    return ClassString("NewsMessageClass", "NewsMessageRetrieveError") + " (" + std::to_string(id) + ")";
}

void ReceiveArticle(TNntpSession& session, int code, TArticleReceiver& receiver,
                    const std::atomic<bool>* cancel) {
    receiver.Reset();
    ReadArticle(
        session, code, [&](std::string_view line) { receiver.Line(line); }, cancel);
}

void DiscardArticle(TNntpSession& session, int code, const std::atomic<bool>* cancel) {
    ReadArticle(
        session, code, [](std::string_view) {}, cancel);
}

void TNewsMessage::Download(TNntpSession& session) const {
    // Clears the cancelled state first, so the check after reading sees only a cancel made during
    // this download.
    SetCancelled(false);
    const std::string command = "ARTICLE " + std::to_string(DownloadMessageID());
    session.Send(command);
    std::string statusLine;
    int code = session.ReadCode(command, statusLine);
    // In NNTP any other code is a single status line with no body after it, so raising here leaves
    // the conversation in order.
    if (code != 220 && code != 221) throw ENntpError(ArticleRetrieveError(ID()));
    // The per-record flag is used only when the list has flags and this record is within their
    // count; otherwise the read runs without a flag.
    const std::atomic<bool>* cancel =
        (List_->Cancel && Record_ < List_->CancelCount) ? &List_->Cancel[Record_] : nullptr;
    if (std::string wrong = ArticleReplyMismatch(statusLine, DownloadMessageID(), MessageID());
        !wrong.empty()) {
        // Another article follows: read past it so the conversation can go on, and keep nothing.
        DiscardArticle(session, code, cancel);
        throw ENntpError(ArticleRetrieveError(ID()) + ": " + wrong);
    }
    TArticleReceiver receiver;
    ReceiveArticle(session, code, receiver, cancel);
    // Without a per-record flag, the message's own cancelled flag is checked after the whole
    // article was read, so a cancel still keeps the article from being stored.
    if (!cancel && Flag(mfCancelled)) throw ENntpCancelled("Cancelling Operation");
    // The article is stored under the row's ID only after every line arrived within the bounds.
    receiver.Store(ID());
}

} // namespace tarnel
