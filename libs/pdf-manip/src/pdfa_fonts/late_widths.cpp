// The last width corrections of the font steps: TrueType text fonts with a
// Latin base encoding take the program's advance wherever it differs, and
// Type 1 fonts with a custom-encoded CFF program take the program's width
// where it is 2 or more units off.
#include <cmath>
#include <limits>

#include "cff_parser/cff.hpp"
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;

// References are not followed here, so callers resolve them with late_once first.
const Dictionary* late_dict_of(const Object* value) {
    return value != nullptr && value->is_dict() ? *value->as_dict() : nullptr;
}

// Null and direct values pass through, and a failed lookup gives null, so callers have one pointer
// to test.
const Object* late_once(const Document& document, const Object* value) {
    if (value == nullptr || !value->is_reference()) return value;
    const auto target = document.get_object(*value->as_reference());
    return target ? *target : nullptr;
}

// Integer as it is, Real truncated toward zero (saturating, NaN as 0).
std::optional<std::int64_t> late_declared_value(const Object& entry) {
    if (entry.is_integer()) return *entry.as_i64();
    if (!entry.is_real()) return std::nullopt;
    const double v = *entry.as_float();
    if (std::isnan(v)) return 0;
    // The bound is 2 to the 63rd, one past the largest int64. Converting a double outside the
    // range is undefined in C++, so both limits and NaN are handled before the cast.
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(v));
}

// The Latin base encoding "remaining_tt_widths" measures through.
std::optional<std::string> late_latin_base_encoding(const Document& document, const Dictionary& font) {
    const Object* encoding = font.find("Encoding");
    if (encoding == nullptr) return std::nullopt;
    std::optional<std::string> name;
    if (encoding->is_name()) {
        name = get_name(font, "Encoding");
    } else if (const Dictionary* dict =
                   late_dict_of(encoding->is_reference() ? late_once(document, encoding) : encoding)) {
        name = get_name(*dict, "BaseEncoding");
    }
    if (!name) return std::nullopt;
    // StandardEncoding is measured through the WinAnsi table. Any other name, or an encoding
    // dictionary without a BaseEncoding, gives nothing and the font keeps its widths.
    if (*name == "StandardEncoding") return "WinAnsiEncoding";
    if (*name == "WinAnsiEncoding" || *name == "MacRomanEncoding") return name;
    return std::nullopt;
}

// Returns a complete replacement for /Widths, or nothing when a precondition fails or no entry
// changes. The font must be a non-symbolic TrueType with a referenced descriptor, a FontFile2 and
// a Latin base encoding.
std::optional<Array> late_remaining_tt_widths_of(const Document& document, const Dictionary& font) {
    if (get_name(font, "Subtype") != "TrueType" || is_font_symbolic(document, font)) return std::nullopt;
    const Object* descriptor = font.find("FontDescriptor");
    if (descriptor == nullptr || !descriptor->is_reference()) return std::nullopt;
    const Dictionary* d = late_dict_of(late_once(document, descriptor));
    if (d == nullptr || !d->has("FontFile2")) return std::nullopt;
    const auto base = late_latin_base_encoding(document, font);
    if (!base) return std::nullopt;
    const auto characters = parse_differences_to_char_map(document, font);
    const auto bytes = read_embedded_font_data(document, *descriptor->as_reference());
    if (!bytes) return std::nullopt;
    const auto face = open_program_face(*bytes);
    if (!face) return std::nullopt;
    const ProgramWidthFace widths_face(*face);
    if (widths_face.units_per_em() == 0) return std::nullopt;
    // Converts font units to the thousandths of an em that /Widths uses; the zero test above keeps
    // this division defined.
    const double k = 1000.0 / widths_face.units_per_em();
    const Object* first = font.find("FirstChar");
    const Object* widths = late_once(document, font.find("Widths"));
    if (first == nullptr || !first->is_integer() || widths == nullptr || !widths->is_array()) return std::nullopt;
    const bool unicode_cmap = has_cmap_31(*face);
    // Works on a copy because the document is read-only here. Entries that are skipped below keep
    // their old value and position.
    Array entries = **widths->as_array();
    bool changed = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto declared = late_declared_value(entries[i]);
        if (!declared) continue;
        // Entry i belongs to code FirstChar + i: with FirstChar 32, entry 33 is code 65. The sum
        // is done unsigned so that an extreme FirstChar wraps instead of overflowing.
        const auto code = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*first->as_i64()) + i);
        const auto named = characters.find(code);
        // A character from /Differences overrides the base encoding; a soft hyphen is then
        // measured as a hyphen.
        char32_t u = named != characters.end() ? named->second : encoding_to_char(code, *base);
        if (u == 0xAD) u = 0x2D;
        std::optional<std::uint16_t> glyph;
        // A font with a Unicode cmap is asked through that alone; the general lookup serves fonts
        // without one. Glyph 0 counts as a miss in both, so the width of .notdef isn't written for
        // an unmapped code.
        if (unicode_cmap) {
            if (const auto g = lookup_unicode_cmap_31(*face, u); g != 0) glyph = g;
        } else if (const auto g = widths_face.unicode_glyph(u); g && *g != 0) {
            glyph = g;
        }
        if (!glyph) continue;
        const auto advance = widths_face.advance(*glyph);
        if (!advance) continue;
        // A width within a unit of the advance is what validators accept,
        // and what producers that cut the fraction write: rewriting it moves
        // every later glyph of the line for nothing.
        const double exact = static_cast<double>(*advance) * k;
        // A Real is compared with its fraction, not truncated. Declared 277.8 against an exact
        // 278.3 is 0.5 off and stays; cut to 277 it would look 1.3 off and be rewritten.
        const double value = entries[i].is_real() ? *entries[i].as_float() : static_cast<double>(*declared);
        if (std::abs(exact - value) < 1.0) continue;
        // With 2048 units per em, an advance of 1139 is 556.15: a declared 556 is left alone
        // above, while a declared 500 becomes 556.
        const std::int64_t w = pdfa_rules::round_half_away(exact);
        if (w != *declared) {
            entries[i] = Object(w);
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    return entries;
}

// The planned corrections for one font, as pairs of an index into its widths array and the new
// width. The index is a position in the array, not a character code.
struct LateCustomCffFix {
    ObjectId font;
    std::optional<ObjectId> widths_id;  // the array object /Widths refers to
    std::vector<std::pair<std::size_t, std::int64_t>> corrections;
};

// Collects corrections without touching the document. It needs a Type1 or MMType1 font with a
// referenced descriptor, an integer FirstChar, a widths array and a bare CFF program with a custom
// encoding.
std::optional<LateCustomCffFix> late_custom_cff_corrections_of(const Document& document, ObjectId id,
                                                               const Dictionary& font) {
    const auto subtype = get_name(font, "Subtype");
    if (subtype != "Type1" && subtype != "MMType1") return std::nullopt;
    const Object* descriptor = font.find("FontDescriptor");
    const Object* first = font.find("FirstChar");
    const Object* widths_value = font.find("Widths");
    if (descriptor == nullptr || !descriptor->is_reference() || first == nullptr || !first->is_integer() ||
        widths_value == nullptr || (!widths_value->is_array() && !widths_value->is_reference()))
        return std::nullopt;
    const auto bytes = read_embedded_font_data(document, *descriptor->as_reference());
    // The first byte of a bare CFF is its major version, 1. A program in an OpenType wrapper
    // starts with the letter O and is passed over.
    if (!bytes || bytes->size() < 4 || (*bytes)[0] != 1 || !cff_has_custom_encoding(*bytes)) return std::nullopt;
    const auto program = cff_parser::cff::Table::parse(*bytes);
    if (!program) return std::nullopt;
    const auto codes = parse_cff_encoding_map(*bytes);
    if (codes.empty()) return std::nullopt;
    const auto [base, differences] = get_simple_encoding_info(document, font);
    const double k = cff_text_scale(*program);
    std::optional<ObjectId> widths_id;
    const Object* widths = widths_value;
    // The reference is remembered so that the correction later goes into the shared array object,
    // not into the font.
    if (widths_value->is_reference()) {
        widths_id = *widths_value->as_reference();
        widths = stored_object(document, *widths_id);
    }
    if (widths == nullptr || !widths->is_array()) return std::nullopt;
    const Array& entries = **widths->as_array();
    const auto first_char = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*first->as_i64()));
    LateCustomCffFix fix{id, widths_id, {}};
    // Three passes cover separate sets of codes: those in the program's encoding, those named in
    // /Differences alone, and the rest of the array. The exclusions keep a code from being
    // corrected twice.
    for (const auto& [code, glyph] : codes)
        custom_encoding_width_correction(first_char, entries, code, differences, *program, k, codes, base,
                                         fix.corrections);
    for (const auto& [code, name] : differences)
        if (!codes.contains(static_cast<std::uint8_t>(code & 0xFF)))
            custom_encoding_width_correction(first_char, entries, code, differences, *program, k, codes, base,
                                             fix.corrections);
    // The codes neither list names still select a glyph through the base
    // encoding, in viewers as in validators: TeX's subsets declare 0 for
    // WinAnsi's quoteright (146) while the program has the glyph at 39.
    if (!base.empty()) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The sum is 64 bits wide so that a huge FirstChar can't wrap back into 0 to 255.
            // Codes rise with i, so the first one above 255 ends the loop.
            const std::uint64_t code = std::uint64_t{first_char} + i;
            if (code > 255) break;
            if (codes.contains(static_cast<std::uint8_t>(code)) ||
                differences.contains(static_cast<std::uint32_t>(code)))
                continue;
            custom_encoding_width_correction(first_char, entries, static_cast<std::uint32_t>(code), differences,
                                             *program, k, codes, base, fix.corrections);
        }
    }
    if (fix.corrections.empty()) return std::nullopt;
    return fix;
}

}  // namespace

// All fonts are measured before any is changed. The new array is set directly in the font, so
// where /Widths was a reference, the old array object stays as it was for other fonts that use it.
std::uint64_t fix_remaining_tt_width_mismatches(Document& document) {
    std::vector<std::pair<ObjectId, Array>> planned;
    for (const auto& [id, object] : document.objects)
        if (const Dictionary* font = late_dict_of(&object))
            if (auto widths = late_remaining_tt_widths_of(document, *font))
                planned.emplace_back(id, std::move(*widths));
    // No object is added or removed after planning, so each planned id is still found and still a
    // dictionary.
    for (auto& [id, widths] : planned)
        (*document.objects.find(id)->second.as_dict_mut())->set("Widths", Object(std::move(widths)));
    return planned.size();
}

// Plans first, then edits the width arrays in place, unlike the TrueType step, which replaces
// them. Returns the number of fonts corrected, not of widths.
std::uint64_t fix_custom_cff_encoding_widths(Document& document) {
    std::vector<LateCustomCffFix> planned;
    for (const auto& [id, object] : document.objects)
        if (const Dictionary* font = late_dict_of(&object))
            if (auto fix = late_custom_cff_corrections_of(document, id, *font)) planned.push_back(std::move(*fix));
    std::uint64_t count = 0;
    for (const LateCustomCffFix& fix : planned) {
        Object* holder = nullptr;
        // Writing into a referenced array changes the widths of every font that refers to it.
        // Where two fonts share one and correct the same entry, the later font's value remains.
        if (fix.widths_id) {
            const auto it = document.objects.find(*fix.widths_id);
            if (it != document.objects.end()) holder = &it->second;
        } else {
            holder = (*document.objects.find(fix.font)->second.as_dict_mut())->find_mut("Widths");
        }
        if (holder == nullptr || !holder->is_array()) continue;
        Array& entries = **holder->as_array_mut();
        // Elements are replaced and the array is never resized, so the indexes found during
        // planning still point at the same entries.
        for (const auto& [index, width] : fix.corrections) entries[index] = Object(width);
        ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fonts
