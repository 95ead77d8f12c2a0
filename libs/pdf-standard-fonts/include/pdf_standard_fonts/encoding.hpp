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

// The WinAnsiEncoding code of a character, read back from the same table:
// U+0000 to U+007F and U+00A0 to U+00FF are their own codes, the characters
// that code page 1252 puts at 0x80 to 0x9F have those codes; every other
// character (the C1 controls U+0080 to U+009F included) has none.
std::optional<std::uint8_t> win_ansi_code(char32_t c);

// The Symbol font's built-in encoding.
std::optional<std::string_view> symbol_code_to_name(std::uint8_t code);

// The encoding a font dictionary names, for the Helvetica substitute's high
// codes: StandardEncoding, MacRomanEncoding or WinAnsiEncoding.
// MacExpertEncoding is left out: the substitute has none of the expert set's
// small capitals and old-style figures, so WinAnsi serves it better.
std::optional<Encoding> encoding_from_name(std::string_view name);

// The predefined encoding a font dictionary's /Encoding or /BaseEncoding
// name stands for, MacExpertEncoding included; none for any other name.
std::optional<Encoding> predefined_encoding(std::string_view name);

}  // namespace pdf_standard_fonts
