// What the font steps learn from embedded TrueType programs: glyph counts,
// the code-to-glyph pairs of cmap subtables, which glyphs have outlines and
// the raw horizontal metrics.
//
// Two kinds of reader. The raw ones take the program's bytes and walk its
// table directory (through pdf_font::sfnt's directory entry) taking whatever
// fits, so a damaged table elsewhere in the program does not hide a good one;
// they never fail, short data gives none, an empty list or false. The face
// ones take a ProgramFace, opened once per program by the step that reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_manip/font_embed.hpp"

namespace pdf_manip::pdfa_fonts {

// (code, glyph id); glyph 0 is never listed.
using CodeGlyph = std::pair<std::uint16_t, std::uint16_t>;
// (one-byte code, glyph id) of a Macintosh subtable.
using MacCodeGlyph = std::pair<std::uint8_t, std::uint16_t>;

// Horizontal metrics read from the raw tables.
struct TtRawMetrics {
    // The program's "hmtx" table (a view into the bytes given).
    std::span<const std::uint8_t> hmtx;
    std::uint16_t units_per_em = 1000;
    std::uint16_t num_glyphs = 0;
    // Full records at the start of hmtx; later glyphs share the last advance.
    std::uint16_t num_h_metrics = 0;
};

// --- raw readers -----------------------------------------------------------

// numGlyphs of the first "maxp" whose table fits and holds 6 bytes.
std::optional<std::uint16_t> tt_num_glyphs(std::span<const std::uint8_t> program);
// numGlyphs of the first "maxp" record, its length not consulted.
std::optional<std::uint16_t> truetype_num_glyphs(std::span<const std::uint8_t> program);
// numberOfHMetrics of the first "hhea" record, its length not consulted.
std::optional<std::uint16_t> truetype_n_hmetrics(std::span<const std::uint8_t> program);
// Whether the cmap has a (3,1), resp. (3,0), encoding record.
bool tt_has_unicode_cmap(std::span<const std::uint8_t> program);
bool tt_has_symbol_cmap(std::span<const std::uint8_t> program);

// The pair lists keep the subtable's order (segments or groups as written,
// codes ascending inside each) and hold each code once: the first segment or
// group that covers a code decides it, whatever later ones say, so that a
// hostile table of overlapping ranges yields at most 65,536 pairs.

// Pairs of the first (1,0) subtable of format 0 or 6.
std::vector<MacCodeGlyph> tt_read_mac_cmap(std::span<const std::uint8_t> program);
// Pairs of the first (3, encoding_id) subtable of format 4 or 12 (codes
// below 0x10000).
std::vector<CodeGlyph> tt_read_windows_cmap(std::span<const std::uint8_t> program, std::uint16_t encoding_id);
// Pairs of the first (3,0) subtable of format 4.
std::vector<CodeGlyph> tt_read_symbol_cmap(std::span<const std::uint8_t> program);
// Pairs of the format 4 subtable at `offset` of a cmap table of `length`
// bytes (never more than table.size()).
std::vector<CodeGlyph> tt_read_format4(std::span<const std::uint8_t> table, std::size_t length, std::size_t offset);
// A format 4 subtable of pairs sorted by code, each code once (0xFFFF left
// out: it belongs to the closing segment), runs of equal delta in one
// segment; none past the 16-bit length.
std::optional<std::vector<std::uint8_t>> tt_format4_subtable(std::span<const CodeGlyph> pairs,
                                                             std::uint16_t language = 0);
std::optional<TtRawMetrics> tt_parse_raw_metrics(std::span<const std::uint8_t> program);

// --- faces -----------------------------------------------------------------

// A program both FreeType and the shared sfnt reader accept. The sfnt view
// borrows the FreeType face's own copy of the bytes, which stays where it
// is when the ProgramFace moves.
struct ProgramFace {
    font_embed::Face face;
    pdf_font::sfnt::Face sfnt;

    std::span<const std::uint8_t> bytes() const { return face.file_bytes(); }
};

// The one way the font steps open a program: a face only when FreeType opens
// it as a TrueType or OpenType face (bare CFF, Type 1 and bitmap faces are
// refused) and the shared sfnt reader parses it too.
std::optional<ProgramFace> open_program_face(std::span<const std::uint8_t> bytes, int face_index = 0);

bool has_cmap_31(const ProgramFace& face);
// The glyph the first (3,1) subtable gives the code; 0 when none.
std::uint16_t lookup_unicode_cmap_31(const ProgramFace& face, std::uint32_t code);
// The same, glyph 0 included; none without a (3,1) subtable or mapping.
std::optional<std::uint16_t> lookup_unicode_cmap_31_raw(const ProgramFace& face, std::uint32_t code);
// Through the (1,0) subtables in order: an unmapped code ends the search,
// glyph 0 goes on to the next one.
std::optional<std::uint16_t> lookup_mac_cmap(const ProgramFace& face, std::uint32_t code);
// Through the (3,0) subtables in order, 0xF000 + code before the code itself.
std::optional<std::uint16_t> lookup_symbol_cmap_30(const ProgramFace& face, std::uint32_t code);
// Whether a glyph has outline data by "loca"; true whenever that cannot be
// told, so a glyph is never taken for empty on incomplete evidence.
bool tt_glyph_has_data(const ProgramFace& face, std::uint16_t glyph);

}  // namespace pdf_manip::pdfa_fonts

namespace pdf_manip::pdfa_fonts {

// --- TrueType text-font decisions --------------------------------------------

// Whether the font's embedded program (through a /FontDescriptor reference)
// names any glyph after glyph 0, from post or from its CFF charset.
bool truetype_has_post_glyph_names(const folivane_objkit::document::Document& document,
                                   const folivane_objkit::object::Dictionary& font);
// Whether the Differences of an /Encoding value may be kept: none, or at
// least three quarters of the names are ".notdef" or have a character.
bool truetype_encoding_differences_are_safe(const folivane_objkit::document::Document& document,
                                            const folivane_objkit::object::Object* encoding);
// A TrueType font flagged (or named) symbolic that is a text font: not a
// symbol-font name, a MacRoman or WinAnsi encoding with safe Differences,
// and a program whose glyphs have names.
bool truetype_is_misflagged_text_font(const folivane_objkit::document::Document& document,
                                      const folivane_objkit::object::Dictionary& font);

}  // namespace pdf_manip::pdfa_fonts
