/*
 * Converts between raw bytes, numbers and the text that rules compare or show. The functions share
 * no state and can be called in any order. Parsing checks the whole grammar by hand before the
 * standard library converts the digits, and printing goes through to_chars, so neither depends on
 * the locale.
 */
#include "text_rules.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace pdf_compliance::text_rules {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the grammar's word (inf, infinity, nan) stands there, any case.
bool is_word(std::string_view text, std::string_view lower) {
    return folivane_support::text::ascii_eq_ignore_case(text, lower);
}

}  // namespace

std::string name_text(std::string_view bytes) {
    return folivane_support::text::is_valid_utf8(bytes) ? std::string(bytes) : std::string("?");
}

std::string name_text_or_invalid(std::string_view bytes) {
    return folivane_support::text::is_valid_utf8(bytes) ? std::string(bytes) : std::string("<invalid>");
}

std::optional<double> parse_pdf_real(std::string_view text) {
    bool negative = false;
    std::string_view rest = text;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (is_word(rest, "inf") || is_word(rest, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (is_word(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // The grammar is checked here; from_chars takes a "+" for no sign and
    // would also take "nan(...)" and the like.
    std::size_t i = 0;
    // These counts locate the first significant digit should the conversion go out of range:
    // "0012.5" has four integer digits, two of them leading zeros.
    std::size_t int_digits = 0;
    std::size_t leading_zeros = 0;
    bool nonzero_seen = false;
    while (i < rest.size() && is_digit(rest[i])) {
        if (rest[i] != '0') nonzero_seen = true;
        if (!nonzero_seen) ++leading_zeros;
        ++int_digits;
        ++i;
    }
    std::size_t frac_digits = 0;
    std::size_t frac_leading_zeros = 0;
    bool frac_nonzero = false;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && is_digit(rest[i])) {
            if (rest[i] != '0') frac_nonzero = true;
            if (!frac_nonzero) ++frac_leading_zeros;
            ++frac_digits;
            ++i;
        }
    }
    // A digit is needed on one side of the point: "5." and ".5" pass; ".", "+" and an empty text
    // do not.
    if (int_digits + frac_digits == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
            exp_negative = rest[i] == '-';
            ++i;
        }
        const std::size_t exp_start = i;
        while (i < rest.size() && is_digit(rest[i])) {
            // Saturates well beyond any double: the value is then infinite or
            // zero either way.
            if (exponent < 100000) exponent = exponent * 10 + (rest[i] - '0');
            ++i;
        }
        if (i == exp_start) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (i != rest.size()) return std::nullopt;
    double value = 0;
    // The sign is already off, since from_chars refuses a leading "+". Out of range it leaves
    // value untouched, so the branch below has to set it.
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // The position of the first significant digit decides between an
        // overflow and an underflow.
        std::int64_t magnitude = 0;
        if (nonzero_seen) {
            // "1e400" gives 1 - 0 + 400 = 401, an overflow; "0.001e-400" takes the other branch
            // and gives -400 - 2 = -402, an underflow.
            magnitude = static_cast<std::int64_t>(int_digits - leading_zeros) + exponent;
        } else if (frac_nonzero) {
            magnitude = exponent - static_cast<std::int64_t>(frac_leading_zeros);
        }
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || end != rest.data() + rest.size()) {
        return std::nullopt;
    }
    // Applied last, so that "-1e400" becomes negative infinity and "-0" keeps its sign.
    return negative ? -value : value;
}

std::string format_shortest(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest double written out in full has 309 digits.
    std::array<char, 400> buf;
    // Tiny values need the most room: 5e-324 takes "0." and 324 decimals, 326 characters, which
    // still fits.
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    if (ec != std::errc{}) return fmt::format("{}", value);
    return std::string(buf.data(), end);
}

std::string format_fixed(double value, int digits) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 400> buf;
    if (digits < 0) digits = 0;
    // With this cap the longest result is a sign, 309 digits, a point and 60 decimals, 371
    // characters, within the buffer.
    if (digits > 60) digits = 60;
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, digits);
    if (ec != std::errc{}) return fmt::format("{:.{}f}", value, digits);
    return std::string(buf.data(), end);
}

// No zero padding: 255 gives "0xff" and 0 gives "0x0".
std::string format_hex32(std::uint32_t value) { return fmt::format("{:#x}", value); }

std::optional<std::string> decode_utf16(pdf_syntax::Bytes bytes, bool big_endian, bool strict) {
    std::string out;
    out.reserve(bytes.size());
    // Integer division drops an odd last byte: five bytes make two units, and unit_at stays within
    // the data.
    const std::size_t units = bytes.size() / 2;
    auto unit_at = [&](std::size_t k) -> char32_t {
        const std::uint8_t a = bytes[2 * k];
        const std::uint8_t b = bytes[2 * k + 1];
        return big_endian ? static_cast<char32_t>(a << 8 | b) : static_cast<char32_t>(b << 8 | a);
    };
    for (std::size_t k = 0; k < units; ++k) {
        const char32_t u = unit_at(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char32_t low = unit_at(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                // The extra step of k keeps the low half from being read again as unpaired.
                folivane_support::text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        // Reached by a low surrogate on its own, or a high one at the end or before some other
        // unit. Just this unit is replaced: D83D 0041 gives U+FFFD and then "A".
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (strict) return std::nullopt;
            folivane_support::text::append_utf8(out, 0xFFFD);
            continue;
        }
        folivane_support::text::append_utf8(out, u);
    }
    return out;
}

}  // namespace pdf_compliance::text_rules
