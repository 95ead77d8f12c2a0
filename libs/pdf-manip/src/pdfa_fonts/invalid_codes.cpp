// Which of a simple font's 256 codes reach a glyph its embedded program
// really holds. The answer depends on the kind of program: Type 1 and CFF
// programs are asked by glyph name (the names a subset kept), TrueType
// programs through their cmaps and post names, a glyph counting only when
// it has an outline.
#include "pdf_manip/pdfa_fonts/invalid_codes.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "cff_parser/cff.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Object;

namespace {

// A missing or non-integer entry gives the fallback, and an integer is forced into 0 to 255: a
// FirstChar of -5 becomes 0, a LastChar of 300 becomes 255. The code loops in judge_simple_codes
// rely on that range when they narrow a code to eight bits.
std::uint32_t clamped(const Dictionary& font, std::string_view key, std::uint32_t fallback) {
    const Object* value = font.find(key);
    if (value == nullptr || !value->is_integer()) return fallback;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*value->as_i64(), 0, 255));
}

// True for an OpenType wrapper with CFF outlines (tag OTTO) or for a bare CFF whose header says
// major 1, minor 0, header size 4. The length test comes first because four bytes are indexed.
bool looks_like_cff(std::span<const std::uint8_t> program) {
    if (program.size() < 4) return false;
    const bool otto = program[0] == 'O' && program[1] == 'T' && program[2] == 'T' && program[3] == 'O';
    return otto || (program[0] == 1 && program[1] == 0 && program[2] == 4);
}

// An OpenType wrapper is narrowed to its CFF table; anything else comes back unchanged, so a bare
// CFF can be passed in as well. The unchanged result still views the caller's bytes.
std::span<const std::uint8_t> cff_part(std::span<const std::uint8_t> program) {
    if (const auto table = extract_cff_bytes_from_otf(program)) return *table;
    return program;
}

// The name a code has under a base encoding (none without a base).
std::optional<std::string> base_name(std::uint32_t code, const std::string& base) {
    if (base.empty()) return std::nullopt;
    return base_encoding_glyph_name(code, base);
}

// An exact match is tried first, then the other spellings of the same glyph name. The Type 1 rules
// don't use this and compare the exact name.
bool set_has_name_or_alternative(const GlyphNameSet& names, const std::string& name) {
    if (names.contains(name)) return true;
    const auto alternatives = cff_glyph_name_alternatives(name);
    return std::any_of(alternatives.begin(), alternatives.end(),
                       [&](std::string_view alternative) { return names.contains(alternative); });
}

// A code passes when its name, from /Differences or else the base encoding, is among the program's
// names, or when the program's own encoding sends it to a glyph other than 0. With names null the
// first test can't succeed and the own encoding decides alone.
void cff_rules(const Dictionary& font, std::span<const std::uint8_t> cff, const cff_parser::cff::Table& table,
               const GlyphNameSet* names, const std::string& base,
               const std::map<std::uint32_t, std::string>& differences, InvalidCodeSet& invalid) {
    // An /Encoding that yields neither a base nor differences shuts out the program's own
    // encoding, unless the program's names are gid-based. No code has a name in that case either,
    // so all 256 end up in invalid.
    const bool own_encoding_barred =
        font.has("Encoding") && !cff_has_gid_based_names(table) && differences.empty() && base.empty();
    const auto own = own_encoding_barred ? std::map<std::uint8_t, std::uint16_t>{} : parse_cff_encoding_map(cff);
    for (std::uint32_t code = 0; code < 256; ++code) {
        std::optional<std::string> name;
        if (const auto it = differences.find(code); it != differences.end())
            name = it->second;
        else
            name = base_name(code, base);
        // A failed name test doesn't settle the code: it falls through to the program's own
        // encoding below.
        if (name && !name->empty() && *name != ".notdef" && names != nullptr &&
            set_has_name_or_alternative(*names, *name))
            continue;
        // Glyph 0 is .notdef, so an own encoding entry that leads there counts as no entry.
        if (!own.empty()) {
            const auto it = own.find(static_cast<std::uint8_t>(code));
            if (it != own.end() && it->second != 0) continue;
        }
        invalid.insert(static_cast<std::uint8_t>(code));
    }
}

// Each code gets one name from the first source that has it: /Differences, the program's encoding
// array, the font's base encoding, then the encoding the program names. Later sources aren't tried
// when the chosen name turns out to be absent from the program.
void type1_rules(std::span<const std::uint8_t> program, const GlyphNameSet* names, const std::string& base,
                 const std::map<std::uint32_t, std::string>& differences, InvalidCodeSet& invalid) {
    const auto parsed = parse_type1_program(program);
    for (std::uint32_t code = 0; code < 256; ++code) {
        std::string name = ".notdef";
        const auto code8 = static_cast<std::uint8_t>(code);
        // Without a parsed program this is an empty iterator that must not be compared; the test
        // of parsed in the branch below comes first for that reason.
        const auto own = parsed ? parsed->encoding.find(code8) : std::map<std::uint8_t, std::string>::const_iterator{};
        if (const auto it = differences.find(code); it != differences.end()) {
            name = it->second;
        } else if (parsed && own != parsed->encoding.end()) {
            name = own->second;
        } else if (!base.empty()) {
            name = *base_name(code, base);
        } else if (parsed && !parsed->encoding_name.empty()) {
            name = repair_glyph_name(encoding_to_char(code, parsed->encoding_name));
        }
        // The caller's name list takes precedence; the parsed program's width table stands in for
        // it when there is none. With neither, and for .notdef, the code is invalid.
        bool valid = false;
        if (name != ".notdef") {
            if (names != nullptr)
                valid = names->contains(name);
            else if (parsed)
                valid = parsed->widths.contains(name);
        }
        if (!valid) invalid.insert(code8);
    }
}

char32_t soft_hyphen_as_hyphen(char32_t c) { return c == 0xAD ? 0x2D : c; }

// Tries several routes from a code to a glyph and stops at the first glyph with an outline. Codes
// without one go into invalid; those where some route did reach an existing but empty glyph go
// into blank as well, which lets the caller tell an empty space glyph from a missing one.
void truetype_rules(const Document& document, const Dictionary& font, std::span<const std::uint8_t> program,
                    std::uint32_t first, std::uint32_t last, InvalidCodeSet& invalid, InvalidCodeSet& blank) {
    const auto face = open_program_face(program);
    if (!face) {
        // A program that can't be opened leaves the declared widths and .notdef differences as the
        // evidence, and blank stays empty.
        invalid.merge(invalid_simple_codes_from_widths(document, font, first, last));
        return;
    }
    const auto [base, differences] = get_simple_encoding_info(document, font);
    const bool symbolic =
        is_font_symbolic(document, font) || is_symbolic_font_name(get_name(font, "BaseFont").value_or(""));
    std::map<std::uint32_t, std::uint16_t> windows;
    // Where a cmap lists a code twice, emplace keeps the first glyph.
    for (const auto& [code, glyph] : tt_read_windows_cmap(program, 1)) windows.emplace(code, glyph);
    std::map<std::uint32_t, std::uint16_t> mac;
    for (const auto& [code, glyph] : tt_read_mac_cmap(program)) mac.emplace(code, glyph);
    const bool has_31 = has_cmap_31(*face);
    bool present = false;
    // Rejects no glyph, glyph 0 and ids past the glyph count. It also sets present as soon as the
    // glyph exists, before the outline test, so present has to be reset for each code.
    const auto usable = [&](std::optional<std::uint16_t> glyph) {
        if (!glyph || *glyph == 0 || *glyph >= face->face.glyph_count()) return false;
        present = true;
        return tt_glyph_has_data(*face, *glyph);
    };
    const auto by_name = [&](const std::string& name) -> std::optional<std::uint16_t> {
        const std::uint16_t glyph = face->face.glyph_for_name(name);
        return glyph != 0 ? std::optional(glyph) : std::nullopt;
    };
    const auto found = [](const std::map<std::uint32_t, std::uint16_t>& map, std::uint32_t key) {
        const auto it = map.find(key);
        return it != map.end() ? std::optional(it->second) : std::nullopt;
    };
    for (std::uint32_t code = 0; code < 256; ++code) {
        bool valid = false;
        present = false;
        std::optional<char32_t> c;
        if (const auto it = differences.find(code); it != differences.end()) {
            const std::string& name = it->second;
            if (!name.empty() && name != ".notdef") {
                valid = usable(by_name(name));
                if (!valid)
                    if (const auto u = glyph_name_to_unicode(name))
                        valid = usable(face->face.glyph_for(soft_hyphen_as_hyphen(*u)));
            }
            c = glyph_name_to_unicode(name);
            if (!c) {
                invalid.insert(static_cast<std::uint8_t>(code));
                if (present) blank.insert(static_cast<std::uint8_t>(code));
                continue;
            }
        } else {
            // Without a /Differences entry the base encoding's character is looked up through the
            // Unicode cmap, the face's general lookup and the glyph name in turn. The symbol cmap,
            // asked by raw code, is added for symbolic fonts or fonts without a base.
            c = soft_hyphen_as_hyphen(encoding_to_char(code, base));
            if (!symbolic && has_31) valid = usable(lookup_unicode_cmap_31_raw(*face, *c));
            valid = valid || usable(face->face.glyph_for(*c));
            valid = valid || usable(by_name(repair_glyph_name(*c)));
            if (!valid && (symbolic || base.empty())) valid = usable(lookup_symbol_cmap_30(*face, code));
        }
        if (!valid && *c < 0x10000) valid = usable(found(windows, *c));
        // The Mac cmap is asked by the code itself, not by the character: code 65 looks up key 65
        // whatever the encoding calls it.
        if (!valid) valid = usable(found(mac, code));
        if (!valid) invalid.insert(static_cast<std::uint8_t>(code));
        if (!valid && present) blank.insert(static_cast<std::uint8_t>(code));
    }
}

}  // namespace

// Every base other than StandardEncoding and MacRomanEncoding takes the bullet rule, so 0x81 under
// WinAnsiEncoding gives "bullet".
std::string base_encoding_glyph_name(std::uint32_t code, std::string_view base) {
    // WinAnsiEncoding's unused codes above 40 show the bullet (viewers and
    // Distiller's fonts agree); their character is none of the table's.
    constexpr std::array<std::uint32_t, 6> BULLETS = {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D};
    const bool winansi = base != "StandardEncoding" && base != "MacRomanEncoding";
    if (winansi && std::find(BULLETS.begin(), BULLETS.end(), code) != BULLETS.end()) return "bullet";
    return repair_glyph_name(encoding_to_char(code, base));
}

std::string repair_glyph_name(char32_t c) { return character_glyph_name(c); }

// Returns nothing instead of an empty set, so a caller can tell "no names known" from a real list.
// CID-keyed programs and those holding just glyph 0 also give nothing.
std::optional<GlyphNameSet> parse_subset_font_program_glyphs(std::span<const std::uint8_t> program, bool cff_hint) {
    GlyphNameSet names;
    if (cff_hint || looks_like_cff(program)) {
        const auto table = cff_parser::cff::Table::parse(cff_part(program));
        if (!table || table->is_cid() || table->glyph_count < 2) return std::nullopt;
        for (std::uint32_t glyph = 1; glyph < table->glyph_count; ++glyph) {
            const auto name = table->glyph_name(cff_parser::GlyphId{static_cast<std::uint16_t>(glyph)});
            if (name && *name != ".notdef") names.emplace(*name);
        }
    } else {
        const std::string charset = extract_type1_glyph_names_to_charset(program);
        // Splits at slashes and drops empty pieces: "/A/B" yields A from position 1 and B from
        // position 3. Treating the end of the string as a slash is what picks up the last name.
        std::size_t from = 0;
        while (from <= charset.size()) {
            const std::size_t slash = std::min(charset.find('/', from), charset.size());
            if (slash > from) names.emplace(charset.substr(from, slash - from));
            from = slash + 1;
        }
    }
    if (names.empty()) return std::nullopt;
    return names;
}

// Marks codes from first to last whose declared width is zero or negative, or whose /Differences
// name is .notdef. Codes without a numeric width entry aren't marked by the width test.
InvalidCodeSet invalid_simple_codes_from_widths(const Document& document, const Dictionary& font, std::uint32_t first,
                                                std::uint32_t last) {
    InvalidCodeSet invalid;
    const Object* first_char = font.find("FirstChar");
    // The index must count from FirstChar as declared, not from the clamped first. With FirstChar
    // -5, first is 0 and code 0 reads entry 5.
    const std::int64_t origin =
        first_char != nullptr && first_char->is_integer() ? *first_char->as_i64() : static_cast<std::int64_t>(first);
    const Object* widths = notdef_internal::resolved(document, font.find("Widths"));
    if (const auto* array = widths != nullptr ? widths->if_array() : nullptr) {
        for (std::uint32_t code = first; code <= std::min<std::uint32_t>(last, 255); ++code) {
            const std::int64_t index = static_cast<std::int64_t>(code) - origin;
            if (index < 0 || index >= static_cast<std::int64_t>(array->size())) continue;
            const Object& entry = (*array)[static_cast<std::size_t>(index)];
            if ((entry.is_integer() || entry.is_real()) && entry.as_float().value_or(1.0) <= 0.0)
                invalid.insert(static_cast<std::uint8_t>(code));
        }
    }
    for (const auto& [code, name] : extract_encoding_info(document, font).differences)
        if (code >= first && code <= last && code <= 255 && name == ".notdef")
            invalid.insert(static_cast<std::uint8_t>(code));
    return invalid;
}

// Runs the rules for the program's kind over all 256 codes, then applies the declared range, then
// the ToUnicode exemptions. The names argument may be null; the program's names are then read
// here.
SimpleCodeJudgement judge_simple_codes(const Document& document, const Dictionary& font,
                                       std::span<const std::uint8_t> program, const GlyphNameSet* names) {
    const std::uint32_t first = clamped(font, "FirstChar", 0);
    const std::uint32_t last = clamped(font, "LastChar", 255);
    SimpleCodeJudgement judged;
    InvalidCodeSet& invalid = judged.invalid;
    if (get_name(font, "Subtype") == "TrueType") {
        truetype_rules(document, font, program, first, last, invalid, judged.blank);
    } else {
        const auto cff = cff_part(program);
        const auto table = cff_parser::cff::Table::parse(cff);
        std::optional<GlyphNameSet> read;
        if (names == nullptr) {
            read = parse_subset_font_program_glyphs(program, table.has_value());
            if (read) names = &*read;
        }
        // An empty list is treated like a missing one; otherwise the Type 1 rules would reject
        // every code instead of falling back to the width table.
        if (names != nullptr && names->empty()) names = nullptr;
        const auto [base, differences] = get_simple_encoding_info(document, font);
        if (table)
            cff_rules(font, cff, *table, names, base, differences, invalid);
        else
            type1_rules(program, names, base, differences, invalid);
    }
    // Codes outside FirstChar to LastChar are invalid whatever the program holds: a range of 32 to
    // 126 adds 0 to 31 and 127 to 255.
    for (std::uint32_t code = 0; code < first; ++code) invalid.insert(static_cast<std::uint8_t>(code));
    for (std::uint32_t code = last + 1; code < 256; ++code) invalid.insert(static_cast<std::uint8_t>(code));
    // Must follow the range step and precede the ToUnicode step, which may erase 32 from invalid.
    // An existing space glyph without an outline still counts as drawn if 32 lies in the declared
    // range.
    judged.space_drawn = !invalid.contains(32) || (judged.blank.contains(32) && first <= 32 && last >= 32);
    for (const std::uint8_t code : tounicode_blank_codes(document, font)) invalid.erase(code);
    return judged;
}

InvalidCodeSet collect_simple_invalid_codes(const Document& document, const Dictionary& font,
                                            std::span<const std::uint8_t> program, const GlyphNameSet* names) {
    return judge_simple_codes(document, font, program, names).invalid;
}

}  // namespace pdf_manip::pdfa_fonts
