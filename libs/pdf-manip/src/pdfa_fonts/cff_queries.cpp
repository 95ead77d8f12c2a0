// The glyph-name questions the font steps ask of candidate programs besides
// the width lookups: a name in any kind of program, generated glyph names,
// whether a code of a subset font is backed by a glyph, and how much of a
// font's text a program can draw.
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "cff_parser/cff.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {
namespace cff_queries_impl {

bool is_generated_name(std::string_view name) {
    if (name.size() < 2 || name.front() != 'G') return false;
    for (const char c : name.substr(1))
        if (c < '0' || c > '9') return false;
    return true;
}

bool face_has_name(const ProgramFace& face, std::string_view name) {
    return face.face.glyph_for_name(std::string(name)) != 0;
}

}  // namespace cff_queries_impl
}  // namespace

bool cff_font_has_named_glyph(std::span<const std::uint8_t> program, std::string_view name) {
    using namespace cff_queries_impl;
    if (const auto face = open_program_face(program)) {
        // FreeType's name lookup reads post, then the CFF table's charset.
        if (face_has_name(*face, name)) return true;
    }
    if (const auto cff = extract_cff_bytes_from_otf(program)) {
        if (const auto table = cff_parser::cff::Table::parse(*cff); table && cff_has_named_glyph(*table, name))
            return true;
    }
    const auto table = cff_parser::cff::Table::parse(program);
    return table && cff_has_named_glyph(*table, name);
}

bool cff_has_gid_based_names(const cff_parser::cff::Table& program) {
    using namespace cff_queries_impl;
    if (program.glyph_count < 2 || program.is_cid()) return false;
    std::uint32_t sampled = 0;
    std::uint32_t generated = 0;
    for (std::uint32_t glyph = 1; glyph < program.glyph_count && sampled < 10; ++glyph) {
        const auto name = program.glyph_name(cff_parser::GlyphId{static_cast<std::uint16_t>(glyph)});
        if (!name) continue;
        ++sampled;
        if (is_generated_name(*name)) ++generated;
    }
    return sampled > 0 && 2 * generated >= sampled;
}

bool subset_standard_cff_code_is_safe(std::span<const std::uint8_t> program, std::uint32_t code,
                                      std::string_view base_encoding,
                                      const std::map<std::uint32_t, std::string>& differences) {
    using namespace cff_queries_impl;
    if (const auto it = differences.find(code); it != differences.end()) {
        // A space code is left to the space repair of subset fonts.
        if (it->second == "space") return false;
        return cff_font_has_named_glyph(program, it->second);
    }
    const std::string_view base = base_encoding.empty() && code > 127 ? "WinAnsiEncoding" : base_encoding;
    if (base != "WinAnsiEncoding" && base != "StandardEncoding") return false;
    const auto name = cff_pdf_base_glyph_name(code, base);
    if (name) {
        if (cff_font_has_named_glyph(program, *name)) return true;
        for (const std::string_view alternative : cff_glyph_name_alternatives(*name))
            if (cff_font_has_named_glyph(program, alternative)) return true;
    }
    if (!name) return false;
    const auto c = glyph_name_to_unicode(*name);
    if (!c) return false;
    const auto face = open_program_face(program);
    return face && face->face.glyph_for(*c) != 0;
}

double program_coverage(std::span<const std::uint8_t> program, const std::set<char32_t>& characters) {
    if (characters.empty()) return 1.0;
    std::size_t covered = 0;
    if (const auto face = open_program_face(program)) {
        for (const char32_t c : characters)
            if (face->face.glyph_for(c) != 0) ++covered;
    } else if (const auto table = cff_parser::cff::Table::parse(program)) {
        if (table->is_cid()) return 0.0;
        std::set<char32_t> drawn;
        for (std::uint32_t glyph = 0; glyph < table->glyph_count; ++glyph) {
            const auto name = table->glyph_name(cff_parser::GlyphId{static_cast<std::uint16_t>(glyph)});
            if (!name) continue;
            if (const auto c = glyph_name_to_unicode(*name)) {
                drawn.insert(*c);
            } else if (const auto d = pdf_standard_fonts::StandardFont(pdf_standard_fonts::StandardFont::ZapfDingbats)
                                          .glyph_name_to_char(*name)) {
                // The Symbol and ZapfDingbats names the glyph list leaves
                // out (a1..a191): a dingbat program draws those characters.
                drawn.insert(*d);
            }
        }
        for (const char32_t c : characters)
            if (drawn.contains(c)) ++covered;
    } else {
        return 0.0;
    }
    return static_cast<double>(covered) / static_cast<double>(characters.size());
}

}  // namespace pdf_manip::pdfa_fonts
