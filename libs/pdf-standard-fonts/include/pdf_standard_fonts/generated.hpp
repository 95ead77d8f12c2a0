// The built-in font tables, generated once from public data by
// libs/pdf-standard-fonts/gen/font_tables.py: the Adobe Glyph List and the
// advance widths of the 14 standard fonts, and MacExpertEncoding. Sorted arrays: lookups need no
// start-up work and no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pdf_standard_fonts::generated::glyph_names {

// Names are kept as places in one text rather than as pointers, so that
// the tables need no relocation when the program starts.
struct GlyphEntry {
    std::uint32_t name_offset;
    std::uint8_t name_length;
    std::uint8_t count;
    // The first `count` entries are the glyph's code points.
    std::array<char32_t, 4> code_points;

    std::string_view name() const;
};

// The glyph list entry of exactly this name (case-sensitive).
const GlyphEntry* lookup(std::string_view name);
// The name to look the glyph of `c` up by in a font program, among the
// names that map to `c` alone: the standard fonts' name (which the Latin-1,
// WinAnsi, MacRoman and Symbol encodings use), else the AGL for New Fonts'
// name, else the first in byte order. The list's other names for the same
// character are old spellings and slips ("ilde" for U+02DC) that fonts do
// not carry.
std::optional<std::string_view> reverse_lookup(char32_t c);
std::size_t size();
// The entry at `index` (below `size()`), in byte order of the names.
const GlyphEntry& entry(std::size_t index);
std::size_t reverse_size();

}  // namespace pdf_standard_fonts::generated::glyph_names

namespace pdf_standard_fonts::generated::metrics {

// The fonts are numbered Helvetica, its bold, oblique and bold oblique, then
// Courier's four and Times' four in the same order, ZapfDingbats, Symbol
// (the interpreter's `standard_font::StandardFont` counts the same way).
inline constexpr std::size_t HELVETICA_INDEX = 0;

// The advance of a glyph name in a standard font.
std::optional<float> width(std::size_t font, std::string_view name);
std::size_t size(std::size_t font);
// ZapfDingbats' built-in encoding.
std::optional<std::string_view> zapf_dingbats_code_to_name(std::uint8_t code);

}  // namespace pdf_standard_fonts::generated::metrics

namespace pdf_standard_fonts::generated::mac_expert {

// MacExpertEncoding's glyph name of a code; none where the encoding has no
// character (code 0 included: ".notdef" is the caller's rule).
std::optional<std::string_view> name(std::uint8_t code);
// How many codes the encoding maps.
std::size_t size();

}  // namespace pdf_standard_fonts::generated::mac_expert
