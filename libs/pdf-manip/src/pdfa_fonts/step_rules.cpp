// The selection and value rules of the encoding steps, each a pure function
// of what it is given.
#include <array>

#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

// The codes WinAnsiEncoding gives no glyph, in the order they are filled.
constexpr std::array<std::uint32_t, 38> RULES_WINANSI_UNDEFINED = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,  14,  15,  16,  17,  18,
    19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 127, 129, 141, 143, 144, 157};

// A value followed one step through the object map.
const Object* rules_once(const Document& document, const Object* value) {
    // Null comes back both for a missing value and for a reference without a target, so callers
    // need one check for the two.
    if (value == nullptr || !value->is_reference()) return value;
    const auto target = document.get_object(*value->as_reference());
    return target ? *target : nullptr;
}

bool rules_is_winansi_name(const Object* value) {
    return value != nullptr && value->is_name() && *value->as_name() == "WinAnsiEncoding";
}

// The three private use areas. The last two code points of planes 15 and 16 are noncharacters,
// hence the ends at FFFD.
bool rules_private_use(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

}  // namespace

std::optional<ObjectId> select_type1c_stream(ObjectId id, const Object& object) {
    if (!object.is_stream()) return std::nullopt;
    const Object* subtype = (*object.as_stream())->dict.find("Subtype");
    if (subtype == nullptr || !subtype->is_name() || *subtype->as_name() != "Type1C") return std::nullopt;
    return id;
}

// Picks non-symbolic, non-subset TrueType fonts whose /Encoding is WinAnsiEncoding, either as a
// name or as the /BaseEncoding of a dictionary.
std::optional<ObjectId> select_winansi_truetype_font(const Document& document, ObjectId id, const Object& object) {
    if (!object.is_dict()) return std::nullopt;
    const Dictionary& font = **object.as_dict();
    if (get_name(font, "Subtype") != "TrueType" || is_font_symbolic(document, font)) return std::nullopt;
    const std::string base = get_name(font, "BaseFont").value_or("");
    // A '+' after six characters marks a subset, as in ABCDEF+Name. The size test comes first so
    // that base[6] exists.
    if (is_symbolic_font_name(base) || (base.size() > 7 && base[6] == '+')) return std::nullopt;
    const Object* encoding = rules_once(document, font.find("Encoding"));
    if (rules_is_winansi_name(encoding)) return id;
    if (encoding != nullptr && encoding->is_dict() &&
        rules_is_winansi_name((*encoding->as_dict())->find("BaseEncoding")))
        return id;
    return std::nullopt;
}

// Keeps the table's order and passes over codes the differences already name: with 0 and 129
// taken, 36 codes remain, starting with 1.
std::vector<std::uint32_t> undefined_codes_to_fill(const std::map<std::uint32_t, std::string>& differences) {
    std::vector<std::uint32_t> codes;
    for (const std::uint32_t code : RULES_WINANSI_UNDEFINED)
        if (!differences.contains(code)) codes.push_back(code);
    return codes;
}

// The strings must already be hex digits, since they are only wrapped: 0041 and 0042 give
// <0041><0042>. No destinations give an empty text.
std::string array_destination_text(std::span<const std::string> destinations) {
    std::string out;
    for (const std::string& destination : destinations) out += "<" + destination + ">";
    return out;
}

std::map<std::uint8_t, char32_t> needed_characters_of_simple_font(const std::map<std::uint16_t, char32_t>& characters,
                                                                  const std::set<std::uint32_t>& used_codes) {
    std::map<std::uint8_t, char32_t> needed;
    for (const auto& [code, c] : characters) {
        // The bound of 255 also makes the cast below lossless; without it code 256 would be
        // entered as 0.
        if (code > 255 || !used_codes.contains(code)) continue;
        // Zero, the replacement character and private use values name no real character, so such a
        // code is not reported as needing one.
        if (c == 0 || c == 0xFFFD || rules_private_use(c)) continue;
        needed.emplace(static_cast<std::uint8_t>(code), c);
    }
    return needed;
}

}  // namespace pdf_manip::pdfa_fonts
