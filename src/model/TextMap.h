#pragma once

#include "app/LargeMemory.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tarnel {

// Texts copied into large chunks that never move, addressed by offset and length.
class TTextArena {
  public:
    TTextArena() = default;
    ~TTextArena() { Clear(); }
    TTextArena(const TTextArena&) = delete;
    TTextArena& operator=(const TTextArena&) = delete;
    TTextArena(TTextArena&& o) noexcept : Chunks_(std::move(o.Chunks_)), Used_(o.Used_) {
        o.Used_ = kChunkSize;
    }
    TTextArena& operator=(TTextArena&& o) noexcept {
        if (this != &o) {
            Clear();
            Chunks_ = std::move(o.Chunks_);
            Used_ = o.Used_;
            o.Chunks_.clear();
            o.Used_ = kChunkSize;
        }
        return *this;
    }
    // Eight bytes: an offset past 4 GB (a group of a hundred million headers) still fits.
    struct TRef {
        uint64_t Offset : 48 = 0;
        uint64_t Length : 16 = 0;
    };
    // Texts above this length are cut (the store keeps them whole; memory does not need to).
    static constexpr size_t kMaxText = 32 * 1024;
    static_assert(kMaxText < (1u << 16));

    TRef Keep(std::string_view text);
    std::string_view Text(TRef ref) const {
        if (!ref.Length) return {};
        return {Chunks_[ref.Offset >> kChunkBits] + (ref.Offset & (kChunkSize - 1)), ref.Length};
    }
    void Clear();
    size_t MemoryUsed() const { return Chunks_.size() * kChunkSize; }

  private:
    static constexpr unsigned kChunkBits = 21;
    static constexpr size_t kChunkSize = size_t(1) << kChunkBits;
    static_assert(kChunkSize == kLargeBlock);
    std::vector<char*> Chunks_;
    size_t Used_ = kChunkSize;
};

// Hash of a text for the open-addressing tables of the message lists.
uint32_t HashText(std::string_view text);

// A map from text to a number, with open addressing over one array (grown when two thirds
// full) and the keys in its own arena: the string-keyed tables of threading and loading.
class TTextMap {
  public:
    explicit TTextMap(size_t expected = 0);
    // The value stored under the key, or -1.
    int64_t Find(std::string_view key) const;
    // Stores the value unless the key is present; returns the value now under the key.
    uint32_t Insert(std::string_view key, uint32_t value);
    size_t Count() const { return Entries_.size(); }
    void Clear();
    size_t MemoryUsed() const;

  private:
    struct TEntry {
        TTextArena::TRef Key;
        uint32_t Value;
    };
    void Grow(size_t entries);
    TLargeVector<uint64_t> Slots_; // hash << 32 | (entry index + 1)
    TLargeVector<TEntry> Entries_;
    TTextArena Keys_;
};

} // namespace tarnel
