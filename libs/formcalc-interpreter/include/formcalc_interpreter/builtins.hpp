// The FormCalc built-in library: one table of 68 names matched without
// regard to ASCII case, each with its display name and argument count, and
// the bodies behind them. Built-ins pay for the work they do in a loop with
// Budget::charge and make their texts within the run's text budget, so no
// call can run or grow without bound.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formcalc_interpreter/budget.hpp"
#include "formcalc_interpreter/error.hpp"
#include "formcalc_interpreter/value.hpp"

namespace formcalc_interpreter::builtins {

// The value of the built-in `name` (matched without regard to ASCII case),
// its error, or none when no built-in has that name.
std::optional<std::expected<value::Value, error::FormCalcError>> call_builtin(std::string_view name,
                                                                              std::span<const value::Value> args,
                                                                              budget::Budget& budget);

// Nothing when the counts agree, else the Arity error with the expected
// count in decimal.
std::optional<error::FormCalcError> arity(std::string_view name, std::size_t expected, std::size_t given);

// One row of the table: the lower-case key, the display name of its
// messages (empty for Count, which never fails) and the expected-count text
// ("1", "at least 1", "1 to 3", "any"); `available` is false for the
// functions this build does not have yet, whose calls answer as unknown.
struct BuiltinInfo {
    std::string_view key;
    std::string_view name;
    std::string_view expected;
    bool available;
};
std::span<const BuiltinInfo> builtin_table();

// Bumped by every identifier Uuid makes; it keeps them distinct within the
// process, also when two calls read the same clock value.
extern std::atomic<std::uint64_t> UUID_COUNTER;

// What Date, Time and Uuid answer at the instant `at` (UTC): the day number
// (1 January 1900 is day 1), the time number (milliseconds since midnight
// plus one), and the identifier of 32 hexadecimal digits (dashed: 8-4-4-4-12),
// which also takes the next value of UUID_COUNTER. An instant before 1970 is
// Runtime "system clock error: ...".
std::expected<double, error::FormCalcError> day_number_at(std::chrono::system_clock::time_point at);
std::expected<double, error::FormCalcError> time_number_at(std::chrono::system_clock::time_point at);
std::expected<std::string, error::FormCalcError> uuid_at(std::chrono::system_clock::time_point at, bool dashed);

// The whole number in English words ("Zero", "One Million One"), in groups
// of three digits from "Thousand" to "Trillion".
std::string number_to_words(std::uint64_t n);
// 0 to 999 in words; the empty text for 0.
std::string chunk_to_words(unsigned a);

// A measurement: a number and one of the units "in", "mm", "cm", "pt", "mp".
struct Measurement {
    double value = 0.0;
    std::string_view unit;
};
// The two-letter unit a unit name stands for ("Inches" is "in"), matched
// whole without regard to ASCII case; none for anything else.
std::optional<std::string_view> normalize_unit_name(std::string_view text);
// A number followed by a unit name ("12in", " 1.5 millimeters "); none when
// the text is no measurement.
std::optional<Measurement> parse_unit_span(std::string_view text);

}  // namespace formcalc_interpreter::builtins
