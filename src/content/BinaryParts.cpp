/*
 * Reads part counters such as "(3/12)" out of newsgroup subjects and groups list items into posts.
 * FindPartCounter scans closing brackets from the end of the subject, after its last double quote,
 * and CounterEndingAt walks back from each one over digits, a slash and digits to an opening
 * bracket. PartSubjectKey cuts the counter out to give the key all parts share, and
 * GroupBinaryParts sorts item indexes by key, part and subject, then makes the first index of each
 * key a set's top and the rest its children.
 */
#include "content/BinaryParts.h"

#include "app/TextUtils.h"
#include "content/ListText.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <unordered_map>

namespace tarnel {

namespace {

// Nine digits at most, so the value (up to 999999999) fits int32_t; an empty or longer run gives
// -1. Only digit runs are passed in.
int32_t Number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return -1;
    int32_t r = 0;
    for (char c : digits)
        r = r * 10 + (c - '0');
    return r;
}

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A counter "(" or "[", digits, "/", digits, ")" or "]" whose closing bracket is s[close].
bool CounterEndingAt(std::string_view s, size_t close, TPartCounter& counter) {
    // Example: s = "x (3/12)", close = 7: the total "12" starts at 5, s[4] is '/', the part "3"
    // starts at 3 and s[2] is '(', so Position is 2 and Length 6.
    size_t i = close;
    while (i > 0 && IsDigit(s[i - 1]))
        --i;
    const size_t totalStart = i;
    if (i == 0 || s[i - 1] != '/') return false;
    --i;
    const size_t partEnd = i;
    while (i > 0 && IsDigit(s[i - 1]))
        --i;
    const size_t partStart = i;
    if (i == 0 || (s[i - 1] != '(' && s[i - 1] != '[')) return false;
    counter.Position = i - 1;
    counter.Length = close + 1 - counter.Position;
    counter.Part = Number(s.substr(partStart, partEnd - partStart));
    counter.Total = Number(s.substr(totalStart, close - totalStart));
    // A counter with an empty or over-long number, such as "(/12)", is still found; both its
    // numbers become -1.
    if (counter.Part < 0 || counter.Total < 0) counter.Part = counter.Total = -1;
    return true;
}

} // namespace

bool FindPartCounter(std::string_view s, TPartCounter& counter) {
    // Only what follows the last double quote: a counter before a quoted name counts files.
    const size_t quote = s.rfind('"');
    const size_t from = quote == std::string_view::npos ? 0 : quote + 1;
    for (size_t close = s.size(); close-- > from;) {
        if (s[close] != ')' && s[close] != ']') continue;
        TPartCounter c;
        if (CounterEndingAt(s, close, c) && c.Position >= from) {
            counter = c;
            return true;
        }
    }
    return false;
}

void SubjectPartNumbers(std::string_view subject, int32_t& part, int32_t& total) {
    TPartCounter c;
    part = total = -1;
    if (FindPartCounter(subject, c)) {
        part = c.Part;
        total = c.Total;
    }
}

// Example: "a (3/12) b" gives "a  b", built in buffer; "pics (3/12)" gives the view "pics " with
// its space kept, and buffer is not touched.
std::string_view PartSubjectKey(std::string_view subject, std::string& buffer) {
    subject = TrimView(subject);
    TPartCounter c;
    if (!FindPartCounter(subject, c)) return subject;
    const std::string_view after = subject.substr(c.Position + c.Length);
    if (after.empty()) return subject.substr(0, c.Position);
    buffer.assign(subject.substr(0, c.Position));
    buffer.append(after);
    return buffer;
}

bool PartSortBefore(const TPartSortKey& a, const TPartSortKey& b) {
    if (const int c = CompareTextNoCase(a.Key, b.Key); c != 0) return c < 0;
    if (a.Part != b.Part) return a.Part < b.Part;
    return CompareTextNoCase(a.Subject, b.Subject) < 0;
}

std::vector<TBinarySet> GroupBinaryParts(const std::vector<TBinaryItem>& items) {
    // sortKeys and byKey hold views into keys and items, so neither vector may change while they
    // are in use; keys is sized up front and never grows.
    std::vector<std::string> keys(items.size());
    std::vector<TPartSortKey> sortKeys(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        std::string buffer;
        keys[i] = std::string(PartSubjectKey(items[i].Subject, buffer));
        int32_t total;
        SubjectPartNumbers(TrimView(items[i].Subject), sortKeys[i].Part, total);
        sortKeys[i].Key = keys[i];
        sortKeys[i].Subject = items[i].Subject;
    }
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return PartSortBefore(sortKeys[a], sortKeys[b]); });
    std::vector<TBinarySet> sets;
    std::unordered_map<std::string_view, size_t> byKey;
    byKey.reserve(items.size());
    // The sort ignores case but the map does not, so "A (1/2)" and "a (2/2)" sit next to each
    // other in order yet make two sets.
    for (size_t idx : order) {
        auto [it, fresh] = byKey.try_emplace(keys[idx], sets.size());
        if (fresh)
            sets.push_back({idx, {}});
        else
            sets[it->second].Children.push_back(idx);
    }
    return sets;
}

} // namespace tarnel
