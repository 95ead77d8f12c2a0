// The glyph-name lookups of the PDF/A font steps, and where they differ
// from the glyph list on purpose.
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "../helpers.hpp"
#include "folivane_objkit/encodings/glyphnames.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/glyph_list.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;

TEST(PdfaGlyphNames, NameToCharacter) {
    struct Case {
        std::string_view name;
        std::optional<char32_t> want;
    };
    const Case cases[] = {
        {"uni0041", U'A'},
        {"uni+041", U'A'},
        {"uni00e9", 0xE9},
        {"uniD800", std::nullopt},
        {"uni00410042", std::nullopt},
        {"u0041", std::nullopt},
        {"u1F600", std::nullopt},
        {"A.sc", std::nullopt},
        {"Aacute.sc", std::nullopt},
        {"uni004G", std::nullopt},
        {"uni004", std::nullopt},
        {"1", U'1'},
        {".", U'.'},
        {"A", U'A'},
        {" ", U' '},
        {".notdef", std::nullopt},
        {"Delta", 0x394},
        {"Omega", 0x3A9},
        {"Ohm", 0x2126},
        {"mu", 0xB5},
        {"Tcommaaccent", 0x21A},
        {"tcommaaccent", 0x21B},
        {"Aacute1", 0xC1},
        {"space2", U' '},
        {"a1", std::nullopt},
        {"a100", std::nullopt},
        {"Delta1", 0x394},
        {"f_i", 0xFB01},
        {"s_t", std::nullopt},
        {"upsilondieresistonos", 0x3B0},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glyph_name_to_unicode(c.name), c.want);
    }
}

// Four names read otherwise than the glyph-name table; every other name of
// the glyph list reads as the table reads it.
bool departs(std::string_view name) {
    return name == "Delta" || name == "Omega" || name == "Tcommaaccent" || name == "tcommaaccent";
}

TEST(PdfaGlyphNames, OnlyFourNamesDepartFromTheGlyphNameTable) {
    namespace list = pdf_standard_fonts::generated::glyph_names;
    int departing = 0;
    for (std::size_t i = 0; i < list::size(); ++i) {
        const std::string_view name = list::entry(i).name();
        SCOPED_TRACE(name);
        const auto listed = folivane_objkit::encodings::glyphnames::Glyph::from_name(name);
        // What the table leaves out or holds as no character goes on to the
        // later rules.
        if (!listed || (*listed >= 0xD800 && *listed <= 0xDFFF)) continue;
        if (departs(name)) {
            EXPECT_NE(glyph_name_to_unicode(name), static_cast<char32_t>(*listed));
            ++departing;
        } else if (!(name.size() == 7 && name.starts_with("uni"))) {
            EXPECT_EQ(glyph_name_to_unicode(name), static_cast<char32_t>(*listed));
        }
    }
    EXPECT_EQ(departing, 4);
}

TEST(PdfaGlyphNames, CharacterToName) {
    struct Case {
        char32_t c;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {U'A', "A"},
        {U'0', "zero"},
        {0x2206, "Delta"},
        {0x2126, "Omega"},
        {0x394, std::nullopt},
        {0x3A9, std::nullopt},
        {0xAD, std::nullopt},
        {0xB2, std::nullopt},
        {0xB3, std::nullopt},
        {0xB9, std::nullopt},
        {0x141, std::nullopt},
        {0xA0, "nbspace"},
        {0xFB04, "ffl"},
        {0x1F600, std::nullopt},
        {0x7F, std::nullopt},
        {0x27, "quotesingle"},
        // The glyph list also names these "middot" and "ilde", and U+2126 "Ohm".
        {0xB7, "periodcentered"},
        {0x2DC, "tilde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        EXPECT_EQ(unicode_to_agl_name(c.c), c.want);
    }
    int named = 0;
    for (char32_t c = 0; c < 0x10000; ++c) named += unicode_to_agl_name(c).has_value() ? 1 : 0;
    EXPECT_EQ(named, 241);
}

// The names a program may hold a character under, the steps' own first.
TEST(PdfaGlyphNames, EveryNameACharacterMayBeHeldUnder) {
    using Names = std::vector<std::string>;
    const std::pair<char32_t, Names> cases[] = {
        {U'A', {"A"}},
        {0x141, {"uni0141", "Lslash"}},
        {0x142, {"uni0142", "lslash"}},
        {0xB2, {"uni00B2", "twosuperior"}},
        {0xB3, {"uni00B3", "threesuperior"}},
        {0xB9, {"uni00B9", "onesuperior"}},
        {0xAD, {"uni00AD", "sfthyphen", "softhyphen"}},
        // Tcommaaccent reads here as U+021A: it comes last for U+0162.
        {0x162, {"uni0162", "Tcedilla", "Tcommaaccent"}},
        {0x163, {"uni0163", "tcedilla", "tcommaaccent"}},
        {0x21A, {"uni021A", "Tcommaaccent"}},
        {0x394, {"uni0394", "Deltagreek", "Delta"}},
        {0x2206, {"Delta", "increment"}},
        {0xB7, {"periodcentered", "middot"}},
        {0x1F600, {"uni1F600", "u1F600"}},
    };
    for (const auto& [c, want] : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c));
        EXPECT_EQ(character_glyph_names(c), want);
        EXPECT_EQ(character_glyph_name(c), want.front());
    }
    // After the first, the names that read back as the character, then the
    // glyph list's names for it that read otherwise here (phi1, Tcommaaccent).
    for (char32_t c = 0x20; c < 0x3000; ++c) {
        const auto names = character_glyph_names(c);
        const auto listed = pdf_standard_fonts::list_names_of(c);
        bool reading_otherwise = false;
        for (std::size_t i = 1; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const bool back = glyph_name_to_unicode(names[i]) == c;
            EXPECT_FALSE(back && reading_otherwise) << static_cast<std::uint32_t>(c);
            if (!back) {
                reading_otherwise = true;
                EXPECT_NE(std::find(listed.begin(), listed.end(), names[i]), listed.end());
            }
        }
    }
}

TEST(PdfaGlyphNames, CodesOfTheStandardEncodings) {
    struct Case {
        std::uint32_t code;
        std::string_view encoding;
        char32_t want;
    };
    const Case cases[] = {
        {39, "StandardEncoding", 0x2019},    {39, "WinAnsiEncoding", 0x27},     {96, "StandardEncoding", 0x2018},
        {245, "StandardEncoding", 0x131},    {160, "StandardEncoding", 0xFFFF}, {300, "StandardEncoding", 0xFFFF},
        {0xA4, "StandardEncoding", 0x2044},  {0xA9, "StandardEncoding", 0x27},  {0xE8, "StandardEncoding", 0x141},
        {0x80, "MacExpertEncoding", 0x20AC}, {0x81, "WinAnsiEncoding", 0x81},   {0x9F, "", 0x178},
        {0xBD, "MacRomanEncoding", 0x2126},  {0xCA, "MacRomanEncoding", 0xA0},  {0xDB, "MacRomanEncoding", 0x20AC},
        {0xF0, "MacRomanEncoding", 0xF8FF},  {0xD800, "WinAnsiEncoding", 0x20}, {0x110000, "MacRomanEncoding", 0x20},
        {0x1F600, "Symbol", 0x1F600},        {39, "MacRomanEncoding", 0x27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.encoding);
        EXPECT_EQ(encoding_to_char(c.code, c.encoding), c.want);
    }
}

}  // namespace

namespace {

// fontTools' glyph list, read by python3-fonttools: "name hex hex..." per
// line, the list's values of each name (the first is fontTools' AGL2UV
// value where it has one, else the legacy list's first).
std::map<std::string, std::vector<char32_t>> fonttools_glyph_list() {
    const auto run = manip_test::run_tool(
        "/usr/bin/python3 -c 'from fontTools.agl import AGL2UV, LEGACY_AGL2UV as L\n"
        "for n, vs in L.items():\n"
        "    first = [AGL2UV[n]] if n in AGL2UV else []\n"
        "    print(n, *[format(v, \"X\") for v in first + [v for v in vs if v not in first]])' 2>/dev/null");
    std::map<std::string, std::vector<char32_t>> out;
    if (run.status != 0) return out;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, hex;
        words >> name;
        while (words >> hex) out[name].push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    }
    return out;
}

TEST(PdfaGlyphNames, AgreeWithFontTools) {
    const auto list = fonttools_glyph_list();
    if (list.empty()) GTEST_SKIP() << "python3-fonttools missing";
    // The common names, which the characters' names are, and the four that
    // depart from the list.
    std::vector<std::string> common = {"Delta", "Omega", "Tcommaaccent", "tcommaaccent"};
    for (char32_t c = 0; c < 0x10000; ++c)
        if (auto name = unicode_to_agl_name(c); name && name->size() > 1) common.push_back(*name);
    for (const std::string& name : common) {
        SCOPED_TRACE(name);
        const auto it = list.find(name);
        ASSERT_NE(it, list.end());
        if (departs(name)) {
            EXPECT_NE(glyph_name_to_unicode(name), it->second.front());
        } else {
            EXPECT_EQ(glyph_name_to_unicode(name), it->second.front());
        }
    }
    int named = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        const auto name = unicode_to_agl_name(c);
        if (!name) continue;
        ++named;
        if (c == 0x2206 || c == 0x2126) continue;  // named Delta and Omega, which read back as the Greek letters
        SCOPED_TRACE(*name);
        if (name->size() == 1) {
            EXPECT_EQ(static_cast<char32_t>((*name)[0]), c);
            continue;
        }
        const auto it = list.find(*name);
        ASSERT_NE(it, list.end());
        EXPECT_NE(std::find(it->second.begin(), it->second.end(), c), it->second.end());
    }
    EXPECT_EQ(named, 241);
}

}  // namespace
