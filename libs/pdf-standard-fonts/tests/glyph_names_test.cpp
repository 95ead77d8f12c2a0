// The glyph list's reverse table: the name to find a character's glyph by
// in a font program, where the list gives the character several names.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "pdf_standard_fonts/generated.hpp"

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
        // Nothing to go by: the first in byte order.
        {0x05D0, "afii57664"},
        // Not in the list.
        {0xE000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        EXPECT_EQ(glyph_names::reverse_lookup(c.c), c.name);
    }
    EXPECT_EQ(glyph_names::reverse_size(), 3680u);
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
