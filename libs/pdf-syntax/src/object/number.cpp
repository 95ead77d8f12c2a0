#include "pdf_syntax/object/number.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>
#include <limits>
#include <string>

#include "../debug_fmt.hpp"
#include "plain_number.hpp"

namespace pdf_syntax::object::number {

using byte_reader::is_digit;
using byte_reader::is_stop;
using byte_reader::Reader;

using namespace quick;

namespace {

constexpr std::string_view TARGET = "pdf_syntax::object::number";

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

namespace {

// The reading of every form of number; read_number tries a quicker one first.
[[gnu::noinline]] std::optional<Number> read_number_slow(Reader& reader);

}  // namespace

namespace {

// The plain forms, as read_plain_number gives them.
[[gnu::hot, gnu::always_inline]] inline bool read_plain(Reader& reader, Number& out) {
    // Content streams are mostly numbers, and this runs once for each of
    // them: the plain forms are read without the general reading's checks,
    // wherever the bytes left leave room to read them a word at a time.
    const Bytes data = reader.data();
    const std::uint8_t* const begin = data.data();
    const std::uint8_t* const p = begin + reader.offset();
    const std::size_t left = data.size() - reader.offset();
    // Nearly half the numbers of content streams are one digit ("0", "1")
    // before white space or a delimiter: those take no word-wide reading.
    if (left >= 2) [[likely]] {
        const unsigned digit = static_cast<unsigned>(p[0]) - '0';
        if (digit < 10 && byte_reader::is_stop(p[1])) {
            reader.jump(reader.offset() + 1);
            out = Number::integer(digit);
            return true;
        }
    }
    if (left >= QUICK_WINDOW) [[likely]] {
        const std::uint8_t* stop = nullptr;
        if (read_quick(p, stop, out)) {
            reader.jump(static_cast<std::size_t>(stop - begin));
            return true;
        }
    }
    return false;
}

}  // namespace

[[gnu::hot]] std::optional<Number> read_number(Reader& reader) {
    Number plain;
    if (read_plain(reader, plain)) return plain;
    return read_number_slow(reader);
}

[[gnu::hot]] std::optional<Number> read_plain_number(Reader& reader) {
    Number plain;
    if (read_plain(reader, plain)) return plain;
    return std::nullopt;
}

namespace {

std::optional<Number> read_number_slow(Reader& reader) {
    // One pass over the bytes with a plain pointer.
    const Bytes data = reader.data();
    const std::size_t start = reader.offset();
    const std::uint8_t* const begin = data.data();
    const std::uint8_t* const end = begin + data.size();
    const std::uint8_t* p = begin + start;
    if (p >= end) return std::nullopt;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }

    std::uint64_t acc = 0;
    std::size_t digits = 0;
    bool overflow = false;
    // Takes a run of digits into `acc` and gives its length. While fewer than
    // 19 digits have been taken the value cannot leave 64 bits, so only the
    // digits after those are checked.
    auto digit_run = [&]() __attribute__((always_inline))->std::size_t {
        const std::uint8_t* const from = p;
        const std::size_t room = digits < 19 ? 19 - digits : 0;
        // Eight bytes at a time while they and the digits so far fit.
        if (room >= 8 && end - p >= 8) {
            const std::size_t n = leading_digits8(p);
            acc = acc * POW10_U64[n] + digits8_value(p, n);
            p += n;
            if (n < 8) {
                digits += n;
                return n;
            }
        }
        const std::size_t room_left = room - static_cast<std::size_t>(p - from);
        const std::uint8_t* const quick_end = static_cast<std::size_t>(end - p) > room_left ? p + room_left : end;
        bool more = true;
        while (p < quick_end) {
            const unsigned d = static_cast<unsigned>(*p) - '0';
            if (d >= 10) {
                more = false;
                break;
            }
            acc = acc * 10 + d;
            ++p;
        }
        while (more && p < end) {
            const unsigned d = static_cast<unsigned>(*p) - '0';
            if (d >= 10) break;
            if (!overflow) {
                auto next = folivane_support::num::checked_mul<std::uint64_t>(acc, 10);
                if (next) next = folivane_support::num::checked_add<std::uint64_t>(*next, d);
                if (next)
                    acc = *next;
                else
                    overflow = true;
            }
            ++p;
        }
        const auto taken = static_cast<std::size_t>(p - from);
        digits += taken;
        return taken;
    };

    digit_run();
    bool dot = false;
    std::uint64_t fraction_digits = 0;
    if (p < end && *p == '.') {
        ++p;
        dot = true;
        fraction_digits = digit_run();
    }
    // The number proper ends here (after its last digit or its ".").
    const std::uint8_t* const text_end = p;
    // A run of "-" and digits after the number is swallowed without effect; a
    // second "." ends the reading, and so does anything else.
    if (digits > 0 && p < end && *p == '-') {
        while (p < end && (is_digit(*p) || *p == '-')) ++p;
    }

    if (digits == 0) {
        if (negative || dot) {
            reader.jump(static_cast<std::size_t>(p - begin));
            return Number::integer(0);
        }
        return std::nullopt;
    }
    if (p < end && !is_stop(*p)) return std::nullopt;
    reader.jump(static_cast<std::size_t>(p - begin));
    if (!dot) {
        if (!overflow && acc <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            const auto v = static_cast<std::int64_t>(acc);
            return Number::integer(negative ? -v : v);
        }
        const std::string_view text(reinterpret_cast<const char*>(begin + start),
                                    static_cast<std::size_t>(text_end - (begin + start)));
        if (auto v = parse_i64(text)) return Number::integer(*v);
        return Number::real(parse_f64(text));
    }
    if (!overflow) {
        const double v = static_cast<double>(acc) / pow10(fraction_digits);
        return Number::real(negative ? -v : v);
    }
    const std::string_view text(reinterpret_cast<const char*>(begin + start),
                                static_cast<std::size_t>(text_end - (begin + start)));
    return Number::real(parse_f64(text));
}

}  // namespace

bool Number::skip(Reader& reader, bool) {
    const Bytes data = reader.data();
    const std::size_t n = data.size();
    std::size_t i = reader.offset();
    auto finish = [&](bool result) {
        reader.jump(i);
        return result;
    };
    bool sign = false;
    if (i < n && (data[i] == '-' || data[i] == '+')) {
        sign = true;
        ++i;
    }
    if (i >= n) return finish(false);
    auto digits_and_minus = [&] {
        while (i < n && (is_digit(data[i]) || data[i] == '-')) ++i;
    };
    const std::uint8_t b = data[i];
    if (is_digit(b) || b == '-') {
        digits_and_minus();
        if (i < n && data[i] == '.') {
            ++i;
            digits_and_minus();
        }
    } else if (b == '.') {
        ++i;
        digits_and_minus();
    } else if (sign && (byte_reader::is_white_space(b) || b == '(' || b == '<')) {
        return finish(true);  // a bare sign counts as a number
    } else {
        return finish(false);
    }
    return finish(i >= n || is_stop(data[i]));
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
    const Bytes data = reader.data();
    const std::size_t n = data.size();
    std::size_t i = reader.offset();
    if (i < n && (data[i] == '-' || data[i] == '+')) ++i;
    if (i >= n || !is_digit(data[i])) {
        reader.jump(i);
        return false;
    }
    while (i < n && is_digit(data[i])) ++i;
    reader.jump(i);
    return i >= n || is_stop(data[i]);
}

}  // namespace pdf_syntax::object::number
