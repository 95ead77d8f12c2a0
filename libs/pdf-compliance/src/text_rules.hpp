// The small text and number rules every PDF/A rule of this library shares:
// the white-space sets of the raw-byte rules, how names appear in messages,
// the decimal and floating-point grammars, number printing and the UTF-16
// decoder of text strings and packets. Library-internal.
//
// Trimming is Unicode White_Space at both ends through
// folivane_support::text::trim_unicode_ws; decimal integers go through
// folivane_support::num::parse_plus_decimal; float-to-integer conversions go
// through folivane_support::num::saturating_cast (NaN gives 0), never a
// plain cast, whose result is undefined outside the target's range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "folivane_support/num.hpp"
#include "folivane_support/text.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object/name.hpp"

namespace pdf_compliance::text_rules {

using folivane_support::num::parse_plus_decimal;
using folivane_support::text::trim_unicode_ws;

// Space, tab, line feed, carriage return.
constexpr bool is_narrow_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The narrow set and form feed.
constexpr bool is_wide_ws(char c) { return is_narrow_ws(c) || c == '\f'; }

// A name or key as messages show it: its bytes when they are UTF-8, else "?".
std::string name_text(std::string_view bytes);
inline std::string name_text(const pdf_syntax::object::name::Name& name) { return name_text(name.view()); }
// The same with "<invalid>" for bytes that are not UTF-8, as the font rules
// show resource names.
std::string name_text_or_invalid(std::string_view bytes);
inline std::string name_text_or_invalid(const pdf_syntax::object::name::Name& name) {
    return name_text_or_invalid(name.view());
}

// The real-number grammar of content tokens: an optional sign, digits with
// an optional point (a digit on at least one side), an optional exponent
// (e or E, an optional sign, digits); or inf, infinity, nan in any case with
// an optional sign. A value beyond the double range is infinite, one below
// it zero. None for anything else ("1.2.3", "1e", "nan(1)", "0x1p3", " 1").
std::optional<double> parse_pdf_real(std::string_view text);

// The shortest decimal that reads back as `value`, without an exponent
// ("1000000000000000000000" for 1e21, "0.1", "-2"); "inf", "-inf", "nan"
// for the special values.
std::string format_shortest(double value);
// Fixed with `digits` decimals, ties to even as the exact binary value
// gives them: 2.5 with 0 gives "2", 0.25 with 1 gives "0.2".
std::string format_fixed(double value, int digits);
// "0x" and lower-case hexadecimal digits of the 32-bit pattern.
std::string format_hex32(std::uint32_t value);

// Unicode in UTF-16 code units, two bytes each in the given order, as UTF-8.
// A cut-off last byte is dropped. An unpaired surrogate gives none when
// `strict`, else U+FFFD.
std::optional<std::string> decode_utf16(pdf_syntax::Bytes bytes, bool big_endian, bool strict);

}  // namespace pdf_compliance::text_rules
