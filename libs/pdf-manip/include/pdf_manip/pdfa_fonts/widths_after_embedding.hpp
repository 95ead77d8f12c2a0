// Widths made to agree with a program a font has just received, for the
// embedding of missing fonts: the simple fonts' /Widths and /MissingWidth,
// the CIDFonts' /DW and /W, and, the other way round, a CFF program refitted
// to the widths a simple font declares.
//
// Widths are text-space thousandths, rounded half away from zero. Nothing
// here reports an error: a font whose objects or program do not fit is left
// as it was.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/cmap_codes.hpp"
#include "pdf_manip/pdfa_fonts/font_warnings.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"

namespace pdf_manip::pdfa_fonts {

// /FirstChar, /LastChar and /Widths of a simple font that has just received
// a TrueType program, one width per code from /FirstChar (0 when not an
// integer) to /LastChar (255 when not an integer); nothing when first >
// last. `has_glyf` says whether the face has a glyf table (a code the
// encoding does not reach is then taken as a glyph id, and symbol fonts are
// looked up through their (3,0) and (1,0) subtables).
void update_simple_widths(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId font,
                          const WidthFace& face, bool has_glyf, double scale);
void update_simple_widths(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId font,
                          const ProgramFace& face, double scale);

// A symbol font's widths from an OpenType program with CFF outlines: each
// code's glyph by the CFF program's own encoding, measured by its hmtx
// advance (glyph 0's advance for every code when the program has no usable
// CFF table). One debug line per call to the logging facade, target
// "pdf_manip::pdfa_fonts".
void update_simple_widths_cff_symbolic(folivane_objkit::document::Document& document, std::string_view font_name,
                                       folivane_objkit::object::ObjectId font, std::span<const std::uint8_t> bytes,
                                       const WidthFace& face, double scale);

// The descriptor's /MissingWidth set to glyph 0's advance × scale, rounded;
// an existing Integer equal to it, or a Real that truncates to it, stays.
void sync_simple_truetype_missing_width(folivane_objkit::document::Document& document,
                                        folivane_objkit::object::ObjectId descriptor, const WidthFace& face,
                                        double scale);

// /DW and /W of a CIDFontType0 rebuilt from its CFF program (bare, or the
// CFF table of an OpenType program); whether they changed.
bool sync_cid_widths_from_cff_embedded_font(folivane_objkit::document::Document& document,
                                            folivane_objkit::object::ObjectId cid_font,
                                            folivane_objkit::object::ObjectId descriptor);

// /DW and /W of a CIDFontType2 checked against its TrueType program through
// its /CIDToGIDMap: a /W restated in its own shape where it can be, else
// rebuilt when the widths disagree; whether they changed. `codes` is the
// code-to-CID map of the Type0 font above it, when there is exactly one. A
// program that stores no advances keeps the declared widths, with the
// warning "font {} has no usable advance widths; its declared widths were
// kept" in `warnings` when given.
bool sync_cid_widths_from_truetype_embedded_font(folivane_objkit::document::Document& document,
                                                 folivane_objkit::object::ObjectId cid_font,
                                                 folivane_objkit::object::ObjectId descriptor,
                                                 const cmap_codes::CodeCidMap* codes, FontWarnings warnings = {});

// Every font of the document made to agree with its embedded program: a
// simple font with a TrueType, OpenType or bare CFF program gets /Widths for
// FirstChar..LastChar and its descriptor's /MissingWidth; each CIDFont is
// handed to the two operations above once. The number of fonts changed.
std::uint64_t sync_widths_from_embedded_fonts(folivane_objkit::document::Document& document, FontWarnings warnings = {},
                                              bool notdef_width_mirror = false);

// A copy of a bare CFF program whose glyphs carry the advances the simple
// font's /Widths declares, in font units exactly as declared; none when the
// program is no CFF 1.0 program, the font declares nothing usable, or the
// rewritten program does not give the declared widths back. The document
// is not changed.
std::optional<folivane_objkit::object::Bytes> fit_cff_to_declared_widths(
    const folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId font,
    std::span<const std::uint8_t> program);

// Codes of a simple font that reach one glyph of a bare CFF program while
// declaring different widths (a hyphen and a soft hyphen, say): each later
// code of another width gets a glyph of its own, the program's glyph named
// for the code's character when it draws the same outline (Helvetica's
// uni00AD), else a copy of the glyph appended under that name. Gives the
// program and the names the font's encoding must give the encoded codes
// among them (a code whose Differences name the program lacks reaches its
// copy by that name already). The lowest code keeps the glyph itself. None
// when no code needs a glyph of its own or the copies cannot be made. The
// document is not changed.
struct GlyphCopiesForCodes {
    folivane_objkit::object::Bytes program;
    std::map<std::uint32_t, std::string> names;
};
std::optional<GlyphCopiesForCodes> copy_glyphs_for_conflicting_codes(
    const folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId font,
    std::span<const std::uint8_t> program);

// A copy of a TrueType program whose hmtx advances agree with the widths the
// simple font declares (width × unitsPerEm / 1000, rounded), for a substitute
// embedded in place of a missing font: text the producer placed word by word
// keeps its layout. Only glyphs the font's codes reach through its encoding
// and that have a long metric of their own are changed; a glyph two codes
// declare differently, declared widths of 0 and outlines are left as they
// are. None when the font declares nothing usable, the program is no glyf
// TrueType program, the font is looked up as a symbol font, or no advance
// changes. The document is not changed.
std::optional<folivane_objkit::object::Bytes> fit_truetype_to_declared_widths(
    const folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId font,
    std::span<const std::uint8_t> program);

// The font's /Widths entries (a direct array) set back to the `declared`
// ones, entry i of which stands for code `declared_first` + i, wherever they
// differ by at most `tolerance`: what the producer wrote, real or integer,
// rather than its rounding through the program.
void keep_declared_widths(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId font,
                          const folivane_objkit::object::Array& declared, std::int64_t declared_first,
                          double tolerance);

}  // namespace pdf_manip::pdfa_fonts
