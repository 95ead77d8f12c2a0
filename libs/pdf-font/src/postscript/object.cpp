// Reading PostScript objects: character classes, the object dispatcher, numbers.
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "folivane_support/byte_class.hpp"
#include "folivane_support/num.hpp"
#include "pdf_font/postscript.hpp"

namespace pdf_font::postscript {

namespace {

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

bool is_alnum(std::uint8_t b) { return is_digit(b) || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Offset just past the literal string whose "(" stands at `open`, or none when
// the data end first. A backslash makes the following byte count for nothing.
std::optional<std::size_t> literal_string_end(Bytes data, std::size_t open) {
    // Parentheses nest: the one at `open` raises the depth to 1, and the string ends where it
    // falls back to 0. In "(a(b)c)" that is the last byte, so the result is 7.
    std::size_t depth = 0;
    for (std::size_t i = open; i < data.size(); ++i) {
        const std::uint8_t c = data[i];
        if (c == '\\') {
            // Steps over the escaped byte, so that "\)" doesn't close the string and "\\" doesn't
            // escape what follows it.
            ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return i + 1;
        }
    }
    return std::nullopt;
}

// Offset just past the first "~>" at or after `from`, or none.
std::optional<std::size_t> ascii85_end(Bytes data, std::size_t from) {
    for (std::size_t i = from; i + 1 < data.size(); ++i) {
        if (data[i] == '~') {
            // The first "~" settles the matter: when any byte but ">" follows it, the result is
            // none and no later "~>" is looked for.
            if (data[i + 1] == '>') return i + 2;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Offset of the "]" that closes the array whose "[" stands at `open`. Brackets
// inside comments and strings do not count.
std::optional<std::size_t> array_end(Bytes data, std::size_t open) {
    // Must start on the "[", which raises the depth to 1; starting on a "]" would wrap the
    // unsigned count below zero.
    std::size_t depth = 0;
    std::size_t i = open;
    while (i < data.size()) {
        const std::uint8_t c = data[i];
        switch (c) {
            case '%':
                while (i < data.size() && data[i] != '\r' && data[i] != '\n') ++i;
                // Stops on the line end itself, which the next round passes as an ordinary byte.
                // The other cases that `continue` have also moved `i` already and must not reach
                // the ++i below.
                continue;
            case '(': {
                auto end = literal_string_end(data, i);
                if (!end) return std::nullopt;
                i = *end;
                continue;
            }
            case '<': {
                if (i + 1 < data.size() && data[i + 1] == '~') {
                    auto end = ascii85_end(data, i + 2);
                    if (!end) return std::nullopt;
                    i = *end;
                } else if (i + 1 < data.size() && data[i + 1] == '<') {
                    // Both bytes are passed at once. Otherwise the second "<" would be taken for
                    // the start of a hex string and the search would run on to some ">".
                    i += 2;
                } else {
                    std::size_t j = i + 1;
                    while (j < data.size() && data[j] != '>') ++j;
                    if (j >= data.size()) return std::nullopt;
                    i = j + 1;
                }
                continue;
            }
            case '[':
                ++depth;
                break;
            case ']':
                if (--depth == 0) return i;
                break;
            default:
                break;
        }
        ++i;
    }
    return std::nullopt;
}

// The caller must have checked that the reader stands on a digit, sign or dot, since data[i] is
// read without a bounds test. On errors the reader may be left moved; object::read puts it back.
std::expected<Object, Error> read_number(reader::Reader& r) {
    const Bytes data = r.data();
    const std::size_t start = r.offset();
    std::size_t i = start;
    bool has_sign = false;
    if (data[i] == '+' || data[i] == '-') {
        has_sign = true;
        ++i;
    }
    const std::size_t digits_start = i;
    while (i < data.size() && is_digit(data[i])) ++i;
    const bool has_int = i > digits_start;

    // Radix form, base#digits, allowed without a sign. "16#FF" has base 16 and digits 15 and 15,
    // so it gives 15 * 16 + 15 = 255.
    if (!has_sign && has_int && i < data.size() && data[i] == '#') {
        std::uint32_t base = 0;
        for (std::size_t k = digits_start; k < i; ++k) {
            base = base * 10 + (data[k] - '0');
            // Testing after each digit also keeps a long run of digits from overflowing `base`.
            if (base > 36) return std::unexpected(Error::Malformed);
        }
        if (base < 2) return std::unexpected(Error::Malformed);
        ++i;
        const std::size_t run_start = i;
        while (i < data.size() && is_alnum(data[i])) ++i;
        if (i == run_start) return std::unexpected(Error::Malformed);
        r.set_offset(i);
        // The number must end where its digits do, so "16#FF.5" is accepted or refused by whether
        // the next byte is a regular character, not by silently cutting it short.
        if (!number::is_terminated(r)) return std::unexpected(Error::Malformed);
        std::int64_t value = 0;
        for (std::size_t k = run_start; k < i; ++k) {
            const std::uint8_t c = data[k];
            // The run holds just letters and digits, so anything that is neither a digit nor at or
            // above 'a' is a capital. "F" and "f" both give 15.
            const std::uint32_t digit = is_digit(c) ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10);
            if (digit >= base) return std::unexpected(Error::Malformed);
            value = value * base + digit;
            // Tested at each step, so `value` stays small enough for the next multiplication: at
            // most 2147483647 * 36 + 35, well within 64 bits.
            if (value > std::numeric_limits<std::int32_t>::max()) return std::unexpected(Error::Malformed);
        }
        return Number{static_cast<std::int32_t>(value)};
    }

    bool has_dot = false;
    bool has_exp = false;
    if (i < data.size() && data[i] == '.') {
        has_dot = true;
        ++i;
        while (i < data.size() && is_digit(data[i])) ++i;
    }
    // Turns away a sign with nothing numeric after it. A lone "." gets through here and is refused
    // later, when from_chars doesn't consume it.
    if (!has_int && !has_dot) return std::unexpected(Error::Malformed);
    if (i < data.size() && (data[i] == 'e' || data[i] == 'E')) {
        has_exp = true;
        ++i;
        if (i < data.size() && (data[i] == '+' || data[i] == '-')) ++i;
        while (i < data.size() && is_digit(data[i])) ++i;
    }
    r.set_offset(i);
    // Without this test "12abc" would be read as 12 followed by a name.
    if (!number::is_terminated(r)) return std::unexpected(Error::Malformed);

    // from_chars takes no leading plus sign; everything else of the text is
    // checked to be consumed in full.
    std::size_t text_start = start;
    if (data[text_start] == '+') ++text_start;
    const char* first = reinterpret_cast<const char*>(data.data()) + text_start;
    const char* last = reinterpret_cast<const char*>(data.data()) + i;
    // A dot or an exponent makes the number a float, so "5." and "5e0" are floats while "5" is an
    // integer.
    if (has_dot || has_exp) {
        float value = 0;
        auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
        // Catches text the scan above let through but that isn't a whole number, such as "1e":
        // from_chars stops before the "e", short of `last`.
        if (ptr != last) return std::unexpected(Error::Malformed);
        if (ec == std::errc::result_out_of_range) {
            // Too large gives infinity, too small gives zero, as float parsing
            // elsewhere does; the exponent's sign tells which.
            bool negative_exponent = false;
            for (const char* p = first; p != last; ++p) {
                if ((*p == 'e' || *p == 'E') && p + 1 != last && p[1] == '-') negative_exponent = true;
            }
            const bool negative = *first == '-';
            value = negative_exponent ? 0.0f : std::numeric_limits<float>::infinity();
            if (negative) value = -value;
        } else if (ec != std::errc{}) {
            return std::unexpected(Error::Malformed);
        }
        return Number{value};
    }
    std::int32_t value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value, 10);
    // An integer outside the 32-bit range, such as 2147483648, is an error and is not turned into
    // a float.
    if (ec != std::errc{} || ptr != last) return std::unexpected(Error::Malformed);
    return Number{value};
}

}  // namespace

namespace reader {

bool is_regular(std::uint8_t byte) { return folivane_support::byte_class::is_regular(byte); }
bool is_white_space(std::uint8_t byte) { return folivane_support::byte_class::is_white_space(byte); }
bool is_delimiter(std::uint8_t byte) { return folivane_support::byte_class::is_delimiter(byte); }

// Stops at the first byte the predicate refuses, or at the end of the data, and may not move at
// all. Callers that need progress must compare offsets, as object::read does.
void Reader::forward_while(bool (*predicate)(std::uint8_t)) {
    while (offset_ < data_.size() && predicate(data_[offset_])) ++offset_;
}

// Loops because comments and white space may alternate. A comment is left at its line end, which
// the next round skips as white space.
void Reader::skip_white_space_and_comments() {
    while (offset_ < data_.size()) {
        const std::uint8_t c = data_[offset_];
        if (is_white_space(c)) {
            ++offset_;
        } else if (c == '%') {
            while (offset_ < data_.size() && data_[offset_] != '\r' && data_[offset_] != '\n') ++offset_;
        } else {
            break;
        }
    }
}

}  // namespace reader

// A double holds both a 32-bit integer and a float exactly, so nothing is rounded here.
double Number::as_f64() const {
    if (const auto* i = std::get_if<std::int32_t>(&value)) return *i;
    return std::get<float>(value);
}

std::int32_t Number::as_i32() const {
    if (const auto* i = std::get_if<std::int32_t>(&value)) return *i;
    // A plain cast of a float outside the integer range would be undefined behaviour, and
    // read_number can produce infinity.
    return folivane_support::num::saturating_cast<std::int32_t>(std::get<float>(value));
}

namespace number {

bool is_terminated(const reader::Reader& reader) {
    // The end of the data closes a number just as white space or a delimiter does.
    if (reader.at_end()) return true;
    return !reader::is_regular(reader.peek());
}

}  // namespace number

namespace string {

std::optional<Bytes> parse_ascii85(reader::Reader& reader) {
    const Bytes data = reader.data();
    const std::size_t start = reader.offset();
    if (!reader.has(1) || data[start] != '<' || data[start + 1] != '~') return std::nullopt;
    auto end = ascii85_end(data, start + 2);
    if (!end) return std::nullopt;
    reader.set_offset(*end);
    // Leaves out both markers. For "<~abc~>" at offset 0 the end is 7, so 7 - 2 - 2 = 3 bytes are
    // taken from offset 2. They are still encoded.
    return data.subspan(start + 2, *end - 2 - (start + 2));
}

}  // namespace string

namespace object {

// Reads the next object and leaves the reader just past it. Strings, names and arrays come back as
// spans of the input, not decoded, so the input must outlive them.
std::expected<Object, Error> read(reader::Reader& r) {
    const std::size_t saved = r.offset();
    // Every error goes through here, so after a failure the reader is back where it was before any
    // white space was skipped, and the caller can retry or call skip.
    auto fail = [&](Error e) -> std::expected<Object, Error> {
        r.set_offset(saved);
        return std::unexpected(e);
    };
    const Bytes data = r.data();
    for (;;) {
        r.skip_white_space_and_comments();
        if (r.at_end()) return fail(Error::Malformed);
        const std::size_t at = r.offset();
        const std::uint8_t c = data[at];
        switch (c) {
            case '(': {
                auto end = literal_string_end(data, at);
                if (!end) return fail(Error::Malformed);
                r.set_offset(*end);
                // Escapes stay as written: "(a\)b)" gives the four bytes between the outer
                // parentheses, backslash included.
                return string::String{string::Kind::Literal, data.subspan(at + 1, *end - 1 - (at + 1))};
            }
            case '/': {
                r.advance(1);
                const std::size_t name_start = r.offset();
                r.forward_while(reader::is_regular);
                // A slash with no regular character after it gives an empty name. The flag tells
                // such literal names from the bare words returned at the end of the loop, which
                // carry false.
                return name::Name{data.subspan(name_start, r.offset() - name_start), true};
            }
            case '<': {
                if (r.has(1) && data[at + 1] == '~') {
                    auto bytes = string::parse_ascii85(r);
                    if (!bytes) return fail(Error::Malformed);
                    return string::String{string::Kind::Ascii85, *bytes};
                }
                if (r.has(1) && data[at + 1] == '<') {
                    // Dictionary marks are passed over and not reported, so "<< /A 1 >>" reads as
                    // the name A and then the number 1.
                    r.advance(2);
                    continue;
                }
                std::size_t j = at + 1;
                while (j < data.size() && data[j] != '>') ++j;
                if (j >= data.size()) return fail(Error::Malformed);
                r.set_offset(j + 1);
                return string::String{string::Kind::Hex, data.subspan(at + 1, j - (at + 1))};
            }
            case '>':
                if (r.has(1) && data[at + 1] == '>') {
                    r.advance(2);
                    continue;
                }
                return fail(Error::Malformed);
            case '[': {
                auto end = array_end(data, at);
                if (!end) return fail(Error::Malformed);
                r.set_offset(*end + 1);
                // The contents are handed back unparsed, nested arrays included: "[1 [2] 3]" gives
                // the seven bytes "1 [2] 3".
                return Array{data.subspan(at + 1, *end - (at + 1))};
            }
            case '{':
                // Procedures aren't read, and they have an error of their own so that a caller can
                // tell them from damaged data.
                return fail(Error::Procedure);
            default:
                break;
        }
        if (is_digit(c) || c == '+' || c == '-' || c == '.') {
            auto number = read_number(r);
            if (!number) return fail(number.error());
            return number;
        }
        r.forward_while(reader::is_regular);
        // A stray ")", "]" or "}" isn't a regular character, so nothing was consumed. Returning an
        // empty name would leave the reader in place and a calling loop might never end.
        if (r.offset() == at) return fail(Error::Malformed);
        return name::Name{data.subspan(at, r.offset() - at), false};
    }
}

// Moves past one piece of input without judging it, such as the "{" that read refuses. A delimiter
// counts as a piece by itself, so "(ab)" takes three calls. False means that nothing but white
// space and comments was left.
bool skip(reader::Reader& r) {
    r.skip_white_space_and_comments();
    if (r.at_end()) return false;
    if (reader::is_delimiter(r.peek())) {
        r.advance(1);
    } else {
        r.forward_while(reader::is_regular);
    }
    return true;
}

}  // namespace object

// Accepts literal names and bare words alike. An object of another kind gives Malformed, and the
// scanner is not moved back here to before that object.
std::expected<name::Name, Error> Scanner::parse_name() {
    auto object = read();
    if (!object) return std::unexpected(object.error());
    if (auto* n = std::get_if<name::Name>(&*object)) return *n;
    return std::unexpected(Error::Malformed);
}

std::expected<Number, Error> Scanner::parse_number() {
    auto object = read();
    if (!object) return std::unexpected(object.error());
    if (auto* n = std::get_if<Number>(&*object)) return *n;
    return std::unexpected(Error::Malformed);
}

// Accepts all string forms; the kind in the result tells the caller how the bytes are to be
// decoded.
std::expected<string::String, Error> Scanner::parse_string() {
    auto object = read();
    if (!object) return std::unexpected(object.error());
    if (auto* s = std::get_if<string::String>(&*object)) return *s;
    return std::unexpected(Error::Malformed);
}

}  // namespace pdf_font::postscript
