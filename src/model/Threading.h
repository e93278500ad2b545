#pragma once

#include "model/MessageStore.h"
#include "model/TextMap.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnel {

class TListTextDecoder;

// The threads of one list over a message store: roots, parents and children, kept apart from the
// records so that several lists (a group and its views) can thread the same messages their own way.
//
// Two builders:
// - References: each message hangs under the nearest of its References present in the list,
//   wherever it stands in the list (the order rows arrive in does not matter); a message whose
//   Message-ID no earlier-listed live message holds and that has no parent starts a thread; a
//   message with a Message-ID already held and no parent is not shown. Then roots whose subjects
//   agree (one leading "re:" ignored) are merged under the first of them.
// - Subjects (binary groups): the parts of one post (same subject without its part counter) under
//   the one that sorts first, in part order (see PartSortBefore).
// The reference builder is incremental: messages appended since the last build are threaded onto
// the existing threads, with the same result as building the whole list again.
class TThreads {
  public:
    enum class TMode { References, Subjects };

    // All the reference keys of a record (see TMessageStore::ResolveReferences), asked for only
    // when the parent a record was added with has been deleted and it has earlier references.
    using TMoreReferences = std::function<void(uint32_t record, std::vector<uint32_t>& keys)>;

    // Threads order[from..] (record indexes in load order) onto what was built before; from 0
    // starts afresh. Deleted records are skipped.
    void Build(const TMessageStore& store, const TLargeVector<uint32_t>& order, size_t from, TMode mode,
               const TListTextDecoder& decoder, const TMoreReferences& moreReferences = {});
    void Reset();

    const std::vector<uint32_t>& Roots() const { return Roots_; }
    // kNoRecord for a root (or a record not threaded).
    int32_t Parent(uint32_t record) const;
    // Not shown: a repeated Message-ID without a parent.
    bool Hidden(uint32_t record) const;
    // Direct children: the replies found by reference, then the roots merged under this one.
    void Children(uint32_t record, std::vector<uint32_t>& out) const;
    size_t ChildCount(uint32_t record) const;
    // The record followed by all its descendants, depth first.
    void ThreadOf(uint32_t record, std::vector<uint32_t>& out) const;
    // The root above a record (itself when it is a root).
    uint32_t RootOf(uint32_t record) const;

    size_t MemoryUsed() const;

    template <class F> void ForEachChild(uint32_t record, F f) const {
        if (record >= Links_.size()) return;
        for (int32_t c = Links_[record].FirstChild; c != kNoRecord;
             c = Links_[static_cast<uint32_t>(c)].NextSibling)
            f(static_cast<uint32_t>(c));
        for (int32_t c = Links_[record].FirstMerged; c != kNoRecord;
             c = Links_[static_cast<uint32_t>(c)].NextSibling)
            f(static_cast<uint32_t>(c));
    }

  private:
    // A hidden record is in no list of children, so its NextSibling says that it is hidden.
    static constexpr int32_t kHiddenRecord = -2;
    struct TLink {
        int32_t Parent = kNoRecord;
        int32_t FirstChild = kNoRecord, LastChild = kNoRecord;
        int32_t FirstMerged = kNoRecord, LastMerged = kNoRecord;
        int32_t NextSibling = kNoRecord; // kHiddenRecord: not shown
    };
    void AddChild(uint32_t parent, uint32_t child);
    void AddMerged(uint32_t root, uint32_t child);
    void AddRoot(const TMessageStore& store, uint32_t record, const TListTextDecoder& decoder,
                 std::string& buffer);
    // Takes a child out of its parent's children.
    void Detach(uint32_t child);
    // Makes a root of the record where a chain of parents among the records from `from` on closes.
    void BreakCycles(const TMessageStore& store, const TLargeVector<uint32_t>& order, size_t from,
                     const TListTextDecoder& decoder, std::string& buffer);
    void BuildReferences(const TMessageStore& store, const TLargeVector<uint32_t>& order, size_t from,
                         const TListTextDecoder& decoder, const TMoreReferences& moreReferences);
    void BuildSubjects(const TMessageStore& store, const TLargeVector<uint32_t>& order,
                       const TListTextDecoder& decoder);

    TLargeVector<TLink> Links_;
    TLargeVector<int32_t> KeyLive_; // Message-ID key -> the record walked with it
    TTextMap Subjects_;             // subject key -> root
    std::vector<uint32_t> Roots_;
    TMode Mode_ = TMode::References;
    uint64_t ParentChanges_ = 0; // the store's count at the last build
};

} // namespace tarnel
