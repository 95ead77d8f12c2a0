// The TrueType encoding steps: "font_encoding" gives text fonts one of the
// two encodings PDF/A accepts for them and takes /Encoding from symbolic
// ones, "undef_encoding" names the codes WinAnsiEncoding leaves undefined.
#include <utility>
#include <vector>

#include "pdf_manip/pdfa_fixups/font_encodings.hpp"
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;

const Object* repair_followed(const Document& document, const Object* value) {
    if (value == nullptr || !value->is_reference()) return value;
    auto end = document.dereference(*value);
    return end ? end->second : nullptr;
}

const Dictionary* repair_dict_of(const Object* value) {
    return value != nullptr && value->is_dict() ? *value->as_dict() : nullptr;
}

// What "font_encoding" does to one font.
struct TrueTypeEncodingChange {
    ObjectId font;
    std::optional<std::string> name;  // none: /Encoding is removed
    // An encoding dictionary that gets /BaseEncoding /WinAnsiEncoding and
    // keeps its Differences, read as this base.
    std::optional<pdfa_fixups::RebasedFrom> rebase;
};

std::optional<TrueTypeEncodingChange> judge_truetype_encoding(const Document& document, ObjectId id,
                                                              const Dictionary& font) {
    if (get_name(font, "Subtype") != "TrueType") return std::nullopt;
    if (is_font_symbolic(document, font) && !truetype_is_misflagged_text_font(document, font)) {
        if (!font.has("Encoding")) return std::nullopt;
        return TrueTypeEncodingChange{id, std::nullopt, std::nullopt};
    }
    const Object* encoding = font.find("Encoding");
    const Object* value = repair_followed(document, encoding);
    if (value != nullptr && value->is_name() && is_mac_or_winansi_encoding_name(*value->as_name())) return std::nullopt;
    if (const Dictionary* dict = repair_dict_of(value)) {
        if (const auto base = get_name(*dict, "BaseEncoding"); base && is_mac_or_winansi_encoding_name(*base)) {
            if (truetype_encoding_differences_are_safe(document, encoding)) return std::nullopt;
            return TrueTypeEncodingChange{id, *base, std::nullopt};
        }
        // The fix-up pass's reading of a dictionary it rebases: no base as
        // WinAnsiEncoding (as pdftoppm and mutool draw it), StandardEncoding
        // as that. Replacing the dictionary by the name would lose the
        // Differences and move the glyphs the two encodings name apart.
        if (const auto from = pdfa_fixups::truetype_rebase_reading(*dict, false);
            from && truetype_encoding_differences_are_safe(document, encoding))
            return TrueTypeEncodingChange{id, "WinAnsiEncoding", from};
    }
    return TrueTypeEncodingChange{id, "WinAnsiEncoding", std::nullopt};
}

// Whether the font's encoding draws StandardEncoding's glyphs where the
// change keeps none of its Differences: the name, or a dictionary on that
// base whose Differences go.
bool on_standard_encoding(const Object* encoding) {
    if (encoding != nullptr && encoding->is_name()) return *encoding->as_name() == "StandardEncoding";
    const Dictionary* dict = repair_dict_of(encoding);
    return dict != nullptr && get_name(*dict, "BaseEncoding") == "StandardEncoding";
}

}  // namespace

Array differences_runs(const std::map<std::uint32_t, std::string>& names) {
    Array array;
    std::optional<std::uint32_t> previous;
    for (const auto& [code, name] : names) {
        if (!previous || code != *previous + 1) array.emplace_back(static_cast<std::int64_t>(code));
        array.push_back(Object::name(name));
        previous = code;
    }
    return array;
}

bool is_mac_or_winansi_encoding_name(std::string_view name) {
    return name == "MacRomanEncoding" || name == "WinAnsiEncoding";
}

std::uint64_t fix_truetype_encoding(Document& document) {
    std::vector<TrueTypeEncodingChange> changes;
    for (const auto& [id, object] : document.objects)
        if (object.is_dict())
            if (auto change = judge_truetype_encoding(document, id, **object.as_dict())) changes.push_back(*change);
    for (const TrueTypeEncodingChange& change : changes) {
        Dictionary& font = **document.objects.find(change.font)->second.as_dict_mut();
        // StandardEncoding and WinAnsiEncoding name some codes differently
        // (39, 96 and most above 160): those keep their glyphs. Codes 128
        // to 159 are left to the fix-up pass, which knows the level.
        const Object* before = repair_followed(document, font.find("Encoding"));
        if (change.rebase)
            font.set("Encoding",
                     Object(pdfa_fixups::winansi_rebased(document, &font, **before->as_dict(), *change.rebase)));
        else if (change.name && on_standard_encoding(before) && *change.name == "WinAnsiEncoding")
            font.set("Encoding", pdfa_fixups::winansi_keeping_standard_glyphs(document, font));
        else if (change.name)
            font.set("Encoding", Object::name(*change.name));
        else
            font.remove("Encoding");
    }
    return changes.size();
}

std::uint64_t fix_undefined_encoding_codes(Document& document) {
    std::vector<std::pair<ObjectId, std::map<std::uint32_t, std::string>>> planned;
    for (const auto& [id, object] : document.objects) {
        if (!select_winansi_truetype_font(document, id, object)) continue;
        const Dictionary& font = **object.as_dict();
        auto names = parse_differences_from_encoding(document, font.find("Encoding"));
        const auto fill = undefined_codes_to_fill(names);
        if (fill.empty()) continue;
        for (const std::uint32_t code : fill) names.emplace(code, "space");
        planned.emplace_back(id, std::move(names));
    }
    for (auto& [id, names] : planned) {
        Dictionary encoding;
        encoding.set("Type", Object::name("Encoding"));
        encoding.set("BaseEncoding", Object::name("WinAnsiEncoding"));
        encoding.set("Differences", Object(differences_runs(names)));
        (*document.objects.find(id)->second.as_dict_mut())->set("Encoding", Object(std::move(encoding)));
    }
    return planned.size();
}

}  // namespace pdf_manip::pdfa_fonts
