// Which glyph an embedded program draws for a code of a simple font, and how
// wide it is in text space (1000 units per em), as the width repairs and the
// validators the converted file is judged by compute it. Read-only lookups:
// no document is touched and no error is reported; data that cannot be read
// gives no width.
//
// Programs are opened and prepared by the caller once per program per step
// (a face, a parsed CFF table, a CffFontCtx) and passed in: callers ask per
// /Widths entry, and parsing a program of several megabytes for each of 256
// codes made conversions of CJK documents time out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "cff_parser/cff.hpp"
#include "pdf_font/sfnt.hpp"

namespace pdf_manip::pdfa_fonts {

// ---- CFF glyph-name queries ------------------------------------------------

// Whether a glyph of this name exists (never in a CID-keyed program).
bool cff_has_named_glyph(const cff_parser::cff::Table& program, std::string_view name);
// The glyph name a simple-font code selects under a base encoding (empty
// base: StandardEncoding); none above 255 or where the encoding has none.
std::optional<std::string> cff_pdf_base_glyph_name(std::uint32_t code, std::string_view base_encoding);
// The fixed alternatives of a name ("softhyphen" -> "hyphen", "sfthyphen"),
// in the order they are tried; empty for most names.
std::span<const std::string_view> cff_glyph_name_alternatives(std::string_view name);

// The width-lookup context of one CFF program, prepared once per program.
struct CffFontCtx {
    std::map<std::uint8_t, std::uint16_t> code_gids;  // custom encoding only
    std::set<std::string, std::less<>> glyph_names;
    std::map<std::string, double, std::less<>> glyph_widths;  // already scaled
    bool has_custom_encoding = false;
};
CffFontCtx build_cff_font_ctx(const cff_parser::cff::Table& program, std::span<const std::uint8_t> bytes, double scale);

// Whether any kind of program (OpenType, TrueType, bare CFF) has a glyph of
// this name: the face's post and CFF names, then the CFF table, then the
// bytes as a bare CFF program.
bool cff_font_has_named_glyph(std::span<const std::uint8_t> program, std::string_view name);
// Whether at least half of the first ten named glyphs after glyph 0 have
// generated names ("G" and digits); false for CID-keyed programs.
bool cff_has_gid_based_names(const cff_parser::cff::Table& program);
// Whether a code of a subset font is backed by a glyph of the program
// (bare CFF or OpenType): by its Differences name ("space" never counts), or
// under WinAnsiEncoding or StandardEncoding by the base name, its
// alternatives and, for an OpenType face, the cmap glyph of its character.
// With no base encoding, codes above 127 are judged under WinAnsiEncoding.
bool subset_standard_cff_code_is_safe(std::span<const std::uint8_t> program, std::uint32_t code,
                                      std::string_view base_encoding,
                                      const std::map<std::uint32_t, std::string>& differences);
// The share of `characters` (0.0 to 1.0) the program draws: by its cmap
// (glyph 0 not counted) for a face, by its glyph names for bare CFF; 0.0
// for anything else, 1.0 for no characters.
double program_coverage(std::span<const std::uint8_t> program, const std::set<char32_t>& characters);

// ---- units -------------------------------------------------------------------

// 1000 × FontMatrix[0], or 1 when that element is within the double epsilon of 0.
double cff_text_scale(const cff_parser::cff::Table& program);

// Whether a code that reaches .notdef takes glyph 0's width instead of none.
// Read from "PDFA_NOTDEF_WIDTH_MIRROR" ("1" or "true") once per conversion
// and carried in its context: read per call, a conversion on a pool thread
// raced with setenv and could mix two rules in one file.
bool notdef_width_mirror_from_environment();

// ---- CFF widths --------------------------------------------------------------

// The width of the first glyph named `name` × scale; none for a CID-keyed
// program, for a standard name that the String INDEX repeats, or when the
// glyph's charstring gives no width.
std::optional<double> find_cff_glyph_width_by_name_fractional(const cff_parser::cff::Table& program,
                                                              std::string_view name, double scale);

// The width of the glyph that `code` shows in a simple font with this CFF
// program: by the PDF encoding's name first, then through the program's own
// encoding. With a context, names are map lookups; without one, the charset
// is scanned (the reference form). `char_map` (code to character) is given
// only by the Type1C width corrections.
std::optional<double> cff_width_for_code(const cff_parser::cff::Table& program, std::span<const std::uint8_t> bytes,
                                         std::uint32_t code, std::string_view base_encoding, double scale,
                                         const std::map<std::uint32_t, std::string>& differences, const CffFontCtx* ctx,
                                         const std::map<std::uint8_t, char32_t>* char_map, bool notdef_width_mirror);

// ---- TrueType widths -------------------------------------------------------

// What the width lookups ask of a TrueType or OpenType face. The face the
// font steps open for a program answers through an adapter; tests answer
// from tables.
class WidthFace {
public:
    virtual ~WidthFace() = default;
    virtual std::uint16_t units_per_em() const = 0;
    // hmtx advance in font units; none for a glyph the face has none for.
    virtual std::optional<std::uint16_t> advance(std::uint16_t glyph) const = 0;
    // The face's own Unicode lookup (glyph 0 included when mapped so).
    virtual std::optional<std::uint16_t> unicode_glyph(char32_t c) const = 0;
    // A glyph name in the post table, and in the CFF table of an OpenType face.
    virtual std::optional<std::uint16_t> post_glyph(std::string_view name) const = 0;
    virtual std::optional<std::uint16_t> cff_glyph(std::string_view name) const = 0;
    virtual std::span<const pdf_font::sfnt::EncodingRecord> cmap_records() const = 0;
    // The glyph subtable `record` gives `code` (0 included).
    virtual std::optional<std::uint16_t> cmap_lookup(std::size_t record, std::uint32_t code) const = 0;
};

// The advance × scale of the glyph a simple TrueType font shows for `code`
// (not rounded); none only when the face has no advance for that glyph.
std::optional<double> get_truetype_glyph_width_fractional_inner(const WidthFace& face, std::uint32_t code,
                                                                std::string_view base_encoding,
                                                                const std::map<std::uint32_t, std::string>& differences,
                                                                bool symbolic, double scale);

// The width of a code for the raw program of any kind: an OpenType face
// (`face`, opened by the caller; null when the bytes are not a face) goes by
// its CFF table where the encoding says so, else by the TrueType lookup; a
// bare CFF program by code or by name.
std::optional<double> compute_cff_single_width(std::span<const std::uint8_t> bytes, const WidthFace* face,
                                               std::uint32_t code, std::string_view base_encoding,
                                               const std::map<std::uint32_t, std::string>& differences,
                                               bool notdef_width_mirror);

}  // namespace pdf_manip::pdfa_fonts
