// Which declared /Widths entries of a simple font disagree with its embedded
// program enough to be corrected, one member per program kind, and the small
// rules by which the width steps keep or drop what a member proposes.
//
// Nothing here writes a document: the members read the program and the
// entries and return (index, width) pairs; the steps filter and write them.
// Each member opens or parses the program once per call (once per font), not
// once per entry: fonts of several megabytes were parsed 256 times.
//
// Every map keyed by code is ordered and every "most frequent width" tie goes
// to the smallest width, so two runs over one file propose the same widths and
// lead to the same /DW.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cff_parser/cff.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"

namespace pdf_manip::pdfa_fonts {

using WidthDifferences = std::map<std::uint32_t, std::string>;

// One entry to change: its index into /Widths and the width in text space.
struct WidthCorrection {
    std::size_t index = 0;
    std::int64_t width = 0;
    friend bool operator==(const WidthCorrection&, const WidthCorrection&) = default;
};

// The Type 1 member's correction. `notdef_fallback`: the width is .notdef's
// because the code's name is missing from the program or none was found;
// `punctuation`: the name came from the program's own named encoding and is
// one of the dashes and quotes that producers often give other widths.
struct Type1WidthCorrection {
    std::size_t index = 0;
    std::int64_t width = 0;
    bool notdef_fallback = false;
    bool punctuation = false;
    friend bool operator==(const Type1WidthCorrection&, const Type1WidthCorrection&) = default;
};

// ---- units of the entries ----------------------------------------------

// The declared width of an entry: an Integer's value, a Real's; none for any
// other kind of object (such an entry is never corrected).
std::optional<double> declared_width(const folivane_objkit::object::Object& entry);

// ---- the family ----------------------------------------------------------

// A WidthFace over a face opened with open_program_face: cmaps and advances
// from the shared sfnt reader, glyph names from the post table of a TrueType
// face or the CFF charset of an OpenType one.
class ProgramWidthFace final : public WidthFace {
public:
    explicit ProgramWidthFace(const ProgramFace& face);
    std::uint16_t units_per_em() const override;
    std::optional<std::uint16_t> advance(std::uint16_t glyph) const override;
    std::optional<std::uint16_t> unicode_glyph(char32_t c) const override;
    std::optional<std::uint16_t> post_glyph(std::string_view name) const override;
    std::optional<std::uint16_t> cff_glyph(std::string_view name) const override;
    std::span<const pdf_font::sfnt::EncodingRecord> cmap_records() const override;
    std::optional<std::uint16_t> cmap_lookup(std::size_t record, std::uint32_t code) const override;

private:
    std::optional<std::uint16_t> by_name(std::string_view name) const;
    const ProgramFace& face_;
    bool cff_outlines_;
};

// The glyph the (3,0) subtables give a code, in order, 0xF000 + code before
// the code itself; glyph 0 goes on. None when no subtable maps it.
std::optional<std::uint16_t> symbol_cmap_glyph(const WidthFace& face, std::uint32_t code);

// TrueType: the lookup by code, a correction when |declared - width| > 1.0.
std::vector<WidthCorrection> compute_truetype_width_corrections_inner(
    const WidthFace& face, std::uint32_t first_char, std::span<const folivane_objkit::object::Object> widths,
    std::string_view base_encoding, const WidthDifferences& differences, bool symbolic);
std::vector<WidthCorrection> compute_truetype_width_corrections_inner(
    std::span<const std::uint8_t> program, std::uint32_t first_char,
    std::span<const folivane_objkit::object::Object> widths, std::string_view base_encoding,
    const WidthDifferences& differences, bool symbolic);

// Symbolic TrueType: the glyph through (1,0), (3,0), the face's own lookups
// and, in a subset, the code as glyph id; both sides whole numbers (a Real
// declared width truncated), a correction when they differ by 2 or more.
std::vector<WidthCorrection> compute_symbolic_truetype_width_corrections(
    const WidthFace& face, std::uint32_t first_char, std::span<const folivane_objkit::object::Object> widths,
    bool subset);
std::vector<WidthCorrection> compute_symbolic_truetype_width_corrections(
    std::span<const std::uint8_t> program, std::uint32_t first_char,
    std::span<const folivane_objkit::object::Object> widths, bool subset);

// Symbolic CFF by encoding: an OpenType face by names and characters, a bare
// CFF program through compute_cff_single_width; |difference| >= 1.0. The
// face is opened once for the font.
std::vector<WidthCorrection> compute_symbolic_cff_encoding_width_corrections(
    std::span<const std::uint8_t> program, std::uint32_t first_char,
    std::span<const folivane_objkit::object::Object> widths, std::string_view base_encoding,
    const WidthDifferences& differences, bool notdef_width_mirror);

// Symbolic CFF by Differences: only the codes Differences names, in code
// order, by glyph name; |difference| >= 0.95.
std::vector<WidthCorrection> compute_symbolic_difference_width_corrections(
    std::span<const std::uint8_t> program, std::uint32_t first_char,
    std::span<const folivane_objkit::object::Object> widths, const WidthDifferences& differences);

// Type 1: the code's glyph name through Differences, the program's encoding,
// the base encoding or the program's named encoding; .notdef's width where
// the name is missing; rounded before the comparison, |difference| >= 1.0.
std::vector<Type1WidthCorrection> compute_type1_fontfile_width_corrections(
    const Type1Parsed& program, std::uint32_t first_char, std::span<const folivane_objkit::object::Object> widths,
    std::string_view base_encoding, const WidthDifferences& differences);

// CFF (bare or inside OpenType): three routes by whether the font has an
// encoding and how the bytes parse; declines corrections for codes the
// program's encoding does not reach where the declared value is the
// program's default or .notdef width. `char_map` (code to character) is the
// font's ToUnicode map where the step has one.
std::vector<WidthCorrection> compute_cff_type1_width_corrections(
    std::span<const std::uint8_t> program, std::uint32_t first_char,
    std::span<const folivane_objkit::object::Object> widths, std::string_view base_encoding,
    const WidthDifferences& differences, bool subset, const std::map<std::uint8_t, char32_t>* char_map,
    bool notdef_width_mirror);

// ---- keep and drop rules -------------------------------------------------

// Subset flag of the width-mismatch steps: BaseFont longer than 7 characters
// whose 7th is "+" ("ABCDEF+" alone is no subset).
bool width_mismatch_subset_flag(std::string_view base_font);

// In a subset every Type 1 correction is kept; otherwise one inside /Widths
// on a declared width is kept within 5 units, with the punctuation flag, or
// on a declared 0 for a glyph the program has (not the .notdef fallback).
bool type1_correction_is_kept(const Type1WidthCorrection& correction,
                              std::span<const folivane_objkit::object::Object> widths, bool subset);
// The font-compliance pass keeps every Type 1 correction, narrowed to 32 bits.
std::pair<std::size_t, std::int32_t> plan_width_of_type1_correction(const Type1WidthCorrection& correction);

// Corrections of a CFF font with Differences and no base encoding: codes
// below 128, named by Differences or reached by the program's encoding are
// kept; any other only within 50 units of its declared width.
bool cff_differences_correction_is_kept(const WidthCorrection& correction, std::uint32_t first_char,
                                        const WidthDifferences& differences,
                                        const std::optional<std::map<std::uint8_t, std::uint16_t>>& encoding_map,
                                        std::span<const folivane_objkit::object::Object> widths);

// What cff_type1_correction_is_kept knows of a font.
struct CffType1KeepContext {
    std::optional<std::int64_t> notdef_width;   // A: glyph 0's width, scaled to text space
    std::optional<std::int64_t> default_width;  // B: defaultWidthX, truncated then scaled
    bool subset = false;
    std::string base_encoding;
    WidthDifferences differences;
    std::optional<std::map<std::uint8_t, std::uint16_t>> encoding_map;
    std::uint32_t first_char = 0;
    std::vector<std::uint8_t> program;  // for subset_standard_cff_code_is_safe
};
// `scale_face_notdef`: glyph 0 of an OpenType face in text space, as this
// rule has it; the width-mismatch steps take the advance as stored instead.
CffType1KeepContext build_cff_type1_keep_context(std::span<const std::uint8_t> program, std::uint32_t first_char,
                                                 std::string_view base_encoding, const WidthDifferences& differences,
                                                 bool subset, bool scale_face_notdef = true);
bool cff_type1_correction_is_kept(const WidthCorrection& correction, const CffType1KeepContext& context);

// After the charstring widths of `rewritten` were set to `targets` (glyph id
// to width, program units): the glyphs whose width is missing or more than
// 0.05 from its target, ascending.
std::vector<std::uint16_t> glyphs_still_off_target(const cff_parser::cff::Table& rewritten,
                                                   const std::map<std::uint16_t, double>& targets);

// The width of a CID that several glyphs claim: their common width; else
// glyph 0's; else the most frequent one, the smallest among equals.
std::int64_t cid_width_from_candidates(std::span<const std::int64_t> widths, std::optional<std::int64_t> glyph0_width);

// (FirstChar + index, value) of every Integer or Real entry, in code order.
std::vector<std::pair<std::uint32_t, double>> declared_widths_by_code(
    std::span<const folivane_objkit::object::Object> widths, std::uint32_t first_char);

}  // namespace pdf_manip::pdfa_fonts
