/*
 * Checks how a PDF font name is matched to one of the standard fonts, and how a glyph name becomes
 * a Unicode character. The name tests feed `from_base_font` accepted spellings, near misses and
 * the canonical names in two different orders. The glyph tests first probe a few names in every
 * font, then compare the lookups with two full tables kept here as text. `parse_list` turns such a
 * table into entries, and the count asserted after it guards against a damaged list passing with
 * fewer checks.
 */
#include "pdf_standard_fonts/standard_fonts.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace standard_fonts_test {

using pdf_standard_fonts::StandardFont;
using pdf_standard_fonts::symbol_glyph_name_to_char;

TEST(StandardFont, FromBaseFont) {
    // One spelling and the font it must give; `std::nullopt` marks a name that must be refused,
    // not mapped to a nearby font.
    struct Case {
        std::string_view name;
        std::optional<StandardFont::Value> font;
    };
    // The first rows fix the subset tag: exactly six capitals and a plus are dropped, so
    // "ABCDEF+Arial,Bold" reads as "Arial,Bold", while five letters or small letters leave a name
    // that matches nothing. A known family is not enough either: "Helvetica-Light" gives no font
    // instead of plain Helvetica. Symbol has no styled faces, so "SymbolMT,BoldItalic" gives plain
    // Symbol, yet "Symbol-Bold" is refused.
    const Case cases[] = {
        {"ABCDEF+Arial,Bold", StandardFont::HelveticaBold},
        {"ABCDE+Arial", std::nullopt},
        {"abcdef+Arial", std::nullopt},
        {"ABCDEF+", std::nullopt},
        {"Helvetica-BoldOblique", StandardFont::HelveticaBoldOblique},
        {"Arial-BoldItalicMT", StandardFont::HelveticaBoldOblique},
        {"ArialMT", StandardFont::Helvetica},
        {"Times-Roman", StandardFont::TimesRoman},
        {"TimesNewRomanPSMT", StandardFont::TimesRoman},
        {"Times New Roman", StandardFont::TimesRoman},
        {"TimesNewRomanPS-BoldItalicMT", StandardFont::TimesBoldItalic},
        {"Times-Roman,Bold", std::nullopt},
        {"CourierNewPS-BoldMT", StandardFont::CourierBold},
        {"NimbusSans-Regular", StandardFont::Helvetica},
        {"Courier_New_Italic", StandardFont::CourierOblique},
        {"SYMBOL", StandardFont::Symbol},
        {"SymbolMT,BoldItalic", StandardFont::Symbol},
        {"Symbol-Bold", std::nullopt},
        {"Dingbats", StandardFont::ZapfDingbats},
        {"Helvetica-Light", std::nullopt},
        {"Calibri", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto font = StandardFont::from_base_font(c.name);
        // Presence is compared first, and a mismatch ends the test, so `*c.font` below is read
        // only when both sides hold a font.
        ASSERT_EQ(font.has_value(), c.font.has_value()) << c.name;
        if (font) {
            EXPECT_EQ(StandardFont::Value(*font), *c.font) << c.name;
        }
    }
}

// Other parts of the program list the standard fonts in other orders (for
// example Courier before Times, ZapfDingbats before Symbol); they must convert
// by name, which this checks for every font and both orders.
TEST(StandardFont, NamesRoundTripWhateverTheOrder) {
    // Indexed by the same counter as the enum values below, so it needs at least `COUNT` names.
    // Each position may name a different font from the enum value of that number.
    const std::string_view other_order[] = {
        "Helvetica",    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
        "Courier",      "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
        "Times-Roman",  "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
        "ZapfDingbats", "Symbol"};
    for (std::size_t i = 0; i < StandardFont::COUNT; ++i) {
        // The cast relies on the enum values running from 0 to `COUNT` - 1 without gaps.
        const StandardFont font(static_cast<StandardFont::Value>(i));
        // First direction: enum value to canonical name and back must return the same value.
        auto back = StandardFont::from_base_font(font.base_font_name());
        ASSERT_TRUE(back) << font.base_font_name();
        EXPECT_EQ(StandardFont::Value(*back), StandardFont::Value(font));

        // Second direction: a name from the other list must come back unchanged, whatever number
        // its font has in the enum.
        auto by_name = StandardFont::from_base_font(other_order[i]);
        ASSERT_TRUE(by_name);
        EXPECT_EQ(by_name->base_font_name(), other_order[i]);
    }
    EXPECT_EQ(StandardFont::from_base_font(other_order[4])->base_font_name(), "Courier");
    // Proves that the two orders really differ: "Courier" stands at index 4 here but must not be
    // enum value 4. If the orders agreed, converting by position would pass the loop above too.
    EXPECT_NE(StandardFont::Value(*StandardFont::from_base_font(other_order[4])), StandardFont::Value(4));
}

// Every font, ZapfDingbats included, must know the Symbol names "Alpha" and "space". A plain Latin
// letter such as "A" is in neither table, so the result is empty and a caller has to resolve it
// elsewhere.
TEST(StandardFont, GlyphNameToChar) {
    for (std::size_t i = 0; i < StandardFont::COUNT; ++i) {
        const StandardFont font(static_cast<StandardFont::Value>(i));
        EXPECT_EQ(font.glyph_name_to_char("Alpha"), U'\u0391');
        EXPECT_EQ(font.glyph_name_to_char("space"), U' ');
        EXPECT_FALSE(font.glyph_name_to_char("A"));
        const bool dingbats = font == StandardFont::ZapfDingbats;
        // Only ZapfDingbats knows the "a" plus number names. The optional is spelled out because a
        // bare character and `std::nullopt` have no common type for the conditional.
        EXPECT_EQ(font.glyph_name_to_char("a1"), dingbats ? std::optional<char32_t>(U'\u2701') : std::nullopt);
    }
    EXPECT_EQ(symbol_glyph_name_to_char("Euro"), U'\u20AC');
    EXPECT_EQ(symbol_glyph_name_to_char("apple"), U'\uF8FF');
    // The free function searches the Symbol names alone, so a dingbat name is unknown to it, as is
    // the empty name. The trailing space in "alpha " shows that names are matched whole, without
    // trimming.
    EXPECT_FALSE(symbol_glyph_name_to_char("a1"));
    EXPECT_FALSE(symbol_glyph_name_to_char(""));
    EXPECT_FALSE(symbol_glyph_name_to_char("alpha "));
}

namespace {

// One row of a table: the glyph name and the single code point it must give.
struct Entry {
    std::string name;
    char32_t value;
};

// Splits the text at white space into name and value pairs, so line breaks in the tables carry no
// meaning. For "Beta 0392," it reads "Beta" and "0392,", drops the comma and stores 0x0392.
std::vector<Entry> parse_list(std::string_view text) {
    std::vector<Entry> out;
    std::istringstream in{std::string(text)};
    std::string name;
    std::string hex;
    // Stops at the first pair that can't be read in full, so a name left without a value at the
    // end would vanish silently; the callers' size checks catch that.
    while (in >> name >> hex) {
        // The comma sticks to the value because only white space separates tokens; the last entry
        // has none. A successful read leaves `hex` non-empty, so `back()` has a character to look
        // at.
        if (hex.back() == ',') hex.pop_back();
        out.push_back({name, static_cast<char32_t>(std::stoul(hex, nullptr, 16))});
    }
    return out;
}

// The published tables, name then hexadecimal value.
constexpr std::string_view SYMBOL = R"(
Alpha 0391, Beta 0392, Chi 03A7, Delta 2206, Epsilon 0395, Eta 0397, Euro 20AC, Gamma 0393, Ifraktur 2111,
Iota 0399, Kappa 039A, Lambda 039B, Mu 039C, Nu 039D, Omega 2126, Omicron 039F, Phi 03A6, Pi 03A0, Psi 03A8,
Rfraktur 211C, Rho 03A1, Sigma 03A3, Tau 03A4, Theta 0398, Upsilon 03A5, Upsilon1 03D2, Xi 039E, Zeta 0396,
aleph 2135, alpha 03B1, ampersand 0026, angle 2220, angleleft 2329, angleright 232A, apple F8FF, approxequal 2248,
arrowboth 2194, arrowdblboth 21D4, arrowdbldown 21D3, arrowdblleft 21D0, arrowdblright 21D2, arrowdblup 21D1,
arrowdown 2193, arrowhorizex F8E7, arrowleft 2190, arrowright 2192, arrowup 2191, arrowvertex F8E6,
asteriskmath 2217, bar 007C, beta 03B2, braceex F8F4, braceleft 007B, braceleftbt F8F3, braceleftmid F8F2,
bracelefttp F8F1, braceright 007D, bracerightbt F8FE, bracerightmid F8FD, bracerighttp F8FC, bracketleft 005B,
bracketleftbt F8F0, bracketleftex F8EF, bracketlefttp F8EE, bracketright 005D, bracketrightbt F8FB,
bracketrightex F8FA, bracketrighttp F8F9, bullet 2022, carriagereturn 21B5, chi 03C7, circlemultiply 2297,
circleplus 2295, club 2663, colon 003A, comma 002C, congruent 2245, copyrightsans F8E9, copyrightserif F6D9,
degree 00B0, delta 03B4, diamond 2666, divide 00F7, dotmath 22C5, eight 0038, element 2208, ellipsis 2026,
emptyset 2205, epsilon 03B5, equal 003D, equivalence 2261, eta 03B7, exclam 0021, existential 2203, five 0035,
florin 0192, four 0034, fraction 2044, gamma 03B3, gradient 2207, greater 003E, greaterequal 2265, heart 2665,
infinity 221E, integral 222B, integralbt 2321, integralex F8F5, integraltp 2320, intersection 2229, iota 03B9,
kappa 03BA, lambda 03BB, less 003C, lessequal 2264, logicaland 2227, logicalnot 00AC, logicalor 2228,
lozenge 25CA, minus 2212, minute 2032, mu 00B5, multiply 00D7, nine 0039, notelement 2209, notequal 2260,
notsubset 2284, nu 03BD, numbersign 0023, omega 03C9, omega1 03D6, omicron 03BF, one 0031, parenleft 0028,
parenleftbt F8ED, parenleftex F8EC, parenlefttp F8EB, parenright 0029, parenrightbt F8F8, parenrightex F8F7,
parenrighttp F8F6, partialdiff 2202, percent 0025, period 002E, perpendicular 22A5, phi 03C6, phi1 03D5,
pi 03C0, plus 002B, plusminus 00B1, product 220F, propersubset 2282, propersuperset 2283, proportional 221D,
psi 03C8, question 003F, radical 221A, radicalex F8E5, reflexsubset 2286, reflexsuperset 2287,
registersans F8E8, registerserif F6DA, rho 03C1, second 2033, semicolon 003B, seven 0037, sigma 03C3,
sigma1 03C2, similar 223C, six 0036, slash 002F, space 0020, spade 2660, suchthat 220B, summation 2211,
tau 03C4, therefore 2234, theta 03B8, theta1 03D1, three 0033, trademarksans F8EA, trademarkserif F6DB,
two 0032, underscore 005F, union 222A, universal 2200, upsilon 03C5, weierstrass 2118, xi 03BE, zero 0030,
zeta 03B6)";

// Sorted as text, not by number, so a10 and a100 come before a2. Some code points also occur in
// the Symbol table under other names: a161 and arrowright are both 2192.
constexpr std::string_view ZAPF_DINGBATS = R"(
a1 2701, a10 2721, a100 275E, a101 2761, a102 2762, a103 2763, a104 2764, a105 2710, a106 2765, a107 2766,
a108 2767, a109 2660, a11 261B, a110 2665, a111 2666, a112 2663, a117 2709, a118 2708, a119 2707, a12 261E,
a120 2460, a121 2461, a122 2462, a123 2463, a124 2464, a125 2465, a126 2466, a127 2467, a128 2468, a129 2469,
a13 270C, a130 2776, a131 2777, a132 2778, a133 2779, a134 277A, a135 277B, a136 277C, a137 277D, a138 277E,
a139 277F, a14 270D, a140 2780, a141 2781, a142 2782, a143 2783, a144 2784, a145 2785, a146 2786, a147 2787,
a148 2788, a149 2789, a15 270E, a150 278A, a151 278B, a152 278C, a153 278D, a154 278E, a155 278F, a156 2790,
a157 2791, a158 2792, a159 2793, a16 270F, a160 2794, a161 2192, a162 27A3, a163 2194, a164 2195, a165 2799,
a166 279B, a167 279C, a168 279D, a169 279E, a17 2711, a170 279F, a171 27A0, a172 27A1, a173 27A2, a174 27A4,
a175 27A5, a176 27A6, a177 27A7, a178 27A8, a179 27A9, a18 2712, a180 27AB, a181 27AD, a182 27AF, a183 27B2,
a184 27B3, a185 27B5, a186 27B8, a187 27BA, a188 27BB, a189 27BC, a19 2713, a190 27BD, a191 27BE, a192 279A,
a193 27AA, a194 27B6, a195 27B9, a196 2798, a197 27B4, a198 27B7, a199 27AC, a2 2702, a20 2714, a200 27AE,
a201 27B1, a202 2703, a203 2750, a204 2752, a205 276E, a206 2770, a21 2715, a22 2716, a23 2717, a24 2718,
a25 2719, a26 271A, a27 271B, a28 271C, a29 2722, a3 2704, a30 2723, a31 2724, a32 2725, a33 2726, a34 2727,
a35 2605, a36 2729, a37 272A, a38 272B, a39 272C, a4 260E, a40 272D, a41 272E, a42 272F, a43 2730, a44 2731,
a45 2732, a46 2733, a47 2734, a48 2735, a49 2736, a5 2706, a50 2737, a51 2738, a52 2739, a53 273A, a54 273B,
a55 273C, a56 273D, a57 273E, a58 273F, a59 2740, a6 271D, a60 2741, a61 2742, a62 2743, a63 2744, a64 2745,
a65 2746, a66 2747, a67 2748, a68 2749, a69 274A, a7 271E, a70 274B, a71 25CF, a72 274D, a73 25A0, a74 274F,
a75 2751, a76 25B2, a77 25BC, a78 25C6, a79 2756, a8 271F, a81 25D7, a82 2758, a83 2759, a84 275A, a85 276F,
a86 2771, a87 2772, a88 2773, a89 2768, a9 2720, a90 2769, a91 276C, a92 276D, a93 276A, a94 276B, a95 2774,
a96 2775, a97 275B, a98 275C, a99 275D)";

}  // namespace

// Runs each Symbol name through both entry points, the free function and a font object, which must
// agree.
TEST(GlyphTables, SymbolTableInFull) {
    const auto entries = parse_list(SYMBOL);
    // Fails before any lookup if an edit to the text loses or splits an entry.
    ASSERT_EQ(entries.size(), 190u);
    for (const Entry& e : entries) {
        EXPECT_EQ(symbol_glyph_name_to_char(e.name), e.value) << e.name;
        // Courier stands for the fonts that have no glyph table of their own: it must give the
        // same answers as the Symbol lookup.
        EXPECT_EQ(StandardFont(StandardFont::Courier).glyph_name_to_char(e.name), e.value) << e.name;
    }
}

// Checks the dingbat names in both directions: known to the ZapfDingbats font, unknown to the
// Symbol lookup.
TEST(GlyphTables, ZapfDingbatsTableInFull) {
    const auto entries = parse_list(ZAPF_DINGBATS);
    // The names run from a1 to a206 with five numbers unused (80 and 113 to 116): 206 - 5 = 201.
    ASSERT_EQ(entries.size(), 201u);
    const StandardFont dingbats(StandardFont::ZapfDingbats);
    for (const Entry& e : entries) {
        EXPECT_EQ(dingbats.glyph_name_to_char(e.name), e.value) << e.name;
        EXPECT_FALSE(symbol_glyph_name_to_char(e.name)) << e.name;
    }
    // The five gaps in the numbering, plus a0 and a207 just outside its two ends, so a lookup that
    // computed its answer from the number would be caught.
    for (std::string_view missing : {"a80", "a113", "a114", "a115", "a116", "a0", "a207"}) {
        EXPECT_FALSE(dingbats.glyph_name_to_char(missing)) << missing;
    }
}

}  // namespace standard_fonts_test
