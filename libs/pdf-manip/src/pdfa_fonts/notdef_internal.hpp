// Small object-table lookups the .notdef repairs share.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/font_warnings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fonts::notdef_internal {

// The dictionary stored under the id (a stored reference is not followed).
inline const folivane_objkit::object::Dictionary* dict_at(const folivane_objkit::document::Document& document,
                                                          folivane_objkit::object::ObjectId id) {
    const folivane_objkit::object::Object* stored = stored_object(document, id);
    return stored != nullptr ? stored->if_dict() : nullptr;
}

// The font's /BaseFont, else its id, for the report.
inline std::string font_label(const folivane_objkit::object::Dictionary& font, folivane_objkit::object::ObjectId id) {
    const auto name = get_name(font, "BaseFont");
    return name && !name->empty() ? *name : fmt::format("{} {} R", id.number, id.generation);
}

// The characters a text repair took out of one font's strings, and those
// it blanked to a space.
struct TextRepairTally {
    std::uint64_t removed = 0;
    std::uint64_t blanked = 0;
};

// The report's lines for one font's tally (none for nothing done).
inline void add_text_repair_warnings(FontWarnings warnings, const std::string& label, const TextRepairTally& tally) {
    using folivane_support::text::coded;
    using folivane_support::text::param;
    if (!warnings) return;
    if (tally.removed > 0)
        warnings.add(coded("font-characters-removed", "font {}: {} shown characters had no glyph and were removed",
                           param("font", label), param("count", tally.removed)));
    if (tally.blanked > 0)
        warnings.add(coded("font-characters-blanked", "font {}: {} shown characters had no glyph and were blanked",
                           param("font", label), param("count", tally.blanked)));
}

// The value at the end of its references (at most 32).
inline const folivane_objkit::object::Object* resolved(const folivane_objkit::document::Document& document,
                                                       const folivane_objkit::object::Object* value) {
    for (int hops = 0; value != nullptr && value->is_reference() && hops < 32; ++hops)
        value = stored_object(document, *value->as_reference());
    return value;
}

// Removes /BaseEncoding from the font's encoding dictionary (direct, or one
// stored reference away): an encoding that named no base keeps naming none.
inline void drop_base_encoding(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId font) {
    auto it = document.objects.find(font);
    if (it == document.objects.end() || !it->second.is_dict()) return;
    folivane_objkit::object::Object* encoding = (*it->second.as_dict_mut())->find_mut("Encoding");
    if (encoding != nullptr && encoding->is_reference()) {
        auto target = document.objects.find(*encoding->as_reference());
        encoding = target != document.objects.end() ? &target->second : nullptr;
    }
    if (encoding != nullptr && encoding->is_dict()) (*encoding->as_dict_mut())->remove("BaseEncoding");
}

}  // namespace pdf_manip::pdfa_fonts::notdef_internal
