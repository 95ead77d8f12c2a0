// Symbol and ZapfDingbats used with a text encoding: the encoding names
// glyphs (A, quotesingle, ...) these fonts lack, while every viewer draws
// them through their built-in encodings. The step writes Differences that
// name, code by code, the glyphs the built-in encoding draws.
#include <algorithm>
#include <cctype>

#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using pdf_standard_fonts::StandardFont;

// Follows at most one reference: a direct value comes back as it is, and null stands for an absent
// value or a failed lookup. A reference to a further reference is handed back unresolved, so the
// type tests of the callers reject it.
const Object* symbolic_once(const Document& document, const Object* value) {
    if (value == nullptr || !value->is_reference()) return value;
    const auto target = document.get_object(*value->as_reference());
    return target ? *target : nullptr;
}

// Looks only at length and the plus sign, not at the six characters before it. "ABCDEF+Symbol"
// passes, while "ABCDEF+" with its 7 characters does not, so the substr(7) in run never yields an
// empty family.
bool symbolic_subset_named(std::string_view name) { return name.size() >= 8 && name[6] == '+'; }

// What is left of a font's /Encoding once it is judged replaceable: the base encoding to drop,
// absent when the dictionary has Differences alone, and the code and name pairs that must survive
// the rewrite.
struct SymbolicEncodingPlan {
    std::optional<std::string> base;
    std::vector<std::pair<std::uint8_t, std::string>> pairs;
};

// An empty result means the font is left untouched. That covers a missing /Encoding, a value that
// is neither name nor dictionary, and a base encoding that strippable turns down.
std::optional<SymbolicEncodingPlan> symbolic_encoding_plan(const Document& document, const Dictionary& font) {
    const Object* encoding = symbolic_once(document, font.find("Encoding"));
    if (encoding == nullptr) return std::nullopt;
    if (encoding->is_name()) {
        auto base = fix_classic_symbolic_base14_encoding::strippable(*encoding->as_name());
        if (!base) return std::nullopt;
        return SymbolicEncodingPlan{std::move(base), {}};
    }
    if (!encoding->is_dict()) return std::nullopt;
    const Dictionary& dict = **encoding->as_dict();
    std::vector<std::pair<std::uint8_t, std::string>> pairs;
    if (const Object* differences = symbolic_once(document, dict.find("Differences"));
        differences != nullptr && differences->is_array())
        pairs = differences_pairs(**differences->as_array());
    // A base that is present but refused vetoes the whole plan, even when Differences were read
    // above. A reference that leads nowhere counts as no base at all.
    if (const Object* base_value = symbolic_once(document, dict.find("BaseEncoding"))) {
        if (!base_value->is_name()) return std::nullopt;
        auto base = fix_classic_symbolic_base14_encoding::strippable(*base_value->as_name());
        if (!base) return std::nullopt;
        return SymbolicEncodingPlan{std::move(base), std::move(pairs)};
    }
    if (pairs.empty()) return std::nullopt;
    return SymbolicEncodingPlan{std::nullopt, std::move(pairs)};
}

// Every font but Symbol is looked up in the ZapfDingbats table, so the caller must have narrowed
// the font to these two first, as symbolic_name_map does.
std::optional<std::string_view> symbolic_table_name(StandardFont font, std::uint8_t code) {
    if (font == StandardFont::Symbol) return pdf_standard_fonts::symbol_code_to_name(code);
    return pdf_standard_fonts::generated::metrics::zapf_dingbats_code_to_name(code);
}

// The name map of one font; none when its name gives no code table.
std::optional<std::map<std::uint32_t, std::string>> symbolic_name_map(
    const SymbolicEncodingPlan& plan, std::string_view base_font, const std::optional<std::set<std::string>>& program) {
    const auto standard = StandardFont::from_base_font(base_font);
    if (!standard || (*standard != StandardFont::Symbol && *standard != StandardFont::ZapfDingbats))
        return std::nullopt;
    std::map<std::uint32_t, std::string> names;
    // The map is built in three layers, each overwriting the one before: built-in names, then
    // names found through the base encoding, then the font's own Differences. With a known
    // program, built-in names it lacks are left out; without one, the whole table is taken.
    for (unsigned code = 0; code < 256; ++code) {
        const auto name = symbolic_table_name(*standard, static_cast<std::uint8_t>(code));
        if (!name || name->empty() || *name == ".notdef") continue;
        if (!program || program->contains(std::string(*name))) names[code] = *name;
    }
    // A subset may hold its glyphs under text names, and those must win over the built-in table.
    // If the base reads code 65 as A and the program has a glyph called "A", the entry for 65
    // changes from "Alpha" to "A".
    if (plan.base && program) {
        for (unsigned code = 0; code < 256; ++code) {
            const char32_t c = encoding_to_char(code, *plan.base);
            const auto held = [&](std::string_view name) -> std::optional<std::string> {
                if (!program->contains(std::string(name))) return std::nullopt;
                return std::string(name);
            };
            if (auto name = find_by_character_names(c, held)) names[code] = std::move(*name);
        }
    }
    // Applied last and without a check against the program, so an explicit Differences entry is
    // kept whatever the layers above chose.
    for (const auto& [code, name] : plan.pairs) names[code] = name;
    return names;
}

}  // namespace

std::optional<std::string> classic_symbolic_family(std::string_view font_name) {
    // The readers' own list: a font embedded for a name they draw in a Latin
    // face ("Symbol-Bold") must not turn its text into Greek.
    if (font_name.find('+') != std::string_view::npos) return std::nullopt;
    const auto font = StandardFont::from_base_font(font_name);
    if (!font || (*font != StandardFont::Symbol && *font != StandardFont::ZapfDingbats)) return std::nullopt;
    return std::string(font->base_font_name());
}

namespace fix_classic_symbolic_base14_encoding {

// Plans are gathered while the object table is only read, and the fonts are changed in a second
// loop. A plan holding no name map is not a skip: it orders the removal of /Encoding.
std::uint64_t run(Document& document) {
    std::vector<std::pair<ObjectId, std::optional<std::map<std::uint32_t, std::string>>>> planned;
    for (const auto& [id, object] : document.objects) {
        if (!object.is_dict()) continue;
        const Dictionary& font = **object.as_dict();
        if (!is_font_dict(font)) continue;
        const auto subtype = get_name(font, "Subtype");
        if (subtype != "Type1" && subtype != "MMType1") continue;
        const auto base_font = get_name(font, "BaseFont");
        if (!base_font) continue;
        const std::string_view family =
            symbolic_subset_named(*base_font) ? std::string_view(*base_font).substr(7) : *base_font;
        // The comparison is exact, after any subset prefix is cut off: "ABCDEF+Symbol" is taken as
        // "Symbol", but "Symbol-Bold" is passed over.
        if (family != "Symbol" && family != "SymbolMT" && family != "ZapfDingbats" && family != "Dingbats") continue;
        const auto plan = symbolic_encoding_plan(document, font);
        if (!plan) continue;
        // Glyph names are read only for a subset. For a full font name this stays empty, and
        // symbolic_name_map then writes the complete built-in table.
        std::optional<std::set<std::string>> program;
        if (symbolic_subset_named(*base_font)) program = embedded_cff_glyph_names(document, font);
        planned.emplace_back(id, symbolic_name_map(*plan, *base_font, program));
    }
    std::uint64_t count = 0;
    for (auto& [id, names] : planned) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end() || !it->second.is_dict()) continue;
        Dictionary& font = **it->second.as_dict_mut();
        if (names) {
            Dictionary encoding;
            encoding.set("Type", Object::name("Encoding"));
            // The first code is written even when it is 0: a Differences
            // array must begin with a number, and a leading name is read as
            // code 0 only by lenient readers.
            encoding.set("Differences", Object(differences_runs(*names)));
            font.set("Encoding", Object(std::move(encoding)));
        } else {
            font.remove("Encoding");
        }
        ++count;
    }
    return count;
}

}  // namespace fix_classic_symbolic_base14_encoding

}  // namespace pdf_manip::pdfa_fonts
