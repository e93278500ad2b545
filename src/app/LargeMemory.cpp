/*
 * Serves requests under 1 MB from operator new, and larger ones from anonymous mappings aligned to
 * 2 MB and advised for huge pages; FreeLarge must get the same byte count to choose the matching
 * release.
 */
#include "app/LargeMemory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace tarnel {

namespace {
constexpr size_t kLargeFrom = size_t(1) << 20;

size_t Rounded(size_t bytes) {
    // Example: 3 MB rounds up to 4 MB.
    return (bytes + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
}
} // namespace

void* AllocateLarge(size_t bytes) {
    if (bytes < kLargeFrom) return ::operator new(bytes);
    size_t size = Rounded(bytes);
    // Map one block more than needed and cut it to a 2 MB boundary.
    void* raw = mmap(nullptr, size + kLargeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<uintptr_t>(raw);
    // Mapping one extra block guarantees an aligned start inside the mapping. For example, raw at
    // 1 MB and size 4 MB: the head is 1 MB, aligned is 2 MB, and the tail is 7 − 6 = 1 MB.
    uintptr_t aligned = (start + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
    if (aligned > start) munmap(raw, aligned - start);
    size_t tail = (start + size + kLargeBlock) - (aligned + size);
    if (tail) munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

void FreeLarge(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < kLargeFrom) {
        ::operator delete(p);
        return;
    }
    munmap(p, Rounded(bytes));
}

} // namespace tarnel
