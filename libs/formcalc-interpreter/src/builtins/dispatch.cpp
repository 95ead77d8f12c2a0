/*
 * Finds a built-in function by name, checks its argument count and runs its body. call_builtin
 * folds the name to lower case, searches a table sorted at compile time and then calls the stored
 * function pointer with the arguments and the run's budget. The same table feeds the listing from
 * builtin_table, so the counts listed are the counts tested. The rest are helpers the bodies
 * share: number conversions, rounding, and text calls that charge the budget. A body that makes a
 * text calls check_new_text before building it and text_value afterwards.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <folivane_support/num.hpp>
#include <limits>
#include <string>

#include "family.hpp"
#include "formcalc_interpreter/builtins.hpp"

namespace formcalc_interpreter::builtins {

namespace {

// Counts written into the table; ANY takes any number, also none.
inline constexpr std::uint8_t UNBOUNDED = std::numeric_limits<std::uint8_t>::max();

struct Entry {
    // Must be lower-case ASCII: find_entry folds the caller's name before comparing, so a key with
    // a capital would never match.
    std::string_view key;
    // The spelling shown in arity errors and the listing. Aliases share it, so a wrong count for
    // "dategmt" is reported under "Date".
    std::string_view name;
    std::uint8_t min;
    // The largest real limit is 254, since 255 is taken by UNBOUNDED.
    std::uint8_t max;  // UNBOUNDED: no upper limit
    bool any;          // no count test at all
    Body body;         // null: not in this build yet, answered as unknown
};

constexpr Entry exact(std::string_view key, std::string_view name, std::uint8_t n, Body body) {
    return {key, name, n, n, false, body};
}
constexpr Entry range(std::string_view key, std::string_view name, std::uint8_t lo, std::uint8_t hi, Body body) {
    return {key, name, lo, hi, false, body};
}
constexpr Entry at_least(std::string_view key, std::string_view name, std::uint8_t lo, Body body) {
    return {key, name, lo, UNBOUNDED, false, body};
}
constexpr Entry any(std::string_view key, std::string_view name, Body body) {
    return {key, name, 0, UNBOUNDED, true, body};
}

// The counts an entry takes, as the arity error and the table show them:
// "any", "2", "1 to 3", "at least 1". Written from the counts themselves,
// so the text cannot say other than the test does.
std::string expected_text(const Entry& entry) {
    // Tested first, because such an entry also has min 0 and max UNBOUNDED and would otherwise
    // read "at least 0".
    if (entry.any) return "any";
    if (entry.max == UNBOUNDED) return fmt::format("at least {}", entry.min);
    if (entry.min == entry.max) return fmt::format("{}", entry.min);
    return fmt::format("{} to {}", entry.min, entry.max);
}

// Built by a lambda that runs at compile time, so entries may be written in any order and no
// start-up code is needed.
constexpr auto TABLE = [] {
    // The size must follow the list. Too small does not compile; too large leaves entries with an
    // empty key, and two of those fail the uniqueness check below.
    std::array<Entry, 68> t{{
        exact("abs", "Abs", 1, builtin_abs),
        exact("apr", "Apr", 3, builtin_apr),
        exact("at", "At", 2, builtin_at),
        at_least("avg", "Avg", 1, builtin_avg),
        exact("ceil", "Ceil", 1, builtin_ceil),
        at_least("choose", "Choose", 2, builtin_choose),
        at_least("concat", "Concat", 1, builtin_concat),
        any("count", "", builtin_count),
        exact("cterm", "CTerm", 3, builtin_cterm),
        exact("date", "Date", 0, builtin_date),
        exact("dategmt", "Date", 0, builtin_date),
        range("date2num", "Date2Num", 1, 3, builtin_date2num),
        range("datefmt", "DateFmt", 0, 2, builtin_datefmt),
        range("localdatefmt", "DateFmt", 0, 2, builtin_datefmt),
        range("decode", "Decode", 1, 2, builtin_decode),
        range("encode", "Encode", 1, 2, builtin_encode),
        any("eval", "Eval", builtin_eval),
        exact("exists", "Exists", 1, builtin_exists),
        exact("floor", "Floor", 1, builtin_floor),
        range("format", "Format", 2, 10, builtin_format),
        exact("fv", "FV", 3, builtin_fv),
        any("get", "Get", builtin_get),
        exact("hasvalue", "HasValue", 1, builtin_hasvalue),
        exact("if", "If", 3, builtin_if),
        exact("ipmt", "IPmt", 5, builtin_ipmt),
        exact("isodate2num", "IsoDate2Num", 1, builtin_isodate2num),
        exact("isotime2num", "IsoTime2Num", 1, builtin_isotime2num),
        exact("left", "Left", 2, builtin_left),
        exact("len", "Len", 1, builtin_len),
        range("lower", "Lower", 1, 2, builtin_lower),
        exact("ltrim", "Ltrim", 1, builtin_ltrim),
        at_least("max", "Max", 1, builtin_max),
        at_least("min", "Min", 1, builtin_min),
        exact("mod", "Mod", 2, builtin_mod),
        at_least("npv", "NPV", 2, builtin_npv),
        range("num2date", "Num2Date", 1, 3, builtin_num2date),
        range("num2time", "Num2Time", 1, 3, builtin_num2time),
        range("num2gmtime", "Num2Time", 1, 3, builtin_num2time),
        at_least("oneof", "Oneof", 2, builtin_oneof),
        any("parse", "Parse", builtin_parse),
        exact("pmt", "Pmt", 3, builtin_pmt),
        any("post", "Post", builtin_post),
        exact("ppmt", "PPmt", 5, builtin_ppmt),
        any("put", "Put", builtin_put),
        exact("pv", "PV", 3, builtin_pv),
        exact("rate", "Rate", 3, builtin_rate),
        any("ref", "Ref", builtin_ref),
        range("replace", "Replace", 2, 3, builtin_replace),
        exact("right", "Right", 2, builtin_right),
        range("round", "Round", 1, 2, builtin_round),
        exact("rtrim", "Rtrim", 1, builtin_rtrim),
        exact("space", "Space", 1, builtin_space),
        range("str", "Str", 1, 3, builtin_str),
        range("stuff", "Stuff", 3, 4, builtin_stuff),
        exact("substr", "Substr", 3, builtin_substr),
        at_least("sum", "Sum", 1, builtin_sum),
        exact("term", "Term", 3, builtin_term),
        exact("time", "Time", 0, builtin_time),
        exact("timegmt", "Time", 0, builtin_time),
        range("time2num", "Time2Num", 1, 3, builtin_time2num),
        range("timefmt", "TimeFmt", 0, 2, builtin_timefmt),
        range("localtimefmt", "TimeFmt", 0, 2, builtin_timefmt),
        exact("unittype", "UnitType", 1, builtin_unittype),
        range("unitvalue", "UnitValue", 1, 2, builtin_unitvalue),
        range("upper", "Upper", 1, 2, builtin_upper),
        range("uuid", "Uuid", 0, 1, builtin_uuid),
        exact("within", "Within", 3, builtin_within),
        range("wordnum", "WordNum", 1, 3, builtin_wordnum),
    }};
    // find_entry's binary search and keys_unique both depend on this order. The written order
    // differs from it: "date2num" sorts before "dategmt", because '2' is below 'g' in byte order.
    std::ranges::sort(t, {}, &Entry::key);
    return t;
}();

// Comparing neighbours is enough, because equal keys stand side by side after the sort. With a
// duplicate, the search would reach only one of the two entries.
constexpr bool keys_unique() {
    for (std::size_t i = 1; i < TABLE.size(); ++i)
        if (TABLE[i - 1].key == TABLE[i].key) return false;
    return true;
}
static_assert(keys_unique());

// The length of "localdatefmt" and "localtimefmt". It must grow with any longer key, or find_entry
// turns that name away before searching.
constexpr std::size_t LONGEST_KEY = 12;

// Made on first use, not at compile time: with the undefined-behaviour
// sanitizer g++ cannot compare a function's address with null in a constant
// expression, and the sanitizer build must compile.
std::span<const BuiltinInfo> builtin_info() {
    // Must come before info, which is filled from it. Both are static, so the span handed out
    // stays valid after the call returns.
    static const auto texts = [] {
        std::array<std::string, TABLE.size()> made;
        for (std::size_t i = 0; i < TABLE.size(); ++i) made[i] = expected_text(TABLE[i]);
        return made;
    }();
    static const auto info = [] {
        std::array<BuiltinInfo, TABLE.size()> made{};
        for (std::size_t i = 0; i < TABLE.size(); ++i)
            made[i] = {TABLE[i].key, TABLE[i].name, texts[i], TABLE[i].body != nullptr};
        return made;
    }();
    return info;
}

// Returns a pointer into TABLE, valid for the whole run, or null when no key matches. The lookup
// allocates nothing.
const Entry* find_entry(std::string_view name) {
    // The upper bound keeps the loop below inside the folded buffer. The lower one is the length
    // of the shortest keys, such as "at" and "if".
    if (name.size() < 2 || name.size() > LONGEST_KEY) return nullptr;
    char folded[LONGEST_KEY];
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Folds A to Z only, whatever the locale; other bytes stay as they are and then match no
        // key.
        folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(folded, name.size());
    const auto it = std::ranges::lower_bound(TABLE, key, {}, &Entry::key);
    // lower_bound gives the first key not less than the name, which need not be equal: "datex"
    // lands on "decode" and is rejected here.
    if (it == TABLE.end() || it->key != key) return nullptr;
    return &*it;
}

}  // namespace

// A count check for one exact number; an empty result means the counts agree. The name is reported
// as passed in, not looked up in the table.
std::optional<FormCalcError> arity(std::string_view name, std::size_t expected, std::size_t given) {
    if (expected == given) return std::nullopt;
    return FormCalcError::arity(std::string(name), std::to_string(expected), given);
}

std::span<const BuiltinInfo> builtin_table() { return builtin_info(); }

// An empty optional means there is no such function to call, so the caller can tell an unknown
// name from a call that failed, which comes back as an error inside the Result.
std::optional<Result> call_builtin(std::string_view name, Args args, budget::Budget& budget) {
    const Entry* entry = find_entry(name);
    if (entry == nullptr || entry->body == nullptr) return std::nullopt;
    // UNBOUNDED is tested apart from the limit, or a Sum of 300 arguments would be refused for
    // exceeding 255.
    if (!entry->any && (args.size() < entry->min || (entry->max != UNBOUNDED && args.size() > entry->max)))
        return std::unexpected(FormCalcError::arity(std::string(entry->name), expected_text(*entry), args.size()));
    return entry->body(args, budget);
}

// For example -2.7 gives -2, and 1e30 gives the largest 64-bit value.
std::int64_t truncating(const Value& v) {
    return folivane_support::num::saturating_cast<std::int64_t>(std::trunc(value::to_number(v)));
}

int precision(const Value& v) {
    const int p = folivane_support::num::saturating_cast<std::int32_t>(value::to_number(v));
    // Keeps the result within the powers round_half_away has: -3 gives 0 and 1e20 gives 12.
    return std::clamp(p, 0, 12);
}

// At one place, -1.25 scales to -12.5, moves to -13 and comes back as -1.3.
double round_half_away(double x, int places) {
    static constexpr double POWERS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    const double factor = POWERS[std::clamp(places, 0, 12)];
    const double scaled = x * factor;
    // Adding a plain 0.5 would carry 0.49999999999999994 up to 1 in floating point. With this
    // constant it truncates to 0, while 0.5 itself still reaches 1. copysign makes negative values
    // move away from zero too.
    return std::trunc(scaled + std::copysign(0.49999999999999994, scaled)) / factor;
}

// The view borrows from v or from storage, so both must outlive it, and storage must not change
// while the view is in use.
std::string_view view_of(const Value& v, std::string& storage) {
    if (v.is_string()) return v.text();
    storage = value::to_string_val(v);
    return storage;
}

std::optional<FormCalcError> charge_text_work(budget::Budget& budget, std::size_t bytes) {
    // Rounds up without adding to bytes first, which could overflow. 600 bytes are 2 full blocks
    // and a rest, so 3 blocks, of which 2 are charged; 0 bytes are 0 blocks, and the test below
    // also keeps the subtraction from wrapping.
    const std::size_t blocks = bytes / TEXT_BYTES_PER_STEP + (bytes % TEXT_BYTES_PER_STEP != 0 ? 1 : 0);
    // The first block is part of the call's own step.
    if (blocks <= 1) return std::nullopt;
    return budget.charge(blocks - 1);
}

std::optional<FormCalcError> check_new_text(budget::Budget& budget, std::size_t bytes) {
    // The size is checked first, so a text that is too large is refused before its copying is
    // charged.
    if (auto refused = budget.check_text(bytes)) return refused;
    return budget.charge_text(bytes);
}

// Takes over a text that is already built, so it can still fail here when the budget does not
// accept it.
Result text_value(budget::Budget& budget, std::string text) {
    auto shared = budget.make_text(std::move(text));
    if (!shared) return std::unexpected(std::move(shared.error()));
    return Value::shared(std::move(*shared));
}

}  // namespace formcalc_interpreter::builtins
