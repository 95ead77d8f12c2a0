/*
 * Builds the interpreter's error values and turns them into text. The factories store their
 * details in a few shared fields whose meaning depends on the kind, and display reads them back by
 * the same kind. A change to what a factory stores therefore needs the matching case in display
 * changed too.
 */
#include "formcalc_interpreter/error.hpp"

#include <fmt/format.h>

#include <utility>

namespace formcalc_interpreter::error {

using Kind = FormCalcError::Kind;

namespace {
// The count has no fixed meaning: it holds the actual number of arguments, a depth limit or a
// number of bytes, depending on the kind.
FormCalcError make(Kind kind, std::string message = {}, std::size_t count = 0) {
    FormCalcError e;
    e.kind = kind;
    e.message = std::move(message);
    e.count = count;
    return e;
}
// For the kinds that point into the source text; display prints a line and column for these two
// alone.
FormCalcError at(Kind kind, std::string message, std::size_t line, std::size_t col) {
    FormCalcError e = make(kind, std::move(message));
    e.line = line;
    e.col = col;
    return e;
}
}  // namespace

FormCalcError FormCalcError::lexer(std::string message, std::size_t line, std::size_t col) {
    return at(Kind::Lexer, std::move(message), line, col);
}
FormCalcError FormCalcError::parse(std::string message, std::size_t line, std::size_t col) {
    return at(Kind::Parse, std::move(message), line, col);
}
FormCalcError FormCalcError::runtime(std::string message) { return make(Kind::Runtime, std::move(message)); }
FormCalcError FormCalcError::type(std::string message) { return make(Kind::Type, std::move(message)); }
// The message is the bare function name; display adds the words around it.
FormCalcError FormCalcError::unknown_function(std::string name) { return make(Kind::UnknownFunction, std::move(name)); }
// The name goes into the message and the actual number into the count. The expected number is
// text, so it can also describe a range.
FormCalcError FormCalcError::arity(std::string name, std::string expected, std::size_t actual) {
    FormCalcError e = make(Kind::Arity, std::move(name), actual);
    e.expected = std::move(expected);
    return e;
}
FormCalcError FormCalcError::call_depth(std::size_t limit) { return make(Kind::CallDepth, {}, limit); }
FormCalcError FormCalcError::expression_depth(std::size_t limit) { return make(Kind::ExpressionDepth, {}, limit); }
FormCalcError FormCalcError::eval_depth(std::size_t limit) { return make(Kind::EvalDepth, {}, limit); }
// Here the count is in bytes, unlike the limits above, which count levels, frames or steps.
FormCalcError FormCalcError::stack_budget(std::size_t bytes) { return make(Kind::StackBudget, {}, bytes); }
FormCalcError FormCalcError::division_by_zero() { return make(Kind::DivisionByZero); }

// For example, an arity error for "Abs" with expected "1" and two arguments reads "Wrong number of
// arguments for Abs: expected 1, got 2".
std::string FormCalcError::display() const {
    switch (kind) {
        case Kind::Lexer:
            return fmt::format("Lexer error at line {}, col {}: {}", line, col, message);
        case Kind::Parse:
            return fmt::format("Parse error at line {}, col {}: {}", line, col, message);
        case Kind::Runtime:
            return fmt::format("Runtime error: {}", message);
        case Kind::Type:
            return fmt::format("Type error: {}", message);
        case Kind::UnknownFunction:
            return fmt::format("Unknown function: {}", message);
        case Kind::Arity:
            return fmt::format("Wrong number of arguments for {}: expected {}, got {}", message, expected, count);
        case Kind::CallDepth:
            return fmt::format("call depth limit exceeded (max {} frames)", count);
        case Kind::ExpressionDepth:
            return fmt::format("expression nests deeper than {} levels", count);
        case Kind::EvalDepth:
            return fmt::format("evaluation nests deeper than {} steps", count);
        case Kind::StackBudget:
            return fmt::format("evaluation needs more than {} bytes of stack", count);
        case Kind::DivisionByZero:
            return "Division by zero";
    }
    // Reached only by a value outside the listed kinds. With no default case above, compilers can
    // warn when a new kind is not handled.
    return {};
}

// Returns the bare name without any details. The views point at string literals, so they stay
// valid for the whole run.
std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::Lexer:
            return "Lexer";
        case Kind::Parse:
            return "Parse";
        case Kind::Runtime:
            return "Runtime";
        case Kind::Type:
            return "Type";
        case Kind::UnknownFunction:
            return "UnknownFunction";
        case Kind::Arity:
            return "Arity";
        case Kind::CallDepth:
            return "CallDepth";
        case Kind::ExpressionDepth:
            return "ExpressionDepth";
        case Kind::EvalDepth:
            return "EvalDepth";
        case Kind::StackBudget:
            return "StackBudget";
        case Kind::DivisionByZero:
            return "DivisionByZero";
    }
    // A value outside the listed kinds is named as a runtime error, whereas display gives empty
    // text for it.
    return "Runtime";
}

}  // namespace formcalc_interpreter::error
