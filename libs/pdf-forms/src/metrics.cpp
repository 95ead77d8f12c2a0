/*
 * Answers which standard face a font name means, how wide its codes are and how high its glyphs
 * reach, in thousandths of the font size. Text faces are measured by WinAnsi code and the two
 * symbol faces by the codes of their own built-in encoding, so text must be encoded for its face
 * before it is measured. The width tables and the character-to-code lists are function statics,
 * filled on first use and only read afterwards. The symbol functions all rest on one lookup from
 * code to glyph name.
 */
#include "folivane_forms/metrics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace folivane_forms::metrics {

namespace {

using WidthTable = std::array<std::uint16_t, 224>;

// The six tables (Helvetica, its bold, Times' four), indexed by code - 32,
// built once from the published widths of the glyph WinAnsiEncoding gives
// each code.
const std::array<WidthTable, 6>& tables() {
    // Initialisation of a function static runs once even if several threads arrive together, so
    // readers need no lock.
    static const std::array<WidthTable, 6> built = [] {
        // Font numbers of the standard-font metrics.
        constexpr std::array<std::size_t, 6> FONTS = {0, 1, 8, 9, 10, 11};
        // The order of FONTS fixes the table numbers that `table_of` returns: 0 and 1 for
        // Helvetica, 2 to 5 for Times. Changing one means changing the other, and the `times` test
        // below.
        std::array<WidthTable, 6> t{};
        for (std::size_t f = 0; f < FONTS.size(); ++f) {
            const bool times = f >= 2;
            for (int code = 32; code < 256; ++code) {
                std::optional<float> w;
                if (code == 127 || code == 129 || code == 141 || code == 143 || code == 144 || code == 157) {
                    w = 350.0f;  // undefined in WinAnsiEncoding: the bullet's width
                } else if (code == 128) {
                    // Code 128 is the euro sign in WinAnsiEncoding; its width is given here
                    // instead of being looked up.
                    w = times ? 500.0f : 556.0f;
                } else if (code == 160) {
                    // Codes 160 and 173 are the no-break space and the soft hyphen, measured as
                    // their plain counterparts.
                    w = pdf_standard_fonts::published_width(FONTS[f], "space");
                } else if (code == 173) {
                    w = pdf_standard_fonts::published_width(FONTS[f], "hyphen");
                } else if (const auto glyph = pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::WinAnsi,
                                                                           static_cast<std::uint8_t>(code))) {
                    w = pdf_standard_fonts::published_width(FONTS[f], *glyph);
                }
                // A glyph without a published width counts as 0. Code 32 lands in slot 0 and code
                // 255 in slot 223, the last.
                t[f][static_cast<std::size_t>(code - 32)] = static_cast<std::uint16_t>(std::lround(w.value_or(0.0f)));
            }
        }
        return t;
    }();
    return built;
}

std::size_t table_of(StandardFace face) {
    switch (face) {
        case StandardFace::Helvetica:
        case StandardFace::HelveticaOblique:
            return 0;
        case StandardFace::HelveticaBold:
        case StandardFace::HelveticaBoldOblique:
            return 1;
        case StandardFace::TimesRoman:
            return 2;
        case StandardFace::TimesBold:
            return 3;
        case StandardFace::TimesItalic:
            return 4;
        case StandardFace::TimesBoldItalic:
            return 5;
        // Courier has no table. `width` answers for these faces before it asks for one, so the 0
        // below is not used for them.
        case StandardFace::Courier:
        case StandardFace::CourierBold:
        case StandardFace::CourierOblique:
        case StandardFace::CourierBoldOblique:
            break;
    }
    return 0;
}

}  // namespace

// Picks the nearest text face by looking for words in the name, so it always gives an answer:
// "TimesNewRoman,BoldItalic" becomes TimesBoldItalic, "DejaVuSansMono" becomes Courier, and a name
// with no known word becomes Helvetica. Symbol fonts are not recognised here;
// `symbol_face_of_name` finds those.
StandardFace from_font_name(std::string_view name) {
    while (name.starts_with('/')) name.remove_prefix(1);
    // A form's abbreviation is read as the face's own name, which the rules
    // below know.
    if (const auto font = pdf_standard_fonts::StandardFont::from_form_abbreviation(name);
        font && *font != pdf_standard_fonts::StandardFont::Symbol &&
        *font != pdf_standard_fonts::StandardFont::ZapfDingbats)
        name = font->base_font_name();
    // Only ASCII letters are lowered, by hand, so the result does not depend on the locale.
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    const bool bold = has("bold");
    const bool slanted = has("italic") || has("oblique");
    // "mono" counts anywhere in the name, while "courier" and "times" must begin it. This test
    // comes first, so a Times name containing "mono" is read as Courier.
    if (lower.starts_with("courier") || has("mono")) {
        if (bold && slanted) return StandardFace::CourierBoldOblique;
        if (slanted) return StandardFace::CourierOblique;
        return bold ? StandardFace::CourierBold : StandardFace::Courier;
    }
    if (lower.starts_with("times")) {
        if (bold && slanted) return StandardFace::TimesBoldItalic;
        if (slanted) return StandardFace::TimesItalic;
        return bold ? StandardFace::TimesBold : StandardFace::TimesRoman;
    }
    if (bold && slanted) return StandardFace::HelveticaBoldOblique;
    if (slanted) return StandardFace::HelveticaOblique;
    return bold ? StandardFace::HelveticaBold : StandardFace::Helvetica;
}

std::string_view base_font_name(StandardFace face) {
    switch (face) {
        case StandardFace::Helvetica:
            return "Helvetica";
        case StandardFace::HelveticaBold:
            return "Helvetica-Bold";
        case StandardFace::HelveticaOblique:
            return "Helvetica-Oblique";
        case StandardFace::HelveticaBoldOblique:
            return "Helvetica-BoldOblique";
        case StandardFace::TimesRoman:
            return "Times-Roman";
        case StandardFace::TimesBold:
            return "Times-Bold";
        case StandardFace::TimesItalic:
            return "Times-Italic";
        case StandardFace::TimesBoldItalic:
            return "Times-BoldItalic";
        case StandardFace::Courier:
            return "Courier";
        case StandardFace::CourierBold:
            return "Courier-Bold";
        case StandardFace::CourierOblique:
            return "Courier-Oblique";
        case StandardFace::CourierBoldOblique:
            return "Courier-BoldOblique";
    }
    // Reached only by a value that no case names.
    return "Helvetica";
}

std::uint16_t width(StandardFace face, std::uint8_t code) {
    // Every Courier code is 600 wide, control codes included, whereas the other faces give those
    // 0.
    if (face == StandardFace::Courier || face == StandardFace::CourierBold || face == StandardFace::CourierOblique ||
        face == StandardFace::CourierBoldOblique)
        return 600;
    // The tables start at code 32; without this test the index below would fall outside the array.
    if (code < 32) return 0;
    return tables()[table_of(face)][code - 32];
}

// Adds the widths without kerning or scaling. "Hi" in Helvetica is 722 + 222 = 944, which at 12
// points is 944 * 12 / 1000 = 11.328 points. The bytes must be WinAnsi codes: an é left in UTF-8
// would be measured as two characters.
std::uint32_t text_width(StandardFace face, std::string_view bytes) {
    std::uint32_t sum = 0;
    for (const char c : bytes) sum += width(face, static_cast<std::uint8_t>(c));
    return sum;
}

std::uint16_t top(StandardFace face) {
    // The highest glyph box of the WinAnsi glyphs in the built-in faces (URW
    // base 35, the faces the renderer draws the standard fonts with): Aring
    // in the proportional faces, bar in Courier.
    switch (face) {
        // The bold oblique goes with the regular face here, not with the upright bold as in
        // `table_of`, so the two groupings cannot be shared.
        case StandardFace::Helvetica:
        case StandardFace::HelveticaOblique:
        case StandardFace::HelveticaBoldOblique:
            return 953;
        case StandardFace::HelveticaBold:
            return 949;
        case StandardFace::TimesRoman:
            return 915;
        case StandardFace::TimesBold:
            return 948;
        case StandardFace::TimesItalic:
            return 904;
        case StandardFace::TimesBoldItalic:
            return 949;
        case StandardFace::Courier:
        case StandardFace::CourierOblique:
            return 825;
        case StandardFace::CourierBold:
        case StandardFace::CourierBoldOblique:
            return 839;
    }
    return 953;
}

namespace {

// The glyph name of a code of the symbol font's built-in encoding.
std::optional<std::string_view> symbol_glyph(SymbolFace face, std::uint8_t code) {
    const auto name = face == SymbolFace::Symbol
                          ? pdf_standard_fonts::symbol_code_to_name(code)
                          : pdf_standard_fonts::generated::metrics::zapf_dingbats_code_to_name(code);
    // An explicit ".notdef" is treated like a missing name, so callers have one test for a code
    // that draws nothing.
    if (!name || *name == ".notdef") return std::nullopt;
    return name;
}

pdf_standard_fonts::StandardFont standard_of(SymbolFace face) {
    return face == SymbolFace::Symbol ? pdf_standard_fonts::StandardFont::Symbol
                                      : pdf_standard_fonts::StandardFont::ZapfDingbats;
}

}  // namespace

std::string_view base_font_name(SymbolFace face) { return standard_of(face).base_font_name(); }

// Unlike `from_font_name` this has no fallback: a name that is neither symbol font gives nothing,
// which lets a caller tell the two groups apart.
std::optional<SymbolFace> symbol_face_of_name(std::string_view name) {
    const auto font = pdf_standard_fonts::StandardFont::from_base_font(name);
    if (font == pdf_standard_fonts::StandardFont::Symbol) return SymbolFace::Symbol;
    if (font == pdf_standard_fonts::StandardFont::ZapfDingbats) return SymbolFace::ZapfDingbats;
    return std::nullopt;
}

std::uint16_t width(SymbolFace face, std::uint8_t code) {
    // Indexed by the whole code, without the offset of 32 the text tables have; codes below 32
    // keep the zero they start with. The enumerator itself selects the row, so the two faces must
    // keep the values 0 and 1.
    static const std::array<std::array<std::uint16_t, 256>, 2> built = [] {
        std::array<std::array<std::uint16_t, 256>, 2> t{};
        for (const SymbolFace f : {SymbolFace::Symbol, SymbolFace::ZapfDingbats}) {
            const std::size_t font = pdf_standard_fonts::metrics_index(standard_of(f));
            for (int code = 32; code < 256; ++code) {
                const auto glyph = symbol_glyph(f, static_cast<std::uint8_t>(code));
                const auto w = glyph ? pdf_standard_fonts::published_width(font, *glyph) : std::nullopt;
                t[static_cast<std::size_t>(f)][static_cast<std::size_t>(code)] =
                    static_cast<std::uint16_t>(std::lround(w.value_or(0.0f)));
            }
        }
        return t;
    }();
    return built[static_cast<std::size_t>(face)][code];
}

// Expects codes of the symbol font, such as `encoding::encode_symbolic` gives, not UTF-8 text.
std::uint32_t text_width(SymbolFace face, std::string_view codes) {
    std::uint32_t sum = 0;
    for (const char c : codes) sum += width(face, static_cast<std::uint8_t>(c));
    return sum;
}

std::uint16_t top(SymbolFace face) {
    // Of the encoded glyphs in the built-in faces (Standard Symbols PS,
    // D050000L): the vertical arrow extender in Symbol, a164 in ZapfDingbats.
    return face == SymbolFace::Symbol ? 1010 : 819;
}

// Tells whether writing `c` in the symbol font shows something other than `c`. That happens when
// `symbol_code` takes the character as a raw code: "4" in ZapfDingbats draws a check mark, so the
// answer is true, while for the check mark itself it is false. Spaces, control characters and
// characters without a code give false.
bool symbol_draws_other(SymbolFace face, char32_t c) {
    if (c <= U' ') return false;
    const auto code = symbol_code(face, c);
    const auto glyph = code ? symbol_glyph(face, *code) : std::nullopt;
    // A glyph whose name maps to no character also counts as different, since an empty optional
    // never equals `c`.
    return glyph && standard_of(face).glyph_name_to_char(*glyph) != c;
}

// Tries three readings in order: a control character stands for itself, then a character the font
// has a glyph for gives that glyph's code, and last a character below 256 is taken as the code. In
// Symbol, α is found by its glyph and gives 97; "a" has no glyph of its own there and also gives
// 97, by its number.
std::optional<std::uint8_t> symbol_code(SymbolFace face, char32_t c) {
    // The characters of the encoding's glyphs, first code first.
    static const std::array<std::vector<std::pair<char32_t, std::uint8_t>>, 2> by_char = [] {
        std::array<std::vector<std::pair<char32_t, std::uint8_t>>, 2> t;
        for (const SymbolFace f : {SymbolFace::Symbol, SymbolFace::ZapfDingbats}) {
            auto& list = t[static_cast<std::size_t>(f)];
            for (int code = 32; code < 256; ++code) {
                const auto glyph = symbol_glyph(f, static_cast<std::uint8_t>(code));
                const auto ch = glyph ? standard_of(f).glyph_name_to_char(*glyph) : std::nullopt;
                if (ch) list.emplace_back(*ch, static_cast<std::uint8_t>(code));
            }
            // The sort must be stable: codes were added in rising order, so if two codes share a
            // character the lower one stays first, and the search below returns it.
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        return t;
    }();
    // Lets line breaks pass through encoding; `width` gives them 0.
    if (c < 32) return static_cast<std::uint8_t>(c);
    const auto& list = by_char[static_cast<std::size_t>(face)];
    const auto found =
        std::lower_bound(list.begin(), list.end(), c, [](const auto& e, char32_t v) { return e.first < v; });
    // The search stops at the first entry not below `c`, which may be a later character or the
    // end, so both are checked.
    if (found != list.end() && found->first == c) return found->second;
    // A value written as the codes themselves ("4" for the check mark), as
    // producers of these fields store them and viewers draw them.
    if (c < 256 && symbol_glyph(face, static_cast<std::uint8_t>(c))) return static_cast<std::uint8_t>(c);
    // The bound of 256 in the test above keeps the cast from cutting a larger character down to a
    // code, as it would turn U+0134 into 0x34.
    return std::nullopt;
}

}  // namespace folivane_forms::metrics
