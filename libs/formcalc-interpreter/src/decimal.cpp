#include "decimal.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

namespace formcalc_interpreter::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

std::optional<double> parse_float(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (equals_ascii_lower(text, "inf") || equals_ascii_lower(text, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_ascii_lower(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // The grammar by hand; the conversion itself is the library's.
    std::size_t i = 0;
    std::size_t digits = 0;
    bool seen_dot = false;
    // Place of the first non-zero digit relative to the point (10^place), for
    // telling overflow from underflow when the conversion is out of range.
    std::int64_t first_place = 0;
    bool seen_nonzero = false;
    std::int64_t int_digits = 0;
    std::int64_t frac_digits = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (is_digit(c)) {
            ++digits;
            if (seen_dot)
                ++frac_digits;
            else
                ++int_digits;
            if (c != '0' && !seen_nonzero) {
                seen_nonzero = true;
                first_place = seen_dot ? -frac_digits : int_digits;  // fixed up below for integers
            }
        } else if (c == '.' && !seen_dot) {
            seen_dot = true;
        } else {
            break;
        }
    }
    if (digits == 0) return std::nullopt;
    // A first digit in the integer part was recorded by its index from 1; its
    // place is the count of integer digits after it.
    if (first_place > 0) first_place = int_digits - first_place;
    std::int64_t exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        ++i;
        bool exp_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exp_negative = text[i] == '-';
            ++i;
        }
        const std::size_t exp_start = i;
        for (; i < text.size() && is_digit(text[i]); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        if (i == exp_start || i != text.size()) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }

    double value = 0.0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        value = (first_place + exponent >= 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || end != last) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace formcalc_interpreter::detail
