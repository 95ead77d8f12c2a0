/*
 * Parses a PostScript calculator program into a tree of operations once, then runs that tree on a
 * small value stack for each evaluation. Parsing is recursive: a nested block waits on a two-slot
 * stack until an if or ifelse takes it as a branch, so no block is looked up at run time.
 * Evaluation clamps the inputs, pushes them in order, lets the operations and their branches work
 * on that one stack, and returns what is left from bottom to top. An error while parsing refuses
 * the function, while a failed evaluation yields no values.
 */
#include "pdf_interpret/function/type4.hpp"

#include <algorithm>
#include <cmath>
#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>
#include <limits>

#include "pdf_interpret/util.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::function::type4 {

namespace {

constexpr std::string_view TARGET = "pdf_interpret::function::type4";

namespace num = folivane_support::num;
using pdf_syntax::byte_reader::Reader;
using Kind = PostScriptOp::Kind;

struct KeywordEntry {
    std::string_view text;
    Kind kind;
};

// Searched in both directions, by text while parsing and by kind for display, so an operator needs
// one row here as well as a case in eval_inner. Number has no row because literals are recognised
// before keywords.
constexpr KeywordEntry KEYWORDS[] = {
    {"abs", Kind::Abs},
    {"add", Kind::Add},
    {"atan", Kind::Atan},
    {"ceiling", Kind::Ceiling},
    {"cos", Kind::Cos},
    {"cvi", Kind::Cvi},
    {"cvr", Kind::Cvr},
    {"div", Kind::Div},
    {"exp", Kind::Exp},
    {"floor", Kind::Floor},
    {"idiv", Kind::Idiv},
    {"ln", Kind::Ln},
    {"log", Kind::Log},
    {"mod", Kind::Mod},
    {"mul", Kind::Mul},
    {"neg", Kind::Neg},
    {"round", Kind::Round},
    {"sin", Kind::Sin},
    {"sqrt", Kind::Sqrt},
    {"sub", Kind::Sub},
    {"truncate", Kind::Truncate},
    {"and", Kind::And},
    {"bitshift", Kind::Bitshift},
    {"eq", Kind::Eq},
    {"false", Kind::False},
    {"ge", Kind::Ge},
    {"gt", Kind::Gt},
    {"le", Kind::Le},
    {"lt", Kind::Lt},
    {"ne", Kind::Ne},
    {"not", Kind::Not},
    {"or", Kind::Or},
    {"true", Kind::True},
    {"xor", Kind::Xor},
    {"if", Kind::If},
    {"ifelse", Kind::IfElse},
    {"copy", Kind::Copy},
    {"dup", Kind::Dup},
    {"exch", Kind::Exch},
    {"index", Kind::Index},
    {"pop", Kind::Pop},
    {"roll", Kind::Roll},
};

void log_overflow() { folivane_support::log::error(TARGET, "overflowed post script argument stack"); }
void log_underflow() { folivane_support::log::error(TARGET, "underflowed post script argument stack"); }

bool is_ps_white_space(std::uint8_t b) { return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }

// Stops at the first byte that belongs to a token, or at the end of the data. A comment ends
// before its line break, which the outer loop then skips as white space.
void skip_white_space_and_comments(Reader& reader) {
    while (auto b = reader.peek()) {
        if (is_ps_white_space(*b)) {
            reader.advance(1);
        } else if (*b == '%') {
            while (auto c = reader.peek()) {
                if (*c == '\n' || *c == '\r') break;
                reader.advance(1);
            }
        } else {
            break;
        }
    }
}

// Reads one block from its opening brace and leaves the reader just past the matching closing one.
// The outermost block has depth 0 and each nested block adds one; the limit bounds the native
// recursion here and, as the tree is no deeper, in eval_inner as well. A failure at any level is
// passed up and refuses the whole program.
std::optional<Procedure> parse_procedure(Reader& reader, std::size_t depth) {
    skip_white_space_and_comments(reader);
    if (reader.peek() != std::optional<std::uint8_t>('{')) return std::nullopt;
    if (depth >= MAX_PROCEDURE_DEPTH) {
        folivane_support::log::error(TARGET, "post script procedures nested deeper than {}", MAX_PROCEDURE_DEPTH);
        return std::nullopt;
    }
    reader.advance(1);

    Procedure ops;
    // Holds finished inner blocks until their operator arrives. Two slots are enough because
    // ifelse, the operator with the most branches, takes two.
    ArgumentsStack<Procedure, 2> procedures;
    for (;;) {
        skip_white_space_and_comments(reader);
        const auto b = reader.peek();
        if (!b) return std::nullopt;  // the procedure is never closed
        if (*b == '{') {
            auto inner = parse_procedure(reader, depth + 1);
            if (!inner) return std::nullopt;
            procedures.push(std::move(*inner));  // a third one is dropped with an error
            continue;
        }
        if (*b == '}') {
            reader.advance(1);
            return ops;
        }
        if (auto number = pdf_syntax::object::number::read_number(reader)) {
            PostScriptOp op = PostScriptOp::op(Kind::Number);
            // The literal keeps its integer or real form here and becomes a float only when
            // eval_inner pushes it.
            if (auto i = number->integer_value()) {
                op.number = *i;
            } else {
                op.number = *number->real_value();
            }
            ops.push_back(std::move(op));
            continue;
        }
        // Remembers where the token begins, because the keyword is cut out of the data between
        // this offset and the one reached after skipping.
        const std::size_t start = reader.offset();
        if (!pdf_syntax::object::name::skip_name_like(reader, false)) return std::nullopt;
        const pdf_syntax::object::Name keyword(reader.data().subspan(start, reader.offset() - start));
        const auto kind = PostScriptOp::from_keyword(keyword.view());
        // An unknown operator refuses the program at parse time, even if it stands in a branch
        // that would never run.
        if (!kind) {
            folivane_support::log::error(TARGET, "encountered unknown postscript operator {}", keyword.as_str());
            return std::nullopt;
        }
        PostScriptOp op = PostScriptOp::op(*kind);
        if (*kind == Kind::If) {
            auto proc = procedures.pop();
            if (!proc) return std::nullopt;
            op.then_proc = std::move(*proc);
        } else if (*kind == Kind::IfElse) {
            // Blocks come off in reverse order of writing. In `{10} {20} ifelse` the first pop
            // yields {20}, the else branch, and the second yields {10}.
            auto otherwise = procedures.pop();
            if (!otherwise) return std::nullopt;
            auto then = procedures.pop();
            if (!then) return std::nullopt;
            op.then_proc = std::move(*then);
            op.else_proc = std::move(*otherwise);
        }
        ops.push_back(std::move(op));
    }
}

float to_f32(const std::variant<std::int64_t, double>& number) {
    if (const auto* i = std::get_if<std::int64_t>(&number)) return static_cast<float>(*i);
    return num::to_f32(std::get<double>(number));
}

// A number is true unless it equals zero, so NaN counts as true.
bool truth(const StackValue& v) { return v.is_bool ? v.boolean : v.number != 0.0f; }
// A plain cast of a float outside the integer range would be undefined behaviour, hence the
// conversion through num::saturating_cast here and in as_u32.
std::int32_t as_i32(const StackValue& v) {
    return v.is_bool ? (v.boolean ? 1 : 0) : num::saturating_cast<std::int32_t>(v.number);
}
std::uint32_t as_u32(const StackValue& v) {
    return v.is_bool ? (v.boolean ? 1u : 0u) : num::saturating_cast<std::uint32_t>(v.number);
}

constexpr float DEGREES_PER_RADIAN = 57.29578f;
constexpr float RADIANS_PER_DEGREE = 0.017453292f;

}  // namespace

std::string_view PostScriptOp::keyword(Kind kind) {
    for (const auto& entry : KEYWORDS) {
        if (entry.kind == kind) return entry.text;
    }
    return "";
}

// The whole text has to match, including case, so "if" is not mistaken for the start of "ifelse".
std::optional<PostScriptOp::Kind> PostScriptOp::from_keyword(std::string_view keyword) {
    for (const auto& entry : KEYWORDS) {
        if (entry.text == keyword) return entry.kind;
    }
    return std::nullopt;
}

// A full stack stays as it was, the value is dropped and the caller learns of it only through the
// result. Many operators in eval_inner ignore that result, so overflow by itself does not always
// end an evaluation.
template <class T, std::size_t N>
bool ArgumentsStack<T, N>::push(T value) {
    if (count_ == N) {
        log_overflow();
        return false;
    }
    items_[count_++] = std::move(value);
    return true;
}

// The value is moved out and its slot is left for the next push to overwrite. Popping an empty
// stack logs an error and changes nothing.
template <class T, std::size_t N>
std::optional<T> ArgumentsStack<T, N>::pop() {
    if (count_ == 0) {
        log_underflow();
        return std::nullopt;
    }
    return std::move(items_[--count_]);
}

// The member templates are defined in this source file, so other translation units can link only
// against the sizes instantiated here. Another element type or capacity needs its own line.
template class ArgumentsStack<StackValue, 64>;
template class ArgumentsStack<Procedure, 2>;

// Starts at depth 0 and does not look at bytes that follow the outermost closing brace.
std::optional<Procedure> parse_procedure_inner(Reader& reader) { return parse_procedure(reader, 0); }

// Runs the operations in order, calling itself for branches on the same stack, so values left by a
// branch are there for the operations after it. With 3 on the stack, `2 mul 1 add` goes through 3
// 2, then 6, then 6 1, and ends with 7. After a false result the stack may be half changed and
// must not be read as an answer.
bool eval_inner(const Procedure& ops, ValueStack& stack) {
    // Pops a number operand (a boolean counts as 1 or 0); fails the evaluation when empty.
#define POP(name)                    \
    auto name##_value = stack.pop(); \
    if (!name##_value) return false; \
    const StackValue& name = *name##_value
// The result of push is not checked. Each operator that uses this macro has popped at least one
// value before, so there is room for the one it adds.
#define PUSH_NUMBER(expr) stack.push(StackValue::num(expr))

    for (const PostScriptOp& op : ops) {
        switch (op.kind) {
            case Kind::Number:
                // A literal adds a value without popping one, so it can meet a full stack; here
                // that ends the evaluation.
                if (!stack.push(StackValue::num(to_f32(op.number)))) return false;
                break;
            case Kind::Abs: {
                POP(x);
                PUSH_NUMBER(std::fabs(x.as_number()));
                break;
            }
            // The second operand lies on top, so b is popped before a in the two-operand cases.
            // The order matters for the likes of sub: `7 2 sub` has b = 2 and a = 7 and leaves 5.
            case Kind::Add: {
                POP(b);
                POP(a);
                PUSH_NUMBER(a.as_number() + b.as_number());
                break;
            }
            // The operands are numerator and denominator, and atan2 uses both signs to pick the
            // quadrant. Its result runs from −180 to 180 degrees, so negative angles are moved up
            // by a full turn: `-1 0 atan` gives −90 and then 270.
            case Kind::Atan: {
                POP(b);
                POP(a);
                float angle = std::fmod(std::atan2(a.as_number(), b.as_number()) * DEGREES_PER_RADIAN, 360.0f);
                if (angle < 0) angle += 360.0f;
                PUSH_NUMBER(angle);
                break;
            }
            case Kind::Ceiling: {
                POP(x);
                PUSH_NUMBER(std::ceil(x.as_number()));
                break;
            }
            case Kind::Cos: {
                POP(x);
                PUSH_NUMBER(std::cos(x.as_number() * RADIANS_PER_DEGREE));
                break;
            }
            // Numbers are held as floats, so converting to an integer only means dropping the
            // fraction, toward zero: −3.7 becomes −3.
            case Kind::Cvi:
            case Kind::Truncate: {
                POP(x);
                PUSH_NUMBER(std::trunc(x.as_number()));
                break;
            }
            // Leaves a number as it is, but turns a boolean into the number 1 or 0, which later
            // logic operators treat as bits.
            case Kind::Cvr: {
                POP(x);
                PUSH_NUMBER(x.as_number());
                break;
            }
            // A zero divisor does not fail here as it does for idiv: float division gives infinity
            // or NaN and the program goes on.
            case Kind::Div: {
                POP(b);
                POP(a);
                PUSH_NUMBER(a.as_number() / b.as_number());
                break;
            }
            case Kind::Exp: {
                POP(b);
                POP(a);
                PUSH_NUMBER(::powf(a.as_number(), b.as_number()));
                break;
            }
            case Kind::Floor: {
                POP(x);
                PUSH_NUMBER(std::floor(x.as_number()));
                break;
            }
            case Kind::Idiv: {
                POP(b);
                POP(a);
                // Both operands are 32-bit integers, and so must the quotient
                // be: a zero divisor, and −2147483648 idiv −1, have none. Such
                // an evaluation fails like any other calculator error.
                const std::int32_t dividend = as_i32(a);
                const std::int32_t divisor = as_i32(b);
                if (divisor == 0) {
                    folivane_support::log::error(TARGET, "post script idiv by zero");
                    return false;
                }
                if (divisor == -1 && dividend == std::numeric_limits<std::int32_t>::min()) {
                    folivane_support::log::error(TARGET, "post script idiv overflows");
                    return false;
                }
                // Integer division drops the fraction toward zero, so −7 idiv 2 gives −3.
                PUSH_NUMBER(static_cast<float>(dividend / divisor));
                break;
            }
            case Kind::Ln: {
                POP(x);
                PUSH_NUMBER(std::log(x.as_number()));
                break;
            }
            case Kind::Log: {
                POP(x);
                PUSH_NUMBER(std::log10(x.as_number()));
                break;
            }
            // The remainder takes the sign of the first operand, so −5 mod 3 gives −2. Operands
            // are not cut to integers first: 5.5 mod 2 gives 1.5.
            case Kind::Mod: {
                POP(b);
                POP(a);
                PUSH_NUMBER(std::fmod(a.as_number(), b.as_number()));
                break;
            }
            case Kind::Mul: {
                POP(b);
                POP(a);
                PUSH_NUMBER(a.as_number() * b.as_number());
                break;
            }
            case Kind::Neg: {
                POP(x);
                PUSH_NUMBER(-x.as_number());
                break;
            }
            case Kind::Round: {
                POP(x);
                PUSH_NUMBER(std::round(x.as_number()));
                break;
            }
            case Kind::Sin: {
                POP(x);
                PUSH_NUMBER(std::sin(x.as_number() * RADIANS_PER_DEGREE));
                break;
            }
            case Kind::Sqrt: {
                POP(x);
                PUSH_NUMBER(std::sqrt(x.as_number()));
                break;
            }
            case Kind::Sub: {
                POP(b);
                POP(a);
                PUSH_NUMBER(a.as_number() - b.as_number());
                break;
            }
            case Kind::And:
            case Kind::Or:
            case Kind::Xor: {
                POP(b);
                POP(a);
                auto logic = [&](bool x, bool y) {
                    return op.kind == Kind::And ? (x && y) : op.kind == Kind::Or ? (x || y) : (x != y);
                };
                // One boolean operand is enough to make the operation logical, with the other side
                // judged by truth. Two numbers are combined bit by bit: 12 and 10 give 8 for and,
                // 14 for or, 6 for xor.
                if (a.is_bool || b.is_bool) {
                    stack.push(StackValue::of_bool(logic(truth(a), truth(b))));
                } else {
                    const std::int32_t x = as_i32(a);
                    const std::int32_t y = as_i32(b);
                    const std::int32_t r = op.kind == Kind::And ? (x & y) : op.kind == Kind::Or ? (x | y) : (x ^ y);
                    PUSH_NUMBER(static_cast<float>(r));
                }
                break;
            }
            case Kind::Not: {
                POP(x);
                if (x.is_bool) {
                    stack.push(StackValue::of_bool(!x.boolean));
                } else {
                    // For a number this is the bitwise complement, so 5 becomes −6.
                    PUSH_NUMBER(static_cast<float>(~as_i32(x)));
                }
                break;
            }
            case Kind::Bitshift: {
                POP(b);
                POP(a);
                const std::uint32_t value = as_u32(a);
                // Widened to 64 bits so that negating the smallest 32-bit value below cannot
                // overflow. A positive shift goes left and a negative one right: 1 shifted by 3
                // gives 8, 16 shifted by −2 gives 4. The remainder by 32 keeps the count from 0 to
                // 31, since a shift by the full width is undefined.
                const std::int64_t shift = as_i32(b);
                const std::uint32_t r = shift >= 0 ? value << (shift % 32) : value >> ((-shift) % 32);
                PUSH_NUMBER(static_cast<float>(r));
                break;
            }
            case Kind::Eq:
            case Kind::Ne:
            case Kind::Gt:
            case Kind::Ge:
            case Kind::Lt:
            case Kind::Le: {
                POP(b);
                POP(a);
                // Booleans are compared as numbers too, so true equals 1. With a NaN operand only
                // ne gives true.
                const float x = a.as_number();
                const float y = b.as_number();
                bool r = false;
                switch (op.kind) {
                    case Kind::Eq:
                        r = x == y;
                        break;
                    case Kind::Ne:
                        r = x != y;
                        break;
                    case Kind::Gt:
                        r = x > y;
                        break;
                    case Kind::Ge:
                        r = x >= y;
                        break;
                    case Kind::Lt:
                        r = x < y;
                        break;
                    // Stands for Le, the one kind left. A comparison added to the outer cases
                    // needs its own case here or it would act as le.
                    default:
                        r = x <= y;
                        break;
                }
                stack.push(StackValue::of_bool(r));
                break;
            }
            case Kind::True:
                stack.push(StackValue::of_bool(true));  // a full stack drops it, and evaluation goes on
                break;
            case Kind::False:
                stack.push(StackValue::of_bool(false));
                break;
            case Kind::If: {
                POP(c);
                // The condition is popped either way; when it is false, the rest of the stack
                // stays untouched.
                if (truth(c) && !eval_inner(op.then_proc, stack)) return false;
                break;
            }
            case Kind::IfElse: {
                POP(c);
                if (!eval_inner(truth(c) ? op.then_proc : op.else_proc, stack)) return false;
                break;
            }
            case Kind::Pop: {
                POP(x);
                (void)x;
                break;
            }
            case Kind::Exch: {
                POP(b);
                POP(a);
                const StackValue top = b;
                const StackValue below = a;
                // The old top goes back first and so ends up below: 1 2 becomes 2 1.
                stack.push(top);
                stack.push(below);
                break;
            }
            case Kind::Dup: {
                // Without this test the index below would wrap around on an empty stack.
                if (stack.len() == 0) return false;
                stack.push(stack.data()[stack.len() - 1]);
                break;
            }
            case Kind::Copy: {
                POP(count);
                // The count itself is already popped, so n is compared with the values beneath it.
                // The test against the length also keeps the subtraction for `first` from
                // wrapping.
                const std::uint32_t n = as_u32(count);
                if (n == 0) break;
                if (n > stack.len()) return false;
                const std::size_t first = stack.len() - n;
                // `first` was fixed before the loop, so the source stays put while the stack
                // grows: 1 2 3 with a count of 2 becomes 1 2 3 2 3.
                for (std::size_t i = 0; i < n; ++i) stack.push(stack.data()[first + i]);
                break;
            }
            case Kind::Index: {
                POP(count);
                const std::uint32_t n = as_u32(count);
                // Position 0 is the top, so n has to be below the length. On 10 20 30 an index of
                // 1 pushes 20.
                if (n >= stack.len()) return false;
                stack.push(stack.data()[stack.len() - 1 - n]);
                break;
            }
            case Kind::Roll: {
                POP(shift);
                POP(count);
                const std::uint32_t n = as_u32(count);
                // The wider type makes −j below defined for every 32-bit shift and keeps the
                // remainder by the unsigned n signed.
                const std::int64_t j = as_i32(shift);
                if (n == 0) break;
                if (n > stack.len()) return false;
                // Only the top n values take part. The remainder reduces shifts larger than the
                // group: 1 2 3 rolled by 1, or by 4, becomes 3 1 2, and rolled by −1 becomes 2 3
                // 1.
                StackValue* first = stack.data() + (stack.len() - n);
                StackValue* last = stack.data() + stack.len();
                if (j >= 0) {
                    // Toward the top: the top value moves down to the bottom of the group.
                    std::rotate(first, last - static_cast<std::ptrdiff_t>(j % n), last);
                } else {
                    std::rotate(first, first + static_cast<std::ptrdiff_t>((-j) % n), last);
                }
                break;
            }
        }
    }
    return true;
#undef POP
#undef PUSH_NUMBER
}

// Takes program text that is already decoded. A function is returned only after its outermost
// block has parsed completely.
std::optional<Type4> Type4::from_program(pdf_syntax::Bytes program, Clamper clamper) {
    Reader reader(program);
    auto parsed = parse_procedure_inner(reader);
    if (!parsed) return std::nullopt;
    Type4 f;
    f.program = std::move(*parsed);
    f.clamper = std::move(clamper);
    return f;
}

// Domain is required, while a missing Range is passed on to the clamper as absent. The decoded
// data is a local buffer and has to live until from_program has finished reading it.
std::optional<Type4> Type4::create(const pdf_syntax::object::Stream& stream, const interpret::WarningSink& sink) {
    const auto& dict = stream.dict();
    auto domain = dict.get<Pairs>("Domain");
    if (!domain) return std::nullopt;
    auto range = dict.get<Pairs>("Range");
    auto data = util::decode_or_warn(stream, sink);
    if (!data) return std::nullopt;
    return from_program(pdf_syntax::Bytes(*data), Clamper(std::move(*domain), std::move(range)));
}

// The input is taken by value because clamp_input changes it in place. A count that differs from
// the domain is only warned about, and evaluation goes on with the inputs given.
std::optional<Values> Type4::eval(Values input) const {
    if (input.size() != clamper.domain.size()) clamper.warn_domain_mismatch();
    clamper.clamp_input(input);

    ValueStack stack;
    for (float v : input) stack.push(StackValue::num(v));  // past 64 inputs each one is dropped with an error
    if (!eval_inner(program, stack)) return std::nullopt;

    // Every value left on the stack becomes an output, the bottom one first, with booleans as 1 or
    // 0. Values the program did not consume are therefore included before clamp_output runs.
    Values out;
    out.reserve(stack.len());
    for (std::size_t i = 0; i < stack.len(); ++i) out.push_back(stack.data()[i].as_number());
    clamper.clamp_output(out);
    return out;
}

}  // namespace pdf_interpret::function::type4
