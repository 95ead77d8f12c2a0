// Widths written from the program where a simple font has none ("missing_widths")
// and where the encoding fixes made codes name other glyphs.

#include <cmath>

#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/simple_widths.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using cff_parser::GlyphId;
using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using pdfa_rules::round_half_away;

// E and D as "missing_widths" reads /Encoding; WinAnsiEncoding where it names none.
std::pair<std::string, WidthDifferences> missing_widths_encoding(const Document& document, const Dictionary& font) {
    std::string base;
    WidthDifferences differences;
    const Object* value = font.find("Encoding");
    // An /Encoding reference that leads to no object makes the value null, so neither branch below
    // runs and the font is read as if it had no /Encoding.
    if (value != nullptr && value->is_reference()) value = stored_object(document, *value->as_reference());
    if (value != nullptr && value->is_name()) {
        if (const auto name = get_name(font, "Encoding")) base = *name;
    } else if (value != nullptr && value->is_dict()) {
        const Dictionary& encoding = **value->as_dict();
        base = get_name(encoding, "BaseEncoding").value_or("");
        parse_differences(document, encoding, differences);
    }
    // Besides an absent entry, this covers a dictionary with Differences but no /BaseEncoding: the
    // differences are kept and the codes they leave out follow WinAnsi.
    if (base.empty()) base = "WinAnsiEncoding";
    return {base, differences};
}

}  // namespace

// Returns the number of fonts given widths, not the number of entries. A font that fails a check
// on the way is skipped with its dictionary unchanged, since the document is written only at the
// end of each round.
std::uint64_t fix_missing_simple_font_widths(Document& document) {
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : document.objects) {
        if (const Dictionary* d = object.if_dict(); d != nullptr && is_font_dict(*d)) ids.push_back(id);
    }
    std::uint64_t count = 0;
    for (const ObjectId id : ids) {
        const Dictionary& font = *document.objects.find(id)->second.if_dict();
        const auto subtype = get_name(font, "Subtype");
        // A font without a /Subtype matches none of the three and is skipped too, as are Type 0
        // and Type 3 fonts, whose widths are not read this way.
        if (subtype != "TrueType" && subtype != "MMType1" && subtype != "Type1") continue;
        // Either key alone gives no usable widths, because /FirstChar says which code the first
        // entry belongs to. A font with just one of them is therefore rebuilt, and the key it had
        // is replaced.
        if (font.find("Widths") && font.find("FirstChar")) continue;
        if (!has_embedded_font_program(document, font)) continue;
        const Object* descriptor = font.find("FontDescriptor");
        if (descriptor == nullptr || !descriptor->is_reference()) continue;
        const auto bytes = read_embedded_font_data(document, *descriptor->as_reference());
        if (!bytes) continue;
        const auto [base, differences] = missing_widths_encoding(document, font);

        Array widths;
        if (const auto face = open_program_face(*bytes)) {
            const ProgramWidthFace f(*face);
            // The scale below divides by this value, so a program that states zero units per em
            // cannot give any width.
            if (f.units_per_em() == 0) continue;
            // /Widths counts in thousandths of the text unit. With 2048 units per em, an advance
            // of 1467 becomes 716.3 and is written as 716.
            const double k = 1000.0 / f.units_per_em();
            for (std::uint32_t c = 0; c < 256; ++c) {
                const auto named = differences.find(c);
                std::optional<char32_t> u;
                if (named != differences.end()) u = glyph_name_to_unicode(named->second);
                // A Differences name that stands for no character leaves u empty. The base
                // encoding then supplies the character, so the dereference below has a value in
                // every case.
                if (!u) u = encoding_to_char(c, base);
                auto glyph = f.unicode_glyph(*u);
                if (!glyph && named != differences.end()) {
                    glyph = f.post_glyph(named->second);
                    if (!glyph) glyph = f.cff_glyph(named->second);
                }
                const auto advance = glyph ? f.advance(*glyph) : std::nullopt;
                // A code without a glyph or an advance still gets an entry, zero. Leaving it out
                // would shift the widths of all later codes, since an entry's position is its
                // code.
                widths.emplace_back(advance ? round_half_away(static_cast<double>(*advance) * k) : std::int64_t{0});
            }
        } else {
            const auto program = cff_parser::cff::Table::parse(*bytes);
            // Bytes that open neither as a font face nor as a bare CFF table give no widths to
            // write.
            if (!program) continue;
            const double k = cff_text_scale(*program);
            const auto map = parse_cff_encoding_map(*bytes);
            for (std::uint32_t c = 0; c < 256; ++c) {
                const auto named = differences.find(c);
                const auto by_name = [&](std::string_view name) { return program->glyph_index_by_name(name); };
                // A bare CFF program has no cmap: its names alone say.
                const auto glyph = named != differences.end()
                                       ? by_name(named->second)
                                       : find_by_character_names(encoding_to_char(c, base), by_name);
                std::optional<double> w;
                if (glyph) w = program->glyph_width_f64_truncated_defaults(*glyph);
                // The program's own encoding is the second source, asked when the name led to no
                // glyph or to a glyph without a width. A code missing there as well ends up with
                // zero.
                if (!w) {
                    if (const auto it = map.find(static_cast<std::uint8_t>(c)); it != map.end()) {
                        w = program->glyph_width_f64_truncated_defaults(GlyphId{it->second});
                    }
                }
                widths.emplace_back(w ? round_half_away(*w * k) : std::int64_t{0});
            }
        }
        // The three keys are set together, so a font is never half written.
        Dictionary* live = document.objects.find(id)->second.if_dict();
        if (live == nullptr) continue;
        // Both loops append exactly 256 entries starting at code 0, so the range must read 0 to
        // 255 to match them.
        live->set("FirstChar", Object(std::int64_t{0}));
        live->set("LastChar", Object(std::int64_t{255}));
        live->set("Widths", Object(std::move(widths)));
        ++count;
    }
    return count;
}

// Brings the /Widths entries of the listed codes in line with the glyphs they now name. It needs
// an integer /FirstChar and a /Widths array held directly in the font; an array behind a reference
// is not followed, and the font then stays as it is.
void sync_widths_for_recoded_glyphs(Document& document, ObjectId font_id,
                                    std::span<const std::pair<std::uint32_t, std::string>> recoded) {
    if (recoded.empty()) return;
    const auto it = document.objects.find(font_id);
    if (it == document.objects.end() || !it->second.is_dict()) return;
    const Dictionary& font = **it->second.as_dict();
    const Object* descriptor = font.find("FontDescriptor");
    const Object* first_object = font.find("FirstChar");
    const Object* widths_object = font.find("Widths");
    if (descriptor == nullptr || !descriptor->is_reference() || first_object == nullptr ||
        !first_object->is_integer() || widths_object == nullptr || !widths_object->is_array()) {
        return;
    }
    const auto bytes = read_embedded_font_data(document, *descriptor->as_reference());
    if (!bytes) return;
    const std::int64_t first = *first_object->as_i64();
    // The edits go to a copy, which replaces the font's array at the end if an entry differs.
    Array widths = **widths_object->as_array();

    // The program is opened once for all the entries.
    const auto face = open_program_face(*bytes);
    std::optional<cff_parser::cff::Table> program;
    if (!face) program = cff_parser::cff::Table::parse(*bytes);
    // An empty result means the width is unknown, and the caller then keeps the existing entry
    // instead of writing zero as the full rebuild does.
    const auto width_of = [&](const std::string& name) -> std::optional<double> {
        if (face) {
            const ProgramWidthFace f(*face);
            if (f.units_per_em() == 0) return std::nullopt;
            std::optional<std::uint16_t> glyph;
            if (const auto u = glyph_name_to_unicode(name)) {
                // Glyph 0 is .notdef, so the lookup's zero counts as not found and the searches by
                // glyph name get their turn.
                if (const auto g = lookup_unicode_cmap_31(*face, *u); g != 0) glyph = g;
            }
            if (!glyph) glyph = f.post_glyph(name);
            if (!glyph) glyph = f.cff_glyph(name);
            const auto advance = glyph ? f.advance(*glyph) : std::nullopt;
            if (!advance) return std::nullopt;
            return static_cast<double>(*advance) * 1000.0 / f.units_per_em();
        }
        // Glyphs of a CID-keyed program have numbers in place of names, so a search by name cannot
        // work there.
        if (!program || program->is_cid()) return std::nullopt;
        // The first glyph with the name decides: if it has no width, the search ends without
        // trying another.
        for (std::uint32_t g = 0; g < program->glyph_count; ++g) {
            const auto n = program->glyph_name(GlyphId{static_cast<std::uint16_t>(g)});
            if (!n || *n != name) continue;
            const auto w = program->glyph_width_f64_truncated_defaults(GlyphId{static_cast<std::uint16_t>(g)});
            // In text space: a program whose FontMatrix is not 0.001 would
            // otherwise be written off by that factor.
            if (!w) return std::nullopt;
            return *w * cff_text_scale(*program);
        }
        return std::nullopt;
    };
    bool changed = false;
    for (const auto& [code, name] : recoded) {
        const auto w = width_of(name);
        if (!w) continue;
        // With /FirstChar 32, code 65 is entry 33. The subtraction is signed, so a code below
        // /FirstChar turns negative and is caught by the next check instead of wrapping to a huge
        // index.
        const std::int64_t index = static_cast<std::int64_t>(code) - first;
        // The array is not extended for codes outside it, which keeps its length in step with the
        // font's /FirstChar and /LastChar.
        if (index < 0 || index >= static_cast<std::int64_t>(widths.size())) continue;
        const Object value(round_half_away(*w));
        if (!(widths[static_cast<std::size_t>(index)] == value)) {
            widths[static_cast<std::size_t>(index)] = value;
            changed = true;
        }
    }
    if (changed) (*document.objects.find(font_id)->second.as_dict_mut())->set("Widths", Object(std::move(widths)));
}

}  // namespace pdf_manip::pdfa_fonts
