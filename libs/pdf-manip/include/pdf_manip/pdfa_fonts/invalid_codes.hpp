// Which codes of a simple font (Type1, MMType1, TrueType) reach no real
// glyph of its embedded program, and the two text repairs built on that:
// codes of subset fonts whose glyphs the producer dropped, and codes of
// symbolic fonts their programs cannot draw, become spaces in every page
// and form that shows them, with TJ numbers keeping the glyphs after them
// where they were. Fonts and programs are left alone.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/font_warnings.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;

// Codes (0 to 255) a font shows as .notdef; empty when nothing is to change.
using InvalidCodeSet = std::set<std::uint8_t>;
// The glyph names a program holds, ".notdef" never among them.
using GlyphNameSet = std::set<std::string, std::less<>>;

// The name the repairs give a character: its standard glyph name, else
// "uni" and at least four upper-case hexadecimal digits.
std::string repair_glyph_name(char32_t c);
// The name of a code under a base encoding ("StandardEncoding",
// "MacRomanEncoding", any other name read as WinAnsiEncoding, whose unused
// codes above 40 are the bullet).
std::string base_encoding_glyph_name(std::uint32_t code, std::string_view base);

// The glyph names of a subset program: CFF (bare, or the "CFF " table of an
// OpenType font) when `cff_hint` is set or the bytes look like one, else
// Type 1 by its CharStrings. None for an unreadable or CID-keyed program and
// for one without a glyph besides .notdef.
std::optional<GlyphNameSet> parse_subset_font_program_glyphs(std::span<const std::uint8_t> program, bool cff_hint);

// Codes from `first` to `last` whose /Widths entry is a number not above 0,
// or whose Differences name is ".notdef".
InvalidCodeSet invalid_simple_codes_from_widths(const Document& document, const Dictionary& font, std::uint32_t first,
                                                std::uint32_t last);

// The codes of a simple font that reach no glyph of `program` (decoded):
// by glyph names for Type 1 and CFF programs (`names` when given, else read
// from the program), by cmaps and post names for TrueType, plus the codes
// outside /FirstChar../LastChar; codes whose ToUnicode text is white space
// are never in the set.
InvalidCodeSet collect_simple_invalid_codes(const Document& document, const Dictionary& font,
                                            std::span<const std::uint8_t> program, const GlyphNameSet* names = nullptr);

// What the text repairs act on: the codes that reach no glyph at all. A
// glyph without outline (a TrueType glyph whose "loca" range is empty) is
// blank, not .notdef: blanking it to a space would change the text and
// draw nothing different. And when the font cannot draw code 32 itself, a
// blanked code would be a new .notdef: the codes are then taken out of the
// strings instead (the TJ numbers keep the places either way).
struct SimpleCodeJudgement {
    InvalidCodeSet invalid;   // as collect_simple_invalid_codes gives it
    InvalidCodeSet blank;     // of those, the codes that reach a glyph without outline
    bool space_drawn = true;  // whether code 32 reaches a glyph (its ToUnicode aside)
};
SimpleCodeJudgement judge_simple_codes(const Document& document, const Dictionary& font,
                                       std::span<const std::uint8_t> program, const GlyphNameSet* names = nullptr);

// The program cache's key: a program stream read with or without the CFF hint.
struct FontProgramCacheKey {
    ObjectId program;
    bool cff_hint = false;
    friend auto operator<=>(const FontProgramCacheKey&, const FontProgramCacheKey&) = default;
};

// "subset_missing_glyphs": in strings shown with a subset (ABCDEF+) simple
// font, codes its program lacks become spaces. The number of streams
// rewritten; a warning per font with the characters blanked.
std::uint64_t fix_type1_subset_missing_glyphs(Document& document, FontWarnings warnings = {});

// "symbolic_notdef": the same for symbolic simple fonts with an embedded
// program, by the program's own encodings and cmaps.
std::uint64_t fix_symbolic_font_notdef_streams(Document& document, FontWarnings warnings = {});

}  // namespace pdf_manip::pdfa_fonts
