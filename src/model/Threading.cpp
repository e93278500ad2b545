#include "model/Threading.h"

#include "app/TextUtils.h"
#include "content/BinaryParts.h"
#include "content/ListText.h"

#include <algorithm>

namespace tarnel {

void TThreads::Reset() {
    Links_.clear();
    KeyLive_.clear();
    Subjects_.Clear();
    Roots_.clear();
}

void TThreads::AddChild(uint32_t parent, uint32_t child) {
    TLink& p = Links_[parent];
    Links_[child].Parent = static_cast<int32_t>(parent);
    if (p.LastChild == kNoRecord)
        p.FirstChild = static_cast<int32_t>(child);
    else
        Links_[static_cast<uint32_t>(p.LastChild)].NextSibling = static_cast<int32_t>(child);
    p.LastChild = static_cast<int32_t>(child);
}

void TThreads::AddMerged(uint32_t root, uint32_t child) {
    TLink& p = Links_[root];
    Links_[child].Parent = static_cast<int32_t>(root);
    if (p.LastMerged == kNoRecord)
        p.FirstMerged = static_cast<int32_t>(child);
    else
        Links_[static_cast<uint32_t>(p.LastMerged)].NextSibling = static_cast<int32_t>(child);
    p.LastMerged = static_cast<int32_t>(child);
}

void TThreads::Build(const TMessageStore& store, const TLargeVector<uint32_t>& order, size_t from, TMode mode,
                     const TListTextDecoder& decoder, const TMoreReferences& moreReferences) {
    // A record added before got a nearer parent since the last build: the threads start afresh.
    if (mode != Mode_ || store.ParentChanges() != ParentChanges_) from = 0;
    Mode_ = mode;
    ParentChanges_ = store.ParentChanges();
    if (mode == TMode::Subjects) {
        BuildSubjects(store, order, decoder);
        return;
    }
    BuildReferences(store, order, from, decoder, moreReferences);
}

void TThreads::BuildReferences(const TMessageStore& store, const TLargeVector<uint32_t>& order, size_t from,
                               const TListTextDecoder& decoder, const TMoreReferences& moreReferences) {
    if (from == 0) {
        Reset();
        // With room for a quarter more, so that loads of new messages copy nothing.
        Links_.reserve(store.Size() + store.Size() / 4);
        KeyLive_.reserve(store.Size() + store.Size() / 4);
        Links_.assign(store.Size(), TLink{});
        KeyLive_.assign(store.Size(), kNoRecord);
    } else {
        // Room to grow by half at once, so that each load of a few new messages copies nothing.
        if (Links_.capacity() < store.Size()) {
            Links_.reserve(store.Size() * 3 / 2);
            KeyLive_.reserve(store.Size() * 3 / 2);
        }
        Links_.resize(store.Size());
        KeyLive_.resize(store.Size(), kNoRecord);
    }
    std::string buffer;
    std::vector<uint32_t> keys;
    // First every new record's Message-ID, so that a parent later in the list is found as well
    // as one before it: the first live record of a Message-ID holds it.
    for (size_t i = from; i < order.size(); ++i) {
        uint32_t r = order[i];
        const TMessageRecord& rec = store[r];
        if (rec.Flags & mfDeleted) continue;
        Links_[r] = TLink{};
        if (KeyLive_[rec.Key] == kNoRecord) KeyLive_[rec.Key] = static_cast<int32_t>(r);
    }
    for (size_t i = from; i < order.size(); ++i) {
        uint32_t r = order[i];
        const TMessageRecord& rec = store[r];
        if (rec.Flags & mfDeleted) continue;
        // The direct parent is the nearest reference that is here.
        int32_t parent = kNoRecord;
        if (rec.ParentKey != kNoRecord) {
            int32_t live = KeyLive_[static_cast<uint32_t>(rec.ParentKey)];
            if (live != kNoRecord && static_cast<uint32_t>(live) != r) {
                parent = live;
            } else if ((rec.Flags & mfRefsPartial) && moreReferences) {
                // The parent it came with is gone: the next reference back that is here.
                moreReferences(r, keys);
                for (size_t j = keys.size(); j-- > 0;) {
                    live = KeyLive_[keys[j]];
                    if (live != kNoRecord && static_cast<uint32_t>(live) != r) {
                        parent = live;
                        break;
                    }
                }
            }
        }
        if (parent != kNoRecord) AddChild(static_cast<uint32_t>(parent), r);
        if (parent != kNoRecord) continue;
        if (KeyLive_[rec.Key] != static_cast<int32_t>(r)) {
            Links_[r].NextSibling = kHiddenRecord;
            continue;
        }
        AddRoot(store, r, decoder, buffer);
    }
    BreakCycles(store, order, from, decoder, buffer);
}

void TThreads::AddRoot(const TMessageStore& store, uint32_t r, const TListTextDecoder& decoder,
                       std::string& buffer) {
    // A new root: merged under the first root of the same subject.
    std::string_view key = ReplySubjectKey(decoder.Decode(store.Text(store[r].Subject), buffer));
    uint32_t first = Subjects_.Insert(key, r);
    if (first != r)
        AddMerged(first, r);
    else
        Roots_.push_back(r);
}

void TThreads::Detach(uint32_t child) {
    const int32_t parent = Links_[child].Parent;
    if (parent == kNoRecord) return;
    TLink& p = Links_[static_cast<uint32_t>(parent)];
    int32_t before = kNoRecord;
    for (int32_t c = p.FirstChild; c != kNoRecord && c != static_cast<int32_t>(child);
         c = Links_[static_cast<uint32_t>(c)].NextSibling)
        before = c;
    const int32_t next = Links_[child].NextSibling;
    if (before == kNoRecord)
        p.FirstChild = next;
    else
        Links_[static_cast<uint32_t>(before)].NextSibling = next;
    if (p.LastChild == static_cast<int32_t>(child)) p.LastChild = before;
    Links_[child].Parent = kNoRecord;
    Links_[child].NextSibling = kNoRecord;
}

void TThreads::BreakCycles(const TMessageStore& store, const TLargeVector<uint32_t>& order, size_t from,
                           const TListTextDecoder& decoder, std::string& buffer) {
    // References that point at each other (a hostile or broken server can send them) make a chain
    // of parents that comes back to where it started: no root would reach those records. Every
    // record's chain is followed once; where one closes, the record there becomes a root. Each
    // record has one parent at most, so one walk per record, remembered, finds every circle.
    // The records threaded by an earlier build keep their parents, whose chains end at roots:
    // only the records from the lowest new one on are followed.
    if (from >= order.size()) return;
    uint32_t lowest = order[from];
    for (size_t i = from; i < order.size(); ++i)
        lowest = std::min(lowest, order[i]);
    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> state(Links_.size() - lowest, kUnseen);
    auto stateOf = [&](int32_t r) -> uint8_t& { return state[static_cast<uint32_t>(r) - lowest]; };
    std::vector<uint32_t> path;
    for (size_t i = from; i < order.size(); ++i) {
        const uint32_t start = order[i];
        if (stateOf(static_cast<int32_t>(start)) != kUnseen || (store[start].Flags & mfDeleted)) continue;
        path.clear();
        int32_t at = static_cast<int32_t>(start);
        while (at != kNoRecord && static_cast<uint32_t>(at) >= lowest && stateOf(at) == kUnseen) {
            stateOf(at) = kOnPath;
            path.push_back(static_cast<uint32_t>(at));
            at = Links_[static_cast<uint32_t>(at)].Parent;
        }
        if (at != kNoRecord && static_cast<uint32_t>(at) >= lowest && stateOf(at) == kOnPath) {
            const uint32_t cut = static_cast<uint32_t>(at);
            Detach(cut);
            AddRoot(store, cut, decoder, buffer);
        }
        for (uint32_t r : path)
            stateOf(static_cast<int32_t>(r)) = kDone;
    }
}

void TThreads::BuildSubjects(const TMessageStore& store, const TLargeVector<uint32_t>& order,
                             const TListTextDecoder& decoder) {
    Reset();
    Links_.assign(store.Size(), TLink{});
    struct TItem {
        TPartSortKey Sort;
        uint32_t Record;
    };
    std::vector<TItem> items;
    items.reserve(order.size());
    TTextArena decoded; // subjects that needed decoding, and keys made of two pieces
    std::string buffer, keyBuffer;
    for (uint32_t r : order) {
        const TMessageRecord& rec = store[r];
        if (rec.Flags & mfDeleted) continue;
        std::string_view raw = store.Text(rec.Subject);
        std::string_view text = decoder.Decode(raw, buffer);
        if (text.data() == buffer.data()) text = decoded.Text(decoded.Keep(text));
        std::string_view key = PartSubjectKey(text, keyBuffer);
        if (key.data() == keyBuffer.data()) key = decoded.Text(decoded.Keep(key));
        int32_t part, total;
        SubjectPartNumbers(TrimView(text), part, total);
        items.push_back({{key, part, text}, r});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const TItem& a, const TItem& b) { return PartSortBefore(a.Sort, b.Sort); });
    Subjects_ = TTextMap(items.size());
    for (const TItem& item : items) {
        uint32_t first = Subjects_.Insert(item.Sort.Key, item.Record);
        if (first != item.Record)
            AddChild(first, item.Record);
        else
            Roots_.push_back(item.Record);
    }
}

int32_t TThreads::Parent(uint32_t record) const {
    return record < Links_.size() ? Links_[record].Parent : kNoRecord;
}

bool TThreads::Hidden(uint32_t record) const {
    return record < Links_.size() && Links_[record].NextSibling == kHiddenRecord;
}

void TThreads::Children(uint32_t record, std::vector<uint32_t>& out) const {
    out.clear();
    ForEachChild(record, [&](uint32_t c) { out.push_back(c); });
}

size_t TThreads::ChildCount(uint32_t record) const {
    size_t n = 0;
    ForEachChild(record, [&](uint32_t) { ++n; });
    return n;
}

void TThreads::ThreadOf(uint32_t record, std::vector<uint32_t>& out) const {
    out.clear();
    // Depth first without recursion: a reply chain can be as long as the group.
    std::vector<uint32_t> stack{record};
    std::vector<uint32_t> children;
    while (!stack.empty()) {
        uint32_t r = stack.back();
        stack.pop_back();
        out.push_back(r);
        Children(r, children);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
}

uint32_t TThreads::RootOf(uint32_t record) const {
    uint32_t r = record;
    for (size_t guard = 0; guard < Links_.size(); ++guard) {
        int32_t p = Parent(r);
        if (p == kNoRecord) break;
        r = static_cast<uint32_t>(p);
    }
    return r;
}

size_t TThreads::MemoryUsed() const {
    return Links_.capacity() * sizeof(TLink) + KeyLive_.capacity() * sizeof(int32_t) +
           Subjects_.MemoryUsed() + Roots_.capacity() * sizeof(uint32_t);
}

} // namespace tarnel
