#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"

namespace {
namespace cff_duplication_test {

using namespace pdf_manip::cff_append;
using folivane_font_test::build_cff;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;

CffSpec notdef_only() {
    CffSpec s;
    s.strings = {"Extra"};
    s.charstrings = {Charstring().n(-50).ns({10, 10}).op(21).ns({100, 0}).op(5).op(14)};
    s.charset = Bytes{0};
    s.encoding_predefined = 1;
    folivane_font_test::append(s.private_extra, folivane_font_test::dict_int(300));
    folivane_font_test::append(s.private_extra, folivane_font_test::dict_op(21));
    return s;
}

TEST(CffAppendDuplication, SingleNotdef) {
    const Bytes program = build_cff(notdef_only());
    const auto out = duplicate_single_notdef(program);
    ASSERT_TRUE(out);
    const auto table = cff_parser::cff::Table::parse(*out);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_count, 2u);
    EXPECT_EQ(table->glyph_name(cff_parser::GlyphId{1}), "pdfaGlyphZero");
    EXPECT_EQ(table->glyph_width_f64(cff_parser::GlyphId{1}), table->glyph_width_f64(cff_parser::GlyphId{0}));
    EXPECT_EQ(table->glyph_width_f64(cff_parser::GlyphId{0}), 250);  // the Private DICT moved with its offset
    // No Encoding entry is left: the built-in encoding is the standard one.
    const auto names = parse_index(*out, (*out)[2]);
    const auto top = parse_index(*out, names->end);
    for (const DictEntry& e : *parse_dict(top->items.front())) EXPECT_NE(e.op, Bytes{16});
    const auto strings = parse_index(*out, top->end);
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->items.size(), 2u);  // "Extra" kept, then the new name (string id 392)

    CffSpec two = notdef_only();
    two.charstrings.push_back(Charstring().op(14));
    two.charset = Bytes{0, 0, 34};
    CffSpec cid;
    cid.cid = true;
    cid.charstrings = {Charstring().n(0).op(14)};
    cid.charset = Bytes{0};
    cid.font_dicts.resize(1);
    cid.fd_select = {0, 0};
    CffSpec full_strings = notdef_only();
    full_strings.strings.assign(65145, "s");
    for (const auto& [what, bytes] :
         std::vector<std::pair<const char*, Bytes>>{{"two glyphs", build_cff(two)},
                                                    {"CID-keyed", build_cff(cid)},
                                                    {"65145 strings", build_cff(full_strings)},
                                                    {"not a program", Bytes{1, 0, 4}}})
        EXPECT_FALSE(duplicate_single_notdef(bytes)) << what;
}

}  // namespace cff_duplication_test
}  // namespace
