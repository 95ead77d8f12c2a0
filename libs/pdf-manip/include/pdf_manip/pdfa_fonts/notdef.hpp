// The .notdef repairs of simple fonts and their tools: the codes each simple
// font really shows (pages, forms, patterns, annotation appearances, Type 3
// glyph procedures), the glyph names a code may be sent to instead of one a
// program lacks, a blank "space" glyph for Type 1 and CFF programs that have
// none, and the "notdef_refs" step that rewrites the encodings.
//
// The census and the name finders only read; they never fail. The step and
// the blank glyph change the document, and leave a font they cannot read as
// it was.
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

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/font_warnings.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Bytes;

// ---- codes used by simple fonts --------------------------------------------

// Font id to the codes shown with it. A font has an entry as soon as one
// string was shown with it (possibly an empty set); a font nothing shows has
// none.
using UsedCodeMap = std::map<ObjectId, std::set<std::uint32_t>>;

// The census over every page: its content, and the form XObjects, tiling
// patterns, annotation appearances and Type 3 glyph procedures it reaches,
// each read with the font map of its own resources. Only referenced Type1,
// MMType1, Type3 and TrueType fonts are counted.
UsedCodeMap collect_simple_font_used_codes(const Document& document);

// Adds the codes of one shown string. A string that reads as two bytes per
// code with a constant filler byte adds the codes of both readings: a code
// left out goes unrepaired, an extra one costs nothing.
void insert_used_codes(std::set<std::uint32_t>& codes, std::string_view shown);

// ---- replacement glyph names ------------------------------------------------

using GlyphNameSet = std::set<std::string, std::less<>>;

// The name for a code of a program read as a set of glyph names (Type 1,
// bare CFF): its standard name, its "uni" name, its one-character name,
// else the fallback.
std::string find_type1_glyph_name_for_code(const GlyphNameSet& names, std::uint32_t code,
                                           std::string_view base_encoding);
// "space", "nbspace", "period", "hyphen", "zero", "A", "a", else the smallest
// name; "space" for an empty set.
std::string fallback_type1_glyph_name(const GlyphNameSet& names);
// The name when it is "space" or stands for a character; else the fallback.
std::string sanitize_type1_difference_name(std::string name, const GlyphNameSet& names);

// What the TrueType name finder asks of a face. The steps answer from the
// program's face; the tests from tables.
class GlyphNameFace {
public:
    virtual ~GlyphNameFace() = default;
    // The face's Unicode lookup, glyph 0 included when mapped so.
    virtual std::optional<std::uint16_t> unicode_glyph(char32_t c) const = 0;
    // The name of a glyph: the post table's, else the CFF table's.
    virtual std::optional<std::string> glyph_name(std::uint16_t glyph) const = 0;
    // Whether the post table, or else the CFF table, has a glyph of the name.
    virtual bool has_glyph_named(std::string_view name) const = 0;
};

struct ProgramFace;
// A GlyphNameFace over an opened program.
class ProgramNameFace final : public GlyphNameFace {
public:
    explicit ProgramNameFace(const ProgramFace& face) : face_(face) {}
    std::optional<std::uint16_t> unicode_glyph(char32_t c) const override;
    std::optional<std::string> glyph_name(std::uint16_t glyph) const override;
    bool has_glyph_named(std::string_view name) const override;

private:
    const ProgramFace& face_;
};

std::string find_truetype_glyph_name_for_code(const GlyphNameFace& face, std::uint32_t code,
                                              std::string_view base_encoding);
// The name when it is "space" or stands for a character; else "space".
std::string sanitize_truetype_difference_name(std::string name);

// Whether the font's descriptor (a reference) has a /CharSet string listing
// the name exactly (pieces between slashes, white space kept).
bool font_descriptor_charset_contains(const Document& document, ObjectId font, std::string_view name);

// ---- blank space glyph --------------------------------------------------------

// Gives the font's embedded Type 1 (/FontFile) or bare CFF (/FontFile3)
// program a blank glyph "space" that only advances, makes code 32 name it in
// the font's /Differences and adds "/space" to the descriptor's /CharSet.
// The advance is the font's /Widths entry for code 32, else the program's
// widest space-like glyph, else 250. The new program, or none (nothing
// written) when the program has a space glyph already, is not one of the
// two kinds, or does not read back after the change. `width`, in text
// space units, stands for the declared width when given.
std::optional<Bytes> add_blank_space_glyph(Document& document, ObjectId font,
                                           std::optional<double> width = std::nullopt);

// The program's own encoding, code to glyph name: a Type 1 program's
// "dup code /name put" entries, or a bare CFF program's codes through its
// encoding and charset. Written into /Differences beside a repair of a font
// that named no base encoding: readers differ on the base of an encoding
// dictionary without /BaseEncoding (the program's own, or
// StandardEncoding), and the codes must not depend on which.
std::map<std::uint32_t, std::string> program_builtin_encoding(std::span<const std::uint8_t> program);

// The Type 1 program with a blank /space charstring of `width` glyph units
// added inside its eexec section (plain form, binary or hexadecimal); none
// when the program has one already or cannot be rewritten so that it reads
// back. The three segment lengths of the result are returned beside it.
struct Type1Rewrite {
    Bytes program;
    std::int64_t length1 = 0;
    std::int64_t length2 = 0;
    std::int64_t length3 = 0;
};
std::optional<Type1Rewrite> type1_append_blank_space(std::span<const std::uint8_t> program, double width);

// The Type 1 program with a glyph `name` added that draws and advances as
// its glyph `source` does (the same charstring); none when the program
// lacks `source`, has `name` already, is in PFB segments, or does not read
// back after the change.
std::optional<Type1Rewrite> type1_append_glyph_copy(std::span<const std::uint8_t> program, std::string_view source,
                                                    std::string_view name);

// The names under which a Type 1 program gets a copy of its .notdef glyph,
// chosen so that extractors read the copy as they read the .notdef. Poppler
// reads a .notdef as no text while every name of the font is in its glyph
// list, and as the code's own character once one is not (it then maps every
// unknown name so); mupdf reads both as the replacement character. The
// first name reads as no text (U+0000), the second as an unknown name.
inline constexpr std::string_view NOTDEF_COPY_NAME = "uni0000";
inline constexpr std::string_view NOTDEF_COPY_NAME_UNLISTED = "notdef.copy";

// Gives the font's embedded Type 1 program (/FontFile) a copy of its
// .notdef glyph under `name`, for codes whose encoding names .notdef and
// are shown: PDF/A forbids showing the .notdef itself, and the copy draws
// what the document drew. The program is changed in place (the copy is
// reached only by name, so fonts sharing the program draw as before) and
// the name is added to the /CharSet of every descriptor that reads it. The
// name, or none (nothing written) when the program cannot take the copy or
// has a glyph of that name that draws otherwise. The font's encoding is
// left to the caller.
std::optional<std::string> add_type1_notdef_copy(Document& document, ObjectId font, std::string_view name);

// The same for a bare CFF program (/FontFile3 of a Type1C font): the copy is
// a new glyph with the .notdef's charstring, its name a new String INDEX
// entry in the charset. None when the program is CID-keyed, cannot take it
// or has a glyph of that name that draws otherwise.
std::optional<std::string> add_cff_notdef_copy(Document& document, ObjectId font, std::string_view name);

// "cff_missing_space": Type1 fonts with a bare CFF program (/FontFile3) in
// which code 32 reaches no glyph get a blank "space" of the width the font
// declares for code 32 (/Widths, else /MissingWidth, else 0), named by
// code 32 and listed in the descriptor's /CharSet. Fonts sharing a program
// that disagree on the width are left alone. The number of fonts patched.
std::uint64_t fix_cff_subset_missing_space(Document& document);

// ---- the notdef_refs step -------------------------------------------------------

// "notdef_refs": the encodings of simple fonts with embedded programs are
// rewritten so that every code they use, and every code of their range,
// reaches a glyph of the program. The number of fonts changed; warnings
// (a space redirected to a letter) go to `warnings` when given. The widths it
// writes for recoded CFF codes follow the conversion's .notdef mirror switch.
std::uint64_t fix_notdef_glyph_refs(Document& document, FontWarnings warnings = {}, bool notdef_width_mirror = false);

// Code 32 of a font with a Type 1 program reaches a real glyph.
bool fix_notdef_in_type1_fontfile(Document& document, ObjectId font, std::span<const std::uint8_t> program,
                                  const EncodingInfo& info, std::uint32_t first_code, std::uint32_t last_code,
                                  bool subset, FontWarnings warnings = {});

// Every byte 32 shown with the font (in the streams the census reads)
// becomes `code`; the number of content streams rewritten. A two-byte
// string is collapsed first only when the font's range shows that its
// producer wrote two bytes per code.
std::uint64_t replace_simple_font_code_refs(Document& document, ObjectId font, std::uint8_t code);

}  // namespace pdf_manip::pdfa_fonts
