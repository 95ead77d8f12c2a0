#include "pdf_manip/pdfa_fonts/width_corrections.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/std_strings.hpp"
#include "sfnt_build.hpp"
#include "table_face.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_font_test::build_cff;
using folivane_font_test::Bytes;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using folivane_objkit::object::Object;
using pdfa_fonts_test::TableFace;
using Diffs = std::map<std::uint32_t, std::string>;
using Corrections = std::vector<WidthCorrection>;

std::uint16_t sid(std::string_view name) { return *cff_parser::std_strings::standard_sid(name); }

Bytes charset_of(const std::vector<std::uint16_t>& sids) {
    Bytes b{0};
    for (auto s : sids) {
        b.push_back(static_cast<std::uint8_t>(s >> 8));
        b.push_back(static_cast<std::uint8_t>(s));
    }
    return b;
}

TEST(PdfaWidthCorrections, TrueTypeTolerance) {
    // 5000 units per em: an advance of n is n / 5 in text space.
    TableFace face;
    face.upem = 5000;
    face.advances = {2500, 2505, 2506, 2497};  // 500, 501.0, 501.2, 499.4
    face.add_cmap(3, 1, {{'A', 1}, {'B', 2}, {'C', 3}});
    const std::vector<Object> widths = {Object(500), Object(500), Object(500.5), Object("A"), Object::reference(4, 0)};
    // FirstChar 65: A (501.0, within 1), B (501.2 -> 501), C (Real 500.5 vs 499.4 -> 499); a name and a
    // reference are never corrected.
    const Corrections got = compute_truetype_width_corrections_inner(face, 65, widths, "WinAnsiEncoding", {}, false);
    EXPECT_EQ(got, (Corrections{{1, 501}, {2, 499}}));

    // Correct widths propose nothing; unitsPerEm 0 or bytes that are no face give nothing.
    const std::vector<Object> right = {Object(501), Object(501.2), Object(499.4)};
    EXPECT_TRUE(compute_truetype_width_corrections_inner(face, 65, right, "WinAnsiEncoding", {}, false).empty());
    face.upem = 0;
    EXPECT_TRUE(compute_truetype_width_corrections_inner(face, 65, widths, "WinAnsiEncoding", {}, false).empty());
    const Bytes junk = {1, 2, 3, 4};
    EXPECT_TRUE(compute_truetype_width_corrections_inner(junk, 65, widths, "WinAnsiEncoding", {}, false).empty());
}

TEST(PdfaWidthCorrections, SymbolicTrueType) {
    TableFace face;
    face.upem = 5000;
    // glyph 0 1000 (200), 1 2508 (501.6), 2 2507 (501.4), 3 3000 (600), 4 4000 (800)
    face.advances = {1000, 2508, 2507, 3000, 4000};
    face.add_cmap(1, 0, {{0x21, 1}, {0x22, 2}});
    face.add_cmap(3, 0, {{0xF023, 4}});
    const std::vector<Object> widths = {Object(500.9), Object(500.9), Object(500), Object(800), Object(700)};
    // FirstChar 0x21: 0x21 Mac glyph 1 -> 502 vs truncated 500 (difference 2); 0x22 -> 501, none;
    // 0x23 through (3,0) at 0xF023 -> 800 vs 500; 0x24 and 0x25 no cmap: glyph 0 (200) unless the
    // subset rule takes the code as glyph id, which only glyphs below the count can be.
    EXPECT_EQ(compute_symbolic_truetype_width_corrections(face, 0x21, widths, false),
              (Corrections{{0, 502}, {2, 800}, {3, 200}, {4, 200}}));
    // In a subset, code 4 is glyph 4 (800, as declared at index 3 when FirstChar is 1).
    const std::vector<Object> subset_widths = {Object(900), Object(900), Object(900), Object(800), Object(900)};
    TableFace plain = face;
    plain.records.clear();
    plain.subtables.clear();
    EXPECT_EQ(compute_symbolic_truetype_width_corrections(plain, 1, subset_widths, true),
              (Corrections{{0, 502}, {1, 501}, {2, 600}, {4, 200}}));
    EXPECT_EQ(compute_symbolic_truetype_width_corrections(plain, 1, subset_widths, false),
              (Corrections{{0, 200}, {1, 200}, {2, 200}, {3, 200}, {4, 200}}));
}

// Glyphs: 0 .notdef 250, 1 A 600, 2 endash 500, 3 B 600.96, 4 C 600.94.
CffSpec difference_spec() {
    CffSpec s;
    s.charstrings = {Charstring().n(250).op(14), Charstring().n(600).op(14), Charstring().n(500).op(14),
                     Charstring().n(600.96).op(14), Charstring().n(600.94).op(14)};
    s.charset = charset_of({sid("A"), sid("endash"), sid("B"), sid("C")});
    return s;
}

TEST(PdfaWidthCorrections, SymbolicCffByDifferences) {
    const Bytes program = build_cff(difference_spec());
    const std::vector<Object> widths = {Object(600), Object(600), Object(600), Object("x")};
    // FirstChar 10; code 5 lies below it and is ignored; code 13 holds a name.
    const Diffs diffs = {{5, "B"}, {10, "B"}, {11, "C"}, {12, "nothere"}, {13, "B"}, {40, "B"}};
    EXPECT_EQ(compute_symbolic_difference_width_corrections(program, 10, widths, diffs), (Corrections{{0, 601}}));
    EXPECT_TRUE(compute_symbolic_difference_width_corrections(Bytes{0, 1}, 10, widths, diffs).empty());
}

TEST(PdfaWidthCorrections, Type1Program) {
    Type1Parsed program;
    program.encoding_name = "StandardEncoding";
    program.widths = {{".notdef", 250}, {"A", 722}, {"endash", 500}, {"B", 667}, {"Lslash", 611}, {"space", 278}};
    program.font_matrix_scale = 0.001;
    struct Case {
        const char* what;
        std::uint32_t code;
        Diffs diffs;
        std::string base;
        double declared;
        std::optional<Type1WidthCorrection> want;
    };
    const std::vector<Case> cases = {
        {"Differences name missing from the program: .notdef", 65, {{65, "Aring"}}, "", 700, {{0, 250, true, false}}},
        {"endash through the program's named encoding", 177, {}, "", 556, {{0, 500, false, true}}},
        {"endash from Differences is no punctuation", 177, {{177, "endash"}}, "", 556, {{0, 500, false, false}}},
        {"an empty Differences name leaves the entry", 65, {{65, ""}}, "", 700, std::nullopt},
        {"base encoding name", 66, {}, "WinAnsiEncoding", 600, {{0, 667, false, false}}},
        {"within one unit", 66, {}, "WinAnsiEncoding", 666.2, std::nullopt},
        // A URW subset (Nimbus Roman) declared 444 there; Lslash has no
        // character name, and was measured as .notdef (250).
        {"Lslash through the program's StandardEncoding", 232, {}, "", 444, {{0, 611, false, false}}},
        {"Lslash through a StandardEncoding base", 232, {}, "StandardEncoding", 444, {{0, 611, false, false}}},
        // WinAnsiEncoding names code 160 "space" (the glyph list's "nbspace"
        // is in no URW program): a declared .notdef width there is wrong.
        {"no-break space under WinAnsiEncoding", 160, {}, "WinAnsiEncoding", 250, {{0, 278, false, false}}},
        {"no-break space declared right", 160, {}, "WinAnsiEncoding", 278, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::vector<Object> widths = {Object(c.declared)};
        const auto got = compute_type1_fontfile_width_corrections(program, c.code, widths, c.base, c.diffs);
        if (c.want) {
            ASSERT_EQ(got.size(), 1u) << c.what;
            EXPECT_EQ(got[0], *c.want) << c.what;
        } else {
            EXPECT_TRUE(got.empty()) << c.what;
        }
    }
    // The program's own encoding wins over the base; no name at all gives .notdef with the flag.
    program.encoding = {{65, "B"}};
    program.encoding_name.clear();
    const std::vector<Object> two = {Object(700), Object(700)};
    EXPECT_EQ(compute_type1_fontfile_width_corrections(program, 65, two, "", {}),
              (std::vector<Type1WidthCorrection>{{0, 667, false, false}, {1, 250, true, false}}));
    // The FontMatrix scales the charstring widths.
    program.font_matrix_scale = 0.0005;
    EXPECT_EQ(compute_type1_fontfile_width_corrections(program, 65, two, "", {}).front().width, 334);
    // A width with a fraction (30299 / 46 = 658.67) is rounded, not truncated: a declared 659 is right.
    program.font_matrix_scale = 0.001;
    program.widths["B"] = 30299.0 / 46.0;
    const std::vector<Object> right = {Object(659)};
    EXPECT_TRUE(compute_type1_fontfile_width_corrections(program, 65, right, "", {}).empty());
}

TEST(PdfaWidthRules, Type1Keep) {
    const std::vector<Object> widths = {Object(500), Object("n"), Object(0)};
    struct Case {
        const char* what;
        Type1WidthCorrection c;
        std::string base_font;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"60 units off, no subset", {0, 560, false, false}, "Times-Roman", false},
        {"60 units off, punctuation", {0, 560, false, true}, "Times-Roman", true},
        {"4 units off", {0, 504, false, false}, "Times-Roman", true},
        {"subset keeps all", {0, 560, false, false}, "ABCDEF+Name", true},
        {"ABCDEF+ alone is no subset", {0, 560, false, false}, "ABCDEF+", false},
        {"entry without a number", {1, 504, false, false}, "Times-Roman", false},
        {"index past the array", {5, 504, false, false}, "Times-Roman", false},
        {"0 declared for a glyph the program has", {2, 333, false, false}, "Times-Roman", true},
        {"0 declared where the program lacks the glyph", {2, 250, true, false}, "Times-Roman", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(type1_correction_is_kept(c.c, widths, width_mismatch_subset_flag(c.base_font)), c.kept) << c.what;
    }
    EXPECT_EQ(plan_width_of_type1_correction({3, 0x1'0000'0005, true, true}),
              (std::pair<std::size_t, std::int32_t>{3, 5}));
}

TEST(PdfaWidthRules, CffDifferencesKeep) {
    const std::vector<Object> widths(201, Object(500));
    const std::optional<std::map<std::uint8_t, std::uint16_t>> map = std::map<std::uint8_t, std::uint16_t>{{201, 3}};
    EXPECT_FALSE(cff_differences_correction_is_kept({200, 560}, 0, {}, map, widths));
    EXPECT_TRUE(cff_differences_correction_is_kept({200, 545}, 0, {}, map, widths));
    EXPECT_TRUE(cff_differences_correction_is_kept({65, 9000}, 0, {}, map, widths));
    EXPECT_TRUE(cff_differences_correction_is_kept({200, 560}, 0, {{200, "x"}}, map, widths));
    EXPECT_TRUE(cff_differences_correction_is_kept({200, 560}, 1, {}, map, widths));  // code 201 mapped
}

TEST(PdfaWidthRules, CffType1Keep) {
    CffType1KeepContext context;
    context.notdef_width = 250;
    context.default_width = 0;
    context.encoding_map = std::map<std::uint8_t, std::uint16_t>{{200, 0}, {201, 4}};
    struct Case {
        const char* what;
        WidthCorrection c;
        std::string base;
        bool subset;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"to the .notdef width", {200, 250}, "MacRomanEncoding", false, true},
        {"MacRoman code sent to glyph 0", {200, 600}, "MacRomanEncoding", false, false},
        {"WinAnsi code sent to glyph 0", {200, 600}, "WinAnsiEncoding", false, true},
        {"code the map sends to a glyph", {201, 600}, "MacRomanEncoding", false, true},
        {"code below 128", {65, 600}, "MacRomanEncoding", false, true},
        {"to the default width above 127", {202, 0}, "MacRomanEncoding", false, true},
        {"subset, unsafe code, map glyph 0", {200, 600}, "MacRomanEncoding", true, false},
        {"subset, unsafe code, map glyph 4", {201, 600}, "MacRomanEncoding", true, true},
    };
    for (const auto& c : cases) {
        context.base_encoding = c.base;
        context.subset = c.subset;
        EXPECT_EQ(cff_type1_correction_is_kept(c.c, context), c.kept) << c.what;
    }
}

TEST(PdfaWidthRules, CidWidthAndDeclared) {
    const std::vector<std::int64_t> split = {500, 600};
    EXPECT_EQ(cid_width_from_candidates(split, 1000), 1000);
    EXPECT_EQ(cid_width_from_candidates(split, std::nullopt), 500);  // a tie goes to the smaller
    const std::vector<std::int64_t> three = {600, 500, 600};
    EXPECT_EQ(cid_width_from_candidates(three, std::nullopt), 600);
    const std::vector<std::int64_t> same = {700, 700};
    EXPECT_EQ(cid_width_from_candidates(same, 1000), 700);

    const std::vector<Object> widths = {Object(250), Object(), Object(333.5)};
    EXPECT_EQ(declared_widths_by_code(widths, 32),
              (std::vector<std::pair<std::uint32_t, double>>{{32, 250.0}, {34, 333.5}}));
}

TEST(PdfaWidthRules, GlyphsStillOffTarget) {
    // Rewritten widths 500.04 and 500.06 against a target of 500; glyph 2's charstring cannot be run.
    CffSpec spec;
    spec.charstrings = {Charstring().n(500.04).op(14), Charstring().n(500.06).op(14), Charstring().n(0).op(10).op(14)};
    spec.charset = charset_of({sid("A"), sid("B")});
    const Bytes bytes = build_cff(spec);
    const auto program = cff_parser::cff::Table::parse(bytes);
    ASSERT_TRUE(program);
    EXPECT_EQ(glyphs_still_off_target(*program, {{0, 500}, {1, 500}, {2, 0}}), (std::vector<std::uint16_t>{1, 2}));
}

// Route A: a bare CFF font under an encoding.
CffSpec route_a_spec() {
    CffSpec s;
    // 0 .notdef 250, 1 A 500 (500.4 with the fraction below), 2 Egrave 603, 3 hyphen 333
    s.charstrings = {Charstring().n(250).op(14), Charstring().n(500).op(14), Charstring().n(603).op(14),
                     Charstring().n(333).op(14)};
    s.charset = charset_of({sid("A"), sid("Egrave"), sid("hyphen")});
    return s;
}

TEST(PdfaWidthCorrections, CffRoutes) {
    const Bytes program = build_cff(route_a_spec());
    // Route A. 65 -> A (500) reaches a glyph: declared 500.7 truncates to 500, no correction; declared 480
    // is corrected. 200 (Egrave under WinAnsi) is a code the standard encoding does not reach: declared 600
    // to 603 is accepted because 603 is a width of the program.
    std::vector<Object> widths(256, Object("none"));
    widths[65] = Object(500.7);
    widths[66] = Object(480);  // B: no glyph of that name, nothing found by name or by code
    widths[0xAD] = Object(300);
    widths[200] = Object(600);
    const auto got =
        compute_cff_type1_width_corrections(program, 0, widths, "WinAnsiEncoding", {}, false, nullptr, false);
    EXPECT_EQ(got, (Corrections{{0xAD, 333}, {200, 603}}));
    widths[65] = Object(480);
    EXPECT_EQ(
        compute_cff_type1_width_corrections(program, 0, widths, "WinAnsiEncoding", {}, false, nullptr, false).front(),
        (WidthCorrection{65, 500}));

    // Route C: no encoding in the font, bare program without a custom encoding: code 300 is compared with
    // the .notdef width; code 65 by the program's standard encoding.
    const std::vector<Object> high = {Object(600)};
    EXPECT_EQ(compute_cff_type1_width_corrections(program, 300, high, "", {}, false, nullptr, false),
              (Corrections{{0, 250}}));
    const std::vector<Object> a = {Object(480)};
    EXPECT_EQ(compute_cff_type1_width_corrections(program, 65, a, "", {}, false, nullptr, false),
              (Corrections{{0, 500}}));
    // Nothing parses: nothing proposed, on every route.
    const Bytes junk = {9, 9, 9};
    EXPECT_TRUE(compute_cff_type1_width_corrections(junk, 65, a, "WinAnsiEncoding", {}, false, nullptr, false).empty());
    EXPECT_TRUE(compute_cff_type1_width_corrections(junk, 65, a, "", {}, false, nullptr, false).empty());
}

// Route B: an OpenType face (Nimbus Sans with its "CFF " table replaced)
// and no encoding in the font. Code 200 reaches glyph 1, whose charstring
// gives no width (it calls a subroutine the program lacks): above 127, in a
// font that is no subset, the face's glyph 0 advance (hmtx 278) stands in;
// code 65 reaches the same glyph below 128 and is left alone; code 66
// reaches B (600) through the program's own encoding.
TEST(PdfaWidthCorrections, CffRouteBTakesTheFacesGlyphZeroAdvance) {
    constexpr const char* NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!std::filesystem::exists(NIMBUS)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::ifstream in(NIMBUS, std::ios::binary);
    const std::string face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CffSpec spec;
    spec.charstrings = {Charstring().n(1000).op(14), Charstring().n(0).op(10).op(14), Charstring().n(600).op(14)};
    spec.charset = charset_of({sid("A"), sid("B")});
    spec.encoding = Bytes{0, 2, 200, 66};
    const Bytes cff = build_cff(spec);
    std::string otf = sfnt_build::with_tables(face, {{"CFF ", std::string(cff.begin(), cff.end())}});
    otf.replace(0, 4, "OTTO");  // the builder writes a TrueType directory
    const Bytes program(otf.begin(), otf.end());
    ASSERT_TRUE(open_program_face(program));
    std::vector<Object> widths(256, Object("none"));
    for (const std::size_t code : {65, 66, 200}) widths[code] = Object(900);
    widths[70] = Object(1000);  // .notdef's charstring width: right
    EXPECT_EQ(compute_cff_type1_width_corrections(program, 0, widths, "", {}, false, nullptr, false),
              (Corrections{{66, 600}, {200, 278}}));
    // In a subset the code is left as declared.
    EXPECT_EQ(compute_cff_type1_width_corrections(program, 0, widths, "", {}, true, nullptr, false),
              (Corrections{{66, 600}}));
}

TEST(PdfaWidthRules, SubsetStandardCodeIsSafe) {
    CffSpec spec = route_a_spec();
    spec.charset = charset_of({sid("A"), sid("space"), sid("hyphen")});
    const Bytes program = build_cff(spec);
    EXPECT_FALSE(subset_standard_cff_code_is_safe(program, 66, "", {{66, "space"}}));  // "space" never counts
    EXPECT_TRUE(subset_standard_cff_code_is_safe(program, 66, "", {{66, "A"}}));
    EXPECT_FALSE(subset_standard_cff_code_is_safe(program, 65, "", {}));  // no base below 128
    EXPECT_TRUE(subset_standard_cff_code_is_safe(program, 65, "StandardEncoding", {}));
    EXPECT_TRUE(subset_standard_cff_code_is_safe(program, 0xAD, "", {}));  // WinAnsi above 127: hyphen
    EXPECT_FALSE(subset_standard_cff_code_is_safe(program, 65, "MacRomanEncoding", {}));
}

}  // namespace
