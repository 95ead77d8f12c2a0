// The width steps of simple fonts (Type1, MMType1, TrueType): declared
// /Widths entries that disagree with the embedded program are corrected, the
// trusted corrections only, and codes outside FirstChar..LastChar that the
// program has are added.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"

namespace pdf_manip::pdfa_fonts {

// An embedded Type 1 program as the width repairs read it, through the font
// library's Type 1 reader; none when it does not parse.
std::optional<Type1Parsed> read_type1_for_widths(std::span<const std::uint8_t> program);

// The "width_mismatches" and "width_mismatches_final" steps. The number of
// fonts whose /Widths were rewritten.
std::uint64_t fix_font_width_mismatches(folivane_objkit::document::Document& document, bool notdef_width_mirror);
// The "symbolic_widths" step: the same for symbol fonts, by their own rules.
std::uint64_t fix_symbolic_font_widths(folivane_objkit::document::Document& document, bool notdef_width_mirror);

// The "missing_widths" step: a Type1, MMType1 or TrueType font with an
// embedded TrueType, OpenType or bare CFF program and no /Widths or no
// /FirstChar gets /FirstChar 0, /LastChar 255 and 256 widths measured in the
// program. The number of fonts written.
std::uint64_t fix_missing_simple_font_widths(folivane_objkit::document::Document& document);

// After an encoding fix made `recoded` codes name other glyphs: their direct
// /Widths entries take the widths of those glyphs (in text space).
void sync_widths_for_recoded_glyphs(folivane_objkit::document::Document& document,
                                    folivane_objkit::object::ObjectId font,
                                    std::span<const std::pair<std::uint32_t, std::string>> recoded);

}  // namespace pdf_manip::pdfa_fonts
