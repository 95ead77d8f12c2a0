#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"

namespace {
namespace cff_cid_keyed_test {

using namespace pdf_manip::cff_append;
using cff_parser::GlyphId;
using folivane_font_test::build_cff;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;

std::vector<std::uint32_t> outline_of(const cff_parser::cff::Table& table, std::uint16_t glyph) {
    retain_charstrings_detail::Outline o;
    (void)table.outline(GlyphId{glyph}, o);
    return o.words;
}

// Every glyph of a name-keyed program, read through its CID in the
// CID-keyed one: the same outline, width and matrix; the CID is the glyph
// id, and the font's name and strings stay.
void expect_same_glyphs_by_cid(const Bytes& program, const std::string& what) {
    const auto out = as_cid_keyed(program);
    ASSERT_TRUE(out) << what;
    const auto before = cff_parser::cff::Table::parse(program);
    const auto after = cff_parser::cff::Table::parse(*out);
    ASSERT_TRUE(before && after) << what;
    EXPECT_FALSE(before->is_cid());
    ASSERT_TRUE(after->is_cid()) << what;
    ASSERT_EQ(after->glyph_count, before->glyph_count) << what;
    for (std::uint16_t g = 0; g < before->glyph_count; ++g) {
        if (g > 0) {
            EXPECT_EQ(after->charset.gid_to_sid(g), g) << what << " glyph " << g;
        }
        EXPECT_EQ(after->glyph_width_f64(GlyphId{g}), before->glyph_width_f64(GlyphId{g})) << what << " glyph " << g;
        EXPECT_EQ(after->glyph_matrix(GlyphId{g}), before->glyph_matrix(GlyphId{g})) << what << " glyph " << g;
        EXPECT_EQ(outline_of(*after, g), outline_of(*before, g)) << what << " glyph " << g;
    }
    EXPECT_EQ(parse_index(*out, (*out)[2])->items, parse_index(program, program[2])->items) << what;
    EXPECT_EQ(after->full_name, before->full_name) << what;
}

// The bundled standard programs (URW's) hold local and global subroutines,
// which must still be found from their new places.
TEST(CffAppendCidKeyed, StandardProgramsDrawTheSameGlyphsUnderTheirGlyphIds) {
    using pdf_standard_fonts::StandardFont;
    for (std::size_t i = 0; i < StandardFont::COUNT; ++i) {
        const StandardFont font(static_cast<StandardFont::Value>(i));
        const auto span = pdf_standard_fonts::cff_program(font);
        expect_same_glyphs_by_cid(Bytes(span.begin(), span.end()), std::string(font.base_font_name()));
    }
}

TEST(CffAppendCidKeyed, OwnMatrixAndWidthsKept) {
    CffSpec s;
    s.strings = {"A"};
    s.charstrings = {Charstring().n(-50).op(14), Charstring().ns({10, 10}).op(21).ns({100, 0}).op(5).op(14)};
    s.charset = Bytes{0, 1, 0x87};  // glyph 1 is "A" (string id 391)
    // FontMatrix [0.002 0 0 0.002 0 0]: readers draw a CID-keyed glyph
    // with the top matrix when its Font DICT has none.
    s.top_extra = Bytes{30, 0x0a, 0x00, 0x2f, 0x8b, 0x8b, 30, 0x0a, 0x00, 0x2f, 0x8b, 0x8b, 12, 7};
    folivane_font_test::append(s.private_extra, folivane_font_test::dict_int(300));
    folivane_font_test::append(s.private_extra, folivane_font_test::dict_op(21));
    expect_same_glyphs_by_cid(build_cff(s), "own matrix");
}

TEST(CffAppendCidKeyed, RefusesWhatIsNoNameKeyedProgram) {
    CffSpec cid;
    cid.cid = true;
    cid.charstrings = {Charstring().n(0).op(14)};
    cid.charset = Bytes{0};
    cid.font_dicts.resize(1);
    cid.fd_select = {0, 0};
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, Bytes>>{
             {"CID-keyed", build_cff(cid)}, {"not a program", Bytes{1, 0, 4}}, {"empty", Bytes{}}})
        EXPECT_FALSE(as_cid_keyed(bytes)) << what;
}

}  // namespace cff_cid_keyed_test
}  // namespace
