#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// True for a name that may be a newsgroup's: not empty, no blanks, no control characters (C0,
// DEL, C1) and nothing that is not UTF-8. Such a name is safe to store, show and send back.
bool IsValidGroupName(std::string_view name);

// How much of a group list the program takes: a server that sends more is refused.
struct TGroupListLimits {
    size_t MaxBytes = size_t{64} << 20; // of the stored text, CR LF after each name included
    size_t MaxNames = 5'000'000;
};

// An account's group list in its stored form (the AllGroups text: each name followed by CR LF),
// built one name at a time as the names arrive, each name once.
//
// The text gets all the room the limits allow at the start: the memory behind it is only taken
// as names fill it, and the text never moves, so the list is never held twice while it grows.
// An open-addressing index of the names' offsets in the text tells a name already listed.
class TGroupList {
  public:
    enum class TAdd { Added, Known, Invalid, Full };

    explicit TGroupList(TGroupListLimits limits = {});

    // Appends the name, unless it is not a valid group name (Invalid), is listed already (Known),
    // or would take the list past its limits (Full); only Added changes the list.
    TAdd Add(std::string_view name);
    bool Contains(std::string_view name) const;
    size_t Count() const { return Count_; }
    bool Empty() const { return Count_ == 0; }
    // The stored form.
    std::string_view Text() const { return Text_; }
    // The name added last; empty when none was.
    std::string_view LastName() const;
    const TGroupListLimits& Limits() const { return Limits_; }

  private:
    // The slot that holds the name, or the free slot where it belongs.
    size_t SlotOf(std::string_view name, size_t hash) const;
    bool NameIsAt(uint32_t offset, std::string_view name) const;
    void Grow();

    TGroupListLimits Limits_;
    std::string Text_;
    std::vector<uint32_t> Slots_; // 1 + the offset of a name in Text_; 0 for a free slot
    size_t Count_ = 0;
    size_t LastOffset_ = 0;
};

} // namespace tarnel
