/*
 * Checks how a character code becomes a glyph and then a width, for TrueType and CFF fonts that
 * are built in memory. The TrueType cases ask a TableFace filled by hand and then repeat each
 * question through a wrapper whose empty answers hide a stale value. The CFF cases write a font
 * with build_cff, parse the bytes and query the parsed table, passing the bytes along as well
 * where the call needs them. The glyphs of the shared fixtures have widths that differ from one
 * another, so the number that comes back tells which lookup route was taken.
 */
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "table_face.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_font_test::build_cff;
using folivane_font_test::Bytes;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using folivane_font_test::dict_int;
using folivane_font_test::dict_op;
using folivane_font_test::dict_real;
using Diffs = std::map<std::uint32_t, std::string>;
using pdfa_fonts_test::TableFace;

// A face that answers as `inner` does, but whose empty answers keep a given
// value in the payload bytes a reset optional leaves behind: a lookup that
// took an empty answer's value unchecked would pick that glyph.
struct LeftoverFace final : WidthFace {
    // Held by reference, so the wrapped face has to outlive the wrapper. In the test below the
    // wrapper lives for one loop turn and the faces for the whole test.
    const WidthFace& inner;
    std::uint16_t leftover;
    LeftoverFace(const WidthFace& i, std::uint16_t l) : inner(i), leftover(l) {}

    // The optional is first filled and then reset, in that order: a 16-bit integer needs no
    // destruction, so reset has only to mark it empty and the number can stay in its storage.
    // Returning std::nullopt directly would leave no chosen value to catch an unchecked read.
    std::optional<std::uint16_t> keep(std::optional<std::uint16_t> answer) const {
        if (answer) return answer;
        std::optional<std::uint16_t> empty(leftover);
        empty.reset();
        return empty;
    }
    // Passed through as it is, like cmap_records below: neither answer is an optional, so there is
    // no empty state that could hide a value.
    std::uint16_t units_per_em() const override { return inner.units_per_em(); }
    std::optional<std::uint16_t> advance(std::uint16_t g) const override { return keep(inner.advance(g)); }
    std::optional<std::uint16_t> unicode_glyph(char32_t c) const override { return keep(inner.unicode_glyph(c)); }
    std::optional<std::uint16_t> post_glyph(std::string_view n) const override { return keep(inner.post_glyph(n)); }
    std::optional<std::uint16_t> cff_glyph(std::string_view n) const override { return keep(inner.cff_glyph(n)); }
    std::span<const pdf_font::sfnt::EncodingRecord> cmap_records() const override { return inner.cmap_records(); }
    std::optional<std::uint16_t> cmap_lookup(std::size_t r, std::uint32_t code) const override {
        return keep(inner.cmap_lookup(r, code));
    }
};

// Glyphs: 0 .notdef 500, 1 A 600, 2 B 700, 3 hyphen 333, 4 444 (Mac only),
// 5 555 (symbol only), 6 Euro 666; glyph 7 has no advance.
TableFace base_face() {
    // No cmap is added here. Each test adds the subtables whose order of preference it checks, so
    // a copy of this face alone answers by name only.
    TableFace f;
    f.advances = {500, 600, 700, 333, 444, 555, 666};
    f.post = {{"A", 1}, {"B", 2}, {"hyphen", 3}};
    return f;
}

TEST(PdfaWidthsByCode, TrueTypeGlyphChoice) {
    // 'A' is glyph 1 in (3,1) and glyph 4 in (1,0): a result of 444 would show that the Mac table
    // had been preferred. 'C' exists only in (1,0), and 'Z' leads to glyph 7, past the seven
    // advances.
    TableFace unicode = base_face();
    unicode.add_cmap(3, 1, {{'A', 1}, {'B', 2}, {'-', 3}, {0x20AC, 6}, {'Z', 7}});
    unicode.add_cmap(1, 0, {{'A', 4}, {'C', 4}});

    TableFace symbol = base_face();
    // 0xF041 is 0xF000 + 0x41, so code 0x41 reaches glyph 5 here. Code 0x42 is left out of (3,0)
    // and put only in (1,0), so a width of 444 proves that the second table was asked after the
    // first had failed.
    symbol.add_cmap(3, 0, {{0xF041, 5}});
    symbol.add_cmap(1, 0, {{0x42, 4}});

    TableFace cff_names = base_face();  // an OpenType face: names in its CFF table only
    // With post emptied, the name B can be found only in the CFF names. The cmap gives code 65
    // glyph 1, so 700 instead of 600 shows that the Differences name was used before the code's
    // own character.
    cff_names.post.clear();
    cff_names.cff = {{"B", 2}};
    cff_names.add_cmap(3, 1, {{'A', 1}});

    TableFace no31 = base_face();
    // Without post names and without (3,1), only the Mac table is left. Code 0x80 is Euro in
    // WinAnsi but another character in MacRoman, so the entry at 0x80 must not be used for it. 'A'
    // has the code 0x41 in both encodings, and there the Mac entry is right.
    no31.post.clear();
    no31.add_cmap(1, 0, {{0x80, 4}, {0x41, 4}});

    struct Case {
        const char* what;
        const TableFace* face;
        std::uint32_t code;
        std::string base;
        Diffs diffs;
        bool symbolic;
        // Empty means that no width is known, which differs from 500, the width of glyph 0 taken
        // as the fallback glyph.
        std::optional<double> want;
    };
    // One trace: with code 66 and the Differences name uni0041, post does not know the name, the
    // name stands for U+0041, (3,1) maps that to glyph 1 and the width is 600. The code by itself
    // would have led to B and 700.
    const std::vector<Case> cases = {
        {"Differences name found in post wins", &unicode, 65, "WinAnsiEncoding", {{65, "B"}}, false, 700},
        {"Differences .notdef unknown to the tables", &unicode, 65, "WinAnsiEncoding", {{65, ".notdef"}}, false, 500},
        {"Differences name in the CFF table", &cff_names, 65, "WinAnsiEncoding", {{65, "B"}}, false, 700},
        {"Differences name through its character", &unicode, 66, "", {{66, "uni0041"}}, false, 600},
        {"symbolic: (3,0) at F000 + code", &symbol, 0x41, "", {}, true, 555},
        {"symbolic: then (1,0)", &symbol, 0x42, "", {}, true, 444},
        {"0xAD under WinAnsi is the hyphen-minus", &unicode, 0xAD, "WinAnsiEncoding", {}, false, 333},
        {"(3,1) without the character: glyph 0, not Mac", &unicode, 'C', "WinAnsiEncoding", {}, false, 500},
        {"Euro through (3,1)", &unicode, 0x80, "WinAnsiEncoding", {}, false, 666},
        {"no (3,1), WinAnsi 0x80: glyph 0 though Mac maps it", &no31, 0x80, "WinAnsiEncoding", {}, false, 500},
        {"no (3,1), WinAnsi 0x41: the Mac glyph", &no31, 0x41, "WinAnsiEncoding", {}, false, 444},
        {"a code past 255 without (3,1): glyph 0", &no31, 0x141, "WinAnsiEncoding", {}, false, 500},
        {"picked glyph without an advance gives none", &unicode, 'Z', "WinAnsiEncoding", {}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // A scale of 1.0 leaves the widths in font units, so the expected numbers are the advances
        // of base_face unchanged.
        EXPECT_EQ(get_truetype_glyph_width_fractional_inner(*c.face, c.code, c.base, c.diffs, c.symbolic, 1.0), c.want)
            << c.what;
        // An empty answer's leftover bytes never become the glyph: glyph 1 has
        // an advance of its own, 0xFFFF has none.
        for (const std::uint16_t leftover : {std::uint16_t{1}, std::uint16_t{0xFFFF}}) {
            // With 1 left over, an unchecked read would find glyph 1 and answer 600 where, for
            // example, 500 is expected. With 0xFFFF it would find a glyph without an advance and
            // answer nothing, which catches the cases where 600 is the right result.
            const LeftoverFace face(*c.face, leftover);
            EXPECT_EQ(get_truetype_glyph_width_fractional_inner(face, c.code, c.base, c.diffs, c.symbolic, 1.0), c.want)
                << c.what << ", empty answers leaving " << leftover;
        }
    }
    // The scale applies unrounded: 600 font units at 2048 per em.
    EXPECT_DOUBLE_EQ(
        *get_truetype_glyph_width_fractional_inner(unicode, 'A', "WinAnsiEncoding", {}, false, 1000.0 / 2048),
        600 * 1000.0 / 2048);
}

// The charset names glyphs 1.. by string id; 391+ are the String INDEX.
Bytes charset0(const std::vector<std::uint16_t>& sids) {
    // Writes a format 0 charset: the format byte, then one two-byte id per glyph, high byte first,
    // so 391 becomes 01 87. Glyph 0 has no entry, so the list must be one shorter than the list of
    // charstrings.
    Bytes b{0};
    for (auto s : sids) {
        b.push_back(static_cast<std::uint8_t>(s >> 8));
        b.push_back(static_cast<std::uint8_t>(s));
    }
    return b;
}

// Glyphs: 0 .notdef 100, 1 A 610, 2 hyphen 333, 3 B 720, 4 "A" again from
// the String INDEX 999, 5 "custom" 444, 6 C that cannot be run, 7 D with
// the default width (250.7, truncated to 250).
CffSpec base_spec() {
    CffSpec s;
    s.strings = {"A", "custom"};
    // Operator 14 ends a glyph, and a number left before it gives the width. Glyph 7 leaves none
    // and so takes the default width. Glyph 6 calls a local subroutine with operator 10, though
    // the spec defines none, and so fails when run.
    s.charstrings = {Charstring().n(100).op(14),      Charstring().n(610).op(14), Charstring().n(333).op(14),
                     Charstring().n(720).op(14),      Charstring().n(999).op(14), Charstring().n(444).op(14),
                     Charstring().n(0).op(10).op(14), Charstring().op(14)};
    // The ids run in glyph order from glyph 1 and must stay in step with the charstrings above.
    // 391 and 392 are the first two entries of strings, so glyph 4 spells "A" a second time beside
    // the standard id 34 of glyph 1.
    s.charset = charset0({34, 14, 35, 391, 392, 36, 37});
    // In a DICT the operand comes before its operator, so the number has to be appended before
    // operator 20, the default width.
    folivane_font_test::append(s.private_extra, dict_real("250.7"));
    folivane_font_test::append(s.private_extra, dict_op(20));
    return s;
}

TEST(PdfaWidthsByCode, CffWidthByName) {
    const Bytes bytes = build_cff(base_spec());
    const auto program = cff_parser::cff::Table::parse(bytes);
    ASSERT_TRUE(program);
    EXPECT_EQ(find_cff_glyph_width_by_name_fractional(*program, "B", 1.0), 720);
    EXPECT_EQ(find_cff_glyph_width_by_name_fractional(*program, "custom", 2.0), 888);
    EXPECT_EQ(find_cff_glyph_width_by_name_fractional(*program, "D", 1.0), 250);  // default, truncated
    EXPECT_EQ(find_cff_glyph_width_by_name_fractional(*program, "C", 1.0), std::nullopt);
    EXPECT_EQ(find_cff_glyph_width_by_name_fractional(*program, "nothere", 1.0), std::nullopt);

    // A standard name that only the String INDEX spells: refused.
    CffSpec repeated = base_spec();
    // Glyph 1 now gets its name from the String INDEX and no glyph carries the standard id 34. The
    // charstrings are cut to four to match: glyph 0 and the three listed here.
    repeated.charset = charset0({391, 14, 35});
    repeated.charstrings.resize(4);
    const Bytes rbytes = build_cff(repeated);
    const auto rprogram = cff_parser::cff::Table::parse(rbytes);
    ASSERT_TRUE(rprogram);
    EXPECT_EQ(find_cff_glyph_width_by_name_fractional(*rprogram, "A", 1.0), std::nullopt);
    // Presence goes by the spelling of the name, so glyph 1 counts here although the width lookup
    // just above gives nothing for the same name.
    EXPECT_TRUE(cff_has_named_glyph(*rprogram, "A"));

    EXPECT_DOUBLE_EQ(cff_text_scale(*program), 1.0);
    CffSpec zero = base_spec();
    // Six operands and then the FontMatrix operator give a matrix whose horizontal scale is 0. The
    // expected text scale is still 1.0; taking the 0 would turn every width into 0.
    for (const char* v : {"0", "0", "0", "0.001", "0", "0"}) folivane_font_test::append(zero.top_extra, dict_real(v));
    folivane_font_test::append(zero.top_extra, dict_op(1207));
    const Bytes zbytes = build_cff(zero);
    const auto zprogram = cff_parser::cff::Table::parse(zbytes);
    ASSERT_TRUE(zprogram);
    EXPECT_DOUBLE_EQ(cff_text_scale(*zprogram), 1.0);  // widths stay in font units
    // Names are derived from a code and a base encoding. Under MacRoman, code 9 has no glyph name
    // and gets one built from its number, uni0009. With an empty base name, 127 gets none, and 256
    // is past the range of a one-byte encoding.
    EXPECT_EQ(cff_pdf_base_glyph_name(0xAD, "WinAnsiEncoding"), "hyphen");
    EXPECT_EQ(cff_pdf_base_glyph_name(9, "MacRomanEncoding"), "uni0009");
    EXPECT_EQ(cff_pdf_base_glyph_name(200, "MacRomanEncoding"), "guillemotright");
    EXPECT_EQ(cff_pdf_base_glyph_name(0xDB, "MacRomanEncoding"), "Euro");
    EXPECT_EQ(cff_pdf_base_glyph_name(127, ""), std::nullopt);
    EXPECT_EQ(cff_pdf_base_glyph_name(256, "WinAnsiEncoding"), std::nullopt);
}

TEST(PdfaWidthsByCode, CffWidthForCode) {
    // Custom encoding: 65 -> B (glyph 3), 66 -> custom (glyph 5).
    CffSpec custom_spec = base_spec();
    custom_spec.encoding = Bytes{0, 5, 10, 11, 65, 12, 66};  // format 0: the codes of glyphs 1 to 5
    const Bytes custom = build_cff(custom_spec);
    const Bytes standard = build_cff(base_spec());
    const auto cp = cff_parser::cff::Table::parse(custom);
    const auto sp = cff_parser::cff::Table::parse(standard);
    ASSERT_TRUE(cp && sp);

    struct Case {
        const char* what;
        bool custom;
        std::uint32_t code;
        std::string base;
        Diffs diffs;
        bool mirror;
        std::optional<double> want;
    };
    // Code 65 with a Differences name gives hyphen's 333, although the custom encoding sends 65 to
    // B with 720. Code 68 is not in that encoding, so its StandardEncoding name D leads to glyph 7
    // and the default width 250. A name that finds a glyph which fails to run gives nothing,
    // rather than moving on to B.
    const std::vector<Case> cases = {
        {"Differences name beats the program's encoding", true, 65, "", {{65, "hyphen"}}, false, 333},
        {"softhyphen falls back to hyphen", false, 65, "", {{65, "softhyphen"}}, false, 333},
        {"a named glyph that cannot be run ends the search", true, 65, "", {{65, "C"}}, false, std::nullopt},
        {".notdef by Differences: glyph 0's width", false, 65, "", {{65, ".notdef"}}, false, 100},
        {"MacRoman 200 set aside, Standard name dropped", true, 200, "MacRomanEncoding", {}, false, std::nullopt},
        {"custom encoding, no information: StandardEncoding name", true, 68, "", {}, false, 250},
        {"custom encoding by code", true, 66, "", {}, false, 444},
        {"standard encoding by code", false, 65, "", {}, false, 610},
        {"code to .notdef: none without the mirror", false, 1, "", {}, false, std::nullopt},
        {"code to .notdef: glyph 0 with the mirror", false, 1, "", {}, true, 100},
        {"a code past 255 no name answers", false, 300, "", {}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // The parsed table and the raw bytes are passed together, so both must be picked from the
        // same font.
        const auto& program = c.custom ? *cp : *sp;
        const Bytes& bytes = c.custom ? custom : standard;
        const auto plain = cff_width_for_code(program, bytes, c.code, c.base, 1.0, c.diffs, nullptr, nullptr, c.mirror);
        EXPECT_EQ(plain, c.want) << c.what;
        // The prepared context answers the same.
        const CffFontCtx ctx = build_cff_font_ctx(program, bytes, 1.0);
        // The context is built with the same scale as the call that uses it. Comparing with the
        // plain answer, not with the expected number, checks that preparing the font first changes
        // no result.
        EXPECT_EQ(cff_width_for_code(program, bytes, c.code, c.base, 1.0, c.diffs, &ctx, nullptr, c.mirror), plain)
            << c.what << " (with context)";
    }
    // The mirror value is read as exactly "1" or "true".
    for (const auto& [value, on] : std::vector<std::pair<const char*, bool>>{
             {"1", true}, {"true", true}, {"yes", false}, {"TRUE", false}, {"0", false}}) {
        ::setenv("PDFA_NOTDEF_WIDTH_MIRROR", value, 1);
        EXPECT_EQ(notdef_width_mirror_from_environment(), on) << value;
    }
    ::unsetenv("PDFA_NOTDEF_WIDTH_MIRROR");
    // The environment belongs to the whole process, so the variable is removed before this check;
    // left set, it could reach tests that run later. Unset counts as off.
    EXPECT_FALSE(notdef_width_mirror_from_environment());
}

TEST(PdfaWidthsByCode, SingleWidthOfRawPrograms) {
    // A bare program whose encoding sends the code to .notdef: the default
    // width truncated, not the .notdef charstring's.
    CffSpec spec = base_spec();
    spec.encoding = Bytes{0, 1, 65};  // glyph 1 at 65; code 66 maps to nothing
    const Bytes bare = build_cff(spec);
    EXPECT_EQ(compute_cff_single_width(bare, nullptr, 65, "", {}, false), 610);
    // Not in the program's encoding: the Standard encoding through the charset.
    EXPECT_EQ(compute_cff_single_width(bare, nullptr, 66, "", {}, false), 720);
    // Two kinds of miss give two numbers. Code 1 has no StandardEncoding name and goes to .notdef,
    // which yields the default width 250. 'E' has a name, but no glyph carries it, so glyph 0 is
    // run and its own 100 comes back.
    EXPECT_EQ(compute_cff_single_width(bare, nullptr, 1, "", {}, false), 250);    // to .notdef: default width
    EXPECT_EQ(compute_cff_single_width(bare, nullptr, 'E', "", {}, false), 100);  // no glyph at all: glyph 0
    const Bytes standard = build_cff(base_spec());
    EXPECT_EQ(compute_cff_single_width(standard, nullptr, 1, "", {}, false), 250);
    // Three bytes make no font, and the null face leaves no other source, so there is no width.
    EXPECT_EQ(compute_cff_single_width(Bytes{1, 2, 3}, nullptr, 65, "", {}, false), std::nullopt);

    // An OpenType face without a CFF route: the TrueType lookup at 1000/2048.
    TableFace face = base_face();
    // 2048 units per em makes the scale to thousandths visible: 600 * 1000 / 2048 is 292.96875,
    // and the fraction must survive. The program bytes are empty, so only the face can answer.
    face.upem = 2048;
    face.add_cmap(3, 1, {{'A', 1}});
    EXPECT_DOUBLE_EQ(*compute_cff_single_width(Bytes{}, &face, 'A', "", {}, false), 600 * 1000.0 / 2048);
}

}  // namespace
