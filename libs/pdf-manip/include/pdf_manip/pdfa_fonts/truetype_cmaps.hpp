// Windows cmap subtables written into embedded TrueType programs: a (3,1)
// Unicode subtable for text fonts, a (3,0) symbol subtable for symbolic
// ones, and the repair of cmaps whose subtable lengths run past the table.
// Every rewrite rebuilds the table directory and the checksums, so font
// readers that check them still open the program.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"

namespace pdf_manip::pdfa_fonts {

// The OpenType table checksum: big-endian 32-bit words summed modulo 2^32,
// a last partial word padded with zeros.
std::uint32_t tt_checksum(std::span<const std::uint8_t> bytes);

// The program with its table `tag` replaced by `table`: the directory
// written again in the old table order, tables 4-byte aligned, every table
// checksum and head's checksum adjustment recomputed. None when the
// directory or a table lies outside the program, or no table has the tag.
std::optional<folivane_objkit::object::Bytes> tt_replace_table(std::span<const std::uint8_t> program,
                                                               std::string_view tag,
                                                               std::span<const std::uint8_t> table);

// The program with one more platform-3 subtable of `encoding_id` (format 4,
// from the (code, glyph) pairs; the first pair of a code wins). Every old
// encoding record stays, except the (3,0) ones when `drop_symbol_subtables`
// is set. None when the program's tables cannot be read, no pair is given,
// or the pairs need more segments than a format 4 length can hold.
std::optional<folivane_objkit::object::Bytes> tt_add_windows_cmap_subtable(std::span<const std::uint8_t> program,
                                                                           std::span<const CodeGlyph> mappings,
                                                                           std::uint16_t encoding_id,
                                                                           bool drop_symbol_subtables);

// The program with a new (3,1) subtable of the pairs in place of every
// Unicode one ((3,1), (3,10) and platform 0): readers that choose among
// Unicode subtables all find the new pairs. None as for the above.
std::optional<folivane_objkit::object::Bytes> tt_replace_unicode_cmap(std::span<const std::uint8_t> program,
                                                                      std::span<const CodeGlyph> mappings);

// The cmap repair of a symbolic program on its bytes: subtable lengths that
// run past the table are cut to what is there, and a cmap of several
// encodings without a (3,0) one keeps one record. None when nothing changed.
std::optional<folivane_objkit::object::Bytes> repair_symbolic_cmap_bytes(std::span<const std::uint8_t> program);
// The same on the program stream `stream`, stored plain when it changed.
void fix_symbolic_truetype_cmap(folivane_objkit::document::Document& document,
                                folivane_objkit::object::ObjectId stream);

// Pairs for a (3,0) subtable: the (1,0) pairs moved to U+F000 + code, or,
// without them, the symbol-area and plain single-byte codes the face maps
// to glyphs with outlines.
std::vector<CodeGlyph> tt_build_symbol_cmap_mappings(std::span<const std::uint8_t> program);

// Pairs for a (3,1) subtable from a simple font's encoding, in code-point
// order: each code from `first` to `last` takes its character and the glyph
// `face`'s Unicode subtables ((0,*), (3,1), (3,10)) give that character,
// else the glyph its name (or one of the names its character may be held
// under) has in `glyph_names`, else the glyph `existing` gives the code
// itself. The cmap goes first: a program may hold one name on several
// glyphs (LiberationSerif's two "uni00AD"), and the names map keeps one.
std::vector<CodeGlyph> tt_build_unicode_mappings_from_pdf_encoding(
    std::string_view base_encoding, const std::map<std::uint32_t, std::string>& differences, std::uint32_t first,
    std::uint32_t last, std::span<const CodeGlyph> existing,
    const std::map<std::string, std::uint16_t, std::less<>>& glyph_names, const ProgramFace* face = nullptr);

// Name to glyph id over every glyph of the face (post, else CFF charset); a
// name several glyphs share maps to the lowest of them, the glyph a reader
// looking the name up finds (FreeType and fontTools take the first), which
// is also the one LiberationSerif's (3,1) subtable maps U+00AD to of its two
// "uni00AD" glyphs.
std::map<std::string, std::uint16_t, std::less<>> face_glyph_name_map(const ProgramFace& face);

// The "symbolic_cmap" step: symbolic TrueType programs without a (3,0)
// subtable get one. The number of programs given one. PDF/A-1 asks a
// symbolic program's cmap for exactly one encoding (PDF/A-2 for one, or for
// a (3,0) among others): with `one_encoding_suffices` a cmap the repair left
// with a single record gets no second one.
std::uint64_t fix_existing_symbolic_truetype_cmaps(folivane_objkit::document::Document& document,
                                                   bool one_encoding_suffices = false);

// What a non-symbolic TrueType font read through an encoding dictionary
// needs to name its base encoding bare, as PDF/A-1 asks: a program whose
// (3,1) subtable gives each of the `codes` shown, read through
// `base_encoding` ("WinAnsiEncoding" or "MacRomanEncoding") alone, the glyph
// its /Differences name drew. Not possible when a code would lose its glyph:
// two codes read through one character want different glyphs, a code the
// base encoding leaves unassigned drew a glyph, a name's character and its
// post entry name different glyphs, or the program's tables cannot be
// rewritten.
struct DifferencesFold {
    bool possible = false;
    // None when the program already draws every code so.
    std::optional<folivane_objkit::object::Bytes> program;
};
DifferencesFold tt_fold_differences_into_unicode_cmap(std::span<const std::uint8_t> program,
                                                      std::string_view base_encoding,
                                                      const std::map<std::uint32_t, std::string>& differences,
                                                      const std::set<std::uint32_t>& codes);

// For PDF/A-1: every non-symbolic TrueType font (by its descriptor's
// Symbolic bit) whose /Encoding is a dictionary on MacRomanEncoding or
// WinAnsiEncoding gets that name as its /Encoding, its program's (3,1)
// subtable folded as above, when every code it shows keeps its glyph. A
// program other fonts keep gets a copy. The number of fonts changed.
std::uint64_t fold_truetype_differences_into_cmap(folivane_objkit::document::Document& document);

// The program with its (3,1) subtable (in place of every Unicode one) also
// giving the characters codes `first` to `last` of `base_encoding`
// ("WinAnsiEncoding" or "MacRomanEncoding") stand for by their number where
// only the character of their glyph name has a glyph: WinAnsiEncoding's 0xAD
// is "hyphen" (U+002D) and the soft hyphen U+00AD, its 0xA0 "space" and
// U+00A0. Codes `differences` names are passed over. None when nothing is
// missing or the program's tables cannot be rewritten.
std::optional<folivane_objkit::object::Bytes> tt_fill_code_readings(
    std::span<const std::uint8_t> program, std::string_view base_encoding,
    const std::map<std::uint32_t, std::string>& differences, std::uint32_t first, std::uint32_t last);

// The "unicode_cmap" step: text TrueType programs without a (3,1) subtable
// get one, and those with one the characters tt_fill_code_readings adds
// (through a bare base encoding or none). The number of programs replaced.
std::uint64_t fix_truetype_unicode_cmap(folivane_objkit::document::Document& document);

}  // namespace pdf_manip::pdfa_fonts
