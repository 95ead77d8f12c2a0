/*
 * Converts FormCalc values between number, text and truth, and holds the trimming, comparison and
 * list splitting that rest on those conversions. Text is trimmed at both ends before
 * detail::parse_float sees it, and text that does not parse counts as 0 or false instead of
 * raising an error. Null reads as 0, false or empty text, yet comparison and number collection
 * treat it apart from a real 0.
 */
#include "formcalc_interpreter/value.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <folivane_support/num.hpp>
#include <folivane_support/text.hpp>
#include <limits>

#include "decimal.hpp"

namespace formcalc_interpreter::value {

namespace {

// The last character's first byte (the text must not be empty).
std::size_t last_char_start(std::string_view text) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx), but by three at most, the longest tail
    // a character can have. For the bytes 61 C2 A0 it starts at A0, steps to C2 and returns 1.
    std::size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && text.size() - i < 4) --i;
    return i;
}

// Runs of spaces are taken eight at a time: long padded texts are trimmed
// on every conversion.
constexpr std::uint64_t EIGHT_SPACES = 0x2020202020202020ULL;

// The caller must make sure that eight bytes exist from at onwards. memcpy allows a read at an
// unaligned address, and byte order does not matter because all eight bytes of the pattern are
// equal.
bool eight_spaces_at(std::string_view text, std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    return word == EIGHT_SPACES;
}

}  // namespace

std::string_view trim_white_space_start(std::string_view text) {
    using folivane_support::text::is_white_space;
    using folivane_support::text::next_utf8;
    while (text.size() >= 8 && eight_spaces_at(text, 0)) text.remove_prefix(8);
    while (!text.empty()) {
        // Decoding works on a copy, so text still holds the character if it turns out not to be
        // white space.
        std::string_view rest = text;
        const auto c = next_utf8(rest);
        if (!c || !is_white_space(*c)) break;
        text = rest;
    }
    return text;
}

std::string_view trim_white_space_end(std::string_view text) {
    using folivane_support::text::is_white_space;
    using folivane_support::text::next_utf8;
    while (text.size() >= 8 && eight_spaces_at(text, text.size() - 8)) text.remove_suffix(8);
    while (!text.empty()) {
        const std::size_t start = last_char_start(text);
        std::string_view last = text.substr(start);
        const auto c = next_utf8(last);
        // The decoded character must use up the whole tail; if bytes are left over, the end is not
        // one well-formed character and trimming stops there.
        if (!c || !last.empty() || !is_white_space(*c)) break;
        text = text.substr(0, start);
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) { return trim_white_space_end(trim_white_space_start(text)); }

double to_number(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Number:
            return v.as_number();
        case Value::Kind::String:
            return detail::parse_float(trim_white_space(v.text())).value_or(0.0);
        case Value::Kind::Null:
            return 0.0;
    }
    return 0.0;
}

bool to_bool(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Number:
            // NaN counts as true, here and for text that parses to it.
            return v.as_number() != 0.0 || std::isnan(v.as_number());
        case Value::Kind::String: {
            const auto x = detail::parse_float(trim_white_space(v.text()));
            return x && (*x != 0.0 || std::isnan(*x));
        }
        case Value::Kind::Null:
            return false;
    }
    return false;
}

std::string number_to_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    // Large enough for a double in fixed notation: the biggest have 309 digits before the point,
    // and 5e-324 takes 326 characters. That is why the error code of to_chars is not looked at.
    char buf[400];
    if (std::trunc(x) == x) {
        // Negative zero compares equal to 0.0 too, so it is shown without a sign.
        if (x == 0.0) return "0";
        // Within the 64-bit range the integer conversion; beyond it the
        // float's exact digits, so that a large total is not shown as a
        // different number.
        if (std::fabs(x) < 0x1p63) return std::to_string(folivane_support::num::saturating_cast<std::int64_t>(x));
        const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
        return std::string(buf, r.ptr);
    }
    // Without a precision, to_chars writes the fewest digits that read back as the same double, so
    // 0.1 stays "0.1".
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string to_string_val(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Number:
            return number_to_text(v.as_number());
        case Value::Kind::String:
            return v.text();
        case Value::Kind::Null:
            return {};
    }
    return {};
}

bool is_blankish(const Value& v) {
    if (v.is_null()) return true;
    if (v.is_number()) return false;
    return trim_white_space(v.text()).empty();
}

// Null equals only null, not 0 or empty text. Two texts are compared byte for byte without
// trimming, so "1" and "1.0" differ, although each equals the number 1; equality is therefore not
// transitive. In the mixed case, text that does not parse equals 0.
bool values_equal(const Value& a, const Value& b) {
    if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
    if (a.is_number() && b.is_number()) return a.as_number() == b.as_number();
    if (a.is_string() && b.is_string()) return a.text() == b.text();
    return to_number(a) == to_number(b);
}

// Nulls are left out, so the result can be shorter than the input, but text that does not parse
// stays in as 0.
std::vector<double> numbers_of(std::span<const Value> values) {
    std::vector<double> out;
    for (const Value& v : values)
        if (!v.is_null()) out.push_back(to_number(v));
    return out;
}

std::vector<Value> text_list_values(std::string_view text) {
    std::vector<Value> out;
    for (;;) {
        const std::size_t comma = text.find(',');
        // The piece is stored before the check for the last comma, so the result has at least one
        // entry and empty pieces are kept: "a,,b" gives "a", "" and "b". With no comma left,
        // substr(0, npos) takes the whole rest.
        out.push_back(Value::string(std::string(trim_white_space(text.substr(0, comma)))));
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace formcalc_interpreter::value
