#pragma once

#include "app/DateTime.h"
#include "app/LargeMemory.h"
#include "model/TextMap.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarnel {

// Flags of one message, packed into a word.
enum TMessageFlag : uint32_t {
    mfDownloaded = 1u << 0,
    mfRead = 1u << 1,
    mfWatched = 1u << 2,
    mfIgnored = 1u << 3,
    mfCustomHighlight = 1u << 4,
    mfMarkedForDownload = 1u << 5,
    mfMarkedForDeletion = 1u << 6,
    mfHasAttachments = 1u << 7,
    mfAttachmentsKnown = 1u << 8,
    mfHasHTML = 1u << 9,
    mfDeleted = 1u << 10,     // the row is gone; the record stays so other indexes keep their meaning
    mfCancelled = 1u << 11,   // for a message that is not part of a fetch list
    mfHidden = 1u << 12,      // a second message with a Message-ID already seen and no parent: not shown
    mfRefsPartial = 1u << 13, // References before ParentKey were not looked up
    mfOwnDownloadNumber = 1u << 14, // DownloadMessageID differs from ServerID (read from the row)
};

// Where ParentKey stands in a record's References, counted back from the last (0: the last one),
// kept in the top bits of the flags; kNoParentPosition while it has none.
constexpr int kParentPositionShift = 27;
constexpr uint32_t kNoParentPosition = 31;
constexpr uint32_t ParentPosition(uint32_t flags) {
    return flags >> kParentPositionShift;
}

// Text kept in a store's arena: an offset and a length.
using TTextRef = TTextArena::TRef;

constexpr int32_t kNoRecord = -1;

// One message as a list keeps it: overview fields and flags, seventy-two bytes plus its texts in
// the arena (the sender and subject shared with the messages before it that have the same).
// Thread links belong to each list that shows the message (see TThreadLinks). The number ARTICLE
// asks for is the article number unless mfOwnDownloadNumber says otherwise.
struct TMessageRecord {
    int64_t ServerID = 0; // the article number on the server
    int32_t ID = 0;
    int32_t Lines = 0;
    int32_t CustomColour = 0x008000;
    int32_t PartNumber = -1;
    int32_t PartTotal = -1;
    uint32_t Flags = 0;
    TDateTime Date = kNever; // local time; kNever when the date text could not be read
    TTextRef Subject, From, MessageID;
    // The Message-ID's key: the index of the first record of this store with the same Message-ID.
    uint32_t Key = 0;
    // The key of the last of its References known when the record was added (kNoRecord: none).
    // Earlier references are looked up only when that one is gone (see ResolveReferences).
    int32_t ParentKey = kNoRecord;
};

// The columns of one newsmessages row that a list keeps.
struct TMessageRow {
    int32_t ID = 0;
    int64_t ServerID = 0;
    int64_t DownloadMessageID = 0;
    int32_t Lines = 0;
    int32_t CustomColour = 0x008000;
    int32_t Watch = 0; // 0 none, 1 watched, 2 ignored
    bool Read = false;
    bool Downloaded = false;
    bool CustomHighlight = false;
    std::string_view Subject, From, MessageID, Date, References;
};

// A growing array in fixed chunks of 2 MB: adding never moves what is there (no copy of a million
// records when a thousand more arrive), and an index finds its element in two steps. For plain
// records only (nothing to destroy).
template <class T> class TChunkedArray {
    static_assert(std::is_trivially_destructible_v<T>);
    static constexpr size_t kPerChunk = kLargeBlock / sizeof(T);

  public:
    TChunkedArray() = default;
    ~TChunkedArray() {
        for (T* c : Chunks_)
            FreeLarge(c, kLargeBlock);
    }
    TChunkedArray(const TChunkedArray&) = delete;
    TChunkedArray& operator=(const TChunkedArray&) = delete;

    T& operator[](size_t i) { return Chunks_[i / kPerChunk][i % kPerChunk]; }
    const T& operator[](size_t i) const { return Chunks_[i / kPerChunk][i % kPerChunk]; }
    T& emplace_back() {
        if (Size_ == Chunks_.size() * kPerChunk)
            Chunks_.push_back(static_cast<T*>(AllocateLarge(kLargeBlock)));
        T* slot = &(*this)[Size_++];
        return *new (slot) T{};
    }
    T& back() { return (*this)[Size_ - 1]; }
    const T& back() const { return (*this)[Size_ - 1]; }
    size_t size() const { return Size_; }
    bool empty() const { return Size_ == 0; }
    void reserve(size_t n) { Chunks_.reserve(n / kPerChunk + 1); }
    size_t capacity() const { return Chunks_.size() * kPerChunk; }

  private:
    std::vector<T*> Chunks_;
    size_t Size_ = 0;
};

// The messages of one list: records in load order, their texts in one arena, and an index from
// Message-ID to the first record holding it. Records are never moved or removed while the store
// lives (a deleted message is flagged), so a record index stays valid.
class TMessageStore {
  public:
    TMessageStore();
    ~TMessageStore();
    TMessageStore(const TMessageStore&) = delete;
    TMessageStore& operator=(const TMessageStore&) = delete;

    void Reserve(size_t records);
    // Adds a record for the row. Its References are looked up from the last back against the
    // records added before it until one is known; the nearer ones not known yet are awaited (up to
    // kAwaitedReferences of them). Then its own Message-ID is entered, and records that awaited it
    // take it as their parent when it is nearer than the one they have, so the parents do not
    // depend on the order the rows come in. Returns the record index.
    uint32_t Add(const TMessageRow& row);
    static constexpr uint32_t kAwaitedReferences = 8;
    // Grows each time a record added earlier got a nearer parent: threads built before are stale.
    uint64_t ParentChanges() const { return ParentChanges_; }

    size_t Size() const { return Records_.size(); }
    TMessageRecord& operator[](size_t i) { return Records_[i]; }
    const TMessageRecord& operator[](size_t i) const { return Records_[i]; }
    std::string_view Text(TTextRef ref) const { return Texts_.Text(ref); }
    // The keys of every reference that a record added now would find, oldest first.
    void ResolveReferences(std::string_view references, std::vector<uint32_t>& keys) const;

    // The record index of the first record with this Message-ID, or kNoRecord.
    int32_t FindMessageID(std::string_view messageID) const;
    // The first live record with this ID, or kNoRecord (a binary search while IDs were added in
    // ascending order, as lists load them).
    int32_t FindID(int32_t id) const;

    // Number of records not deleted.
    size_t LiveCount() const { return Records_.size() - Deleted_; }
    void MarkDeleted(uint32_t index);
    size_t DeletedCount() const { return Deleted_; }

    // Any text of the caller's kept in the arena (keys computed from subjects, for example).
    TTextRef Keep(std::string_view text) { return Texts_.Keep(text); }
    // A text that many records may have alike (a sender, a subject): when one of the texts kept
    // so lately is the same, its place is given again instead of a copy.
    TTextRef KeepShared(std::string_view text);

    // Bytes held (records, texts, indexes), for the figures of the benchmarks.
    size_t MemoryUsed() const;

  private:
    void GrowIdSlots(size_t entries);
    uint32_t InternMessageID(std::string_view id, uint32_t index, bool& existed);
    // A reference not known yet, by the hash of its Message-ID.
    struct TAwaited {
        uint64_t Hash = 0;
        uint32_t Record = 0;
        uint32_t Position = 0;
    };
    void Await(uint64_t hash, uint32_t record, uint32_t position);
    void Arrived(std::string_view messageID, uint32_t key);
    void GrowAwaited();

    TChunkedArray<TMessageRecord> Records_;
    TTextArena Texts_;
    // The texts KeepShared kept lately, by hash: one slot each, a later text taking the place.
    struct TSharedText {
        uint32_t Hash = 0;
        TTextRef Ref;
    };
    static constexpr size_t kSharedSlots = size_t(1) << 16;
    std::unique_ptr<TSharedText[]> Shared_;
    TLargeVector<uint64_t> IdSlots_; // open addressing: hash << 32 | (record index + 1)
    size_t IdCount_ = 0;
    size_t Deleted_ = 0;
    bool Ascending_ = true;
    // Open addressing on the hash; an entry whose Message-ID arrived has Hash 0 and is dropped
    // when the table grows.
    std::vector<TAwaited> Awaited_;
    size_t AwaitedUsed_ = 0;
    uint64_t ParentChanges_ = 0;
};

// The message-IDs of a References value, oldest first: the piece from the last "<" to the end
// is taken (trimmed) and the text before it goes on; a value without any "<" is one entry.
std::vector<std::string_view> SplitReferences(std::string_view references);

// An RFC 5322 date ("Wed, 12 Dec 2026 18:39:05 +0100", with the variants found on Usenet: no
// weekday, two-digit years, zone names, comments) as local time; kNever when it cannot be read.
TDateTime ParseArticleDate(std::string_view text);

} // namespace tarnel
