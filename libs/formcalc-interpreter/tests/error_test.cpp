/*
 * Checks the text of interpreter errors and the stack readings that the stack budget rests on.
 * Errors are built through their factory functions and compared both through display() and through
 * the fmt formatter, so the two cannot drift apart. The second part takes stack positions in one
 * frame and in a callee to show that deeper frames read lower.
 */
#include "formcalc_interpreter/error.hpp"

#include <gtest/gtest.h>

#include "formcalc_interpreter/budget.hpp"

namespace {

using formcalc_interpreter::error::FormCalcError;

TEST(FormCalcError, DisplayTexts) {
    const std::pair<FormCalcError, std::string_view> cases[] = {
        {FormCalcError::lexer("unterminated string literal", 3, 7),
         "Lexer error at line 3, col 7: unterminated string literal"},
        {FormCalcError::parse("unexpected token: Then", 1, 12),
         "Parse error at line 1, col 12: unexpected token: Then"},
        {FormCalcError::runtime("text exceeds 16777216 bytes"), "Runtime error: text exceeds 16777216 bytes"},
        {FormCalcError::type("not a number"), "Type error: not a number"},
        {FormCalcError::unknown_function("Frob"), "Unknown function: Frob"},
        {FormCalcError::arity("f", "2", 1), "Wrong number of arguments for f: expected 2, got 1"},
        {FormCalcError::call_depth(64), "call depth limit exceeded (max 64 frames)"},
        {FormCalcError::expression_depth(64), "expression nests deeper than 64 levels"},
        {FormCalcError::eval_depth(256), "evaluation nests deeper than 256 steps"},
        {FormCalcError::stack_budget(524288), "evaluation needs more than 524288 bytes of stack"},
        {FormCalcError::division_by_zero(), "Division by zero"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.display(), text);
        EXPECT_EQ(fmt::format("{}", error), text);
    }
}

// Kept out of tail position: an optimised build would otherwise jump to the
// reading from the caller's frame, and the callee would have no frame below.
[[gnu::noinline]] std::uintptr_t reading_in_callee() {
    const std::uintptr_t position = formcalc_interpreter::budget::stack_position();
    // The empty statement uses the value and claims to touch memory, so it has to stay between the
    // call and the return.
    asm volatile("" : : "r"(position) : "memory");
    return position;
}

TEST(StackPosition, ReadingsOnOneThread) {
    using formcalc_interpreter::budget::stack_position;
    const std::uintptr_t a = stack_position();
    const std::uintptr_t b = stack_position();
    EXPECT_EQ(a, b);
    // The stack grows towards lower addresses.
    EXPECT_LT(reading_in_callee(), a);
    // A start below the present position counts as nothing used; an unsigned difference would wrap
    // to a huge number.
    EXPECT_EQ(formcalc_interpreter::budget::stack_used_since(0), 0u);
}

}  // namespace
