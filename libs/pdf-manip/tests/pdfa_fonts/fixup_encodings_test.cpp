// The fix-up pass's encoding pieces that need no font program: the
// Differences clean-up of codes 128 to 159, the known glyph names, flags and
// program bytes.
#include "pdf_manip/pdfa_fixups/font_encodings.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace {

using namespace pdf_manip::pdfa_fixups;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

std::string written(const Object& array) {
    std::string out;
    for (const Object& e : **array.as_array()) {
        if (e.is_integer())
            out += std::to_string(*e.as_i64()) + " ";
        else if (e.is_name())
            out += "/" + std::string(*e.as_name()) + " ";
        else
            out += "? ";
    }
    return out;
}

TEST(PdfaFixupEncodings, Differences128To159) {
    struct Case {
        std::string before, after;
    };
    const Case cases[] = {
        {"[128 /Euro 130 /foo /florin]", "128 /Euro 131 /florin "},
        {"[32 /space 128 /bullet]", "32 /space "},
        {"[129 /anything]", "129 /anything "},
        {"[120 /a /b /c /d /e /f /g /h /i]", "120 /a /b /c /d /e /f /g /h /i "},
        {"[/a /b 65 /A]", "-1 /a /b 65 /A "},
        // Another kind of element stays, and the next name gets its code again
        // (129 has no WinAnsi name, so bullet is kept there).
        {"[128 /Euro 1.5 /bullet 131 /florin]", "128 /Euro ? 129 /bullet 131 /florin "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        auto d = doc_with({{3, "<< /Differences " + c.before + " >>"}});
        Dictionary encoding = dict(d, 3);
        fix_differences_128_159(encoding);
        EXPECT_EQ(written(*encoding.find("Differences")), c.after);
    }
    // An array given by reference is not rewritten.
    auto d = doc_with({{3, "<< /Differences 4 0 R >>"}, {4, "[128 /bullet]"}});
    Dictionary encoding = dict(d, 3);
    fix_differences_128_159(encoding);
    EXPECT_TRUE(encoding.find("Differences")->is_reference());
}

TEST(PdfaFixupEncodings, KnownGlyphNames) {
    struct Case {
        std::string_view name;
        bool known;
    };
    const Case cases[] = {
        {".notdef", true},    {"uni20AC", true},   {"uni20AC0041", true},
        {"uni20A", false},    {"uni20AG", false},  {"u1F600", true},
        {"u0041", true},      {"u10FFFF", true},   {"u41", false},
        {"u1234567", false},  {"afii10017", true}, {"afii10018", true},
        {"afii10111", false}, {"g12", false},      {"space2", true},
        {"Aacute", true},     {"Aacute1", true},   {"a1", false},
        {"12", false},        {"f_i", false},      {"threequartersemdash", true},
        {"A.sc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_agl_name(c.name), c.known);
    }
    EXPECT_EQ(known_glyph_names().size(), 806u);
    auto d = doc_with({{3, "[1 /g12 /Aacute /space2 /uni20AC /u1F600 /afii10017]"}});
    auto elements = **(*d.get_object({3, 0}))->as_array();
    EXPECT_TRUE(has_unknown_glyph_name(elements));
    EXPECT_TRUE(sanitize_differences(elements));
    EXPECT_EQ(written(Object(elements)), "1 /space /Aacute /space2 /uni20AC /u1F600 /afii10017 ");
    EXPECT_FALSE(has_unknown_glyph_name(elements));
    EXPECT_FALSE(sanitize_differences(elements));
}

TEST(PdfaFixupEncodings, FlagsNamesAndPrograms) {
    auto d = doc_with({{3, "<< /FontDescriptor << /Flags 4 >> /BaseFont /A#FF >>"},
                       {4, "<< /FontDescriptor << /Flags 36 >> >>"},
                       {5, "<< /FontDescriptor 6 0 R >>"},
                       {6, "<< /Flags 0 >>"},
                       {7, "<< /FontFile2 10 0 R /FontFile 11 0 R >>"},
                       {8, "<< /FontFile2 << >> /FontFile 11 0 R >>"},
                       {9, "<< /FontFile3 12 0 R >>"},
                       {10, "stream:|true type"},
                       {11, "stream:|type 1"},
                       {12, "stream:/Filter /FlateDecode|damaged"}});
    EXPECT_TRUE(is_symbolic(d, dict(d, 3)));
    EXPECT_FALSE(is_symbolic(d, dict(d, 4)));  // both bits: not symbolic here
    EXPECT_FALSE(is_symbolic(d, dict(d, 5)));
    EXPECT_EQ(get_name_val(dict(d, 3), "BaseFont"), std::nullopt);
    const auto first = read_font_data(d, {7, 0});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::string(first->bytes.begin(), first->bytes.end()), "true type");
    EXPECT_EQ(read_font_data(d, {8, 0}), std::nullopt);  // a present key that is not a reference decides
    const auto damaged = read_font_data(d, {9, 0});
    ASSERT_TRUE(damaged.has_value());
    EXPECT_FALSE(damaged->decoded);  // leave such a font as it is
}

}  // namespace
