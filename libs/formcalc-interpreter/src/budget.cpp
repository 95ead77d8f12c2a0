#include "formcalc_interpreter/budget.hpp"

#include <pthread.h>

#include <folivane_support/log.hpp>

namespace formcalc_interpreter::budget {

namespace {

struct ThreadStack {
    bool known = false;
    std::uintptr_t low = 0;  // lowest usable address (above the guard area)
    std::size_t size = 0;
};

// glibc answers for the main thread by reading /proc/self/maps, far too slow
// for every parse; a thread's stack never moves, so it is asked once.
const ThreadStack& this_thread_stack() {
    thread_local const ThreadStack stack = [] {
        ThreadStack s;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return s;
        void* addr = nullptr;
        std::size_t size = 0;
        std::size_t guard = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            (void)pthread_attr_getguardsize(&attr, &guard);
            s.known = true;
            // The guard area lies inside the reported range for threads glibc
            // made; skipping it for the main thread too only costs a page.
            s.low = reinterpret_cast<std::uintptr_t>(addr) + guard;
            s.size = size > guard ? size - guard : 0;
        }
        pthread_attr_destroy(&attr);
        if (s.known && s.size < RECOMMENDED_THREAD_STACK)
            folivane_support::log::warn("formcalc_interpreter::budget",
                                        "FormCalc runs on a thread with {} bytes of stack; {} are recommended", s.size,
                                        RECOMMENDED_THREAD_STACK);
        return s;
    }();
    return stack;
}

}  // namespace

std::uintptr_t stack_position() {
    // The frame address is the real stack even where AddressSanitizer moves
    // locals onto a heap-allocated fake stack.
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

std::size_t stack_used_since(std::uintptr_t base) {
    const std::uintptr_t now = stack_position();
    return now < base ? base - now : 0;
}

std::optional<std::size_t> stack_room_below(std::uintptr_t position) {
    const ThreadStack& s = this_thread_stack();
    if (!s.known) return std::nullopt;
    return position > s.low ? position - s.low : 0;
}

std::optional<error::FormCalcError> check_entry_stack(std::uintptr_t base) {
    const auto room = stack_room_below(base);
    if (room && *room < ENTRY_STACK_HEADROOM) return error::FormCalcError::stack_budget(STACK_BUDGET);
    return std::nullopt;
}

}  // namespace formcalc_interpreter::budget
