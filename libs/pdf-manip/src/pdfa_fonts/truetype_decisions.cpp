// Whether a TrueType font flagged symbolic is really a text font. Producers
// often set the Symbolic bit on ordinary text fonts; taking them at their
// word would strip their encodings and leave viewers drawing the wrong glyphs.
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

// A value with its references followed through chains; null when they lead nowhere.
const folivane_objkit::object::Object* through_references(const Document& document,
                                                          const folivane_objkit::object::Object* value) {
    // A null or direct value comes back unchanged, so the result of a dictionary lookup can be
    // passed in without a test.
    if (value == nullptr || !value->is_reference()) return value;
    auto end = document.dereference(*value);
    return end ? end->second : nullptr;
}

// Any other value gives false, including null, an encoding dictionary or a name such as
// MacExpertEncoding.
bool is_text_encoding_name(const folivane_objkit::object::Object* value) {
    if (value == nullptr || !value->is_name()) return false;
    const std::string_view name = *value->as_name();
    return name == "MacRomanEncoding" || name == "WinAnsiEncoding";
}

}  // namespace

// The program is read through the descriptor's object id, so a descriptor written directly into
// the font gives false, as does a program that cannot be read or opened.
bool truetype_has_post_glyph_names(const Document& document, const Dictionary& font) {
    const auto* descriptor = font.find("FontDescriptor");
    if (descriptor == nullptr || !descriptor->is_reference()) return false;
    const auto program = read_embedded_font_data(document, *descriptor->as_reference());
    if (!program) return false;
    const auto face = open_program_face(*program);
    if (!face) return false;
    const std::uint32_t glyphs = face->face.glyph_count();
    // Glyph 0 is left out because it is the missing-glyph shape, whose name says nothing about
    // text. The 0xFFFF bound keeps the cast to a 16-bit glyph id from wrapping.
    for (std::uint32_t g = 1; g < glyphs && g <= 0xFFFF; ++g)
        if (const auto name = face->face.glyph_name(static_cast<std::uint16_t>(g)); name && !name->empty()) return true;
    return false;
}

// At least three quarters of the names must be .notdef or have a Unicode value: 3 of 4 pass (3 >=
// 3.0), 2 of 3 do not (2 < 2.25). No differences at all also pass.
bool truetype_encoding_differences_are_safe(const Document& document, const folivane_objkit::object::Object* encoding) {
    const auto differences = parse_differences_from_encoding(document, encoding);
    if (differences.empty()) return true;
    std::size_t known = 0;
    for (const auto& [code, name] : differences)
        if (name == ".notdef" || glyph_name_to_unicode(name)) ++known;
    return static_cast<double>(known) >= 0.75 * static_cast<double>(differences.size());
}

// The dictionary tests come first and the embedded program is opened last, only for a font that
// passed them all. An encoding dictionary needs one of the two text encodings as its base and
// acceptable differences.
bool truetype_is_misflagged_text_font(const Document& document, const Dictionary& font) {
    if (get_name(font, "Subtype") != "TrueType") return false;
    if (!is_font_symbolic(document, font)) return false;
    if (is_symbolic_font_name(get_name(font, "BaseFont").value_or(""))) return false;
    const auto* encoding = font.find("Encoding");
    const auto* target = through_references(document, encoding);
    if (target == nullptr) return false;
    if (!is_text_encoding_name(target)) {
        if (!target->is_dict()) return false;
        if (!is_text_encoding_name((*target->as_dict())->find("BaseEncoding"))) return false;
        if (!truetype_encoding_differences_are_safe(document, encoding)) return false;
    }
    return truetype_has_post_glyph_names(document, font);
}

}  // namespace pdf_manip::pdfa_fonts
