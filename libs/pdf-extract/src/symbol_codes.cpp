// The characters that the private-use codes of a symbolic Symbol,
// ZapfDingbats, Wingdings or Webdings font stand for, which the office
// exports write in place of characters their readers draw as boxes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace folivane_extract::text {

namespace {

using pdf_standard_fonts::StandardFont;

// The codes 0x20 to 0xFF of a dingbat face; 0 where a code has no glyph or
// Unicode no character.
using DingbatTable = std::array<char32_t, 0xE0>;

// Wingdings, by its Unicode correspondence. Where that names a character
// added so late that few faces draw it, the marks lists and forms are made
// of take the long-standing character of the same look instead, so that the
// reader shows the mark and not a box: 0x77 the black diamond, 0xD8 the
// three-D arrowhead, 0xDF to 0xEE the plain and heavy arrows, 0xFB the heavy
// ballot X, 0xFD and 0xFE the ballot boxes with an X and a check.
constexpr DingbatTable WINGDINGS = {
    // 0x20
    0x0020, 0x1F589, 0x2702, 0x2701, 0x1F453, 0x1F56D, 0x1F56E, 0x1F56F,    //
    0x1F57F, 0x2706, 0x1F582, 0x1F583, 0x1F4EA, 0x1F4EB, 0x1F4EC, 0x1F4ED,  //
    // 0x30
    0x1F4C1, 0x1F4C2, 0x1F4C4, 0x1F5CF, 0x1F5D0, 0x1F5C4, 0x231B, 0x1F5AE,  //
    0x1F5B0, 0x1F5B2, 0x1F5B3, 0x1F5B4, 0x1F5AB, 0x1F5AC, 0x2707, 0x270D,   //
    // 0x40
    0x1F58E, 0x270C, 0x1F44C, 0x1F44D, 0x1F44E, 0x261C, 0x261E, 0x261D,  //
    0x261F, 0x1F590, 0x263A, 0x1F610, 0x2639, 0x1F4A3, 0x2620, 0x1F3F3,  //
    // 0x50
    0x1F3F1, 0x2708, 0x263C, 0x1F4A7, 0x2744, 0x1F546, 0x271E, 0x1F548,  //
    0x2720, 0x2721, 0x262A, 0x262F, 0x0950, 0x2638, 0x2648, 0x2649,      //
    // 0x60
    0x264A, 0x264B, 0x264C, 0x264D, 0x264E, 0x264F, 0x2650, 0x2651,     //
    0x2652, 0x2653, 0x1F670, 0x1F675, 0x25CF, 0x1F53E, 0x25A0, 0x25A1,  //
    // 0x70
    0x1F790, 0x2751, 0x2752, 0x2B27, 0x29EB, 0x25C6, 0x2756, 0x25C6,  //
    0x2327, 0x2BB9, 0x2318, 0x1F3F5, 0x1F3F6, 0x1F676, 0x1F677, 0,    //
    // 0x80
    0x24EA, 0x2460, 0x2461, 0x2462, 0x2463, 0x2464, 0x2465, 0x2466,  //
    0x2467, 0x2468, 0x2469, 0x24FF, 0x2776, 0x2777, 0x2778, 0x2779,  //
    // 0x90
    0x277A, 0x277B, 0x277C, 0x277D, 0x277E, 0x277F, 0x1F662, 0x1F660,      //
    0x1F661, 0x1F663, 0x1F65E, 0x1F65C, 0x1F65D, 0x1F65F, 0x00B7, 0x2022,  //
    // 0xA0
    0x25AA, 0x26AA, 0x1F786, 0x1F788, 0x25C9, 0x25CE, 0x1F53F, 0x25AA,  //
    0x25FB, 0x1F7C2, 0x2726, 0x2605, 0x2736, 0x2734, 0x2739, 0x2735,    //
    // 0xB0
    0x2BD0, 0x2316, 0x27E1, 0x2311, 0x2BD1, 0x272A, 0x2730, 0x1F550,         //
    0x1F551, 0x1F552, 0x1F553, 0x1F554, 0x1F555, 0x1F556, 0x1F557, 0x1F558,  //
    // 0xC0
    0x1F559, 0x1F55A, 0x1F55B, 0x2BB0, 0x2BB1, 0x2BB2, 0x2BB3, 0x2BB4,    //
    0x2BB5, 0x2BB6, 0x2BB7, 0x1F66A, 0x1F66B, 0x1F655, 0x1F654, 0x1F657,  //
    // 0xD0
    0x1F656, 0x1F650, 0x1F651, 0x1F652, 0x1F653, 0x232B, 0x2326, 0x2B98,  //
    0x27A2, 0x2B99, 0x2B9B, 0x2B88, 0x2B8A, 0x2B89, 0x2B8B, 0x2190,       //
    // 0xE0
    0x2192, 0x2191, 0x2193, 0x2196, 0x2197, 0x2199, 0x2198, 0x2B05,  //
    0x27A1, 0x2B06, 0x2B07, 0x2B09, 0x2B08, 0x2B0B, 0x2B0A, 0x21E6,  //
    // 0xF0
    0x21E8, 0x21E7, 0x21E9, 0x2B04, 0x21F3, 0x2B01, 0x2B00, 0x2B03,  //
    0x2B02, 0x1F8AC, 0x1F8AD, 0x2718, 0x2714, 0x2612, 0x2611, 0,     //
};
// Rows that slipped would shift every mark after them.
static_assert(WINGDINGS[0x6C - 0x20] == 0x25CF && WINGDINGS[0xA7 - 0x20] == 0x25AA && WINGDINGS[0xFC - 0x20] == 0x2714);

// Webdings, only where its glyph is plainly one character: the check mark,
// the cross, the squares, the circle and the player's triangles and
// buttons (the triangles by the long-standing geometric shapes). Its
// pictures of buildings and vehicles stay as they are.
constexpr DingbatTable webdings_table() {
    DingbatTable t{};
    const auto at = [&t](std::uint8_t code, char32_t c) { t[code - 0x20] = c; };
    at(0x20, 0x0020);
    at(0x33, 0x25C0);
    at(0x34, 0x25B6);
    at(0x35, 0x25B2);
    at(0x36, 0x25BC);
    at(0x37, 0x23EA);
    at(0x38, 0x23E9);
    at(0x39, 0x23EE);
    at(0x3A, 0x23ED);
    at(0x3B, 0x23F8);
    at(0x3C, 0x23F9);
    at(0x3D, 0x23FA);
    at(0x61, 0x2714);
    at(0x63, 0x2B1C);
    at(0x67, 0x2B1B);
    at(0x6E, 0x26AB);
    at(0x72, 0x2716);
    return t;
}
constexpr DingbatTable WEBDINGS = webdings_table();

enum class Face { Symbol, ZapfDingbats, Wingdings, Webdings };

// A BaseFont name without the encoding a composite font's name may carry
// ("ABCDEF+SymbolMT-Identity-H"): the face is what comes before it.
std::string_view without_encoding(std::string_view name) {
    for (const std::string_view encoding : {"identity-h", "identity-v"}) {
        if (name.size() <= encoding.size()) continue;
        const std::string_view tail = name.substr(name.size() - encoding.size());
        const bool same = std::equal(tail.begin(), tail.end(), encoding.begin(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        });
        if (!same) continue;
        name.remove_suffix(encoding.size());
        while (!name.empty() && (name.back() == '-' || name.back() == '_' || name.back() == ' ' || name.back() == ','))
            name.remove_suffix(1);
        return name;
    }
    return name;
}

// Wingdings and Webdings by a BaseFont name: a subset tag, separators and a
// style ("Wingdings-Regular", "Wingdings,Bold") are allowed, another face of
// the family ("Wingdings2", "Wingdings 3", whose codes mean other marks) is
// not.
std::optional<Face> dingbat_face(std::string_view name) {
    if (name.size() > 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
        name.remove_prefix(7);
    }
    std::string folded;
    folded.reserve(name.size());
    for (const char c : name) {
        if (c == ' ' || c == ',' || c == '-' || c == '_') continue;
        folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    std::string_view family = folded;
    for (const std::string_view style : {"regular", "bolditalic", "bold", "italic"}) {
        if (family.size() > style.size() && family.ends_with(style)) {
            family.remove_suffix(style.size());
            break;
        }
    }
    if (family == "wingdings") return Face::Wingdings;
    if (family == "webdings") return Face::Webdings;
    return std::nullopt;
}

// The face whose codes a font of this BaseFont name draws: the one reading
// of the name for all four faces, Symbol and ZapfDingbats by the standard
// fonts' names and aliases ("SymbolMT"), after the encoding is taken off.
std::optional<Face> symbol_face(std::string_view font_name) {
    const std::string_view name = without_encoding(font_name);
    if (const auto font = StandardFont::from_base_font(name)) {
        if (*font == StandardFont::Symbol) return Face::Symbol;
        if (*font == StandardFont::ZapfDingbats) return Face::ZapfDingbats;
        return std::nullopt;
    }
    return dingbat_face(name);
}

// The character a code of the face stands for: Symbol and ZapfDingbats by
// their built-in encodings, the others by their tables; none for a code
// without a glyph, and none for a glyph that Unicode has no character for
// (the standard fonts' tables give a private-use value).
std::optional<char32_t> symbol_code_char(Face face, std::uint8_t code) {
    if (face == Face::Wingdings || face == Face::Webdings) {
        if (code < 0x20) return std::nullopt;
        const char32_t c = (face == Face::Wingdings ? WINGDINGS : WEBDINGS)[code - 0x20];
        if (c == 0) return std::nullopt;
        return c;
    }
    const StandardFont font = face == Face::Symbol ? StandardFont::Symbol : StandardFont::ZapfDingbats;
    const auto name = face == Face::Symbol ? pdf_standard_fonts::symbol_code_to_name(code)
                                           : pdf_standard_fonts::generated::metrics::zapf_dingbats_code_to_name(code);
    if (!name) return std::nullopt;
    const auto c = font.glyph_name_to_char(*name);
    if (!c || (*c >= 0xE000 && *c <= 0xF8FF)) return std::nullopt;
    return c;
}

}  // namespace

std::string read_symbol_codes(std::string_view text, std::string_view font_name) {
    const auto face = symbol_face(font_name);
    if (!face) return std::string(text);
    std::string_view rest = text;
    std::string out;
    out.reserve(text.size());
    while (!rest.empty()) {
        const std::string_view before = rest;
        const auto c = folivane_support::text::next_utf8(rest);
        if (c && *c >= 0xF020 && *c <= 0xF0FF) {
            if (const auto meant = symbol_code_char(*face, static_cast<std::uint8_t>(*c - 0xF000))) {
                folivane_support::text::append_utf8(out, *meant);
                continue;
            }
        }
        out.append(before.substr(0, before.size() - rest.size()));
    }
    return out;
}

std::string read_symbol_codes(const TextBlock& block) {
    return read_symbol_codes(block.text,
                             block.base_font ? std::string_view(*block.base_font) : std::string_view(block.font_name));
}

}  // namespace folivane_extract::text
