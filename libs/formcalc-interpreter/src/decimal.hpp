// Decimal text to a 64-bit float, as the FormCalc lexer and the text-to-number
// conversion read it.
#pragma once

#include <optional>
#include <string_view>

namespace formcalc_interpreter::detail {

// An optional '+' or '-', then either "inf", "infinity" or "nan" in any
// letter case, or digits with at most one '.' (at least one digit in all)
// and an optional exponent: 'e' or 'E', an optional sign, at least one digit.
// Nothing else, no white space, no "nan(...)". Rounds to nearest; too large
// gives infinity, too small zero.
std::optional<double> parse_float(std::string_view text);

// The text with ASCII capitals folded to lower case equals `lower` whole
// (built-in names, encodings, units).
bool equals_ascii_lower(std::string_view text, std::string_view lower);

}  // namespace formcalc_interpreter::detail
