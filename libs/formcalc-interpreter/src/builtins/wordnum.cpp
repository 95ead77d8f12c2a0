/*
 * Spells numbers as English words, with optional dollars and cents, and reads measurements such as
 * "2.5 in". Words are built in groups of three digits, each spelled alone and followed by its
 * scale word. Measurements are split into a number and a unit, and conversions go through points,
 * using one shared unit table. Text that cannot be read gives a fixed fallback value rather than
 * an error.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <folivane_support/num.hpp>

#include "decimal.hpp"
#include "family.hpp"
#include "formcalc_interpreter/builtins.hpp"

namespace formcalc_interpreter::builtins {

namespace {

// The index is the number itself. Zero is empty because "Zero" is spoken only for a whole number
// of 0, in number_to_words.
constexpr std::array<std::string_view, 20> UNIT_WORDS = {
    "",    "One",    "Two",    "Three",    "Four",     "Five",    "Six",     "Seven",     "Eight",    "Nine",
    "Ten", "Eleven", "Twelve", "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr std::array<std::string_view, 10> TENS_WORDS = {"",      "",      "Twenty",  "Thirty", "Forty",
                                                         "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
// One scale word per group of three digits. Whole parts up to the upper
// bound reach a sixth group, which takes the next English scale word, so
// every number WordNum accepts is spelled in full.
constexpr std::array<std::string_view, 7> SCALE_WORDS = {"",         "Thousand",    "Million",    "Billion",
                                                         "Trillion", "Quadrillion", "Quintillion"};

// The double nearest to a tenth of the largest signed 64-bit integer.
constexpr double WORDNUM_UPPER_BOUND = 922'337'203'685'477'504.0;

struct Unit {
    std::string_view name;
    // These must be in lower case, since the comparison folds only the user's text.
    std::array<std::string_view, 3> spellings;
    double points;
};
constexpr std::array<Unit, 5> UNITS = {{
    {"in", {"in", "inch", "inches"}, 72.0},
    {"mm", {"mm", "millimeter", "millimeters"}, 72.0 / 25.4},
    // 72 / 2.54, not the neighbouring double 720 / 25.4 gives.
    {"cm", {"cm", "centimeter", "centimeters"}, 72.0 / 2.54},
    {"pt", {"pt", "point", "points"}, 1.0},
    {"mp", {"mp", "millipoint", "millipoints"}, 0.001},
}};

double points_per(std::string_view unit) {
    for (const Unit& u : UNITS)
        if (u.name == unit) return u.points;
    return 1.0;
}

// There is no "e" here, so an exponent ends the number: "1e3in" leaves "e3in" as its unit and is
// refused.
bool number_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

}  // namespace

// Spells 0 to 999, so 342 gives "Three Hundred Forty-Two". Zero gives empty text, and an exact
// hundred returns before the joining space is added.
std::string chunk_to_words(unsigned a) {
    a %= 1000;
    std::string out;
    if (a >= 100) {
        out = std::string(UNIT_WORDS[a / 100]) + " Hundred";
        a %= 100;
        if (a == 0) return out;
        out += ' ';
    }
    if (a < 20) return out += UNIT_WORDS[a];
    out += TENS_WORDS[a / 10];
    if (a % 10 != 0) (out += '-') += UNIT_WORDS[a % 10];
    return out;
}

std::string number_to_words(std::uint64_t n) {
    if (n == 0) return "Zero";
    // Lowest group first. Seven groups hold 21 digits, more than the 20 of the largest 64-bit
    // value, so no digit is left over.
    std::array<unsigned, SCALE_WORDS.size()> groups{};
    std::size_t count = 0;
    for (; n > 0 && count < groups.size(); ++count, n /= 1000) groups[count] = static_cast<unsigned>(n % 1000);
    std::string out;
    for (std::size_t i = count; i-- > 0;) {
        // An empty group takes no scale word either: 1,000,005 is "One Million Five".
        if (groups[i] == 0) continue;
        if (!out.empty()) out += ' ';
        out += chunk_to_words(groups[i]);
        if (!SCALE_WORDS[i].empty()) (out += ' ') += SCALE_WORDS[i];
    }
    return out;
}

// Compares the whole text, so callers trim it first if white space may surround it. The view
// returned points into UNITS and outlives the argument.
std::optional<std::string_view> normalize_unit_name(std::string_view text) {
    for (const Unit& u : UNITS)
        for (std::string_view spelling : u.spellings)
            if (detail::equals_ascii_lower(text, spelling)) return u.name;
    return std::nullopt;
}

std::optional<Measurement> parse_unit_span(std::string_view text) {
    text = value::trim_white_space(text);
    std::size_t split = 0;
    while (split < text.size() && number_char(text[split])) ++split;
    const auto number = detail::parse_float(value::trim_white_space(text.substr(0, split)));
    if (!number) return std::nullopt;
    const auto unit = normalize_unit_name(value::trim_white_space(text.substr(split)));
    if (!unit) return std::nullopt;
    return Measurement{*number, *unit};
}

Result builtin_wordnum(Args args, budget::Budget& budget) {
    double x = 0.0;
    if (args[0].is_number()) {
        x = args[0].as_number();
    } else if (args[0].is_string()) {
        const auto parsed = detail::parse_float(value::trim_white_space(args[0].text()));
        if (!parsed) return Value::string("*");
        x = *parsed;
    } else {
        return Value();
    }
    const int style =
        args.size() > 1 ? folivane_support::num::saturating_cast<std::int32_t>(value::to_number(args[1])) : 0;
    const double w = std::trunc(x);
    // Must come before the cast to an unsigned integer, which is undefined for NaN, negative or
    // too large values. Since the fraction is already cut off, -0.5 passes and is spelled "Zero".
    if (std::isnan(w) || w < 0 || w > WORDNUM_UPPER_BOUND) return Value::string("*");
    std::string words = number_to_words(static_cast<std::uint64_t>(w));
    if (style == 1) {
        words += " Dollars";
    } else if (style == 2) {
        // Cents are rounded but held at 99, because the dollars are already spelled: 1.999 comes
        // to 100 and is clamped to "Ninety-Nine".
        const double cents = std::clamp(std::trunc(std::fabs(x - w) * 100 + 0.49999999999999994), 0.0, 99.0);
        words += " Dollars And " + number_to_words(static_cast<std::uint64_t>(cents)) + " Cents";
    }
    return text_value(budget, std::move(words));
}

Result builtin_unittype(Args args, budget::Budget&) {
    if (args[0].is_null()) return Value();
    std::string storage;
    const auto m = parse_unit_span(view_of(args[0], storage));
    return Value::string(m ? std::string(m->unit) : std::string());
}

Result builtin_unitvalue(Args args, budget::Budget&) {
    if (args[0].is_null() || (args.size() > 1 && args[1].is_null())) return Value();
    std::string s0;
    std::string s1;
    // A measurement that cannot be read counts as 0 points.
    const Measurement m = parse_unit_span(view_of(args[0], s0)).value_or(Measurement{0.0, "pt"});
    std::string_view target = m.unit;
    if (args.size() > 1)
        if (const auto named = normalize_unit_name(view_of(args[1], s1))) target = *named;
    // "1in" to "cm" is 1 * 72 / (72 / 2.54), or 2.54.
    return Value::number(m.value * points_per(m.unit) / points_per(target));
}

}  // namespace formcalc_interpreter::builtins
