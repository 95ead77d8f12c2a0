// "symbolic_notdef": a symbolic simple font's embedded program often draws
// only some of the 256 codes; any other code its text shows lands on
// .notdef. Those codes become spaces wherever the font is shown, judged by
// the program's own encoding, charset and cmaps.
#include <map>

#include "cff_parser/cff.hpp"
#include "pdf_manip/pdfa_fonts/containers.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/invalid_codes.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdfa_fonts/blank_codes.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Object;

namespace {

using SymbolicDifferences = std::map<std::uint32_t, std::string>;

// The low 32 bits of an integer, taken as unsigned.
std::uint32_t code_bound(const Dictionary& font, std::string_view key, std::uint32_t fallback) {
    const Object* value = font.find(key);
    if (value == nullptr || !value->is_integer()) return fallback;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value->as_i64()) & 0xFFFFFFFFu);
}

std::optional<std::string> differences_name(const SymbolicDifferences& differences, std::uint32_t code) {
    const auto it = differences.find(code);
    return it != differences.end() ? std::optional(it->second) : std::nullopt;
}

std::optional<std::string> encoding_name(std::uint32_t code, const std::string& base) {
    if (base.empty()) return std::nullopt;
    return base_encoding_glyph_name(code, base);
}

InvalidCodeSet truetype_rule(const ProgramFace& face, std::span<const std::uint8_t> program, const std::string& base,
                             const SymbolicDifferences& differences, InvalidCodeSet& blank) {
    std::map<std::string, std::uint16_t, std::less<>> names;
    if (!differences.empty() || !base.empty())
        for (std::uint32_t glyph = 0; glyph < face.face.glyph_count() && glyph <= 0xFFFF; ++glyph)
            if (auto name = face.face.glyph_name(static_cast<std::uint16_t>(glyph)))
                names.insert_or_assign(std::move(*name), static_cast<std::uint16_t>(glyph));
    std::map<std::uint32_t, std::uint16_t> symbol, mac, windows;
    for (const auto& [code, glyph] : tt_read_symbol_cmap(program)) symbol.insert_or_assign(code, glyph);
    for (const auto& [code, glyph] : tt_read_mac_cmap(program)) mac.insert_or_assign(code, glyph);
    for (const auto& [code, glyph] : tt_read_windows_cmap(program, 1)) windows.insert_or_assign(code, glyph);
    bool present = false;
    const auto has_data = [&](std::uint16_t glyph) {
        if (glyph == 0 || glyph >= face.face.glyph_count()) return false;
        present = true;
        return tt_glyph_has_data(face, glyph);
    };
    const auto drawn = [&](const std::map<std::uint32_t, std::uint16_t>& map, std::uint32_t key) {
        const auto it = map.find(key);
        return it != map.end() && has_data(it->second);
    };
    InvalidCodeSet invalid;
    for (std::uint32_t code = 0; code < 256; ++code) {
        const auto name = differences_name(differences, code).or_else([&] { return encoding_name(code, base); });
        bool valid = false;
        present = false;
        if (name && (name->empty() || *name == ".notdef")) {
            valid = false;
        } else if (const auto it = name ? names.find(*name) : names.end(); it != names.end()) {
            valid = it->second != 0 && (*name == "space" || has_data(it->second));
        } else {
            valid = drawn(symbol, 0xF000 + code) || drawn(mac, code) || drawn(windows, code);
        }
        if (!valid) invalid.insert(static_cast<std::uint8_t>(code));
        if (!valid && present) blank.insert(static_cast<std::uint8_t>(code));
    }
    return invalid;
}

InvalidCodeSet cff_rule(const Dictionary& font, std::span<const std::uint8_t> program,
                        const cff_parser::cff::Table& table, const std::string& base,
                        const SymbolicDifferences& differences) {
    const auto own = parse_cff_encoding_map(program);
    // A font that names no base encoding shows the program's own encoding
    // wherever its Differences say nothing (TeX's Type1C fonts carry a few
    // Differences and no base): without that fallback every other code of
    // theirs was taken for undrawable. A code its Differences do name is
    // looked up by that name, so when the program lacks the name the code
    // draws .notdef, whatever the program's own encoding holds at it
    // (ZapfDingbats with "49 /one").
    const bool built_in =
        !font.has("Encoding") || cff_has_gid_based_names(table) || (base.empty() && differences.empty());
    const bool named_fallback = built_in && !own.empty();
    const bool unnamed_fallback = (built_in || base.empty()) && !own.empty();
    const auto found = [&](std::string_view name) {
        const auto glyph = table.glyph_index_by_name(name);
        return glyph && glyph->value < table.glyph_count;
    };
    InvalidCodeSet invalid;
    for (std::uint32_t code = 0; code < 256; ++code) {
        const auto name = differences_name(differences, code).or_else([&] { return encoding_name(code, base); });
        bool valid = false;
        if (name && !name->empty() && *name != ".notdef") {
            valid = found(*name);
            for (const std::string_view alternative : cff_glyph_name_alternatives(*name))
                valid = valid || found(alternative);
        }
        if (!valid && (name ? named_fallback : unnamed_fallback)) {
            const auto it = own.find(static_cast<std::uint8_t>(code));
            valid = it != own.end() && it->second != 0;
        }
        if (!valid) invalid.insert(static_cast<std::uint8_t>(code));
    }
    return invalid;
}

// A glyph counts when the CharStrings hold it: the widths map leaves out
// the accented composites (seac) whose advance it does not read, and TeX's
// fonts draw é and the like that way.
InvalidCodeSet type1_rule(const Type1Parsed& parsed, std::span<const std::uint8_t> program, const std::string& base,
                          const SymbolicDifferences& differences) {
    const GlyphNameSet charstrings = parse_subset_font_program_glyphs(program, false).value_or(GlyphNameSet{});
    InvalidCodeSet invalid;
    for (std::uint32_t code = 0; code < 256; ++code) {
        std::string name = ".notdef";
        const auto own = parsed.encoding.find(static_cast<std::uint8_t>(code));
        if (auto d = differences_name(differences, code))
            name = std::move(*d);
        else if (own != parsed.encoding.end())
            name = own->second;
        else if (!base.empty())
            name = *encoding_name(code, base);
        else if (!parsed.encoding_name.empty())
            name = repair_glyph_name(encoding_to_char(code, parsed.encoding_name));
        if (name == ".notdef" || (!parsed.widths.contains(name) && !charstrings.contains(name)))
            invalid.insert(static_cast<std::uint8_t>(code));
    }
    return invalid;
}

// The font's set before its white-space ToUnicode codes are taken out; none
// for a font the step passes over.
std::optional<CodeRepair> symbolic_invalid_codes(const Document& document, const Dictionary& font) {
    const auto subtype = get_name(font, "Subtype");
    if (subtype != "Type1" && subtype != "MMType1" && subtype != "TrueType") return std::nullopt;
    if (!is_font_symbolic(document, font) && !is_symbolic_font_name(get_name(font, "BaseFont").value_or("")))
        return std::nullopt;
    const Object* descriptor = font.find("FontDescriptor");
    if (descriptor == nullptr || !descriptor->is_reference()) return std::nullopt;
    const auto program = read_embedded_font_data(document, *descriptor->as_reference());
    if (!program) return std::nullopt;
    const std::uint32_t first = code_bound(font, "FirstChar", 0);
    const std::uint32_t last = code_bound(font, "LastChar", 255);
    const auto [base, differences] = get_simple_encoding_info(document, font);
    InvalidCodeSet invalid;
    InvalidCodeSet blank;
    if (const auto face = open_program_face(*program)) {
        invalid = truetype_rule(*face, *program, base, differences, blank);
    } else if (const auto table = cff_parser::cff::Table::parse(*program)) {
        invalid = cff_rule(font, *program, *table, base, differences);
    } else if (const auto parsed = parse_type1_program(*program)) {
        invalid = type1_rule(*parsed, *program, base, differences);
    } else {
        invalid = invalid_simple_codes_from_widths(document, font, first, last);
    }
    for (std::uint32_t code = 0; code < std::min<std::uint32_t>(first, 256); ++code)
        invalid.insert(static_cast<std::uint8_t>(code));
    if (last <= 254)
        for (std::uint32_t code = last + 1; code < 256; ++code) invalid.insert(static_cast<std::uint8_t>(code));
    CodeRepair repair;
    repair.remove = invalid.contains(32) && !(blank.contains(32) && first <= 32 && last >= 32);
    for (const std::uint8_t code : invalid)
        if (!blank.contains(code)) repair.codes.insert(code);
    return repair;
}

}  // namespace

std::uint64_t fix_symbolic_font_notdef_streams(Document& document, FontWarnings warnings) {
    make_inline_container_fonts_objects(document);
    const auto rule = [&](ObjectId id) -> SharedInvalidCodes {
        const Dictionary* font = notdef_internal::dict_at(document, id);
        if (font == nullptr) return nullptr;
        auto repair = symbolic_invalid_codes(document, *font);
        if (!repair || repair->codes.empty()) return nullptr;
        for (const std::uint8_t code : tounicode_blank_codes(document, *font)) repair->codes.erase(code);
        return std::make_shared<const CodeRepair>(std::move(*repair));
    };
    return blank_invalid_codes(document, rule, warnings);
}

}  // namespace pdf_manip::pdfa_fonts
