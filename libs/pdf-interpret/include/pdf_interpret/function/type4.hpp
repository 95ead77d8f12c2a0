// PostScript calculator functions (FunctionType 4): a restricted PostScript
// procedure, parsed once into a tree of operations and run on a small value
// stack for every evaluation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "pdf_interpret/function/clamper.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::function::type4 {

// Procedures nested deeper than this are refused when the program is parsed,
// so neither parsing nor evaluation recurses without bound.
inline constexpr std::size_t MAX_PROCEDURE_DEPTH = 64;

struct PostScriptOp;
using Procedure = std::vector<PostScriptOp>;

struct PostScriptOp {
    // A number first, then the operator keywords in a fixed order.
    enum class Kind : std::uint8_t {
        Number,
        Abs,
        Add,
        Atan,
        Ceiling,
        Cos,
        Cvi,
        Cvr,
        Div,
        Exp,
        Floor,
        Idiv,
        Ln,
        Log,
        Mod,
        Mul,
        Neg,
        Round,
        Sin,
        Sqrt,
        Sub,
        Truncate,
        And,
        Bitshift,
        Eq,
        False,
        Ge,
        Gt,
        Le,
        Lt,
        Ne,
        Not,
        Or,
        True,
        Xor,
        If,
        IfElse,
        Copy,
        Dup,
        Exch,
        Index,
        Pop,
        Roll,
    };

    Kind kind = Kind::Number;
    // Number: the value as written, an integer or a real.
    std::variant<std::int64_t, double> number;
    // If: the procedure; IfElse: the one run when the condition holds.
    Procedure then_proc;
    // IfElse: the procedure run otherwise.
    Procedure else_proc;

    static PostScriptOp op(Kind kind) { return PostScriptOp{kind, std::int64_t{0}, {}, {}}; }
    // The keyword of an operator kind ("" for Number).
    static std::string_view keyword(Kind kind);
    // The operator kind of a keyword; none for any other text.
    static std::optional<Kind> from_keyword(std::string_view keyword);
};

// A stack value: a number (kept as a 32-bit float) or a boolean.
struct StackValue {
    float number = 0;
    bool is_bool = false;
    bool boolean = false;

    static StackValue num(float v) { return {v, false, false}; }
    static StackValue of_bool(bool b) { return {0, true, b}; }
    float as_number() const { return is_bool ? (boolean ? 1.0f : 0.0f) : number; }
};

// A stack of at most N values that logs when it overflows or underflows.
template <class T, std::size_t N>
class ArgumentsStack {
public:
    // False, after the error "overflowed post script argument stack", when full.
    bool push(T value);
    // None, after the error "underflowed post script argument stack", when empty.
    std::optional<T> pop();
    std::size_t len() const { return count_; }
    bool is_full() const { return count_ == N; }
    T* data() { return items_.data(); }
    const T* data() const { return items_.data(); }

private:
    std::array<T, N> items_{};
    std::size_t count_ = 0;
};

using ValueStack = ArgumentsStack<StackValue, 64>;

// One procedure, braces included, from the reader's position; none when the
// text is no procedure. The reader is left after the closing brace.
std::optional<Procedure> parse_procedure_inner(pdf_syntax::byte_reader::Reader& reader);
// Runs the operations on the stack; false when evaluation failed.
bool eval_inner(const Procedure& ops, ValueStack& stack);

class Type4 {
public:
    // Domain (required), Range, and the program from the stream's data.
    static std::optional<Type4> create(const pdf_syntax::object::Stream& stream, const interpret::WarningSink& sink);
    // Parses `program` as the text of a calculator function.
    static std::optional<Type4> from_program(pdf_syntax::Bytes program, Clamper clamper);

    // Every value left on the stack, bottom first (booleans as 1 or 0).
    std::optional<Values> eval(Values input) const;

    Procedure program;
    Clamper clamper;
};

}  // namespace pdf_interpret::function::type4
