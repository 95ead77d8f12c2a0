// The glyph list's reverse table: the name to find a character's glyph by
// in a font program, where the list gives the character several names.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/glyph_list.hpp"

namespace glyph_names_test {

namespace glyph_names = pdf_standard_fonts::generated::glyph_names;
namespace metrics = pdf_standard_fonts::generated::metrics;

constexpr std::size_t STANDARD_FONT_COUNT = 14;

bool a_standard_font_carries(std::string_view name) {
    for (std::size_t font = 0; font < STANDARD_FONT_COUNT; ++font)
        if (metrics::width(font, name)) return true;
    return false;
}

TEST(ReverseGlyphNames, TheNameFontsCarry) {
    struct Case {
        char32_t c;
        std::optional<std::string_view> name;
    } cases[] = {
        // The list's slip and the old spellings lose to the standard fonts' names.
        {0x02DC, "tilde"},           // not "ilde"
        {0x00B7, "periodcentered"},  // not "middot"
        {0x0121, "gdotaccent"},      // not "gdot"
        {0x0170, "Uhungarumlaut"},   // not "Udblacute"
        {0x0162, "Tcommaaccent"},    // not "Tcedilla"
        {0x2200, "universal"},       // not "forall", Symbol's name
        {0x2126, "Omega"},           // MacRoman's Omega, not "Ohm"
        {0x0410, "afii10017"},       // not "Acyrillic"
        {0x20A4, "lira"},            // not "afii08941"
        // Outside the standard fonts, the AGL for New Fonts' name.
        {0x0301, "acutecomb"},  // not "acutecmb"
        // Names that were right already stay.
        {0x2206, "Delta"},
        {0x00B5, "mu"},
        {0x00A0, "nbspace"},
        {0x25CF, "H18533"},
        {0x0041, "A"},
        // Hebrew fonts carry the spelled-out names, not the registry numbers.
        {0x05D0, "alef"},                // not "afii57664" or "alefhebrew"
        {0x05E9, "shin"},                // not "afii57689"
        {0x05B0, "sheva"},               // not "afii57799" or "sheva115"
        {0x20AA, "sheqel"},              // not "afii57636" or "newsheqelsign"
        {0x200C, "zerowidthnonjoiner"},  // not "afii61664"
        // Nothing to go by: the first in byte order.
        {0x00AD, "sfthyphen"},  // not "softhyphen"
        // Not in the list.
        {0xE000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        EXPECT_EQ(glyph_names::reverse_lookup(c.c), c.name);
    }
    EXPECT_EQ(glyph_names::reverse_size(), 3680u);
}

// Every name the list gives a character, for the searches that try each in
// a font program: TeX fonts carry U+0162 as "Tcedilla", where the reverse
// lookup gives the standard fonts' "Tcommaaccent".
TEST(ListNamesOf, EveryNameOfTheCharacterAlone) {
    struct Case {
        char32_t c;
        std::vector<std::string_view> names;
    } cases[] = {
        {0x0162, {"Tcedilla", "Tcommaaccent"}},
        {0x0163, {"tcedilla", "tcommaaccent"}},
        {0x2206, {"Delta", "increment"}},
        {0x2126, {"Ohm", "Omega"}},
        {0x00AD, {"sfthyphen", "softhyphen"}},
        {0x05D0, {"afii57664", "alef", "alefhebrew"}},
        {0x0041, {"A"}},
        {0x0394, {"Deltagreek"}},
        {0xE000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        const auto names = pdf_standard_fonts::list_names_of(c.c);
        EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), c.names);
    }
}

// Every character that a standard font has a glyph for under one of the
// list's names is named as a standard font names it, and every name read
// back gives its character.
TEST(ReverseGlyphNames, StandardFontsFindTheirGlyphs) {
    std::size_t standard = 0;
    for (std::size_t i = 0; i < glyph_names::size(); ++i) {
        const auto& entry = glyph_names::entry(i);
        if (entry.count != 1) continue;
        const char32_t c = entry.code_points[0];
        const auto name = glyph_names::reverse_lookup(c);
        ASSERT_TRUE(name.has_value()) << entry.name();
        if (a_standard_font_carries(entry.name())) {
            ++standard;
            EXPECT_TRUE(a_standard_font_carries(*name)) << entry.name() << " -> " << *name;
        }
        const auto* back = glyph_names::lookup(*name);
        ASSERT_NE(back, nullptr) << *name;
        EXPECT_EQ(back->count, 1u) << *name;
        EXPECT_EQ(back->code_points[0], c) << *name;
    }
    EXPECT_GT(standard, 500u);
}

}  // namespace glyph_names_test
