// The byte-level object grammar shared by the object, cross-reference and
// content parsers.
//
// Every rule works on one cursor over an immutable input. A rule either
// succeeds (and advances the cursor), fails softly (the cursor is back where
// the rule started, so an alternative may try the same bytes), or fails hard
// (`hard` is set and every enclosing rule gives up at once).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "folivane_objkit/object.hpp"
#include "folivane_support/byte_class.hpp"

namespace folivane_objkit::parser::detail {

using Input = std::span<const std::uint8_t>;

// White space: 0x00, 0x09, 0x0A, 0x0C, 0x0D and 0x20.
constexpr bool is_whitespace(std::uint8_t b) { return folivane_support::byte_class::is_white_space(b); }
using folivane_support::byte_class::is_delimiter;
using folivane_support::byte_class::is_digit;
using folivane_support::byte_class::is_regular;
constexpr int hex_value(std::uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}
// hex_value as a table, for the runs of digits that nearly every string is.
inline constexpr std::array<std::int8_t, 256> HEX_VALUE = [] {
    std::array<std::int8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<std::int8_t>(hex_value(static_cast<std::uint8_t>(b)));
    return t;
}();
// A run of `count` hexadecimal digits as (count + 1) / 2 bytes at `out`,
// an odd last digit as the high half of the last byte.
inline void decode_hex_digits(const std::uint8_t* digits, std::size_t count, char* out) {
    for (std::size_t i = 0; i + 1 < count; i += 2)
        *out++ = static_cast<char>(HEX_VALUE[digits[i]] << 4 | HEX_VALUE[digits[i + 1]]);
    if (count % 2 != 0) *out = static_cast<char>(HEX_VALUE[digits[count - 1]] << 4);
}

// Nesting budgets of the outermost value of a parse: as deep as the read
// side goes, so that no object it reads is lost when the document is edited
// and saved (a catalog with a deeply nested private entry, say).
constexpr unsigned DIRECT_OBJECT_BUDGET = 255;
constexpr unsigned INDIRECT_OBJECT_BUDGET = 256;
// Nested parentheses allowed inside one literal string.
constexpr unsigned LITERAL_STRING_DEPTH = 100;

class Grammar {
public:
    explicit Grammar(Input input, std::size_t pos = 0) : in(input), pos(pos) {}

    Input in;
    std::size_t pos;
    bool hard = false;
    // The second reading of an object the strict grammar refused, as the
    // read side takes it: a word that is no value (a stray "R", binary
    // junk; not a keyword of the file structure) reads as null, and an item
    // standing where a dictionary key belongs is dropped.
    bool lenient = false;

    bool at_end() const { return pos >= in.size(); }
    std::size_t remaining() const { return in.size() - pos; }
    // The byte `ahead` positions on, or none past the end.
    std::optional<std::uint8_t> peek(std::size_t ahead = 0) const {
        if (pos + ahead >= in.size() || pos + ahead < pos) return std::nullopt;
        return in[pos + ahead];
    }
    bool peek_is(std::uint8_t b, std::size_t ahead = 0) const {
        auto p = peek(ahead);
        return p && *p == b;
    }
    // Whether the bytes at the cursor are `keyword` (nothing after it is looked at).
    bool looking_at(std::string_view keyword) const;
    // Consumes `keyword` when it is at the cursor.
    bool match(std::string_view keyword);

    // Lexical rules.
    bool eol();                                       // CR LF, else LF, else CR
    bool comment();                                   // "%" to a required end of line
    void space();                                     // white space and comments, any mix
    void white_space();                               // white-space bytes only
    void skip_bytes(std::uint8_t a, std::uint8_t b);  // any run of the two bytes

    // Numbers.
    std::optional<std::int64_t> integer();
    std::optional<double> real();
    std::optional<std::uint64_t> unsigned_digits(std::uint64_t max);  // no sign; out of range fails
    std::optional<object::ObjectId> object_id();
    // Whether the bytes at the cursor could be a reference "N G R" (false
    // only when they cannot).
    bool may_be_reference() const;

    // Values.
    std::optional<std::string> name();
    std::optional<std::string> literal_string();
    std::optional<std::string> hexadecimal_string();
    // One value of budget b (the alternatives in their fixed order).
    std::optional<object::Object> value(unsigned budget);
    // An element: budget 0 fails hard; otherwise a value of budget - 1, then `space`.
    std::optional<object::Object> element(unsigned budget);
    // At "stream" after a dictionary inside another value: the dictionary
    // with its data becomes a stream. Nothing changes when no data follows.
    void inner_stream(object::Object& value);
    std::optional<object::Array> array(unsigned budget);
    std::optional<object::Dictionary> dictionary(unsigned budget);

    // Text of the number at the cursor: an optional sign, then digits with at
    // most one point. `is_real` tells whether the text has a point.
    struct NumberText {
        std::size_t length = 0;
        bool is_real = false;
    };
    std::optional<NumberText> scan_number() const;

    void fail_hard() { hard = true; }
};

// Converts decimal text (an optional sign, digits, an optional point and
// digits) to the nearest double, the precision the object model keeps (and
// the writer writes back exactly); magnitudes past its range give infinity.
double decimal_to_f64(std::string_view text);

}  // namespace folivane_objkit::parser::detail

namespace folivane_objkit::parser {

// The log target of the object and content parsers.
inline constexpr std::string_view TARGET = "folivane_objkit::parser";

}  // namespace folivane_objkit::parser
