// Native stack accounting for the FormCalc parser and evaluator.
//
// Every thread that parses or runs FormCalc needs at least 2 MiB of stack
// (the default 8 MiB of the main thread and of std::thread is plenty). Each
// entry point first checks that at least 1 MiB is left below the caller's
// position and refuses with StackBudget otherwise, so a thread with a small
// stack fails cleanly instead of overflowing before the budget triggers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "formcalc_interpreter/error.hpp"

namespace formcalc_interpreter::budget {

// Bytes of native stack one parse (or one run) may use.
inline constexpr std::size_t STACK_BUDGET = 524288;
// What an entry point needs left below its position before it starts.
inline constexpr std::size_t ENTRY_STACK_HEADROOM = std::size_t{1} << 20;
// What every FormCalc thread should have in all.
inline constexpr std::size_t RECOMMENDED_THREAD_STACK = std::size_t{2} << 20;

// The current position of the native stack. Only differences between two
// readings on the same thread mean something; the stack grows downwards.
[[gnu::noinline]] std::uintptr_t stack_position();

// Bytes used since `base` (an earlier reading): base minus now, 0 when the
// current position lies above it.
std::size_t stack_used_since(std::uintptr_t base);

// Bytes of this thread's stack between `position` and its lowest usable
// address; none when the system cannot tell.
std::optional<std::size_t> stack_room_below(std::uintptr_t position);

// The entry check: StackBudget(STACK_BUDGET) when less than
// ENTRY_STACK_HEADROOM is left below `base`, nothing otherwise.
std::optional<error::FormCalcError> check_entry_stack(std::uintptr_t base);

}  // namespace formcalc_interpreter::budget
