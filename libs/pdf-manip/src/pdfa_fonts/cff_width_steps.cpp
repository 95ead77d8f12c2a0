// A built-in CFF program refitted to the widths a simple font declares, for
// substitutes embedded in place of a missing font: the text keeps the layout
// its producer measured, and the program agrees with /Widths.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/widths_after_embedding.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using cff_parser::GlyphId;
using folivane_objkit::object::Array;
using folivane_objkit::object::Object;

constexpr double WIDTH_TOLERANCE = 0.05;

std::optional<std::uint16_t> by_name_or_alternatives(const cff_parser::cff::Table& program, std::string_view name) {
    if (const auto g = program.glyph_index_by_name(name)) return g->value;
    for (const std::string_view alternative : cff_glyph_name_alternatives(name)) {
        if (const auto g = program.glyph_index_by_name(alternative)) return g->value;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> by_own_encoding(const cff_parser::cff::Table& program, std::uint64_t code) {
    if (code > 255) return std::nullopt;
    const auto g = program.glyph_index(static_cast<std::uint8_t>(code));
    return g ? std::optional(g->value) : std::nullopt;
}

std::optional<std::vector<std::uint32_t>> outline_of(const cff_parser::cff::Table& program, std::uint16_t glyph) {
    cff_append::retain_charstrings_detail::Outline outline;
    if (!program.outline(GlyphId{glyph}, outline)) return std::nullopt;
    return std::move(outline.words);
}

// The glyph of a character by the names a program may hold it under (a
// bare CFF program has no cmap to ask).
std::optional<std::uint16_t> by_character_names(const cff_parser::cff::Table& program, char32_t c) {
    return find_by_character_names(c, [&](std::string_view name) { return by_name_or_alternatives(program, name); });
}

// The name of a character the program holds a glyph under, else the name
// the steps write for it.
std::string fitted_character_name(const cff_parser::cff::Table& program, char32_t c) {
    return find_by_character_names(c,
                                   [&](std::string_view name) -> std::optional<std::string> {
                                       if (!program.glyph_index_by_name(name)) return std::nullopt;
                                       return std::string(name);
                                   })
        .value_or(character_glyph_name(c));
}

// One /Widths entry of a simple font with the program glyph its code
// reaches: `named` when the font's Differences name the code.
struct DeclaredGlyph {
    std::uint32_t code = 0;
    std::uint16_t glyph = 0;
    double width = 0;
    bool named = false;
};

struct DeclaredWidths {
    std::vector<DeclaredGlyph> entries;
    std::string base;
    std::map<std::uint32_t, std::string> differences;
};

// The font's declared widths with their glyphs, in code order: entries that
// are no number, declare 0 or less, or reach no glyph or glyph 0 are left
// out. None when the font has no /FirstChar or /Widths to read, or is a
// symbol font without an encoding of its own.
std::optional<DeclaredWidths> declared_glyph_widths(const Document& document, ObjectId font_id,
                                                    const cff_parser::cff::Table& program) {
    const Object* stored = stored_object(document, font_id);
    const Dictionary* font = stored ? stored->if_dict() : nullptr;
    if (font == nullptr) return std::nullopt;
    const Object* fc = font->find("FirstChar");
    if (fc == nullptr || !fc->is_integer()) return std::nullopt;
    const std::int64_t first = fc->as_i64().value_or(-1);
    if (first < 0 || first > 0xFFFFFFFF) return std::nullopt;
    const Object* widths_value = font->find("Widths");
    if (widths_value != nullptr && widths_value->is_reference()) {
        widths_value = stored_object(document, *widths_value->as_reference());
    }
    if (widths_value == nullptr || !widths_value->is_array()) return std::nullopt;
    const Array widths = **widths_value->as_array();
    auto [base, differences] = get_simple_encoding_info(document, *font);
    // A symbol font without an encoding of its own shows glyph positions of
    // its own program: another program's glyphs there are no match to fit.
    if (base.empty() && differences.empty() && is_font_symbolic(document, *font)) return std::nullopt;

    DeclaredWidths out;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const Object& entry = widths[i];
        if (!entry.is_integer() && !entry.is_real()) continue;
        const double w =
            entry.is_integer() ? static_cast<double>(entry.as_i64().value_or(0)) : entry.as_float().value_or(0.0);
        // 0 is what producers write for codes they never show; it claims
        // nothing about the glyph.
        if (!(w > 0)) continue;
        const std::uint64_t code = static_cast<std::uint64_t>(first) + i;
        if (code > 0xFFFFFFFF) break;
        std::optional<std::uint16_t> glyph;
        const auto named = differences.find(static_cast<std::uint32_t>(code));
        if (named != differences.end()) {
            glyph = by_name_or_alternatives(program, named->second);
        } else if (!base.empty()) {
            if (code < 256 && base == "WinAnsiEncoding") {
                if (const auto name = winansi_type1_glyph_name(static_cast<std::uint32_t>(code))) {
                    if (const auto g = program.glyph_index_by_name(*name)) glyph = g->value;
                }
            }
            if (!glyph) {
                glyph = by_character_names(program, encoding_to_char(static_cast<std::uint32_t>(code), base));
            }
            if (!glyph) glyph = by_own_encoding(program, code);
        } else {
            glyph = by_own_encoding(program, code);
            if (!glyph) {
                glyph = by_character_names(program, encoding_to_char(static_cast<std::uint32_t>(code), ""));
            }
        }
        if (!glyph || *glyph == 0) continue;
        out.entries.push_back({static_cast<std::uint32_t>(code), *glyph, w, named != differences.end()});
    }
    out.base = std::move(base);
    out.differences = std::move(differences);
    return out;
}

}  // namespace

std::optional<Bytes> fit_cff_to_declared_widths(const Document& document, ObjectId font_id,
                                                std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 1 || bytes[1] != 0) return std::nullopt;
    const auto program = cff_parser::cff::Table::parse(bytes);
    if (!program) return std::nullopt;
    const auto declared = declared_glyph_widths(document, font_id, *program);
    if (!declared) return std::nullopt;

    std::map<std::uint16_t, double> target;
    std::set<std::uint16_t> conflicts;
    for (const DeclaredGlyph& entry : declared->entries) {
        const auto [it, fresh] = target.try_emplace(entry.glyph, entry.width);
        if (fresh) continue;
        if (std::abs(it->second - entry.width) > WIDTH_TOLERANCE) {
            conflicts.insert(entry.glyph);
        } else {
            it->second = entry.width;
        }
    }
    for (const std::uint16_t g : conflicts) target.erase(g);
    // Glyphs already at their width are not rewritten: a font whose widths
    // all agree keeps the program byte for byte.
    std::erase_if(target, [&](const auto& entry) {
        const auto now = program->glyph_width_f64(GlyphId{entry.first});
        return now && std::abs(*now - entry.second) <= 1.0 / 65536.0;
    });

    auto pending = target;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pending.empty()) return std::nullopt;
        auto rewritten = cff_append::set_charstring_widths(bytes, pending);
        if (!rewritten) return std::nullopt;
        const auto check = cff_parser::cff::Table::parse(*rewritten);
        if (!check) return std::nullopt;
        std::vector<std::uint16_t> failing;
        for (const auto& [g, w] : pending) {
            const auto got = check->glyph_width_f64(GlyphId{g});
            if (!got || std::abs(*got - w) > WIDTH_TOLERANCE) failing.push_back(g);
        }
        if (failing.empty()) return rewritten;
        for (const std::uint16_t g : failing) pending.erase(g);
    }
    return std::nullopt;
}

std::optional<GlyphCopiesForCodes> copy_glyphs_for_conflicting_codes(const Document& document, ObjectId font_id,
                                                                     std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 1 || bytes[1] != 0) return std::nullopt;
    const auto program = cff_parser::cff::Table::parse(bytes);
    if (!program || program->is_cid()) return std::nullopt;
    const auto declared = declared_glyph_widths(document, font_id, *program);
    if (!declared) return std::nullopt;

    // The lowest code that reaches a glyph keeps it with its width; a later
    // code that declares another width gets a copy of the glyph.
    std::map<std::uint16_t, double> kept;
    std::vector<std::pair<std::uint16_t, std::string>> copies;
    std::set<std::string> taken;
    GlyphCopiesForCodes out;
    for (const DeclaredGlyph& entry : declared->entries) {
        const auto [it, fresh] = kept.try_emplace(entry.glyph, entry.width);
        if (fresh || std::abs(it->second - entry.width) <= WIDTH_TOLERANCE || entry.code > 255) continue;
        // The copy is named for the character the code stands for, so that
        // a reader taking text from the glyph's name reads what it read: a
        // Differences name the program lacks (found through an alternative)
        // is that name itself; an encoded code gets its character's name.
        // A program that has a glyph of that name drawing the same outline
        // (Helvetica's uni00AD beside its hyphen) needs no copy: the code is
        // named to it.
        std::string name;
        if (entry.named) {
            name = declared->differences.at(entry.code);
            if (program->glyph_index_by_name(name)) continue;
        } else {
            const char32_t c = encoding_to_char(entry.code, declared->base);
            if (c == 0xFFFF || c == 0 || c > 0x10FFFF) continue;
            name = fitted_character_name(*program, c);
            if (const auto own = program->glyph_index_by_name(name)) {
                if (own->value == entry.glyph || kept.contains(own->value) ||
                    outline_of(*program, own->value) != outline_of(*program, entry.glyph))
                    name += ".alt";
                else if (taken.insert(name).second) {
                    kept.emplace(own->value, entry.width);
                    out.names[entry.code] = name;
                    continue;
                }
            }
        }
        if (taken.contains(name) || program->glyph_index_by_name(name)) continue;
        taken.insert(name);
        copies.emplace_back(entry.glyph, name);
        if (!entry.named) out.names[entry.code] = name;
    }
    if (out.names.empty() && copies.empty()) return std::nullopt;
    if (copies.empty()) {
        out.program.assign(bytes.begin(), bytes.end());
        return out;
    }
    auto appended = cff_append::append_glyph_copies(bytes, copies);
    if (!appended) return std::nullopt;
    out.program = std::move(*appended);
    return out;
}

}  // namespace pdf_manip::pdfa_fonts
