// Native stack accounting for the FormCalc parser and evaluator.
//
// Every thread that parses or runs FormCalc needs at least 2 MiB of stack
// (the default 8 MiB of the main thread and of std::thread is plenty). Each
// entry point first checks that at least 1 MiB is left below the caller's
// position and refuses with StackBudget otherwise, so a thread with a small
// stack fails cleanly instead of overflowing before the budget triggers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "formcalc_interpreter/error.hpp"
#include "formcalc_interpreter/value.hpp"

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

// The fixed budgets of one script run.
inline constexpr std::uint64_t MAX_STEPS = 100'000;
inline constexpr std::size_t MAX_EVAL_DEPTH = 256;
inline constexpr std::size_t MAX_CALL_DEPTH = 64;
inline constexpr std::size_t DEFAULT_STACK_BUDGET = STACK_BUDGET;
inline constexpr std::size_t LOOP_LIMIT = 10'000;
// Bytes of text a consumer may read for one step.
inline constexpr std::size_t TEXT_READ_BYTES_PER_STEP = 1024;
// Bytes of text made by operations that may be alive at once.
inline constexpr std::size_t TEXT_BUDGET = std::size_t{16} << 20;

// Runtime "text exceeds 16777216 bytes": the refusal of a text past TEXT_BUDGET.
error::FormCalcError text_too_large();

// What one run may spend: sub-evaluations (steps), nested evaluation levels,
// nested user calls, native stack below the outermost level, and live text.
class Budget {
public:
    Budget() : live_text_(std::make_shared<std::atomic<std::size_t>>(0)) {}

    // One sub-evaluation; `charge` lets a built-in that loops pay for its
    // rounds. Past MAX_STEPS: Runtime "instruction limit exceeded (possible infinite loop)".
    std::optional<error::FormCalcError> tick() {
        // Below the limit one more step always fits: the usual case stays inline.
        if (steps_ < MAX_STEPS) [[likely]] {
            ++steps_;
            return std::nullopt;
        }
        return charge(1);
    }
    std::optional<error::FormCalcError> charge(std::uint64_t steps);
    // A text handed on to whatever consumes it (an operator, a condition, a
    // built-in) costs one step per whole TEXT_READ_BYTES_PER_STEP, so that
    // a loop over a very long text meets the step budget instead of
    // scanning it ten thousand times.
    std::optional<error::FormCalcError> charge_text(std::size_t bytes) {
        if (bytes < TEXT_READ_BYTES_PER_STEP) return std::nullopt;
        return charge(bytes / TEXT_READ_BYTES_PER_STEP);
    }

    // Around every sub-evaluation and statement: EvalDepth past
    // MAX_EVAL_DEPTH, StackBudget past the stack budget; a failed enter is
    // not followed by leave.
    std::optional<error::FormCalcError> enter();
    void leave();

    // A text an operation makes, counted against TEXT_BUDGET while any value
    // holds it: Runtime "text exceeds 16777216 bytes" when it would not fit.
    // `check_text` answers the same before the text is built.
    std::optional<error::FormCalcError> check_text(std::size_t bytes) const;
    std::expected<value::Text, error::FormCalcError> make_text(std::string text);

    std::uint64_t steps() const { return steps_; }
    std::size_t depth() const { return depth_; }
    std::size_t live_text() const { return live_text_->load(std::memory_order_relaxed); }
    std::size_t stack_budget() const { return stack_budget_; }
    void set_stack_budget(std::size_t bytes) { stack_budget_ = bytes; }

    // Nested user-function calls, kept by the interpreter.
    std::size_t call_depth = 0;

private:
    std::uint64_t steps_ = 0;
    std::size_t depth_ = 0;
    std::optional<std::uintptr_t> stack_base_;
    std::size_t stack_budget_ = DEFAULT_STACK_BUDGET;
    std::shared_ptr<std::atomic<std::size_t>> live_text_;
};

}  // namespace formcalc_interpreter::budget
