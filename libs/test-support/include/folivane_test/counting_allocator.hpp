// Counts the heap allocations of a piece of code: allocations_of(f) runs f
// and tells how many times operator new was called meanwhile, on this thread.
//
// Include this header in one file of a test program only: it replaces the
// program's operator new and delete (replacements must be global and may
// not be inline; a second including file fails the link loudly).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace folivane_test::counting_allocator {
inline thread_local bool counting = false;
inline thread_local std::size_t allocations = 0;
}  // namespace folivane_test::counting_allocator

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (folivane_test::counting_allocator::counting) ++folivane_test::counting_allocator::allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace folivane_test {

template <class F>
std::size_t allocations_of(F&& f) {
    counting_allocator::allocations = 0;
    counting_allocator::counting = true;
    f();
    counting_allocator::counting = false;
    return counting_allocator::allocations;
}

}  // namespace folivane_test
