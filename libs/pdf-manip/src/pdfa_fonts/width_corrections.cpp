// The width-correction family: one member per program kind, each comparing a
// simple font's /Widths with its embedded program. The members differ in how
// they find a code's glyph, in the tolerance and in rounding, because each
// follows the check its fonts are judged by; the comments say where.
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"

#include <cmath>
#include <limits>
#include <set>

#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using cff_parser::GlyphId;
using cff_parser::cff::Table;
using folivane_objkit::object::Object;
using pdfa_rules::round_half_away;

// A code's glyph name under a named encoding. The character names know
// neither Lslash nor lslash, which StandardEncoding holds at 232 and 248, so
// StandardEncoding gives its own names: through the character, a Type 1
// program with that encoding had those codes measured as .notdef. So does
// WinAnsiEncoding: its code 160 is "space", where the character's glyph-list
// name "nbspace" is in no URW program and sent a right width to .notdef's.
std::string name_under_encoding(std::uint32_t code, std::string_view encoding) {
    // A code that the encoding's own table leaves without a name falls through to the character
    // route, as do all codes of other encodings.
    if (encoding == "StandardEncoding" || encoding == "WinAnsiEncoding") {
        if (auto name = cff_pdf_base_glyph_name(code, encoding)) return *std::move(name);
    }
    return character_glyph_name(encoding_to_char(code, encoding));
}

// Toward zero into 64 bits, saturating; NaN gives 0.
std::int64_t truncate_width(double v) {
    if (std::isnan(v)) return 0;
    // The bound is 2^63, which a double holds exactly but a 64-bit signed integer does not, so
    // equality must saturate as well: casting a value out of range is undefined. Within range the
    // fraction is dropped, so 612.9 gives 612 and -0.5 gives 0.
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// |a - b| without overflow.
std::uint64_t width_distance(std::int64_t a, std::int64_t b) {
    // Both sides become unsigned before the subtraction. The distance from the smallest to the
    // largest 64-bit value is 2^64 - 1, which fits the result but would overflow a signed
    // difference.
    return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                 : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

bool widths_within_one(std::int64_t a, std::int64_t b) { return width_distance(a, b) <= 1; }

// A glyph's width from the CFF program, multiplied by k into the units of /Widths and not yet
// rounded. Empty when the program gives no width for the glyph.
std::optional<double> scaled(const Table& program, std::uint16_t glyph, double k) {
    const auto w = program.glyph_width_f64_truncated_defaults(GlyphId{glyph});
    if (!w) return std::nullopt;
    return *w * k;
}

// The default width is cut to a whole number before scaling: 500.7 with k = 1 gives 500, not 501.
// A program without SID metadata has no single default to report, and callers then skip the
// comparison with it.
std::optional<std::int64_t> default_width_of(const Table& program, double k) {
    const auto* sid = program.sid_metadata();
    if (!sid) return std::nullopt;
    return round_half_away(std::trunc(sid->default_width) * k);
}

std::optional<std::int64_t> notdef_width_of(const Table& program, double k) {
    const auto w = scaled(program, 0, k);
    if (!w) return std::nullopt;
    return round_half_away(*w);
}

// Takes a CFF program bare or wrapped in OpenType: what has no CFF table to extract is passed on
// unchanged. The result is a view, so the program's bytes must outlive it.
std::span<const std::uint8_t> cff_bytes_of(std::span<const std::uint8_t> program) {
    return extract_cff_bytes_from_otf(program).value_or(program);
}

// Gives the index of the first matching record, which is the form cmap_lookup expects.
std::optional<std::size_t> find_cmap_record(const WidthFace& face, std::uint16_t platform, std::uint16_t encoding) {
    const auto records = face.cmap_records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].platform_id == platform && records[i].encoding_id == encoding) return i;
    }
    return std::nullopt;
}

bool is_scalar_value(std::uint64_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Looks for a code's glyph in a fixed order: the Macintosh map, the symbol cmap, the Unicode cmap
// at F000 + code, the Unicode cmap at the code itself, then, for a subset, the code taken as a
// glyph number. What none of these finds is measured as glyph 0. The order decides the result
// where the maps disagree.
std::vector<WidthCorrection> symbolic_truetype(const WidthFace& face, std::uint32_t first_char,
                                               std::span<const Object> widths, bool subset,
                                               const std::map<std::uint8_t, std::uint16_t>& mac) {
    std::vector<WidthCorrection> out;
    // Guards the division below; a face without an em size yields no corrections.
    if (face.units_per_em() == 0) return out;
    const double k = 1000.0 / face.units_per_em();
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const auto declared = declared_width(widths[i]);
        if (!declared) continue;
        // /Widths starts at first_char, so entry 3 of an array starting at 32 describes code 35.
        const std::uint32_t code = first_char + static_cast<std::uint32_t>(i);
        std::optional<std::uint16_t> glyph;
        if (code <= 255) {
            // Glyph 0 in the map means that the code is not mapped, and the search must go on.
            if (const auto it = mac.find(static_cast<std::uint8_t>(code)); it != mac.end() && it->second != 0) {
                glyph = it->second;
            }
        }
        if (!glyph) glyph = symbol_cmap_glyph(face, code);
        if (!glyph) {
            // The sum is taken in 64 bits so that a very large code cannot wrap round into the
            // valid range. A sum that is no Unicode scalar value is looked up as U+0000 instead.
            const std::uint64_t pua = 0xF000ULL + code;
            glyph = face.unicode_glyph(is_scalar_value(pua) ? static_cast<char32_t>(pua) : U'\0');
        }
        if (!glyph) glyph = face.unicode_glyph(is_scalar_value(code) ? static_cast<char32_t>(code) : U'\0');
        // The face reports no advance past its glyph count, so "has an
        // advance" is "below the glyph count" for the code-as-glyph rule.
        if (!glyph && subset && code <= 0xFFFF && face.advance(static_cast<std::uint16_t>(code))) {
            glyph = static_cast<std::uint16_t>(code);
        }
        const auto advance = face.advance(glyph.value_or(0));
        if (!advance) continue;
        const std::int64_t width = round_half_away(static_cast<double>(*advance) * k);
        // An integer keeps its exact value rather than passing through a double. The dereference
        // holds because declared_width has already read the same entry.
        const std::int64_t have = widths[i].is_integer() ? *widths[i].as_i64() : truncate_width(*declared);
        // A difference of one unit is tolerated. With 2048 units per em, an advance of 1229 gives
        // 600.1, rounded to 600: a declared 601 stays, while 602 is corrected to 600.
        if (width_distance(have, width) >= 2) out.push_back({i, width});
    }
    return out;
}

}  // namespace

// ---- units -----------------------------------------------------------------

std::optional<double> declared_width(const Object& entry) {
    // Empty for an entry that is not itself a number. The loops skip such an entry instead of
    // reading it as 0, so the later entries keep their codes.
    if (entry.is_integer()) {
        if (const auto v = entry.as_i64()) return static_cast<double>(*v);
        return std::nullopt;
    }
    if (entry.is_real()) {
        if (const auto v = entry.as_float()) return *v;
    }
    return std::nullopt;
}

// ---- the face adapter --------------------------------------------------------

ProgramWidthFace::ProgramWidthFace(const ProgramFace& face)
    : face_(face), cff_outlines_(face.face.has_cff_outlines()) {}
// Searches each symbol record (platform 3, encoding 0), first in the F000 block and then at the
// bare code: 0x41 is tried as F041, then as 0041. Glyph 0 counts as a miss, so a later record can
// still answer.
std::optional<std::uint16_t> symbol_cmap_glyph(const WidthFace& face, std::uint32_t code) {
    const auto records = face.cmap_records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].platform_id != 3 || records[i].encoding_id != 0) continue;
        for (const std::uint32_t c : {0xF000 + code, code}) {
            if (const auto g = face.cmap_lookup(i, c); g && *g != 0) return g;
        }
    }
    return std::nullopt;
}

std::uint16_t ProgramWidthFace::units_per_em() const { return face_.sfnt.units_per_em(); }
std::optional<std::uint16_t> ProgramWidthFace::advance(std::uint16_t glyph) const { return face_.sfnt.advance(glyph); }
std::optional<std::uint16_t> ProgramWidthFace::unicode_glyph(char32_t c) const { return face_.sfnt.unicode_glyph(c); }
// post_glyph and cff_glyph share one lookup and divide it by outline kind, so for a given face one
// of them is always empty. Callers can try both in turn without asking which kind they hold.
std::optional<std::uint16_t> ProgramWidthFace::post_glyph(std::string_view name) const {
    return cff_outlines_ ? std::nullopt : by_name(name);
}
std::optional<std::uint16_t> ProgramWidthFace::cff_glyph(std::string_view name) const {
    return cff_outlines_ ? by_name(name) : std::nullopt;
}
std::span<const pdf_font::sfnt::EncodingRecord> ProgramWidthFace::cmap_records() const {
    return face_.sfnt.encoding_records();
}
std::optional<std::uint16_t> ProgramWidthFace::cmap_lookup(std::size_t record, std::uint32_t code) const {
    return face_.sfnt.lookup(record, code);
}
std::optional<std::uint16_t> ProgramWidthFace::by_name(std::string_view name) const {
    const std::string n(name);
    const std::uint16_t g = face_.face.glyph_for_name(n);
    // Glyph 0 stands both for "no such name" and for .notdef itself, so it is accepted as an
    // answer when .notdef was the name asked for.
    if (g == 0 && n != ".notdef") return std::nullopt;
    return g;
}

// ---- TrueType ----------------------------------------------------------------

std::vector<WidthCorrection> compute_truetype_width_corrections_inner(const WidthFace& face, std::uint32_t first_char,
                                                                      std::span<const Object> widths,
                                                                      std::string_view base_encoding,
                                                                      const WidthDifferences& differences,
                                                                      bool symbolic) {
    // The glyph search lies in get_truetype_glyph_width_fractional_inner; this loop applies the
    // tolerance and the rounding.
    std::vector<WidthCorrection> out;
    if (face.units_per_em() == 0) return out;
    const double scale = 1000.0 / face.units_per_em();
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const auto declared = declared_width(widths[i]);
        if (!declared) continue;
        const std::uint32_t code = first_char + static_cast<std::uint32_t>(i);
        const auto w =
            get_truetype_glyph_width_fractional_inner(face, code, base_encoding, differences, symbolic, scale);
        if (!w) continue;
        // The unrounded width is compared, and a difference of exactly 1.0 is still accepted.
        // Declared 600 stays against 601.0, but against 601.3 it is corrected to 601.
        if (std::abs(*declared - *w) > 1.0) out.push_back({i, round_half_away(*w)});
    }
    return out;
}

// Opens the program and runs the overload above on it. A program that cannot be opened yields no
// corrections, the same result as a font whose widths are all right.
std::vector<WidthCorrection> compute_truetype_width_corrections_inner(
    std::span<const std::uint8_t> program, std::uint32_t first_char, std::span<const Object> widths,
    std::string_view base_encoding, const WidthDifferences& differences, bool symbolic) {
    const auto face = open_program_face(program);
    if (!face) return {};
    const ProgramWidthFace width_face(*face);
    return compute_truetype_width_corrections_inner(width_face, first_char, widths, base_encoding, differences,
                                                    symbolic);
}

// Builds the Macintosh map from the face's own record (platform 1, encoding 0), for all 256 codes.
// Without that record the map stays empty and the search begins at the symbol cmap.
std::vector<WidthCorrection> compute_symbolic_truetype_width_corrections(const WidthFace& face,
                                                                         std::uint32_t first_char,
                                                                         std::span<const Object> widths, bool subset) {
    std::map<std::uint8_t, std::uint16_t> mac;
    if (const auto record = find_cmap_record(face, 1, 0)) {
        for (std::uint32_t c = 0; c < 256; ++c) {
            if (const auto g = face.cmap_lookup(*record, c); g && *g != 0) mac[static_cast<std::uint8_t>(c)] = *g;
        }
    }
    return symbolic_truetype(face, first_char, widths, subset, mac);
}

std::vector<WidthCorrection> compute_symbolic_truetype_width_corrections(std::span<const std::uint8_t> program,
                                                                         std::uint32_t first_char,
                                                                         std::span<const Object> widths, bool subset) {
    const auto face = open_program_face(program);
    if (!face) return {};
    std::map<std::uint8_t, std::uint16_t> mac;
    // This overload reads the map from the program's bytes instead of through the face. Entries
    // are taken as read, glyph 0 included, which is why symbolic_truetype tests for it again.
    for (const auto& [code, glyph] : tt_read_mac_cmap(program)) mac.emplace(code, glyph);
    const ProgramWidthFace width_face(*face);
    return symbolic_truetype(width_face, first_char, widths, subset, mac);
}

// ---- symbolic CFF --------------------------------------------------------------

std::vector<WidthCorrection> compute_symbolic_cff_encoding_width_corrections(
    std::span<const std::uint8_t> program, std::uint32_t first_char, std::span<const Object> widths,
    std::string_view base_encoding, const WidthDifferences& differences, bool notdef_width_mirror) {
    std::vector<WidthCorrection> out;
    // Opened once for the font rather than once per entry.
    const auto face = open_program_face(program);
    std::optional<ProgramWidthFace> width_face;
    // The adapter exists just when the face opened with a usable em size, so the loop can divide
    // by that size once it has tested the adapter.
    if (face && face->sfnt.units_per_em() != 0) width_face.emplace(*face);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const auto declared = declared_width(widths[i]);
        if (!declared) continue;
        const std::uint32_t code = first_char + static_cast<std::uint32_t>(i);
        std::optional<double> w;
        // Without a usable face the width comes straight from the CFF data, and the null pointer
        // tells the callee so.
        if (!width_face) {
            w = compute_cff_single_width(program, nullptr, code, base_encoding, differences, notdef_width_mirror);
        } else {
            const WidthFace& f = *width_face;
            const double k = 1000.0 / f.units_per_em();
            std::optional<std::uint16_t> glyph;
            // A name in Differences outranks the base encoding. It is sought by glyph name first
            // and through its Unicode value last; if all fail, the search goes on with the base
            // encoding's character.
            if (const auto it = differences.find(code); it != differences.end()) {
                glyph = f.post_glyph(it->second);
                if (!glyph) glyph = f.cff_glyph(it->second);
                if (!glyph) {
                    if (const auto u = glyph_name_to_unicode(it->second)) glyph = f.unicode_glyph(*u);
                }
            }
            const char32_t u = encoding_to_char(code, base_encoding);
            // The character's own name, then its cmap glyph, then its other
            // names: where a program holds the character under several
            // names as different glyphs, the cmap decides.
            const auto by_name = [&](std::string_view name) {
                auto g = f.post_glyph(name);
                if (!g) g = f.cff_glyph(name);
                return g;
            };
            const auto names = character_glyph_names(u);
            // front() relies on the list holding at least one name.
            if (!glyph) glyph = by_name(names.front());
            if (!glyph) glyph = f.unicode_glyph(u);
            // This `i` hides the outer index within the loop; the correction below uses the outer
            // one.
            for (std::size_t i = 1; i < names.size() && !glyph; ++i) glyph = by_name(names[i]);
            if (glyph) {
                // A glyph found without an advance ends the search.
                const auto advance = f.advance(*glyph);
                if (!advance) continue;
                w = static_cast<double>(*advance) * k;
            } else {
                // No glyph was found by name or character, so the CFF data decides, this time with
                // the face at hand.
                w = compute_cff_single_width(program, &f, code, base_encoding, differences, notdef_width_mirror);
            }
        }
        if (!w) continue;
        // Unlike the TrueType loop, a difference of exactly 1.0 is corrected here: declared 600
        // against 601.0 becomes 601.
        if (std::abs(*declared - *w) >= 1.0) out.push_back({i, round_half_away(*w)});
    }
    return out;
}

// Measures just the codes that Differences names, by glyph name in the CFF program. Other codes
// are left as they are.
std::vector<WidthCorrection> compute_symbolic_difference_width_corrections(std::span<const std::uint8_t> program,
                                                                           std::uint32_t first_char,
                                                                           std::span<const Object> widths,
                                                                           const WidthDifferences& differences) {
    std::vector<WidthCorrection> out;
    const auto table = Table::parse(cff_bytes_of(program));
    if (!table) return out;
    const double k = cff_text_scale(*table);
    // The map is ordered by code, so the corrections come in index order.
    for (const auto& [code, name] : differences) {
        // Must come before the subtraction, which is unsigned: code 10 with first_char 32 would
        // wrap to a huge index.
        if (code < first_char) continue;
        const std::size_t index = code - first_char;
        if (index >= widths.size()) continue;
        const auto declared = declared_width(widths[index]);
        if (!declared) continue;
        // A name the program does not hold is skipped rather than measured as .notdef.
        const auto w = find_cff_glyph_width_by_name_fractional(*table, name, k);
        if (!w) continue;
        // The limit is 0.95, a little under one unit: declared 500 stays against 500.9 and becomes
        // 501 against 500.96.
        if (std::abs(*declared - *w) >= 0.95) out.push_back({index, round_half_away(*w)});
    }
    return out;
}

// ---- Type 1 --------------------------------------------------------------------

std::vector<Type1WidthCorrection> compute_type1_fontfile_width_corrections(const Type1Parsed& program,
                                                                           std::uint32_t first_char,
                                                                           std::span<const Object> widths,
                                                                           std::string_view base_encoding,
                                                                           const WidthDifferences& differences) {
    std::vector<Type1WidthCorrection> out;
    // Brings charstring units to thousandths of an em. The usual matrix scale of 0.001 gives k =
    // 1, and a scale of 0.0005 halves the widths.
    const double k = 1000.0 * program.font_matrix_scale;
    // A program without .notdef counts as having one of width 0.
    const auto notdef = [&]() -> double {
        const auto it = program.widths.find(".notdef");
        return it == program.widths.end() ? 0.0 : it->second;
    };
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const auto declared = declared_width(widths[i]);
        if (!declared) continue;
        const std::uint32_t code = first_char + static_cast<std::uint32_t>(i);
        bool fallback = false;
        bool punctuation = false;
        std::string name;
        // The name comes from the first source that has the code: Differences, the program's
        // encoding, the font's base encoding, the encoding the program names, and last .notdef. An
        // empty name in either of the first two ends the matter for that code, without trying the
        // next source.
        if (const auto it = differences.find(code); it != differences.end()) {
            if (it->second.empty()) continue;
            name = it->second;
        } else if (const auto own = program.encoding.find(static_cast<std::uint8_t>(code & 0xFF));
                   own != program.encoding.end()) {
            if (own->second.empty()) continue;
            name = own->second;
        } else if (!base_encoding.empty()) {
            name = name_under_encoding(code, base_encoding);
        } else if (!program.encoding_name.empty()) {
            // The punctuation flag is set in this branch alone, where the name rests on nothing
            // but the encoding the program names.
            name = name_under_encoding(code, program.encoding_name);
            punctuation =
                name == "hyphen" || name == "endash" || name == "emdash" || name == "quoteleft" || name == "quoteright";
        } else {
            // `fallback` marks a width that is .notdef's for want of anything better: no source
            // named the code, or the name is not in the program. A code that a source names
            // .notdef outright is not marked.
            name = ".notdef";
            fallback = true;
        }
        double charstring_width = 0.0;
        if (name == ".notdef") {
            charstring_width = notdef();
        } else if (const auto it = program.widths.find(name); it != program.widths.end()) {
            charstring_width = it->second;
        } else {
            charstring_width = notdef();
            fallback = true;
        }
        // Here the program's width is rounded before the comparison. A width of 600.4 counts as
        // 600, so a declared 601 is corrected, although the raw values differ by just 0.6.
        const std::int64_t w = round_half_away(charstring_width * k);
        if (std::abs(*declared - static_cast<double>(w)) >= 1.0) out.push_back({i, w, fallback, punctuation});
    }
    return out;
}

// ---- CFF -------------------------------------------------------------------------

std::vector<WidthCorrection> compute_cff_type1_width_corrections(
    std::span<const std::uint8_t> bytes, std::uint32_t first_char, std::span<const Object> widths,
    std::string_view base_encoding, const WidthDifferences& differences, bool subset,
    const std::map<std::uint8_t, char32_t>* char_map, bool notdef_width_mirror) {
    std::vector<WidthCorrection> out;
    // Chooses between three routes: a font with an encoding or Differences, an OpenType face
    // without either, and a bare CFF program without either. `char_map` matters to the first route
    // alone and `subset` to the second alone.
    const bool has_encoding = !base_encoding.empty() || !differences.empty();

    if (has_encoding) {
        const auto cff = cff_bytes_of(bytes);
        const auto program = Table::parse(cff);
        if (!program) return out;
        const double k = cff_text_scale(*program);
        const auto ctx = build_cff_font_ctx(*program, cff, k);
        const bool cid = program->is_cid();
        // A CID-keyed program is measured without the custom-encoding rule further down.
        const bool custom = ctx.has_custom_encoding && !cid;
        const auto dw = default_width_of(*program, k);
        const auto nd = notdef_width_of(*program, k);
        // The rounded widths of the program's named glyphs, used to judge whether a measured width
        // is one the program could have drawn.
        std::set<std::int64_t> program_widths;
        for (const auto& [name, v] : ctx.glyph_widths) program_widths.insert(round_half_away(v));
        const auto near_program_width = [&](std::int64_t w) {
            for (const std::int64_t d : {-1, 0, 1}) {
                if (program_widths.contains(w + d)) return true;
            }
            return false;
        };
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const auto declared = declared_width(widths[i]);
            if (!declared) continue;
            const std::uint32_t code = first_char + static_cast<std::uint32_t>(i);
            // A simple font has one-byte codes, and the casts to a byte below depend on this test.
            if (code > 255) continue;
            const auto w = cff_width_for_code(*program, cff, code, base_encoding, k, differences, &ctx, char_map,
                                              notdef_width_mirror);
            if (!w) continue;
            const std::int64_t wr = round_half_away(*w);
            // The program's width is rounded, while the declared one is kept both cut and rounded.
            // The cut value decides whether they agree: declared 500.7 matches 500 but not 501.
            // The rounded value serves to recognise a fallback width.
            const std::int64_t dt = truncate_width(*declared);
            const std::int64_t dr = round_half_away(*declared);
            if (wr == dt) continue;
            bool reaches = code == 0xAD;
            // A code reaches a glyph when the program's own encoding maps it to something other
            // than glyph 0. Code 0xAD counts as reaching whatever that encoding says.
            if (!reaches && !cid) {
                const auto g = program->glyph_index(static_cast<std::uint8_t>(code));
                reaches = g && g->value != 0;
            }
            // For a code the program does not map, the measured width needs support: it must lie
            // within one unit of .notdef's, the default or some named glyph's width. Failing that,
            // it is accepted only if the declared width is not a fallback's. With .notdef at 250,
            // a declared 250 stays against a measured 613 if no glyph is near 613.
            if (!reaches) {
                bool accepted =
                    (nd && widths_within_one(wr, *nd)) || (dw && widths_within_one(wr, *dw)) || near_program_width(wr);
                if (!accepted) {
                    // The font draws .notdef or the default glyph there, and
                    // its declared width already is that glyph's.
                    const bool declared_is_fallback =
                        (nd && widths_within_one(dr, *nd)) || (dw && widths_within_one(dr, *dw));
                    accepted = !declared_is_fallback;
                }
                if (!accepted) continue;
            }
            if (custom) {
                const auto it = ctx.code_gids.find(static_cast<std::uint8_t>(code));
                const bool mapped = it != ctx.code_gids.end() && it->second != 0;
                // With a custom encoding that leaves the code unmapped, a declared width equal to
                // the default is kept. For a default of 500, declared 500 stays although 722 was
                // measured.
                if (!mapped && dw && widths_within_one(dr, *dw) && !widths_within_one(wr, *dw)) continue;
            }
            out.push_back({i, wr});
        }
        return out;
    }

    const auto face = open_program_face(bytes);
    if (face && face->sfnt.units_per_em() != 0) {
        // Route B: an OpenType face without an encoding in the font.
        const auto cff = extract_cff_bytes_from_otf(bytes);
        // A face that opens but has no CFF table ends here with no corrections.
        if (!cff) return out;
        const auto program = Table::parse(*cff);
        if (!program) return out;
        const double k = cff_text_scale(*program);
        // Two scales are needed: k for widths from the CFF program, kt for advances from the
        // OpenType tables, which are counted in that face's em.
        const double kt = 1000.0 / face->sfnt.units_per_em();
        const auto* sid = program->sid_metadata();
        // String 35 of the CFF standard strings is "B". Finding it in a charset that is none of
        // the predefined ones allows the second encoding attempt below.
        const bool custom_charset_has_b = sid &&
                                          program->charset.kind != cff_parser::charset::Charset::Kind::IsoAdobe &&
                                          program->charset.kind != cff_parser::charset::Charset::Kind::Expert &&
                                          program->charset.kind != cff_parser::charset::Charset::Kind::ExpertSubset &&
                                          program->charset.sid_to_gid(35).has_value();
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const auto declared = declared_width(widths[i]);
            if (!declared) continue;
            const std::uint32_t code = first_char + static_cast<std::uint32_t>(i);
            if (code >= 256) continue;
            const auto c = static_cast<std::uint8_t>(code);
            std::optional<std::uint16_t> glyph;
            if (sid) glyph = sid->encoding.code_to_gid(program->charset, c);
            // The program's own encoding has been asked first; the default-constructed one gets a
            // turn only where it gave no glyph.
            if (!glyph && custom_charset_has_b) {
                glyph = cff_parser::encoding::Encoding{}.code_to_gid(program->charset, c);
            }
            auto w = scaled(*program, glyph.value_or(0), k);
            // If the CFF program has no width, codes from 128 up in a full font take the OpenType
            // advance of glyph 0. Lower codes, and all codes of a subset, are left alone.
            if (!w) {
                if (code < 128 || subset) continue;
                const auto advance = face->sfnt.advance(0);
                if (!advance) continue;
                w = static_cast<double>(*advance) * kt;
            }
            if (std::abs(*declared - *w) >= 1.0) out.push_back({i, round_half_away(*w)});
        }
        return out;
    }

    // Route C: a bare CFF program.
    const auto program = Table::parse(bytes);
    if (!program) return out;
    const double k = cff_text_scale(*program);
    const bool cid = program->is_cid();
    // The glyph that the program's encoding gives a code, or empty for a CID-keyed program, a code
    // beyond one byte or a mapping to .notdef.
    const auto encoding_glyph = [&](std::uint32_t code) -> std::optional<std::uint16_t> {
        if (cid || code > 255) return std::nullopt;
        const auto g = program->glyph_index(static_cast<std::uint8_t>(code));
        if (!g || g->value == 0) return std::nullopt;
        return g->value;
    };
    // With a custom encoding, the map read from the bytes is tried first and the parsed program
    // second. A code in neither is left alone, not measured as .notdef as in the loop further
    // down.
    if (cff_has_custom_encoding(bytes)) {
        const auto map = parse_cff_encoding_map(bytes);
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const auto declared = declared_width(widths[i]);
            if (!declared) continue;
            const std::uint32_t code = first_char + static_cast<std::uint32_t>(i);
            if (code > 255) continue;
            std::optional<std::uint16_t> glyph;
            if (const auto it = map.find(static_cast<std::uint8_t>(code)); it != map.end() && it->second != 0) {
                glyph = it->second;
            }
            if (!glyph) glyph = encoding_glyph(code);
            if (!glyph) continue;
            const auto w = scaled(*program, *glyph, k);
            if (!w) continue;
            // No tolerance here: the rounded width must equal the cut declared one. A declared
            // 500.7 counts as 500, so against a program width of 500.7, rounded to 501, it is
            // corrected to 501.
            if (round_half_away(*w) != truncate_width(*declared)) out.push_back({i, round_half_away(*w)});
        }
        return out;
    }
    const auto ctx = build_cff_font_ctx(*program, bytes, k);
    const WidthDifferences none;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const auto declared = declared_width(widths[i]);
        if (!declared) continue;
        const std::uint32_t code = first_char + static_cast<std::uint32_t>(i);
        std::optional<double> w;
        // No encoding, Differences or character map exists on this route, so empty ones are
        // passed. A code above 255 skips this step and is measured as .notdef next.
        if (code <= 255) w = cff_width_for_code(*program, bytes, code, "", k, none, &ctx, nullptr, notdef_width_mirror);
        if (!w) w = scaled(*program, 0, k);
        if (!w) {
            // Reached when glyph 0 has no width either; the program's own encoding is the last
            // source, and after it the entry is skipped.
            if (const auto g = encoding_glyph(code)) w = scaled(*program, *g, k);
        }
        if (!w) continue;
        if (round_half_away(*w) != truncate_width(*declared)) out.push_back({i, round_half_away(*w)});
    }
    return out;
}

}  // namespace pdf_manip::pdfa_fonts
