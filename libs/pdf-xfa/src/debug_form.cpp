/*
 * Turns doubles into text in three layouts: plain decimal, a debug layout that moves to scientific
 * notation for very small and very large magnitudes, and a set number of decimals. The public
 * functions first ask non_finite for NaN and the infinities, so the formatting after it works on
 * finite values.
 */
#include "pdf_xfa/debug_form.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace pdf_xfa::debug_form {

namespace {

std::optional<std::string> non_finite(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return std::nullopt;
}

std::string shortest(double value, std::chars_format format) {
    // The largest finite double needs 309 digits in fixed layout and the smallest about 330
    // characters, so both fit.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, format);
    return ec == std::errc{} ? std::string(buf, end) : std::string{};
}

}  // namespace

std::string f64_plain(double value) {
    if (auto s = non_finite(value)) return *s;
    return shortest(value, std::chars_format::fixed);
}

std::string f64(double value) {
    if (auto s = non_finite(value)) return *s;
    const double magnitude = std::fabs(value);
    // Zero is excluded so that it prints as "0.0"; 0.0001 also stays fixed.
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        // "1.5e-05" becomes "1.5e-5", "1e+16" becomes "1e16".
        const std::string s = shortest(value, std::chars_format::scientific);
        const std::size_t e = s.find('e');
        std::string mantissa = s.substr(0, e);
        std::string_view exponent = std::string_view(s).substr(e + 1);
        const bool negative = exponent.front() == '-';
        exponent.remove_prefix(1);
        while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
        return mantissa + "e" + (negative ? "-" : "") + std::string(exponent);
    }
    std::string s = shortest(value, std::chars_format::fixed);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string fixed(double value, int decimals) {
    if (auto s = non_finite(value)) return *s;
    return fmt::format("{:.{}f}", value, decimals);
}

}  // namespace pdf_xfa::debug_form
