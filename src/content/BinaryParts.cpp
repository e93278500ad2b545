#include "content/BinaryParts.h"

#include "app/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <unordered_map>

namespace tarnel {

namespace {

int32_t Number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return -1;
    int32_t r = 0;
    for (char c : digits)
        r = r * 10 + (c - '0');
    return r;
}

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

bool FindPartCounter(std::string_view s, TPartCounter& counter) {
    // ( or [, digits, "/", digits, ) or ] at the very end.
    if (s.empty() || (s.back() != ')' && s.back() != ']')) return false;
    size_t i = s.size() - 1;
    size_t totalEnd = i;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])))
        --i;
    size_t totalStart = i;
    if (i == 0 || s[i - 1] != '/') return false;
    --i;
    size_t partEnd = i;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])))
        --i;
    size_t partStart = i;
    if (i == 0 || (s[i - 1] != '(' && s[i - 1] != '[')) return false;
    counter.Position = i - 1;
    counter.Part = Number(s.substr(partStart, partEnd - partStart));
    counter.Total = Number(s.substr(totalStart, totalEnd - totalStart));
    if (counter.Part < 0 || counter.Total < 0) counter.Part = counter.Total = -1;
    return true;
}

void SubjectPartNumbers(std::string_view subject, int32_t& part, int32_t& total) {
    TPartCounter c;
    part = total = -1;
    if (FindPartCounter(subject, c)) {
        part = c.Part;
        total = c.Total;
    }
}

std::vector<TBinarySet> GroupBinaryParts(const std::vector<TBinaryItem>& items) {
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return LessNoCase(items[a].Subject, items[b].Subject); });
    std::vector<TBinarySet> sets;
    std::unordered_map<std::string, size_t> byKey;
    byKey.reserve(items.size());
    for (size_t idx : order) {
        std::string key = Trim(items[idx].Subject);
        TPartCounter c;
        if (FindPartCounter(key, c)) key.erase(c.Position);
        auto [it, fresh] = byKey.try_emplace(key, sets.size());
        if (fresh)
            sets.push_back({idx, {}});
        else
            sets[it->second].Children.push_back(idx);
    }
    return sets;
}

} // namespace tarnel
