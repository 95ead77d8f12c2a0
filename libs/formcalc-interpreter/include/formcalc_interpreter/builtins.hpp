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
// ("1", "at least 1", "1 to 3", "any"); `available` says the row has a
// body (every row has one now).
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

// Day numbers: 1 January 1900 is day 1, in the proleptic Gregorian
// calendar. Months and days out of range run through the formula (month 13
// is January of the next year); the answer saturates to 64 bits.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
struct CivilDate {
    std::int32_t year = 0;  // saturated to 32 bits for far day numbers
    std::int32_t month = 0;
    std::int32_t day = 0;
};
CivilDate civil_from_days(std::int64_t n);
// 0 is Monday; day 1 is a Monday.
int weekday_index(std::int64_t n);
// "Jan".."Dec" and "January".."December"; empty outside 1 to 12.
std::string_view short_month_name(std::int64_t month);
std::string_view full_month_name(std::int64_t month);
// A month word ("jan", "sept", "December") matched whole without regard to
// ASCII case.
std::optional<int> lookup_month(std::string_view text);
// Eight, six or four digits before any "T" (year, month, day; year and
// month; year alone); none for any other count of digits.
std::optional<std::int64_t> parse_iso_date_string(std::string_view text);
// The day number of a trimmed date text read by a picture (words when it
// holds "MMM", else three numbers split at "-", "/" or "."); none when it
// does not read.
std::optional<std::int64_t> parse_date_text(std::string_view date, std::string_view picture);
// The date of day n (at least 1) written by the Num2Date picture symbols.
std::string format_day_number(std::int64_t n, std::string_view picture);
// Decimal integers: an optional sign ('+' only for the unsigned), then digits.
std::optional<std::uint32_t> read_unsigned32(std::string_view text);
std::optional<std::int32_t> read_signed32(std::string_view text);

// What a time text reads as before the clock values are checked.
struct ClockReading {
    std::uint64_t hours = 0;
    std::uint64_t minutes = 0;
    std::uint64_t seconds = 0;
    std::string fraction;  // digits after the seconds' "."
};
// Milliseconds since midnight GMT (0 to 86,399,999) of a time text with an
// optional zone ("Z", " GMT+01:00", "+05:30", "-0800") and meridiem (" AM",
// " PM"); none when it does not read.
std::optional<std::int64_t> parse_time_string(std::string_view text);
// "HH", "HHMM" or "HHMMSS" with an optional fraction after a ".".
std::optional<ClockReading> parse_compact_time(std::string_view time);
// "+HH", "-HHMM", "+HH:MM" in minutes east of GMT; the empty text is 0.
std::optional<std::int64_t> parse_timezone_offset(std::string_view text);
// The time of day of time number n (at least 1): 12-hour or 24-hour, with
// or without " GMT", as the picture's "A", "Z" and "SS" say.
std::string format_time_number(std::int64_t n, std::string_view picture);

// The most zeros a numeric picture pads its integer or fraction digits to.
inline constexpr std::size_t PADDING_LIMIT = 65'535;
// The body of a picture clause "category{body}" (category in any ASCII
// case, nothing before it, "}" last); none when the picture is no clause of
// that category.
std::optional<std::string_view> extract_picture_body(std::string_view picture, std::string_view category);
// A numeric picture body applied to a value text: digit placeholders 9, Z
// and z, rounding half up at the fraction's length, Z/z zero suppression.
std::string format_num(std::string_view body, std::string_view value_text);
// Format's rendering: num{}, date{} or text{}, or the value text unchanged.
std::string format_picture(std::string_view picture, std::string_view value_text);

// The annual rate (12 times the monthly) of a loan of `principal` repaid by
// `periods` payments of `payment`, by safeguarded Newton steps.
double annual_rate_of_loan(double principal, double payment, double periods);

}  // namespace formcalc_interpreter::builtins
