// Glyph names to Unicode: the Adobe Glyph List, the "uniXXXX" and "uXXXX"
// forms, suffixes, ligature names joined by "_", the "a"+decimal form and a
// few names of the AMS fonts that the list lacks. No rule fails loudly: a
// name that cannot be read gives no text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pdf_font/cmap.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::font {

using pdf_font::cmap::BfString;

// The text of a glyph name, and whether it is a combining mark taken from
// the AMS names.
struct GlyphNameReading {
    std::string text;  // UTF-8
    bool combining_mark = false;
    friend bool operator==(const GlyphNameReading&, const GlyphNameReading&) = default;
};

// "uniXXXX…" or "uXXXX…" with one code point of any number of digits.
std::optional<char32_t> unicode_from_name(std::string_view name);
// The "uni" form in groups of four digits (several code points) or the "u"
// form with four to six digits, after cutting the name at its first ".".
std::optional<std::string> unicode_string_from_name(std::string_view name);
// The list, the forms above, the part before a suffix, "a"+decimal; logs
// "failed to map glyph name … to unicode" when none applies.
std::optional<char32_t> glyph_name_to_unicode(std::string_view name);
// Every rule in order, ligature names and the AMS names included.
std::optional<GlyphNameReading> glyph_name_reading(std::string_view name);
std::optional<BfString> glyph_name_to_bfstring(std::string_view name);
// The names under which a font program may hold the glyph of `c`, tried in
// order until `has` answers for one: the list's first name for it, then
// "uniXXXX" ("uXXXXX" above the Basic Multilingual Plane), then the list's
// other names for it alone (U+2126 is "Ohm" first, but fonts name it
// "Omega"), then the Symbol program's name for the Greek letters it holds
// under another character's list name (U+0394 as "Delta"). None when no
// name answers.
std::optional<std::uint32_t> glyph_by_names_of(
    char32_t c, const std::function<std::optional<std::uint32_t>(std::string_view)>& has);
// One character when the UTF-8 text holds exactly one, else the text.
BfString bfstring_of(std::string_view utf8);
// The spelling under which a font program is searched for the glyph.
using pdf_standard_fonts::normalized_glyph_name;

std::string to_utf8(char32_t c);
std::string to_utf8(const BfString& s);
// Whether every character of the UTF-8 text is below U+0020 or from U+007F
// to U+009F (true for the empty text).
bool only_control_characters(std::string_view utf8);

namespace ams_glyph_names {
// The names of the AMS fonts' glyphs that the glyph list lacks.
std::optional<char32_t> get(std::string_view name);
}  // namespace ams_glyph_names

// One entry of the code-to-Unicode map built from a simple font's encoding.
struct SynthesizedEntry {
    std::string text;  // UTF-8
    bool combining_mark = false;
};
using SynthesizedMap = std::array<std::optional<SynthesizedEntry>, 256>;

// The code-to-Unicode map of a simple font's encoding and Differences; none
// when the font uses its program's encoding without Differences.
std::optional<SynthesizedMap> synthesize_unicode_map_from_encoding(const pdf_syntax::object::Dict& font_dict);
struct SimpleEncoding;
// The same from the encoding already read from the font dictionary.
std::optional<SynthesizedMap> synthesize_unicode_map_from_encoding(const SimpleEncoding& encoding);

}  // namespace pdf_interpret::font
