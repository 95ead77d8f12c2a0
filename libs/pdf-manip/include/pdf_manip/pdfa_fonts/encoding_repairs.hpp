// The encoding repairs of simple fonts: TrueType encodings PDF/A accepts,
// names for the codes WinAnsiEncoding leaves undefined, Symbol and
// ZapfDingbats encodings that name what the fonts draw, CFF codes moved out
// of encoding supplements, the last width corrections of TrueType text fonts
// and custom-encoded CFF fonts, and the small selection rules these steps
// share. Every step walks the objects in id order, reports nothing and
// returns the number of fonts (or programs) it changed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cff_parser/cff.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

// ---- TrueType encodings and undefined codes --------------------------------

// A /Differences array of a code-ordered map: each run of consecutive codes
// as its first code followed by its names.
folivane_objkit::object::Array differences_runs(const std::map<std::uint32_t, std::string>& names);

// Exactly "MacRomanEncoding" or "WinAnsiEncoding".
bool is_mac_or_winansi_encoding_name(std::string_view name);
// "font_encoding": text TrueType fonts end with MacRoman or WinAnsi (their
// Differences kept where they are safe; a dictionary without a base gets
// WinAnsiEncoding, the base readers draw it with), symbolic ones lose
// /Encoding.
std::uint64_t fix_truetype_encoding(folivane_objkit::document::Document& document);
// "undef_encoding": the codes WinAnsiEncoding leaves undefined are named
// /space in non-symbolic, non-subset WinAnsi TrueType fonts.
std::uint64_t fix_undefined_encoding_codes(folivane_objkit::document::Document& document);

// ---- Symbol and ZapfDingbats -------------------------------------------------

// "Symbol" or "ZapfDingbats" for the names the readers take for those two
// fonts (StandardFont::from_base_font: "SymbolMT,Bold", "Dingbats", ...);
// none for any other name, a subset-tagged one included. The font-source
// lookup uses it too.
std::optional<std::string> classic_symbolic_family(std::string_view font_name);

// ---- CFF encoding supplements -----------------------------------------------

// Resource name of a page's /Font dictionary to the font it refers to.
using PageFontMap = std::map<std::string, folivane_objkit::object::ObjectId, std::less<>>;
// Font to the one-byte codes page text shows with it.
using UsageMap = std::map<folivane_objkit::object::ObjectId, std::set<std::uint8_t>>;
// Adds the codes the text operators of one content stream show with the
// fonts of `fonts` to `usage`. A Tf does not carry into the next stream.
void scan_content_for_used_codes(std::span<const std::uint8_t> content, const PageFontMap& fonts, UsageMap& usage);
// "cff_enc_supplements": the codes page text shows through supplements of a
// Type1C program's custom encoding become codes of its main encoding. The
// number of programs rewritten.
std::uint64_t fix_cff_encoding_supplements(folivane_objkit::document::Document& document);

// The custom-encoding width rule for one code: adds (index, width) to
// `corrections` when the program's width (scaled, rounded) is 2 or more
// from the declared entry.
void custom_encoding_width_correction(std::uint32_t first_char, std::span<const folivane_objkit::object::Object> widths,
                                      std::uint32_t code, const std::map<std::uint32_t, std::string>& differences,
                                      const cff_parser::cff::Table& program, double scale,
                                      const std::map<std::uint8_t, std::uint16_t>& program_codes,
                                      std::string_view base_encoding,
                                      std::vector<std::pair<std::size_t, std::int64_t>>& corrections);

// ---- late width steps -----------------------------------------------------------

// "remaining_tt_widths": every /Widths entry of a non-symbolic TrueType font
// with a Latin base encoding that differs at all from the program's advance.
std::uint64_t fix_remaining_tt_width_mismatches(folivane_objkit::document::Document& document);
// "custom_cff_enc_widths": entries of Type1 fonts with a custom-encoded bare
// CFF program that are 2 or more units off.
std::uint64_t fix_custom_cff_encoding_widths(folivane_objkit::document::Document& document);

// ---- selection and value rules ----------------------------------------------

// A stream whose /Subtype is /Type1C, whatever refers to it.
std::optional<folivane_objkit::object::ObjectId> select_type1c_stream(folivane_objkit::object::ObjectId id,
                                                                      const folivane_objkit::object::Object& object);
// A non-symbolic, non-subset TrueType font whose encoding is WinAnsiEncoding.
std::optional<folivane_objkit::object::ObjectId> select_winansi_truetype_font(
    const folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId id,
    const folivane_objkit::object::Object& object);
// The 38 codes WinAnsiEncoding leaves undefined, in their order, less those
// the Differences name.
std::vector<std::uint32_t> undefined_codes_to_fill(const std::map<std::uint32_t, std::string>& differences);
// "<a><b>..." of hexadecimal destination texts; empty for none.
std::string array_destination_text(std::span<const std::string> destinations);
// The characters a substitute program must draw: codes up to 255 that the
// text uses, without U+0000, U+FFFD and private-use characters.
std::map<std::uint8_t, char32_t> needed_characters_of_simple_font(const std::map<std::uint16_t, char32_t>& characters,
                                                                  const std::set<std::uint32_t>& used_codes);

}  // namespace pdf_manip::pdfa_fonts

namespace pdf_manip::pdfa_fonts::fix_classic_symbolic_base14_encoding {

// The step ("classic_symbolic_encoding_pre" and "classic_symbolic_encoding"):
// Symbol and ZapfDingbats Type 1 fonts with a text encoding get Differences
// naming, code by code, the glyphs of their built-in encodings (in a subset,
// only those its program holds). The number of fonts rewritten.
std::uint64_t run(folivane_objkit::document::Document& document);

}  // namespace pdf_manip::pdfa_fonts::fix_classic_symbolic_base14_encoding
