/*
 * Computes the numeric, selection and comparison built-ins over a span of values that are already
 * evaluated. Arguments are indexed without a size check, so the caller must have matched the
 * argument count first. Sum, Avg, Max, Min and Count skip Null arguments, while abs, ceil, floor,
 * round and mod turn a Null operand into a Null result. Only builtin_mod raises an error of its
 * own, and none of them charges the budget.
 */
#include <cmath>

#include "decimal.hpp"
#include "family.hpp"

namespace formcalc_interpreter::builtins {

namespace {

Value number(double x) { return Value::number(x); }

// Sum and Avg: the numbers of the values that are not Null, added from
// negative zero (so a sum of negative zeros stays negative); none when all
// are Null.
struct Total {
    double sum = -0.0;
    std::size_t count = 0;
};
Total total_of(Args args) {
    Total t;
    for (const Value& v : args) {
        if (v.is_null()) continue;
        t.sum += value::to_number(v);
        ++t.count;
    }
    return t;
}

// Max and Min: a later value replaces the current one only when strictly
// beyond it, so a NaN neither replaces nor is replaced.
template <class Beyond>
Result extreme(Args args, Beyond beyond) {
    // Tells whether current holds a real argument yet; without it the zero start would make the
    // maximum of -5 and -2 come out as 0.
    bool seen = false;
    double current = 0.0;
    for (const Value& v : args) {
        if (v.is_null()) continue;
        const double x = value::to_number(v);
        // The first number is taken unconditionally, so the maximum of (NaN, 3) stays NaN while
        // that of (3, NaN) stays 3.
        if (!seen || beyond(x, current)) current = x;
        seen = true;
    }
    return seen ? number(current) : Value();
}

}  // namespace

Result builtin_abs(Args args, budget::Budget&) {
    if (args[0].is_null()) return Value();
    return number(std::fabs(value::to_number(args[0])));
}

Result builtin_ceil(Args args, budget::Budget&) {
    if (args[0].is_null()) return Value();
    return number(std::ceil(value::to_number(args[0])));
}

Result builtin_floor(Args args, budget::Budget&) {
    if (args[0].is_null()) return Value();
    return number(std::floor(value::to_number(args[0])));
}

Result builtin_round(Args args, budget::Budget&) {
    if (args[0].is_null() || (args.size() > 1 && args[1].is_null())) return Value();
    const int places = args.size() > 1 ? precision(args[1]) : 0;
    return number(round_half_away(value::to_number(args[0]), places));
}

Result builtin_mod(Args args, budget::Budget&) {
    if (args[0].is_null() || args[1].is_null()) return Value();
    double divisor = 0.0;
    if (args[1].is_number()) {
        divisor = args[1].as_number();
    } else {
        // Divisor text that does not parse is refused as a zero divisor would be, instead of going
        // through to_number as the dividend does.
        const auto parsed = detail::parse_float(value::trim_white_space(args[1].text()));
        if (!parsed) return std::unexpected(FormCalcError::division_by_zero());
        divisor = *parsed;
    }
    // Negative zero compares equal to 0.0 and is refused too. Past this point fmod gives the
    // remainder the dividend's sign: -7 by 3 is -1.
    if (divisor == 0.0) return std::unexpected(FormCalcError::division_by_zero());
    return number(std::fmod(value::to_number(args[0]), divisor));
}

Result builtin_sum(Args args, budget::Budget&) {
    const Total t = total_of(args);
    return t.count == 0 ? Value() : number(t.sum);
}

Result builtin_avg(Args args, budget::Budget&) {
    const Total t = total_of(args);
    // Nulls count neither in the sum nor in the divisor: 2, Null and 4 average to 6 / 2 = 3.
    return t.count == 0 ? Value() : number(t.sum / static_cast<double>(t.count));
}

Result builtin_max(Args args, budget::Budget&) {
    return extreme(args, [](double x, double current) { return x > current; });
}

Result builtin_min(Args args, budget::Budget&) {
    return extreme(args, [](double x, double current) { return x < current; });
}

Result builtin_count(Args args, budget::Budget&) {
    std::size_t n = 0;
    for (const Value& v : args) n += v.is_null() ? 0 : 1;
    return number(static_cast<double>(n));
}

Result builtin_if(Args args, budget::Budget&) { return value::to_bool(args[0]) ? args[1] : args[2]; }

Result builtin_choose(Args args, budget::Budget&) {
    if (args[0].is_null()) return Value();
    const std::int64_t index = truncating(args[0]);
    // args[0] is the index itself, so choices count from 1 and two choices make a size of 3: index
    // 2 picks the second, index 3 falls through to the empty string. Testing index >= 1 first
    // keeps a negative from wrapping in the unsigned cast.
    if (index >= 1 && static_cast<std::uint64_t>(index) < args.size()) return args[static_cast<std::size_t>(index)];
    return Value::string({});
}

Result builtin_oneof(Args args, budget::Budget&) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (value::values_equal(args[0], args[i])) return truth(true);
    return truth(false);
}

Result builtin_within(Args args, budget::Budget&) {
    const Value& v = args[0];
    if (v.is_null()) return Value();
    std::optional<double> x;
    if (v.is_number())
        x = v.as_number();
    else
        x = detail::parse_float(value::trim_white_space(v.text()));
    // The tested value alone decides the kind of comparison: "10" within 9 and 11 is true as a
    // number, though as text "10" sorts before "9".
    if (x) {
        const double low = value::to_number(args[1]);
        const double high = value::to_number(args[2]);
        return truth(low <= *x && *x <= high);
    }
    // One buffer per argument, because the three views are compared together and each may point
    // into its own buffer.
    std::string s0;
    std::string s1;
    std::string s2;
    const std::string_view text = view_of(v, s0);
    const std::string_view low = view_of(args[1], s1);
    const std::string_view high = view_of(args[2], s2);
    return truth(low <= text && text <= high);
}

Result builtin_hasvalue(Args args, budget::Budget&) { return truth(!value::is_blankish(args[0])); }

Result builtin_exists(Args, budget::Budget&) { return truth(false); }

}  // namespace formcalc_interpreter::builtins
