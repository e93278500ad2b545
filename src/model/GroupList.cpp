/*
 * Builds a group list as one text, CR LF after each name, with a linear-probing hash index over
 * it. Each slot holds a name's offset plus one, so zero marks a free slot. Add checks the name,
 * grows the index before it passes 70 % load, and probes for the name. It appends only new names
 * within the limits. Grow rebuilds the index by scanning the text.
 */
#include "model/GroupList.h"

#include "app/TextUtils.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tarnel {

namespace {
size_t HashOf(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}
} // namespace

bool IsValidGroupName(std::string_view name) {
    return !name.empty() && name.find(' ') == std::string_view::npos && IsPrintableText(name);
}

TGroupList::TGroupList(TGroupListLimits limits) : Limits_(limits) {
    // Offsets in the index are 32 bits.
    Limits_.MaxBytes = std::min<size_t>(Limits_.MaxBytes, UINT32_MAX - 1);
    Text_.reserve(Limits_.MaxBytes);
}

std::string_view TGroupList::LastName() const {
    if (Count_ == 0) return {};
    // The length leaves out the trailing CR LF: "alt.test\r\n" at offset 0 gives "alt.test".
    return std::string_view(Text_).substr(LastOffset_, Text_.size() - LastOffset_ - 2);
}

bool TGroupList::NameIsAt(uint32_t offset, std::string_view name) const {
    // The name must be followed by CR, so "alt.test" does not match a stored "alt.testing".
    return offset + name.size() < Text_.size() && Text_[offset + name.size()] == '\r' &&
           std::memcmp(Text_.data() + offset, name.data(), name.size()) == 0;
}

size_t TGroupList::SlotOf(std::string_view name, size_t hash) const {
    // The mask works because the slot count is always 1024 times a power of two.
    const size_t mask = Slots_.size() - 1;
    size_t i = hash & mask;
    while (Slots_[i] != 0 && !NameIsAt(Slots_[i] - 1, name))
        i = (i + 1) & mask;
    return i;
}

void TGroupList::Grow() {
    std::vector<uint32_t> slots(std::max<size_t>(1024, Slots_.size() * 2), 0);
    Slots_.swap(slots);
    slots = {};
    const size_t mask = Slots_.size() - 1;
    for (size_t at = 0; at < Text_.size();) {
        size_t end = Text_.find('\r', at);
        size_t i = HashOf(std::string_view(Text_).substr(at, end - at)) & mask;
        while (Slots_[i] != 0)
            i = (i + 1) & mask;
        Slots_[i] = static_cast<uint32_t>(at + 1);
        at = end + 2;
    }
}

TGroupList::TAdd TGroupList::Add(std::string_view name) {
    if (!IsValidGroupName(name)) return TAdd::Invalid;
    // At most 70 % of the slots taken keeps the probes short.
    if ((Count_ + 1) * 10 > Slots_.size() * 7) Grow();
    size_t slot = SlotOf(name, HashOf(name));
    if (Slots_[slot] != 0) return TAdd::Known;
    if (Count_ >= Limits_.MaxNames || Text_.size() + name.size() + 2 > Limits_.MaxBytes) return TAdd::Full;
    LastOffset_ = Text_.size();
    Text_.append(name).append("\r\n");
    Slots_[slot] = static_cast<uint32_t>(LastOffset_ + 1);
    ++Count_;
    return TAdd::Added;
}

bool TGroupList::Contains(std::string_view name) const {
    if (Slots_.empty()) return false;
    return Slots_[SlotOf(name, HashOf(name))] != 0;
}

} // namespace tarnel
