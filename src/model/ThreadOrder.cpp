/*
 * Flattens a list's threads into display rows. The roots, and then each message's children, are
 * sorted by one column. An explicit stack walks each thread depth first, with children pushed in
 * reverse so they come out in sorted order. TSortKeys compares two records by the column and
 * decodes subject or sender text for each record only on its first comparison.
 */
#include "model/ThreadOrder.h"

#include "app/Settings.h"
#include "content/ListText.h"
#include "model/BaseClasses.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace tarnel {

namespace {

// Sort keys made once per message that takes part.
class TSortKeys {
  public:
    TSortKeys(const TMessageStore& store, int column) : Store_(store), Column_(column) {}

    int Compare(uint32_t a, uint32_t b) {
        const TMessageRecord& ra = Store_[a];
        const TMessageRecord& rb = Store_[b];
        switch (Column_) {
        case scSubject:
        case scSender:
            return CompareTextNoCase(Text(a), Text(b));
        case scDate:
            return ra.Date < rb.Date ? -1 : ra.Date > rb.Date ? 1 : 0;
        case scLines:
            return ra.Lines < rb.Lines ? -1 : ra.Lines > rb.Lines ? 1 : 0;
        default:
            return 0;
        }
    }

  private:
    const std::string& Text(uint32_t r) {
        auto it = Cache_.find(r);
        if (it != Cache_.end()) return it->second;
        const TMessageRecord& rec = Store_[r];
        // Keyed by record, so each record is decoded at most once however often the sort compares
        // it.
        return Cache_[r] = Decoder_.Decode(Store_.Text(Column_ == scSubject ? rec.Subject : rec.From));
    }

    const TMessageStore& Store_;
    int Column_;
    TListTextDecoder Decoder_;
    std::unordered_map<uint32_t, std::string> Cache_;
};

} // namespace

int StoredSortColumn() {
    int c = Settings().MessageTreeSortColumn();
    // A stored -1 means no column was chosen, and the date is used.
    return c == -1 ? scDate : c;
}

int StoredSortDirection() {
    return Settings().MessageTreeSortDirection() == 1 ? 1 : 0;
}

std::vector<TDisplayRow> DisplayOrder(const TBaseNewsMessages& list, int column, int direction) {
    std::vector<TDisplayRow> out;
    const TThreads& threads = list.Data()->Threads;
    const TMessageStore& store = list.Store();
    std::vector<uint32_t> roots;
    for (int i = 0, n = list.RootCount(); i < n; ++i)
        roots.push_back(list.Root(i).Record());
    // Any column outside subject to lines, scNone included, leaves every level in thread order.
    const bool sorted = column >= scSubject && column <= scLines;
    TSortKeys keys(store, column);
    auto sortLevel = [&](std::vector<uint32_t>& v) {
        if (!sorted || v.size() < 2) return;
        std::stable_sort(v.begin(), v.end(), [&](uint32_t a, uint32_t b) {
            int c = keys.Compare(a, b);
            // Direction 1 puts smaller keys first; direction 0 reverses, so dates 5 and 9 come out
            // 9, 5.
            return direction == 1 ? c < 0 : c > 0;
        });
    };
    sortLevel(roots);
    out.reserve(store.LiveCount());
    // Each entry carries its depth; children get their parent's depth plus one.
    std::vector<std::pair<uint32_t, int>> stack;
    std::vector<uint32_t> children;
    for (uint32_t root : roots) {
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto [r, depth] = stack.back();
            stack.pop_back();
            out.push_back({r, depth});
            threads.Children(r, children);
            sortLevel(children);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.emplace_back(*it, depth + 1);
        }
    }
    return out;
}

} // namespace tarnel
