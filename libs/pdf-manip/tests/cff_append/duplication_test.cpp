#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"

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

// The CharStrings offset of a program's Top DICT (CID-keyed ones included).
std::size_t top_dict_offsets_charstrings(const Bytes& program) {
    const auto names = parse_index(program, program[2]);
    const auto top = parse_index(program, names->end);
    const auto entries = parse_dict(top->items.front());
    for (const DictEntry& e : *entries)
        if (e.op == Bytes{17}) return static_cast<std::size_t>(decode_operands(e.operands).front());
    return 0;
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
    const auto entries = parse_dict(top->items.front());
    for (const DictEntry& e : *entries) EXPECT_NE(e.op, Bytes{16});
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

// CIDs 0, 7, 99 (glyphs 0-2), glyph 0 with an advance (nominal 0: 321),
// two Font DICTs, FDSelect format 0 unless given, CIDCount given.
CffSpec cid_program(std::optional<int> cid_count, Bytes fd_select = {0, 1, 0, 1}) {
    CffSpec s;
    s.cid = true;
    s.charstrings = {Charstring().n(321).ns({0, 0}).op(21).op(14), Charstring().n(100).op(14),
                     Charstring().n(200).op(14)};
    s.charset = Bytes{0, 0, 7, 0, 99};
    s.font_dicts.resize(2);
    s.fd_select = std::move(fd_select);
    if (cid_count) {
        folivane_font_test::append(s.top_extra, folivane_font_test::dict_int(*cid_count));
        folivane_font_test::append(s.top_extra, folivane_font_test::dict_op(1234));
    }
    return s;
}

std::optional<std::int32_t> cid_count_of(const Bytes& program) {
    const auto names = parse_index(program, program[2]);
    const auto top = parse_index(program, names->end);
    const auto entries = parse_dict(top->items.front());
    for (const DictEntry& e : *entries)
        if (e.op == Bytes{12, 34}) return decode_operands(e.operands).front();
    return std::nullopt;
}

TEST(CffAppendDuplication, BlankCidZero) {
    struct Case {
        std::uint16_t lowest;
        std::optional<int> cid_count;
        std::uint16_t cid;
        std::optional<std::int32_t> count_after;
    };
    const std::vector<Case> cases = {
        {500, std::nullopt, 500, std::nullopt},
        {50, std::nullopt, 100, std::nullopt},
        {50, 100, 100, 101},  // raised past the new CID
        {99, 200, 100, 200},
    };
    for (const Case& c : cases) {
        const Bytes program = build_cff(cid_program(c.cid_count));
        const auto out = duplicate_blank_cid_zero(program, c.lowest);
        ASSERT_TRUE(out) << c.lowest;
        EXPECT_EQ(out->second, c.cid);
        const auto table = cff_parser::cff::Table::parse(out->first);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->glyph_count, 4u);
        EXPECT_EQ(table->charset.gid_to_sid(3), c.cid);
        EXPECT_EQ(table->glyph_width_f64(cff_parser::GlyphId{3}), 321);
        const auto fd3 = table->font_dict(cff_parser::GlyphId{3});
        const auto fd0 = table->font_dict(cff_parser::GlyphId{0});
        ASSERT_TRUE(fd3 && fd0);
        EXPECT_EQ(fd3->data(), fd0->data());  // glyph 0's Font DICT
        EXPECT_EQ(cid_count_of(out->first), c.count_after);
    }
    // FDSelect format 3: ranges from glyph 0 covering every glyph, or nothing.
    const Bytes good3{3, 0, 2, 0, 0, 0, 0, 2, 1, 0, 3};
    EXPECT_TRUE(duplicate_blank_cid_zero(build_cff(cid_program(std::nullopt, good3)), 0));
    for (const Bytes& bad :
         {Bytes{3, 0, 1, 0, 1, 0, 0, 3}, Bytes{3, 0, 1, 0, 0, 0, 0, 2}, Bytes{3, 0, 0, 0, 3}, Bytes{2, 0}})
        EXPECT_FALSE(duplicate_blank_cid_zero(build_cff(cid_program(std::nullopt, bad)), 0));
    EXPECT_FALSE(duplicate_blank_cid_zero(build_cff(notdef_only()), 0));  // not CID-keyed

    // The fallback layout on its own: every offset moved, the program intact.
    const Bytes program = build_cff(cid_program(100));
    const std::vector<std::uint16_t> glyphs{7, 99, 300};
    const auto charstrings = parse_index(program, top_dict_offsets_charstrings(program));
    std::vector<Bytes> items = charstrings->items;
    items.push_back(items.front());
    const auto rebuilt = rebuild_cid_with_blocks(program, glyphs, items, Bytes{0, 1, 0, 0}, 300);
    ASSERT_TRUE(rebuilt);
    const auto table = cff_parser::cff::Table::parse(*rebuilt);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_count, 4u);
    EXPECT_EQ(table->charset.gid_to_sid(3), 300);
    EXPECT_EQ(table->glyph_width_f64(cff_parser::GlyphId{3}), 321);
    EXPECT_EQ(cid_count_of(*rebuilt), 301);
}

// .notdef, A, B, C (string ids 34 to 36) with an encoding of format 0x80:
// A 65, B 66, then the supplements given.
Bytes supplemented(Bytes supplements, std::uint8_t format = 0x80) {
    CffSpec s;
    s.charstrings = {Charstring().op(14), Charstring().n(1).op(14), Charstring().n(2).op(14), Charstring().n(3).op(14)};
    s.charset = Bytes{0, 0, 34, 0, 35, 0, 36};
    Bytes encoding{format, 2, 65, 66};
    encoding.insert(encoding.end(), supplements.begin(), supplements.end());
    s.encoding = encoding;
    return build_cff(s);
}

std::optional<std::uint16_t> glyph_of(const Bytes& program, std::uint8_t code) {
    const auto table = cff_parser::cff::Table::parse(program);
    return table->sid_metadata()->encoding.code_to_gid(table->charset, code);
}

TEST(CffAppendDuplication, EncodingSupplements) {
    const Bytes two = supplemented({2, 67, 0, 36, 97, 0, 34});
    {
        // C had no main code: it takes 67; A keeps 65 and 97 stays a supplement.
        const auto out = inline_encoding_supplements(two, {67});
        ASSERT_TRUE(out);
        EXPECT_EQ(glyph_of(*out, 67), 3);
        EXPECT_EQ(glyph_of(*out, 65), 1);
        EXPECT_EQ(glyph_of(*out, 97), glyph_of(two, 97));
        EXPECT_EQ(Bytes(out->end() - 9, out->end()), (Bytes{0x80, 3, 65, 66, 67, 1, 97, 0, 34}));
    }
    {
        // 97 is shown and 65 is not: A's main code becomes 97, no supplement stays.
        const auto out = inline_encoding_supplements(two, {97});
        ASSERT_TRUE(out);
        EXPECT_EQ(glyph_of(*out, 97), 1);
        EXPECT_EQ(glyph_of(*out, 67), 3);
        EXPECT_EQ(Bytes(out->end() - 5, out->end()), (Bytes{0, 3, 97, 66, 67}));
    }
    EXPECT_FALSE(inline_encoding_supplements(supplemented({}, 0), {65}));               // none to inline
    EXPECT_FALSE(inline_encoding_supplements(supplemented({1, 97, 0, 34}), {65, 97}));  // A's code is shown
    EXPECT_FALSE(inline_encoding_supplements(supplemented({1, 97, 0, 99}), {97}));      // no glyph of sid 99

    // The fallback layout alone: the new Encoding at the end, offsets moved.
    const Bytes encoding{0, 3, 70, 71, 72};
    const auto rebuilt = rebuild_top_dict_with_encoding(two, encoding);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(glyph_of(*rebuilt, 71), 2);
    EXPECT_EQ(glyph_of(*rebuilt, 72), 3);
    const auto table = cff_parser::cff::Table::parse(*rebuilt);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_name(cff_parser::GlyphId{3}), "C");
}

// Copies of glyphs under new names, on bundled programs whose String INDEX
// and Top DICT then grow: every glyph keeps its outline, width and name,
// each copy draws its source, and refused lists give nothing.
TEST(CffAppendDuplication, GlyphCopiesUnderNewNames) {
    using pdf_standard_fonts::StandardFont;
    for (const StandardFont font : {StandardFont::Helvetica, StandardFont::TimesBold}) {
        const auto span = pdf_standard_fonts::cff_program(font);
        const Bytes program(span.begin(), span.end());
        const auto before = cff_parser::cff::Table::parse(program);
        ASSERT_TRUE(before) << font.base_font_name();
        const std::uint16_t hyphen = before->glyph_index_by_name("hyphen")->value;
        const std::uint16_t a = before->glyph_index_by_name("a")->value;
        const std::vector<std::pair<std::uint16_t, std::string>> copies{{hyphen, "sfthyphen"}, {a, "uni0061"}};
        const auto out = append_glyph_copies(program, copies);
        ASSERT_TRUE(out) << font.base_font_name();
        const auto after = cff_parser::cff::Table::parse(*out);
        ASSERT_TRUE(after);
        ASSERT_EQ(after->glyph_count, before->glyph_count + 2);
        const auto outline = [](const cff_parser::cff::Table& t, std::uint16_t g) {
            pdf_manip::cff_append::retain_charstrings_detail::Outline o;
            t.outline(cff_parser::GlyphId{g}, o);
            return o.words;
        };
        for (std::uint16_t g = 0; g < before->glyph_count; ++g) {
            EXPECT_EQ(after->glyph_name(cff_parser::GlyphId{g}), before->glyph_name(cff_parser::GlyphId{g}));
            EXPECT_EQ(after->glyph_width_f64(cff_parser::GlyphId{g}), before->glyph_width_f64(cff_parser::GlyphId{g}));
        }
        for (std::size_t k = 0; k < copies.size(); ++k) {
            const auto g = static_cast<std::uint16_t>(before->glyph_count + k);
            EXPECT_EQ(after->glyph_name(cff_parser::GlyphId{g}), copies[k].second);
            EXPECT_EQ(after->glyph_index_by_name(copies[k].second)->value, g);
            EXPECT_EQ(outline(*after, g), outline(*before, copies[k].first));
            EXPECT_EQ(after->glyph_width_f64(cff_parser::GlyphId{g}),
                      before->glyph_width_f64(cff_parser::GlyphId{copies[k].first}));
        }
        // The program's own CharStrings INDEX is zeroed: at least its length
        // in zeros more.
        const auto spans = top_dict_spans(program);
        const auto index = parse_index(program, spans->charstrings_offset);
        EXPECT_GE(std::ranges::count(*out, 0) - std::ranges::count(program, 0),
                  static_cast<std::ptrdiff_t>(index->end - spans->charstrings_offset) - 64);
        // A name the program has, a name given twice, glyph 0 and a glyph
        // out of range are refused.
        for (const auto& refused : std::vector<std::vector<std::pair<std::uint16_t, std::string>>>{
                 {{hyphen, "hyphen"}}, {{hyphen, "x1"}, {a, "x1"}}, {{0, "x1"}}, {{before->glyph_count, "x1"}}, {}}) {
            EXPECT_FALSE(append_glyph_copies(program, refused));
        }
    }
}

}  // namespace cff_duplication_test
}  // namespace
