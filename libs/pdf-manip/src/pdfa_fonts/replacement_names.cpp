// The glyph name a simple font's code is sent to when its encoding names
// .notdef or a glyph the program lacks: one family for programs read as a
// set of names (Type 1, bare CFF), one for TrueType faces.
#include <fmt/format.h>

#include "folivane_support/text.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {
namespace replacement_names_impl {

std::string uni_name(char32_t c) { return fmt::format("uni{:04X}", static_cast<std::uint32_t>(c)); }

std::optional<std::string> one_character_name(char32_t c) {
    if (c < 0x21 || c > 0x7E) return std::nullopt;
    return std::string(1, static_cast<char>(c));
}

}  // namespace replacement_names_impl
}  // namespace

std::string fallback_type1_glyph_name(const GlyphNameSet& names) {
    for (const std::string_view name : {"space", "nbspace", "period", "hyphen", "zero", "A", "a"})
        if (names.contains(name)) return std::string(name);
    // std::string orders by unsigned bytes, which is the byte-wise order.
    return names.empty() ? std::string("space") : *names.begin();
}

std::string find_type1_glyph_name_for_code(const GlyphNameSet& names, std::uint32_t code,
                                           std::string_view base_encoding) {
    using namespace replacement_names_impl;
    const char32_t c = encoding_to_char(code, base_encoding);
    const auto held = [&](std::string_view name) -> std::optional<std::string> {
        if (!names.contains(name)) return std::nullopt;
        return std::string(name);
    };
    if (auto name = find_by_character_names(c, held)) return std::move(*name);
    if (auto one = one_character_name(c); one && names.contains(*one)) return std::move(*one);
    return fallback_type1_glyph_name(names);
}

std::string sanitize_type1_difference_name(std::string name, const GlyphNameSet& names) {
    if (name == "space" || glyph_name_to_unicode(name)) return name;
    return fallback_type1_glyph_name(names);
}

std::string find_truetype_glyph_name_for_code(const GlyphNameFace& face, std::uint32_t code,
                                              std::string_view base_encoding) {
    using namespace replacement_names_impl;
    const char32_t c = encoding_to_char(code, base_encoding);
    if (const auto glyph = face.unicode_glyph(c)) {
        if (auto name = face.glyph_name(*glyph)) return std::move(*name);
        return uni_name(c);
    }
    // Names decide only where the cmap does not say.
    const auto held = [&](std::string_view name) -> std::optional<std::string> {
        if (!face.has_glyph_named(name)) return std::nullopt;
        return std::string(name);
    };
    if (auto name = find_by_character_names(c, held)) return std::move(*name);
    if (auto one = one_character_name(c); one && face.has_glyph_named(*one)) return std::move(*one);
    for (const std::string_view name : {"space", "period", "hyphen", "zero", "A", "a"})
        if (face.has_glyph_named(name)) return std::string(name);
    return "space";
}

std::string sanitize_truetype_difference_name(std::string name) {
    if (name == "space" || glyph_name_to_unicode(name)) return name;
    return "space";
}

bool font_descriptor_charset_contains(const Document& document, ObjectId font, std::string_view name) {
    const Object* stored = stored_object(document, font);
    const Dictionary* dict = stored != nullptr ? stored->if_dict() : nullptr;
    if (dict == nullptr) return false;
    const Object* descriptor_ref = dict->find("FontDescriptor");
    if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) return false;
    const Object* descriptor_object = stored_object(document, *descriptor_ref->as_reference());
    const Dictionary* descriptor = descriptor_object != nullptr ? descriptor_object->if_dict() : nullptr;
    const Object* charset = descriptor != nullptr ? descriptor->find("CharSet") : nullptr;
    const auto* text = charset != nullptr ? charset->if_string() : nullptr;
    if (text == nullptr) return false;
    const std::string decoded = folivane_support::text::lossy_utf8(text->bytes);
    std::string_view rest = decoded;
    // The text before the first slash is a piece too: a /CharSet that lacks
    // its leading slash still lists its first name.
    while (true) {
        const std::size_t slash = rest.find('/');
        if (rest.substr(0, slash) == name) return true;
        if (slash == std::string_view::npos) return false;
        rest.remove_prefix(slash + 1);
    }
}

// ---- the face behind the TrueType finder ------------------------------------

std::optional<std::uint16_t> ProgramNameFace::unicode_glyph(char32_t c) const { return face_.sfnt.unicode_glyph(c); }

std::optional<std::string> ProgramNameFace::glyph_name(std::uint16_t glyph) const {
    auto name = face_.face.glyph_name(glyph);
    if (!name || name->empty()) return std::nullopt;
    return name;
}

bool ProgramNameFace::has_glyph_named(std::string_view name) const {
    if (name.empty()) return false;
    if (face_.face.glyph_for_name(std::string(name)) != 0) return true;
    // Glyph 0 answers for ".notdef" and for "not found" alike: it counts
    // only when the face names it so.
    const auto zero = face_.face.glyph_name(0);
    return zero && *zero == name;
}

}  // namespace pdf_manip::pdfa_fonts
