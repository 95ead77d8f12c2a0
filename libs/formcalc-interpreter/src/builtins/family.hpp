// What the built-in bodies share: their signature, the argument conversions
// every family applies, and the one way a body makes a text (checked against
// the run's text budget before anything is allocated, and paid for in steps).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "formcalc_interpreter/budget.hpp"
#include "formcalc_interpreter/error.hpp"
#include "formcalc_interpreter/value.hpp"

namespace formcalc_interpreter::builtins {

using error::FormCalcError;
using value::Value;

using budget::text_too_large;

using Result = std::expected<Value, FormCalcError>;
using Args = std::span<const Value>;

// A body: the evaluated arguments (already checked against the function's
// count) and the run's budget.
using Body = Result (*)(Args args, budget::Budget& budget);

// Bytes of per-character text work (case mapping, escaping, scanning one
// character at a time) one step pays for; copying a text costs a step per
// budget::TEXT_READ_BYTES_PER_STEP, as reading one does.
inline constexpr std::size_t TEXT_BYTES_PER_STEP = 256;

// The numeric value, truncated toward zero into the signed 64-bit range
// (NaN is 0).
std::int64_t truncating(const Value& v);
// Saturated into the signed 32-bit range (NaN is 0), then clamped to 0..12.
int precision(const Value& v);

// The Round rule: scale by 10^places, add the largest double below one half
// with the sign of the product, truncate, scale back.
double round_half_away(double x, int places);

// The text a value reads as (to_string_val), without a copy when it is a
// String; `storage` holds the text of any other value.
std::string_view view_of(const Value& v, std::string& storage);

// Pays for `bytes` of per-character work (one step per started block past
// the first).
std::optional<FormCalcError> charge_text_work(budget::Budget& budget, std::size_t bytes);
// Refuses a text of `bytes` before it is built: over the text budget, or
// its copying not paid for in steps.
std::optional<FormCalcError> check_new_text(budget::Budget& budget, std::size_t bytes);
// Any of the arguments is Null.
inline bool any_null(Args args) {
    for (const Value& v : args)
        if (v.is_null()) return true;
    return false;
}
inline bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Number 1 or 0.
inline Value truth(bool b) { return Value::number(b ? 1.0 : 0.0); }

// A String value of the text, counted against the run's live-text budget.
Result text_value(budget::Budget& budget, std::string text);

// Arithmetic, aggregates and logic.
Result builtin_abs(Args, budget::Budget&);
Result builtin_ceil(Args, budget::Budget&);
Result builtin_floor(Args, budget::Budget&);
Result builtin_round(Args, budget::Budget&);
Result builtin_mod(Args, budget::Budget&);
Result builtin_sum(Args, budget::Budget&);
Result builtin_avg(Args, budget::Budget&);
Result builtin_max(Args, budget::Budget&);
Result builtin_min(Args, budget::Budget&);
Result builtin_count(Args, budget::Budget&);
Result builtin_if(Args, budget::Budget&);
Result builtin_choose(Args, budget::Budget&);
Result builtin_oneof(Args, budget::Budget&);
Result builtin_within(Args, budget::Budget&);
Result builtin_hasvalue(Args, budget::Budget&);
Result builtin_exists(Args, budget::Budget&);

// Texts.
Result builtin_at(Args, budget::Budget&);
Result builtin_concat(Args, budget::Budget&);
Result builtin_left(Args, budget::Budget&);
Result builtin_len(Args, budget::Budget&);
Result builtin_lower(Args, budget::Budget&);
Result builtin_ltrim(Args, budget::Budget&);
Result builtin_replace(Args, budget::Budget&);
Result builtin_right(Args, budget::Budget&);
Result builtin_rtrim(Args, budget::Budget&);
Result builtin_space(Args, budget::Budget&);
Result builtin_str(Args, budget::Budget&);
Result builtin_stuff(Args, budget::Budget&);
Result builtin_substr(Args, budget::Budget&);
Result builtin_upper(Args, budget::Budget&);

// Refused: the XFA functions that would reach the network or evaluate text.
Result builtin_get(Args, budget::Budget&);
Result builtin_put(Args, budget::Budget&);
Result builtin_post(Args, budget::Budget&);
Result builtin_ref(Args, budget::Budget&);
Result builtin_eval(Args, budget::Budget&);
Result builtin_parse(Args, budget::Budget&);

// Clock and identifiers.
Result builtin_date(Args, budget::Budget&);
Result builtin_time(Args, budget::Budget&);
Result builtin_uuid(Args, budget::Budget&);

// Escaped forms.
Result builtin_encode(Args, budget::Budget&);
Result builtin_decode(Args, budget::Budget&);

// Words and measurements.
Result builtin_wordnum(Args, budget::Budget&);
Result builtin_unittype(Args, budget::Budget&);
Result builtin_unitvalue(Args, budget::Budget&);

// Dates.
Result builtin_date2num(Args, budget::Budget&);
Result builtin_num2date(Args, budget::Budget&);
Result builtin_datefmt(Args, budget::Budget&);
Result builtin_isodate2num(Args, budget::Budget&);

// Times.
Result builtin_time2num(Args, budget::Budget&);
Result builtin_isotime2num(Args, budget::Budget&);
Result builtin_num2time(Args, budget::Budget&);
Result builtin_timefmt(Args, budget::Budget&);

// Pictures.
Result builtin_format(Args, budget::Budget&);

// Money.
Result builtin_apr(Args, budget::Budget&);
Result builtin_cterm(Args, budget::Budget&);
Result builtin_fv(Args, budget::Budget&);
Result builtin_ipmt(Args, budget::Budget&);
Result builtin_npv(Args, budget::Budget&);
Result builtin_pmt(Args, budget::Budget&);
Result builtin_ppmt(Args, budget::Budget&);
Result builtin_pv(Args, budget::Budget&);
Result builtin_rate(Args, budget::Budget&);
Result builtin_term(Args, budget::Budget&);

}  // namespace formcalc_interpreter::builtins
