// The predefined single-byte encodings of simple fonts: a character code to
// the name of the glyph it selects.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pdf_standard_fonts {

enum class Encoding : std::uint8_t {
    Standard,
    MacRoman,
    WinAnsi,
    MacExpert,
    // The font program's own encoding: no table here.
    BuiltIn,
};

// The glyph name of `code`: ".notdef" for code 0 in every table; for WinAnsi
// a code of 41 or more that the table leaves empty reads as "bullet";
// BuiltIn answers nothing.
std::optional<std::string_view> map_code(Encoding encoding, std::uint8_t code);

// The Symbol font's built-in encoding.
std::optional<std::string_view> symbol_code_to_name(std::uint8_t code);

// The encoding a font dictionary names, for the Helvetica substitute's high
// codes: StandardEncoding, MacRomanEncoding or WinAnsiEncoding.
// MacExpertEncoding is left out: the substitute has none of the expert set's
// small capitals and old-style figures, so WinAnsi serves it better.
std::optional<Encoding> encoding_from_name(std::string_view name);

}  // namespace pdf_standard_fonts
