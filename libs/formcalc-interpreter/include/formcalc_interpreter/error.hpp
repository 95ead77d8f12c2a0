// The one error of the FormCalc library. Every failing operation (lexer,
// parser, evaluator, built-ins, form access) reports one of these kinds, and
// its display text is what callers show and log.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace formcalc_interpreter::error {

struct FormCalcError {
    enum class Kind : std::uint8_t {
        Lexer,            // message, line, col
        Parse,            // message, line, col
        Runtime,          // message
        Type,             // message
        UnknownFunction,  // message: the function name as written
        Arity,            // message: function name; expected: the expected count as text; count: actual
        CallDepth,        // count: the limit
        ExpressionDepth,  // count: the limit
        EvalDepth,        // count: the limit
        StackBudget,      // count: the budget in bytes
        DivisionByZero,
    };

    Kind kind = Kind::Runtime;
    std::string message;
    std::string expected;
    std::size_t line = 0;
    std::size_t col = 0;
    std::size_t count = 0;

    static FormCalcError lexer(std::string message, std::size_t line, std::size_t col);
    static FormCalcError parse(std::string message, std::size_t line, std::size_t col);
    static FormCalcError runtime(std::string message);
    static FormCalcError type(std::string message);
    static FormCalcError unknown_function(std::string name);
    static FormCalcError arity(std::string name, std::string expected, std::size_t actual);
    static FormCalcError call_depth(std::size_t limit);
    static FormCalcError expression_depth(std::size_t limit);
    static FormCalcError eval_depth(std::size_t limit);
    static FormCalcError stack_budget(std::size_t bytes);
    static FormCalcError division_by_zero();

    // The display text, e.g. "Lexer error at line 1, col 3: unterminated string literal".
    std::string display() const;

    bool operator==(const FormCalcError&) const = default;
};

// The variant's name ("Lexer", "StackBudget"), for tools and logs.
std::string_view kind_name(FormCalcError::Kind kind);

}  // namespace formcalc_interpreter::error

template <>
struct fmt::formatter<formcalc_interpreter::error::FormCalcError> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const formcalc_interpreter::error::FormCalcError& e, Ctx& ctx) const {
        const std::string text = e.display();
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};
