#include "pdf_syntax/object/number.hpp"

#include <charconv>
#include <cmath>
#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>
#include <limits>
#include <string>

#include "../debug_fmt.hpp"

namespace pdf_syntax::object::number {

using byte_reader::is_digit;
using byte_reader::is_stop;
using byte_reader::Reader;

namespace {

constexpr std::string_view TARGET = "pdf_syntax::object::number";

constexpr double POW10[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                              1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

double pow10(std::uint64_t count) {
    if (count < 20) return POW10[count];
    // Beyond the exact table the power is formed in floating point.
    double p = POW10[19];
    for (std::uint64_t i = 19; i < count && p != std::numeric_limits<double>::infinity(); ++i) p *= 10.0;
    return p;
}

// The text of a number (sign, digits, at most one ".") as a 64-bit float; a
// magnitude beyond the range becomes an infinity, one below it zero.
double parse_f64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (res.ec == std::errc::result_out_of_range) {
        bool whole_part = false;
        for (char c : text) {
            if (c == '.') break;
            if (c >= '1' && c <= '9') whole_part = true;
        }
        value = whole_part ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

template <class T>
std::optional<T> read_integer(Reader& reader) {
    auto n = read_number(reader);
    if (!n) return std::nullopt;
    return folivane_support::num::checked_cast<T>(n->as_i64());
}

}  // namespace

std::optional<std::int64_t> Number::integer_value() const {
    if (auto* v = std::get_if<std::int64_t>(&value_)) return *v;
    return std::nullopt;
}

std::optional<double> Number::real_value() const {
    if (auto* v = std::get_if<double>(&value_)) return *v;
    return std::nullopt;
}

std::int64_t Number::as_i64() const {
    if (auto* v = std::get_if<std::int64_t>(&value_)) return *v;
    const double real = std::get<double>(value_);
    const auto truncated = folivane_support::num::saturating_cast<std::int64_t>(real);
    // The text form is built only for a listening sink: repair scans read
    // every number of a file through here, fractions of content streams too.
    if ((std::isnan(real) || std::trunc(real) != real) &&
        folivane_support::log::enabled(folivane_support::log::Level::Debug, TARGET))
        folivane_support::log::debug(TARGET, "float {} was truncated to {}", detail::display_f64(real), truncated);
    return truncated;
}

double Number::as_f64() const {
    if (auto* v = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*v);
    return std::get<double>(value_);
}

float Number::as_f32() const { return folivane_support::num::to_f32(as_f64()); }

std::string Number::debug_string(bool alternate) const {
    std::string inner =
        is_integer() ? detail::debug_tuple("Integer", {std::to_string(std::get<std::int64_t>(value_))}, alternate)
                     : detail::debug_tuple("Real", {detail::debug_f64(std::get<double>(value_))}, alternate);
    return detail::debug_tuple("Number", {inner}, alternate);
}

std::optional<Number> Number::read(Reader& reader, const reader::ReaderContext&) { return read_number(reader); }

std::optional<Number> read_number(Reader& reader) {
    if (reader.at_end()) return std::nullopt;
    const std::size_t start = reader.offset();
    bool negative = false;
    if (reader.forward_tag("-"))
        negative = true;
    else
        reader.forward_tag("+");

    std::uint64_t acc = 0;
    bool overflow = false;
    bool any_digit = false;
    bool dot = false;
    std::uint64_t fraction_digits = 0;
    std::size_t text_end = reader.offset();  // after the last digit (or ".") of the number proper
    while (auto b = reader.peek()) {
        if (is_digit(*b)) {
            reader.advance(1);
            any_digit = true;
            if (!overflow) {
                auto next = folivane_support::num::checked_mul<std::uint64_t>(acc, 10);
                if (next) next = folivane_support::num::checked_add<std::uint64_t>(*next, *b - '0');
                if (next)
                    acc = *next;
                else
                    overflow = true;
            }
            if (dot) ++fraction_digits;
            text_end = reader.offset();
        } else if (*b == '.') {
            if (dot) break;
            reader.advance(1);
            dot = true;
            text_end = reader.offset();
        } else if (*b == '-') {
            if (!any_digit) break;
            // A run of "-" and digits after the number is swallowed without effect.
            while (auto c = reader.peek()) {
                if (!is_digit(*c) && *c != '-') break;
                reader.advance(1);
            }
            break;
        } else {
            break;
        }
    }

    if (!any_digit) {
        if (negative || dot) return Number::integer(0);
        reader.jump(start);
        return std::nullopt;
    }
    if (auto b = reader.peek(); b && !is_stop(*b)) {
        reader.jump(start);
        return std::nullopt;
    }
    const std::string_view text = as_text(reader.data().subspan(start, text_end - start));
    if (!dot) {
        if (!overflow && acc <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            const auto v = static_cast<std::int64_t>(acc);
            return Number::integer(negative ? -v : v);
        }
        if (auto v = parse_i64(text)) return Number::integer(*v);
        return Number::real(parse_f64(text));
    }
    if (!overflow) {
        const double v = static_cast<double>(acc) / pow10(fraction_digits);
        return Number::real(negative ? -v : v);
    }
    return Number::real(parse_f64(text));
}

bool Number::skip(Reader& reader, bool) {
    bool sign = false;
    if (reader.forward_tag("-") || reader.forward_tag("+")) sign = true;
    auto b = reader.peek();
    if (!b) return false;
    auto digits_and_minus = [&] {
        while (auto c = reader.peek()) {
            if (!is_digit(*c) && *c != '-') break;
            reader.advance(1);
        }
    };
    if (is_digit(*b) || *b == '-') {
        digits_and_minus();
        if (reader.forward_tag(".")) digits_and_minus();
    } else if (*b == '.') {
        reader.advance(1);
        digits_and_minus();
    } else if (sign && (byte_reader::is_white_space(*b) || *b == '(' || *b == '<')) {
        return true;  // a bare sign counts as a number
    } else {
        return false;
    }
    auto after = reader.peek();
    return !after || is_stop(*after);
}

std::optional<bool> read_bool(Reader& reader) {
    if (reader.forward_tag("true")) return true;
    if (reader.forward_tag("false")) return false;
    return std::nullopt;
}

std::optional<std::uint8_t> read_u8(Reader& reader) { return read_integer<std::uint8_t>(reader); }
std::optional<std::uint16_t> read_u16(Reader& reader) { return read_integer<std::uint16_t>(reader); }
std::optional<std::uint32_t> read_u32(Reader& reader) { return read_integer<std::uint32_t>(reader); }
std::optional<std::int32_t> read_i32(Reader& reader) { return read_integer<std::int32_t>(reader); }
std::optional<std::int64_t> read_i64(Reader& reader) { return read_integer<std::int64_t>(reader); }

std::optional<std::uint64_t> read_usize(Reader& reader) {
    auto n = read_number(reader);
    if (!n) return std::nullopt;
    const std::int64_t v = n->as_i64();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

std::optional<double> read_f64(Reader& reader) {
    const std::size_t start = reader.offset();
    auto n = read_number(reader);
    if (!n) {
        reader.jump(start);
        return std::nullopt;
    }
    return n->as_f64();
}

std::optional<float> read_f32(Reader& reader) {
    auto v = read_f64(reader);
    if (!v) return std::nullopt;
    return folivane_support::num::to_f32(*v);
}

bool skip_i32(Reader& reader) {
    if (!reader.forward_tag("-")) reader.forward_tag("+");
    auto b = reader.peek();
    if (!b || !is_digit(*b)) return false;
    while (auto c = reader.peek()) {
        if (!is_digit(*c)) break;
        reader.advance(1);
    }
    auto after = reader.peek();
    return !after || is_stop(*after);
}

}  // namespace pdf_syntax::object::number
