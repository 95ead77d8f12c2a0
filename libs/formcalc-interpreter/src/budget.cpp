#include "formcalc_interpreter/budget.hpp"

#include <pthread.h>

#include <fmt/format.h>

#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>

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

std::optional<error::FormCalcError> Budget::charge(std::uint64_t steps) {
    steps_ = folivane_support::num::saturating_add(steps_, steps);
    if (steps_ > MAX_STEPS) return error::FormCalcError::runtime("instruction limit exceeded (possible infinite loop)");
    return std::nullopt;
}

std::optional<error::FormCalcError> Budget::enter() {
    if (depth_ >= MAX_EVAL_DEPTH) return error::FormCalcError::eval_depth(MAX_EVAL_DEPTH);
    const std::uintptr_t now = stack_position();
    if (depth_ == 0) stack_base_ = now;
    const std::size_t used = now < *stack_base_ ? *stack_base_ - now : 0;
    if (used > stack_budget_) {
        if (depth_ == 0) stack_base_.reset();
        return error::FormCalcError::stack_budget(stack_budget_);
    }
    ++depth_;
    return std::nullopt;
}

void Budget::leave() {
    if (depth_ > 0 && --depth_ == 0) stack_base_.reset();
}

error::FormCalcError text_too_large() {
    return error::FormCalcError::runtime(fmt::format("text exceeds {} bytes", TEXT_BUDGET));
}

std::optional<error::FormCalcError> Budget::check_text(std::size_t bytes) const {
    const std::size_t live = live_text();
    if (bytes > TEXT_BUDGET || live > TEXT_BUDGET - bytes) return text_too_large();
    return std::nullopt;
}

std::expected<value::Text, error::FormCalcError> Budget::make_text(std::string text) {
    const std::size_t bytes = text.size();
    if (auto refused = check_text(bytes)) return std::unexpected(std::move(*refused));
    live_text_->fetch_add(bytes, std::memory_order_relaxed);
    // The count goes down when the last value holding the text lets go,
    // wherever that happens.
    return value::Text(new const std::string(std::move(text)), [counter = live_text_, bytes](const std::string* p) {
        counter->fetch_sub(bytes, std::memory_order_relaxed);
        delete p;
    });
}

}  // namespace formcalc_interpreter::budget
