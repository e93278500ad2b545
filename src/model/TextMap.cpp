/*
 * Keeps texts in fixed chunks of 2^21 bytes and maps them to numbers by linear probing.
 * TTextArena::Keep appends each text to the last chunk and packs the chunk index and position into
 * one offset. TTextMap stores each key once in its arena and appends an entry. It puts the hash
 * and the entry index into a slot array whose size is a power of two.
 */
#include "model/TextMap.h"

#include <cstring>
#include <functional>

namespace tarnel {

uint32_t HashText(std::string_view text) {
    uint64_t h = std::hash<std::string_view>{}(text);
    // Folds the 64-bit hash to 32 bits so both halves count; the result fills a slot's high half.
    return static_cast<uint32_t>(h ^ (h >> 32));
}

TTextArena::TRef TTextArena::Keep(std::string_view text) {
    if (text.size() > kMaxText) text = text.substr(0, kMaxText);
    if (text.empty()) return {};
    // Used_ starts at kChunkSize, so the first Keep allocates a chunk, and a text never spans two
    // chunks.
    if (Used_ + text.size() > kChunkSize) {
        Chunks_.push_back(static_cast<char*>(AllocateLarge(kChunkSize)));
        Used_ = 0;
    }
    std::memcpy(Chunks_.back() + Used_, text.data(), text.size());
    // Chunk 2 at position 100 gives 2·2^21+100 = 4194404, which Text splits back by shift and
    // mask.
    TRef ref{static_cast<uint64_t>(((Chunks_.size() - 1) << kChunkBits) + Used_),
             static_cast<uint64_t>(text.size())};
    Used_ += text.size();
    return ref;
}

void TTextArena::Clear() {
    for (char* c : Chunks_)
        FreeLarge(c, kChunkSize);
    Chunks_.clear();
    Used_ = kChunkSize;
}

TTextMap::TTextMap(size_t expected) {
    if (expected) Grow(expected);
}

void TTextMap::Grow(size_t entries) {
    size_t want = 16;
    // Smallest power of two, at least 16, holding the entries at two thirds full or less: 100
    // entries give 256.
    while (want * 2 < entries * 3)
        want *= 2;
    if (want <= Slots_.size()) return;
    TLargeVector<uint64_t> old;
    old.swap(Slots_);
    Slots_.assign(want, 0);
    size_t mask = want - 1;
    for (uint64_t e : old) {
        if (!e) continue;
        size_t i = (e >> 32) & mask;
        while (Slots_[i])
            i = (i + 1) & mask;
        Slots_[i] = e;
    }
}

int64_t TTextMap::Find(std::string_view key) const {
    if (Slots_.empty()) return -1;
    uint32_t h = HashText(key);
    size_t mask = Slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint64_t e = Slots_[i];
        if (!e) return -1;
        if (static_cast<uint32_t>(e >> 32) == h) {
            const TEntry& entry = Entries_[static_cast<uint32_t>(e) - 1];
            if (Keys_.Text(entry.Key) == key) return entry.Value;
        }
    }
}

uint32_t TTextMap::Insert(std::string_view key, uint32_t value) {
    if ((Entries_.size() + 1) * 3 > Slots_.size() * 2) Grow(std::max<size_t>(Entries_.size() * 2, 64));
    if (key.size() > TTextArena::kMaxText) key = key.substr(0, TTextArena::kMaxText);
    uint32_t h = HashText(key);
    size_t mask = Slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint64_t e = Slots_[i];
        if (!e) {
            Entries_.push_back({Keys_.Keep(key), value});
            // The index is stored plus one, so zero marks an empty slot and stops Find.
            Slots_[i] = (uint64_t(h) << 32) | Entries_.size();
            return value;
        }
        if (static_cast<uint32_t>(e >> 32) == h) {
            const TEntry& entry = Entries_[static_cast<uint32_t>(e) - 1];
            if (Keys_.Text(entry.Key) == key) return entry.Value;
        }
    }
}

void TTextMap::Clear() {
    Slots_.clear();
    Entries_.clear();
    Keys_.Clear();
}

size_t TTextMap::MemoryUsed() const {
    return Slots_.capacity() * 8 + Entries_.capacity() * sizeof(TEntry) + Keys_.MemoryUsed();
}

} // namespace tarnel
