// The CFF subsetter that blanks charstrings in place.
#include <gtest/gtest.h>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"

namespace cff_retain_test {

using namespace pdf_manip::cff_append;
using folivane_font_test::Charstring;

std::vector<bool> kept_of(std::initializer_list<unsigned> glyphs) {
    std::vector<bool> kept(65536, false);
    for (auto g : glyphs) kept[g] = true;
    return kept;
}

std::string reason_of(const std::variant<Bytes, std::string_view>& r) {
    const auto* reason = std::get_if<std::string_view>(&r);
    return reason ? std::string(*reason) : "<subset>";
}

// Glyph g draws a box of side 10 + g; glyph 9 only ends.
folivane_font_test::CffSpec ten_glyphs() {
    folivane_font_test::CffSpec s;
    for (int g = 0; g < 10; ++g) {
        Charstring c;
        if (g != 9) c.ns({0, 0}).op(21).ns({10.0 + g, 0}).op(5).ns({0, 10.0 + g}).op(5);
        s.charstrings.push_back(c.op(14));
    }
    return s;
}

TEST(CffRetain, FillersHaveTheirLengths) {
    using retain_charstrings_detail::filler_charstring;
    EXPECT_EQ(filler_charstring(1), (Bytes{14}));
    EXPECT_EQ(filler_charstring(2), (Bytes{139, 14}));
    EXPECT_EQ(filler_charstring(4), (Bytes{139, 12, 18, 14}));
    EXPECT_EQ(filler_charstring(5), (Bytes{139, 22, 139, 22, 14}));
    for (std::size_t n = 1; n < 40; ++n) EXPECT_EQ(filler_charstring(n).size(), n);
}

TEST(CffRetain, UnkeptGlyphsBlankedInPlace) {
    const Bytes program = folivane_font_test::build_cff(ten_glyphs());
    const auto r = retain_charstrings(program, kept_of({0, 3}));
    ASSERT_EQ(reason_of(r), "<subset>");
    const Bytes& out = std::get<Bytes>(r);
    ASSERT_EQ(out.size(), program.size());
    const auto before = cff_parser::cff::Table::parse(program);
    const auto after = cff_parser::cff::Table::parse(out);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->glyph_count, 10);
    for (std::uint32_t g = 0; g < 10; ++g) {
        const auto a = *before->charstrings.get(g);
        const auto b = *after->charstrings.get(g);
        ASSERT_EQ(a.size(), b.size()) << g;
        const bool same = std::equal(a.begin(), a.end(), b.begin());
        // Glyph 9 is one endchar, which is its own filler.
        EXPECT_EQ(same, g == 0 || g == 3 || g == 9) << g;
        if (g != 0 && g != 3) {
            EXPECT_EQ(Bytes(b.begin(), b.end()), retain_charstrings_detail::filler_charstring(b.size()));
        }
    }
}

TEST(CffRetain, ReasonTexts) {
    folivane_font_test::CffSpec seac = ten_glyphs();
    // Glyph 1 is an accented glyph built (endchar with four arguments) from
    // standard codes 65 and 194 of the default charset: glyphs A (SID 34)
    // and acute (SID 125) are not in this program, so the read fails.
    seac.charstrings[1] = Charstring().ns({0, 0, 0, 65, 194}).op(14);
    const Bytes seac_program = folivane_font_test::build_cff(seac);

    folivane_font_test::CffSpec all_empty;
    all_empty.charstrings = {Charstring().op(14), Bytes{}, Bytes{}};

    struct Case {
        std::string expected;
        Bytes program;
        std::vector<bool> kept;
    };
    std::vector<Case> cases = {
        {"unparseable CFF", Bytes{1, 0}, kept_of({})},
        {"no unused outline payload", folivane_font_test::build_cff(ten_glyphs()),
         kept_of({1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"no unused outline payload", folivane_font_test::build_cff(all_empty), kept_of({})},
        {"CFF outline equivalence not established", seac_program, kept_of({1})},
    };
    for (const auto& c : cases) EXPECT_EQ(reason_of(retain_charstrings(c.program, c.kept)), c.expected) << c.expected;

    // A kept glyph that draws nothing reads as empty in both programs.
    EXPECT_EQ(reason_of(retain_charstrings(folivane_font_test::build_cff(ten_glyphs()), kept_of({9}))), "<subset>");
}

TEST(CffRetain, TwoTopDictsOrNoCharStrings) {
    // Header, a Name INDEX of two names and a Top DICT INDEX of two DICTs.
    const Bytes two = {1, 0, 4, 1, 0, 2, 1, 1, 2, 3, 'a', 'b', 0, 2, 1, 1, 2, 3, 139, 139};
    EXPECT_EQ(reason_of(retain_charstrings(two, kept_of({}))), "more than one CFF top dictionary");
    const Bytes none = {1, 0, 4, 1, 0, 1, 1, 1, 2, 'a', 0, 1, 1, 1, 3, 139, 15};
    EXPECT_EQ(reason_of(retain_charstrings(none, kept_of({}))), "CFF without a CharStrings offset");
}

}  // namespace cff_retain_test
