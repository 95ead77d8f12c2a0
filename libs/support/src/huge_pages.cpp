#include "folivane_support/huge_pages.hpp"

#include <cstdint>

#include <algorithm>
#include <climits>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace folivane_support {

void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + bytes) & ~(HUGE_PAGE - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void prefer_huge_page_heap(std::size_t bytes) {
#if defined(__linux__) && defined(__GLIBC__)
    // 32 MiB is the largest threshold the allocator takes on 64-bit systems.
    (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, INT_MAX);
    // A block larger than the heap's free top, with a top pad of `bytes`,
    // grows the heap by that much at once; the pad goes back to the
    // allocator's default after.
    constexpr int DEFAULT_TOP_PAD = 128 * 1024;
    const auto* const start = static_cast<const char*>(sbrk(0));
    (void)mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)));
    void* const probe = std::malloc(std::size_t{16} << 20);
    // Kept from being optimised away with its free.
    asm volatile("" : : "r"(probe) : "memory");
    std::free(probe);
    (void)mallopt(M_TOP_PAD, DEFAULT_TOP_PAD);
    const auto* const end = static_cast<const char*>(sbrk(0));
    if (start != reinterpret_cast<const char*>(-1) && end > start)
        advise_huge_pages(start, static_cast<std::size_t>(end - start));
#else
    (void)bytes;
#endif
}

}  // namespace folivane_support
