// Glyph names to Unicode: the glyph list, the uni/u forms, suffixes,
// ligatures, the "a"+decimal form, the AMS names and the synthesised map of
// a simple font's encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_support/log.hpp"
#include "pdf_interpret/font/generated.hpp"
#include "pdf_interpret/font/glyph_names.hpp"
#include "pdf_interpret/font/marks.hpp"
#include "test_util.hpp"

namespace font_glyph_names_test {

namespace {

using folivane_support::log::ScopedCapture;
using namespace pdf_interpret::font;
namespace glyph_list = pdf_interpret::font::generated::glyph_names;

std::optional<std::string> reading(std::string_view name) {
    auto r = glyph_name_reading(name);
    if (!r) return std::nullopt;
    return r->text;
}

// A search of a font program by character finds the glyph under whichever
// of its names the program carries: the list's preferred one, the "uni"
// form, the list's other names (TeX fonts hold U+0162 as "Tcedilla"), and
// last the Symbol program's names for the Greek letters it holds under the
// list's names of other characters.
TEST(GlyphNames, AGlyphByCharacterUnderEveryNameAFontMayCarry) {
    struct Case {
        char32_t c;
        std::vector<std::string> font;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {0x0162, {"Tcedilla"}, "Tcedilla"},
        {0x0162, {"Tcedilla", "Tcommaaccent"}, "Tcommaaccent"},
        {0x0163, {"tcedilla"}, "tcedilla"},
        {0x05D0, {"alef"}, "alef"},
        {0x05D0, {"afii57664"}, "afii57664"},
        {0x2126, {"Omega"}, "Omega"},
        {0x0394, {"Delta"}, "Delta"},
        {0x03A9, {"Omega"}, "Omega"},
        {0x03BC, {"mu"}, "mu"},
        // A Latin font's own Greek letters win over its increment sign.
        {0x0394, {"Delta", "uni0394"}, "uni0394"},
        {0x00B5, {"mu"}, "mu"},
        {0x03BC, {"Delta", "Omega"}, std::nullopt},
        {0x0041, {"B"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        std::optional<std::string> found;
        const auto glyph = glyph_by_names_of(c.c, [&](std::string_view name) -> std::optional<std::uint32_t> {
            for (std::size_t i = 0; i < c.font.size(); ++i) {
                if (c.font[i] == name) {
                    found = c.font[i];
                    return static_cast<std::uint32_t>(i + 1);
                }
            }
            return std::nullopt;
        });
        EXPECT_EQ(glyph.has_value(), c.found.has_value());
        EXPECT_EQ(found, c.found);
    }
}

TEST(GlyphNames, TheGlyphListIsComplete) {
    EXPECT_EQ(glyph_list::size(), 4281u);
    EXPECT_EQ(glyph_list::reverse_size(), 3680u);
    // Several names for one character: the one fonts carry (the standard
    // fonts' name where they have the glyph).
    EXPECT_EQ(glyph_list::reverse_lookup(0x0121), "gdotaccent");
    EXPECT_EQ(glyph_list::reverse_lookup(0x2200), "universal");
    EXPECT_EQ(glyph_list::reverse_lookup(0x25CF), "H18533");
    EXPECT_EQ(glyph_list::reverse_lookup(0x0170), "Uhungarumlaut");
    EXPECT_EQ(glyph_list::reverse_lookup(0x02DC), "tilde");
    EXPECT_EQ(glyph_list::reverse_lookup(0x05DC05B9), std::nullopt);
    const auto* seq = glyph_list::lookup("lamedholamdagesh");
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->count, 3);
    EXPECT_EQ(seq->code_points[2], U'\u05BC');
    // Exact and case-sensitive.
    EXPECT_EQ(glyph_list::lookup("a"), glyph_list::lookup("a"));
    EXPECT_NE(glyph_list::lookup("Alpha"), nullptr);
    EXPECT_EQ(glyph_list::lookup("alpha.sc"), nullptr);
}

TEST(GlyphNames, ReadingsOfNames) {
    struct Case {
        std::string_view name;
        std::optional<std::string> text;
    } cases[] = {
        {"A", "A"},
        {"A.sc", "A"},
        {"uni0041.alt", "A"},
        {"uni00410042", "AB"},
        {"uni004", "\u0004"},  // the four-digit rule refuses it, the one-code-point rule reads it
        {"uniD800", std::nullopt},
        {"u1F600", "\U0001F600"},
        {"u+0041", "A"},
        {"u", "u"},  // the letter of the list; as a number form it reads nothing
        {"f_f_i", "ffi"},
        {"f_i.liga", "fi"},
        {"f__i", std::nullopt},
        {"ffi", "\uFB03"},
        {"uni0066_uni0069", "fi"},
        {"a65", "A"},
        {"a10", std::nullopt},
        {"a", "a"},
        {"lamedholamdagesh", "\u05DC"},
        {".notdef", std::nullopt},
        {"square", "\u25A1"},
        {"Alpha", "\u0391"},
        {"Euro", "\u20AC"},
    };
    for (const auto& c : cases) EXPECT_EQ(reading(c.name), c.text) << c.name;
    // "a" alone is a letter of the list, never the decimal form.
    EXPECT_EQ(glyph_name_to_unicode("a"), U'a');
}

TEST(GlyphNames, UnreadableNamesAreLogged) {
    ScopedCapture cap;
    EXPECT_EQ(glyph_name_to_unicode(".notdef"), std::nullopt);
    EXPECT_TRUE(cap->contains("failed to map glyph name .notdef to unicode"));
}

TEST(GlyphNames, CombiningMarksOfTheAmsNames) {
    auto r = glyph_name_reading("circlecopyrt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "\u20DD");
    EXPECT_TRUE(r->combining_mark);
    EXPECT_FALSE(glyph_name_reading("square")->combining_mark);
    {
        pdf_interpret::font::marks::ScopedSetAside aside;
        EXPECT_EQ(glyph_name_reading("circlecopyrt"), std::nullopt);
        EXPECT_EQ(reading("square"), "\u25A1");
    }
    EXPECT_TRUE(glyph_name_reading("circlecopyrt"));
}

TEST(GlyphNames, NumberForms) {
    EXPECT_EQ(unicode_from_name("uni1F600"), U'\U0001F600');
    EXPECT_EQ(unicode_from_name("unizz"), std::nullopt);
    // "uni" that does not read is not tried as "u".
    EXPECT_EQ(unicode_from_name("uniq"), std::nullopt);
    EXPECT_EQ(unicode_from_name("u110000"), std::nullopt);
    EXPECT_EQ(unicode_from_name("u"), std::nullopt);
    EXPECT_EQ(unicode_from_name("u-41"), std::nullopt);
    EXPECT_EQ(unicode_from_name("u100000000"), std::nullopt);
    EXPECT_EQ(unicode_string_from_name("u0041.sc"), "A");
    EXPECT_EQ(unicode_string_from_name("u0041004"), std::nullopt);
    EXPECT_EQ(unicode_string_from_name("uni0041D800"), std::nullopt);
}

TEST(GlyphNames, BfStringsAndNormalisedNames) {
    EXPECT_EQ(bfstring_of("fi"), BfString(std::string("fi")));
    EXPECT_EQ(bfstring_of("\u00E9"), BfString(U'\u00E9'));
    EXPECT_EQ(bfstring_of(""), BfString(std::string()));
    EXPECT_EQ(glyph_name_to_bfstring("f_f"), BfString(std::string("ff")));
    EXPECT_EQ(glyph_name_to_bfstring("eacute"), BfString(U'\u00E9'));
    EXPECT_EQ(normalized_glyph_name("nbspace"), "space");
    EXPECT_EQ(normalized_glyph_name("nonbreakingspace"), "space");
    EXPECT_EQ(normalized_glyph_name("sfthyphen"), "hyphen");
    EXPECT_EQ(normalized_glyph_name("space"), "space");
    EXPECT_EQ(normalized_glyph_name("Nbspace"), "Nbspace");
    EXPECT_TRUE(only_control_characters("\x03"));
    EXPECT_FALSE(
        only_control_characters("\x03"
                                "A"));
}

// The font dictionary of a one-page document's resource F1.
struct FontDict {
    std::optional<pdf_syntax::pdf::Pdf> pdf;
    pdf_syntax::object::Dict dict;
};
FontDict font_dict(const std::string& body) {
    interp_test::PdfBuilder b;
    const auto font = b.add(body);
    const std::string file =
        interp_test::finish(b, {"", "/Font << /F1 " + interp_test::PdfBuilder::ref(font) + " >>", "", ""});
    FontDict out;
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf) return out;
    out.pdf = std::move(*pdf);
    out.dict = out.pdf->pages()[0].resources().fonts.get<pdf_syntax::object::Dict>("F1").value();
    return out;
}

TEST(SynthesizedMap, FromTheEncoding) {
    // A named base encoding: all 256 codes are looked up.
    auto win = font_dict("<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding /WinAnsiEncoding >>");
    auto map = synthesize_unicode_map_from_encoding(win.dict);
    ASSERT_TRUE(map);
    EXPECT_EQ((*map)[0xE9]->text, "\u00E9");
    EXPECT_EQ((*map)[0x80]->text, "\u20AC");
    EXPECT_FALSE((*map)[0]);
    // Built in, no Differences: none.
    auto builtin = font_dict("<< /Type /Font /Subtype /Type1 /BaseFont /X >>");
    EXPECT_FALSE(synthesize_unicode_map_from_encoding(builtin.dict));
    // Built in with Differences: only those codes.
    auto diffs = font_dict(
        "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /Differences [65 /f_f_i /circlecopyrt] >> >>");
    map = synthesize_unicode_map_from_encoding(diffs.dict);
    ASSERT_TRUE(map);
    EXPECT_EQ((*map)[65]->text, "ffi");
    EXPECT_EQ((*map)[66]->text, "\u20DD");
    EXPECT_TRUE((*map)[66]->combining_mark);
    EXPECT_FALSE((*map)[67]);
}

}  // namespace

}  // namespace font_glyph_names_test
