#pragma once

#include <cstddef>
#include <vector>

namespace tarnel {

// Memory for the large arrays of message lists. Blocks of a megabyte and more are 2 MB aligned and
// ask the system for huge pages: filling a new list of a million messages then costs a few hundred
// page faults instead of tens of thousands. Smaller blocks come from the usual heap. New large
// blocks are zero-filled.
constexpr size_t kLargeBlock = size_t(2) << 20;
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes);

template <class T> struct TLargeAllocator {
    using value_type = T;
    TLargeAllocator() = default;
    template <class U> TLargeAllocator(const TLargeAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { FreeLarge(p, n * sizeof(T)); }
    template <class U> bool operator==(const TLargeAllocator<U>&) const { return true; }
};

template <class T> using TLargeVector = std::vector<T, TLargeAllocator<T>>;

} // namespace tarnel
