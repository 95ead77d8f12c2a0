// Huge pages for large arrays that are written end to end once: touching
// fresh memory 4 KiB at a time costs one page fault each, which for arrays of
// tens of megabytes is a good part of the work that fills them.
#pragma once

#include <cstddef>
#include <vector>

namespace folivane_support {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages when they are first touched. Only advice: where the system
// declines (or is not Linux), pages stay small. Call it before the memory is
// first written.
void advise_huge_pages(const void* data, std::size_t bytes);

// For a short-lived process that builds a large model of small blocks and
// then exits (the command-line tool): the allocator keeps what is freed for
// reuse instead of handing it back, takes blocks up to 32 MiB from its heap
// as well, and the next `bytes` of its heap are advised as above. Fresh
// memory then comes 2 MiB per page fault instead of 4 KiB, and memory one
// step frees is reused by the next instead of being faulted in anew. Only
// address space is set aside; pages are used as they are touched. Does
// nothing outside glibc on Linux.
void prefer_huge_page_heap(std::size_t bytes);

// Makes room for at least one more element, growing the capacity as a vector
// does but advising the new storage as above before anything is moved in.
template <class T, class A>
void reserve_one_more_advised(std::vector<T, A>& items) {
    if (items.size() < items.capacity()) return;
    items.reserve(items.capacity() < 16 ? 16 : 2 * items.capacity());
    advise_huge_pages(items.data(), items.capacity() * sizeof(T));
}

}  // namespace folivane_support
