/*
 * Parses NNTP server text: an overview line is split at its tabs into header fields, and the three
 * numbers are read from a "group" reply. Each number is converted through ParseServerNumber with
 * an upper bound. ChooseHeaderRange uses the stored and server numbers to decide which XOVER range
 * a header download asks for, along with its log lines and progress size.
 */
#include "nntp/Overview.h"
#include "app/TextUtils.h"

#include <algorithm>

namespace tarnel {

namespace {

inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Decimal digits only, 0 .. max; past max (however many digits) is no number.
std::optional<int64_t> Number(std::string_view s, int64_t max) {
    return ParseServerNumber(s, max);
}

// The text up to the next tab; the rest after it (empty, and `more` false, when none follows).
std::string_view NextField(std::string_view& rest, bool& more) {
    // For example, "a\tb" gives "a" with rest "b", and more stays true. The next call gives "b"
    // with an empty rest, and more becomes false.
    size_t tab = rest.find('\t');
    if (tab == std::string_view::npos) {
        std::string_view f = rest;
        rest = {};
        more = false;
        return f;
    }
    std::string_view f = rest.substr(0, tab);
    rest.remove_prefix(tab + 1);
    return f;
}

} // namespace

TOverviewFields SplitOverviewLine(std::string_view line) {
    TOverviewFields f;
    std::string_view rest = line;
    bool more = true;
    // Once the last field has been taken, every further call yields an empty view, so missing
    // fields stay empty.
    auto next = [&]() -> std::string_view { return more ? NextField(rest, more) : std::string_view(); };
    auto n = Number(next(), kMaxArticleNumber);
    f.Number = n ? *n : -1;
    f.Subject = next();
    f.From = next();
    f.Date = next();
    f.MessageID = next();
    f.References = next();
    next(); // byte count
    // Lines is read only when a field follows the byte count; otherwise it keeps its default of 1.
    if (more) {
        // Keeps everything after the byte count, tabs included, as the fallback when the eighth
        // field on its own is no number.
        std::string_view whole = rest;
        std::string_view lines = next();
        if (auto v = Number(lines, INT32_MAX))
            f.Lines = static_cast<int32_t>(*v);
        else if (auto w = Number(whole, INT32_MAX))
            f.Lines = static_cast<int32_t>(*w);
        else
            f.Lines = 1;
    }
    return f;
}

// Picks one of five cases: nothing stored yet, nothing new, the server below the stored number,
// exactly one new article, or a range of new articles.
THeaderRange ChooseHeaderRange(int64_t L, int64_t F, int64_t T, int32_t M) {
    THeaderRange r;
    auto fromStart = [&](bool renumbered) {
        r.Renumbered = renumbered;
        if (!renumbered) r.LogLines.push_back("No previous messages downloaded, so working from the start");
        if (M != -1) r.LogLines.push_back("Not downloading all the messages");
        int64_t first = F;
        // For example, F 100, T 1000 and M 200 give first 801, because 100 is below 1000-200+1.
        // That yields XOVER 801-1000 with ProgressMax 199; without a limit the range is 100-1000.
        if (M != -1 && int64_t(F) < int64_t(T) - M + 1) first = int64_t(T) - M + 1;
        r.First = first;
        r.Last = T;
        r.Command = "XOVER " + std::to_string(first) + "-" + std::to_string(T);
        r.ProgressMax = std::max<int64_t>(T - first, 0);
        r.ProgressMaxSet = true;
    };
    if (L == -1) {
        fromStart(false);
    } else if (L == T) {
        r.LogLines.push_back("No new headers on the server");
        // First one past Last marks an empty range, and with no Command set nothing is asked for.
        r.First = T + 1;
        r.Last = T;
    } else if (T < L) {
        r.LogLines.push_back("The server's newest article is " + std::to_string(T) +
                             ", below the newest stored (" + std::to_string(L) +
                             "): the group was renumbered, so its newest headers are read again");
        fromStart(true);
    } else if (int64_t(L) + 1 == T) {
        r.LogLines.push_back("New headers on the server");
        r.Command = "XOVER " + std::to_string(T);
        // A single new article is asked for by its number alone, with progress size 0.
        r.First = r.Last = T;
        r.ProgressMax = 0;
        r.ProgressMaxSet = true;
    } else {
        r.LogLines.push_back("New headers on the server");
        r.Command = "XOVER " + std::to_string(int64_t(L) + 1) + "-" + std::to_string(T);
        r.First = L + 1;
        r.Last = T;
        // For example, L 500 and T 510 give XOVER 501-510 and ProgressMax 9, one less than the
        // count, as in the other branches.
        r.ProgressMax = T - L - 1;
        r.ProgressMaxSet = true;
    }
    return r;
}

bool ParseGroupReply(std::string_view line, int64_t& count, int64_t& first, int64_t& last) {
    // "211 count first last [name]"
    auto word = [&]() -> std::string_view {
        // Skips leading spaces, then takes the text up to the next space. A used-up line yields an
        // empty word.
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        size_t end = line.find(' ');
        std::string_view w = line.substr(0, end);
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
        return w;
    };
    // The status code is skipped without being checked.
    word(); // status
    // The count may reach INT64_MAX, while first and last are bounded by kMaxArticleNumber.
    auto c = Number(word(), INT64_MAX);
    auto f = Number(word(), kMaxArticleNumber);
    auto l = Number(word(), kMaxArticleNumber);
    if (!c || !f || !l) return false;
    count = *c;
    first = *f;
    last = *l;
    return true;
}

} // namespace tarnel
