// The rules by which the width steps keep or drop a proposed correction. A
// correction is trusted only where the program's glyph is the one the code
// shows: elsewhere the declared width is often the producer's deliberate
// choice (a dash drawn by another glyph, a code that draws .notdef).
#include <algorithm>
#include <cmath>

#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using cff_parser::GlyphId;
using cff_parser::cff::Table;
using folivane_objkit::object::Object;
using pdfa_rules::round_half_away;

std::optional<double> declared_at(std::span<const Object> widths, std::size_t index) {
    if (index >= widths.size()) return std::nullopt;
    return declared_width(widths[index]);
}

// The encoding map's glyph for the code's low 8 bits, when it lists the code.
std::optional<std::uint16_t> mapped_glyph(const std::optional<std::map<std::uint8_t, std::uint16_t>>& map,
                                          std::uint32_t code) {
    if (!map) return std::nullopt;
    const auto it = map->find(static_cast<std::uint8_t>(code & 0xFF));
    if (it == map->end()) return std::nullopt;
    return it->second;
}

}  // namespace

bool width_mismatch_subset_flag(std::string_view base_font) { return base_font.size() > 7 && base_font[6] == '+'; }

bool type1_correction_is_kept(const Type1WidthCorrection& correction, std::span<const Object> widths, bool subset) {
    if (subset) return true;
    const auto declared = declared_at(widths, correction.index);
    if (!declared) return false;
    // A declared 0 for a glyph the program draws (producers write one for
    // the soft hyphen, which WinAnsiEncoding draws as the hyphen) sets the
    // next glyph on top of it: the program's width is kept as for the
    // other kinds of program.
    if (*declared == 0 && !correction.notdef_fallback) return true;
    return std::abs(*declared - static_cast<double>(correction.width)) <= 5.0 || correction.punctuation;
}

std::pair<std::size_t, std::int32_t> plan_width_of_type1_correction(const Type1WidthCorrection& correction) {
    return {correction.index, static_cast<std::int32_t>(static_cast<std::uint32_t>(correction.width))};
}

bool cff_differences_correction_is_kept(const WidthCorrection& correction, std::uint32_t first_char,
                                        const WidthDifferences& differences,
                                        const std::optional<std::map<std::uint8_t, std::uint16_t>>& encoding_map,
                                        std::span<const Object> widths) {
    const std::uint32_t code = first_char + static_cast<std::uint32_t>(correction.index);
    if (code < 128) return true;
    if (differences.contains(code)) return true;
    if (const auto g = mapped_glyph(encoding_map, code); g && *g != 0) return true;
    const auto declared = declared_at(widths, correction.index);
    return declared && std::abs(*declared - static_cast<double>(correction.width)) <= 50.0;
}

CffType1KeepContext build_cff_type1_keep_context(std::span<const std::uint8_t> program, std::uint32_t first_char,
                                                 std::string_view base_encoding, const WidthDifferences& differences,
                                                 bool subset, bool scale_face_notdef) {
    CffType1KeepContext context;
    context.subset = subset;
    context.base_encoding = std::string(base_encoding);
    context.differences = differences;
    context.first_char = first_char;
    context.program.assign(program.begin(), program.end());
    // A: glyph 0 of the face scaled to text space; else of the bare program.
    if (const auto face = open_program_face(program); face && face->sfnt.units_per_em() != 0) {
        if (const auto advance = face->sfnt.advance(0)) {
            const double k = scale_face_notdef ? 1000.0 / face->sfnt.units_per_em() : 1.0;
            context.notdef_width = round_half_away(static_cast<double>(*advance) * k);
        }
    } else if (const auto bare = Table::parse(program)) {
        if (const auto w = bare->glyph_width_f64_truncated_defaults(GlyphId{0})) {
            context.notdef_width = round_half_away(*w * cff_text_scale(*bare));
        }
    }
    const auto cff = extract_cff_bytes_from_otf(program).value_or(program);
    if (const auto table = Table::parse(cff)) {
        if (const auto* sid = table->sid_metadata()) {
            context.default_width = round_half_away(std::trunc(sid->default_width) * cff_text_scale(*table));
        }
        context.encoding_map = parse_cff_encoding_map(cff);
    }
    return context;
}

bool cff_type1_correction_is_kept(const WidthCorrection& correction, const CffType1KeepContext& context) {
    const std::uint32_t code = context.first_char + static_cast<std::uint32_t>(correction.index);
    if (context.notdef_width && correction.width == *context.notdef_width) return true;
    if (code >= 128 && !context.base_encoding.empty() && context.default_width &&
        correction.width == *context.default_width) {
        return true;
    }
    if (code < 128) return true;
    if (context.differences.contains(code)) return true;
    const auto mapped = mapped_glyph(context.encoding_map, code);
    const bool win_ansi = context.base_encoding == "WinAnsiEncoding";
    if (context.subset) {
        if (win_ansi) return true;
        if (subset_standard_cff_code_is_safe(context.program, code, context.base_encoding, context.differences)) {
            return !(mapped && *mapped == 0);
        }
        return mapped && *mapped != 0;
    }
    return (mapped && *mapped != 0) || win_ansi;
}

std::vector<std::uint16_t> glyphs_still_off_target(const Table& rewritten,
                                                   const std::map<std::uint16_t, double>& targets) {
    std::vector<std::uint16_t> off;
    for (const auto& [glyph, target] : targets) {
        const auto w = rewritten.glyph_width_f64(GlyphId{glyph});
        if (!w || !(std::abs(*w - target) <= 0.05)) off.push_back(glyph);
    }
    return off;
}

std::int64_t cid_width_from_candidates(std::span<const std::int64_t> widths, std::optional<std::int64_t> glyph0_width) {
    if (widths.empty()) return glyph0_width.value_or(0);
    if (std::ranges::all_of(widths, [&](std::int64_t w) { return w == widths.front(); })) return widths.front();
    if (glyph0_width) return *glyph0_width;
    return most_frequent_width(widths);
}

std::vector<std::pair<std::uint32_t, double>> declared_widths_by_code(std::span<const Object> widths,
                                                                      std::uint32_t first_char) {
    std::vector<std::pair<std::uint32_t, double>> out;
    const std::size_t limit = std::min<std::size_t>(widths.size(), std::size_t{1} << 32);
    for (std::size_t i = 0; i < limit; ++i) {
        if (const auto v = declared_width(widths[i])) {
            out.emplace_back(first_char + static_cast<std::uint32_t>(i), *v);
        }
    }
    // FirstChar + index wraps past 2^32, so order by code explicitly.
    std::ranges::stable_sort(out, {}, &std::pair<std::uint32_t, double>::first);
    return out;
}

}  // namespace pdf_manip::pdfa_fonts
