// The CFF subsetter that blanks charstrings in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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

// defaultWidthX 1000 and nominalWidthX 615, as in a Helvetica program.
folivane_font_test::CffSpec with_private_widths(folivane_font_test::CffSpec s) {
    using folivane_font_test::append;
    append(s.private_extra, folivane_font_test::dict_int(1000));
    append(s.private_extra, folivane_font_test::dict_op(20));
    append(s.private_extra, folivane_font_test::dict_int(615));
    append(s.private_extra, folivane_font_test::dict_op(21));
    return s;
}

// Whether the glyph's strict reading ends at endchar having drawn nothing
// but movetos and the closes they make (the outline words of a moveto are
// its tag 0 and two points, of a close its tag 4).
bool draws_nothing(const cff_parser::cff::Table& table, std::uint16_t glyph) {
    retain_charstrings_detail::Outline outline;
    const auto r = table.outline(cff_parser::GlyphId{glyph}, outline);
    if (!r && r.error() != cff_parser::cff::CharstringError::EmptyOutline) return false;
    for (std::size_t i = 0; i < outline.words.size();) {
        if (outline.words[i] == 0) {
            i += 3;
        } else if (outline.words[i] == 4) {
            i += 1;
        } else {
            return false;
        }
    }
    return true;
}

TEST(CffRetain, FillersKeepTheWidthTheyAreGiven) {
    using retain_charstrings_detail::filler_charstring;
    EXPECT_EQ(filler_charstring(1, std::nullopt), (Bytes{14}));
    EXPECT_EQ(filler_charstring(4, std::nullopt), (Bytes{139, 139, 21, 14}));
    EXPECT_EQ(filler_charstring(5, std::nullopt), (Bytes{139, 22, 139, 22, 14}));
    EXPECT_EQ(filler_charstring(2, 0.0), (Bytes{139, 14}));
    EXPECT_EQ(filler_charstring(4, 52.0), (Bytes{191, 139, 22, 14}));
    // Two bytes hold no filler at the default width: one operator is
    // endchar and no one-byte operator draws nothing.
    EXPECT_EQ(filler_charstring(2, std::nullopt), std::nullopt);

    // Each filler, read in a program, ends with the width it was given: the
    // operand over nominalWidthX (615), or defaultWidthX (1000).
    const std::vector<std::optional<double>> widths = {std::nullopt, 0.0,    52.0,    -52.0,  107.0,  -107.0, 108.0,
                                                       -108.0,       1131.0, -1131.0, 1132.0, 2000.0, -615.0, 52.5};
    for (const auto& width : widths) {
        for (std::size_t length = 1; length <= 40; ++length) {
            const auto filler = filler_charstring(length, width);
            const std::string label = (width ? std::to_string(*width) : "default") + " in " + std::to_string(length);
            // From eight bytes on every width fits (a fixed-point operand
            // takes five).
            if (length >= 8) {
                EXPECT_TRUE(filler.has_value()) << label;
            }
            if (!filler) continue;
            ASSERT_EQ(filler->size(), length) << label;
            folivane_font_test::CffSpec spec;
            spec.charstrings = {Charstring().op(14), *filler};
            const Bytes program = folivane_font_test::build_cff(with_private_widths(spec));
            const auto table = cff_parser::cff::Table::parse(program);
            ASSERT_TRUE(table) << label;
            EXPECT_EQ(table->glyph_width_f64(cff_parser::GlyphId{1}), width ? *width + 615 : 1000.0) << label;
            EXPECT_TRUE(draws_nothing(*table, 1)) << label;
        }
    }
}

// The failure this guards against: /Widths keeps every code's width, and a
// validator comparing the program's widths for each code found the blanked
// glyphs at defaultWidthX (or unreadable, their filler holding an operator
// the strict reading refuses).
TEST(CffRetain, BlankedGlyphsKeepTheirWidths) {
    folivane_font_test::CffSpec spec;
    spec.charstrings.push_back(Charstring().ns({-115}).op(14));  // .notdef at 500
    const std::vector<double> widths = {278, 556, 667, 722, 1000, 191, 2000, 584.5, 615};
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // A box of a few sides, so that the charstrings have many lengths.
        Charstring c;
        if (widths[i] != 1000) c.n(widths[i] - 615);
        c.ns({10, 10}).op(21);
        for (std::size_t k = 0; k <= i; ++k) c.ns({20}).op(k % 2 ? 7 : 6);
        spec.charstrings.push_back(c.op(14));
    }
    // A glyph drawn by a local subroutine, its width there: its two bytes
    // hold no filler with that width. A PDF/A subset keeps it as it was; a
    // redaction blanks it all the same (at nominalWidthX: "0 endchar").
    spec.local_subrs = {Charstring().n(2000 - 615).ns({10, 10}).op(21).ns({20}).op(6).op(14)};
    spec.charstrings.push_back(Bytes{static_cast<std::uint8_t>(139 - 107), 10});
    const std::uint16_t subroutined = static_cast<std::uint16_t>(spec.charstrings.size() - 1);
    const Bytes program = folivane_font_test::build_cff(with_private_widths(spec));
    const auto before = cff_parser::cff::Table::parse(program);
    ASSERT_TRUE(before);
    for (const auto unfitted : {UnfittedWidth::Keep, UnfittedWidth::Blank}) {
        const bool keep = unfitted == UnfittedWidth::Keep;
        const auto r = retain_charstrings(program, kept_of({2}), unfitted);
        ASSERT_EQ(reason_of(r), "<subset>");
        const auto after = cff_parser::cff::Table::parse(std::get<Bytes>(r));
        ASSERT_TRUE(after);
        for (std::uint16_t g = 0; g < before->glyph_count; ++g) {
            const cff_parser::GlyphId glyph{g};
            ASSERT_TRUE(before->glyph_width_f64(glyph)) << g;
            const auto a = *before->charstrings.get(g);
            const auto b = *after->charstrings.get(g);
            const bool same = std::equal(a.begin(), a.end(), b.begin(), b.end());
            EXPECT_EQ(same, g == 0 || g == 2 || (keep && g == subroutined)) << g << " " << keep;
            if (!same) {
                EXPECT_TRUE(draws_nothing(*after, g)) << g << " " << keep;
            }
            if (g == subroutined && !keep) {
                EXPECT_EQ(Bytes(b.begin(), b.end()), (Bytes{139, 14}));
                continue;
            }
            EXPECT_EQ(after->glyph_width_f64(glyph), before->glyph_width_f64(glyph)) << g << " " << keep;
        }
    }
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
            EXPECT_EQ(Bytes(b.begin(), b.end()), retain_charstrings_detail::filler_charstring(b.size(), std::nullopt));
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
