// The "charset" step: /CharSet of Type 1 descriptors made to list what the
// embedded program really holds, as PDF/A validators check it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cff_parser/cff.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {
namespace type1_charset_impl {

using folivane_objkit::object::Object;

// The names of a bare CFF program's glyphs in glyph order, .notdef left out;
// empty for a CID-keyed program or one that does not parse.
std::string cff_charset_text(std::span<const std::uint8_t> program) {
    const auto table = cff_parser::cff::Table::parse(program);
    if (!table || table->is_cid()) return {};
    std::string text;
    for (std::uint32_t glyph = 0; glyph < table->glyph_count; ++glyph) {
        const auto name = table->glyph_name(cff_parser::GlyphId{static_cast<std::uint16_t>(glyph)});
        if (!name || *name == ".notdef") continue;
        text += '/';
        text += *name;
    }
    return text;
}

std::size_t name_count(std::string_view text) { return static_cast<std::size_t>(std::ranges::count(text, '/')); }

}  // namespace type1_charset_impl
}  // namespace

std::uint64_t fix_type1_charset(Document& document) {
    using namespace type1_charset_impl;
    // A descriptor stored by reference, or (a malformed but readable file)
    // written directly into the font: validators check its /CharSet all the
    // same, so it is repaired in place.
    struct Target {
        ObjectId font;
        std::optional<ObjectId> descriptor;
    };
    std::vector<Target> targets;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr) continue;
        const auto subtype = get_name(*font, "Subtype");
        if (subtype != "Type1" && subtype != "MMType1") continue;
        const Object* fd = font->find("FontDescriptor");
        if (fd != nullptr && fd->is_reference()) targets.push_back({id, *fd->as_reference()});
        if (fd != nullptr && fd->is_dict()) targets.push_back({id, std::nullopt});
    }
    const auto live_descriptor = [&](const Target& target) -> Dictionary* {
        const ObjectId id = target.descriptor.value_or(target.font);
        auto it = document.objects.find(id);
        if (it == document.objects.end() || it->second.if_dict() == nullptr) return nullptr;
        Dictionary* dict = it->second.if_dict();
        if (target.descriptor) return dict;
        Object* fd = dict->find_mut("FontDescriptor");
        return fd != nullptr ? fd->if_dict() : nullptr;
    };
    std::uint64_t changed = 0;
    for (const Target& target : targets) {
        const Dictionary* descriptor = live_descriptor(target);
        if (descriptor == nullptr) continue;
        const bool cff = descriptor->find("FontFile3") != nullptr;
        if (!cff && descriptor->find("FontFile") == nullptr) continue;
        const auto bytes = target.descriptor
                               ? read_embedded_font_data(document, *target.descriptor)
                               : read_fontfile_stream_content(document, *descriptor, cff ? "FontFile3" : "FontFile");
        if (!bytes) continue;
        std::string text;
        if (cff) {
            if (!cff_parser::cff::Table::parse(*bytes)) continue;
            text = cff_charset_text(*bytes);
        } else {
            text = extract_type1_glyph_names_to_charset(*bytes);
        }
        Dictionary& live = *live_descriptor(target);
        if (text.empty()) {
            if (live.remove("CharSet")) ++changed;
            continue;
        }
        std::size_t old_count = 0;
        if (const Object* old = live.find("CharSet"); old != nullptr && old->if_string() != nullptr)
            old_count = name_count(old->if_string()->bytes);
        if (old_count > name_count(text) + 2)
            live.remove("CharSet");
        else
            live.set("CharSet", Object::string(std::move(text)));
        ++changed;
    }
    return changed;
}

}  // namespace pdf_manip::pdfa_fonts
