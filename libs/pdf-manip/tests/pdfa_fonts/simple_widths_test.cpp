#include "pdf_manip/pdfa_fonts/simple_widths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/std_strings.hpp"
#include "fixtures.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fonts.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/inline_fonts.hpp"
#include "pdf_manip/pdfa_fonts/widths_after_embedding.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_font_test::build_cff;
using folivane_font_test::Bytes;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

constexpr const char* LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

double entry(const folivane_objkit::document::Document& d, std::uint32_t font, std::uint32_t code) {
    const auto& f = dict(d, font);
    const auto first = *f.find("FirstChar")->as_i64();
    const auto& w = **f.find("Widths")->as_array();
    const Object& e = w.at(static_cast<std::size_t>(code - first));
    return e.is_integer() ? static_cast<double>(*e.as_i64()) : *e.as_float();
}

TEST(PdfaSimpleWidths, TrueTypeMismatchCorrectedAndExtended) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    std::ifstream in(LIBERATION, std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Space declared right (278), exclam wrong (999), quotedbl 354.9 within the tolerance of 355; the
    // /Widths array lies behind a reference.
    auto doc = doc_with({{5,
                          "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 "
                          "/LastChar 34 /Widths 8 0 R /FontDescriptor 6 0 R >>"},
                         {6, "<< /Type /FontDescriptor /Flags 32 /FontFile2 7 0 R >>"},
                         {7, "stream:|" + program},
                         {8, "[278 999 354.9]"}});
    EXPECT_EQ(fix_font_width_mismatches(doc, false), 1u);
    const auto& font = dict(doc, 5);
    EXPECT_EQ(*font.find("Encoding")->as_name(), "WinAnsiEncoding");
    EXPECT_TRUE(font.find("Widths")->is_array());  // written back direct
    EXPECT_EQ(entry(doc, 5, 32), 278);
    EXPECT_EQ(entry(doc, 5, 33), 278);
    EXPECT_DOUBLE_EQ(entry(doc, 5, 34), 354.9);  // kept as it was
    // Codes the program has past the array's end are added (A is 667).
    EXPECT_EQ(*font.find("LastChar")->as_i64(), 255);
    EXPECT_EQ(entry(doc, 5, 'A'), 667);
    // A second run finds nothing more to do.
    EXPECT_EQ(fix_font_width_mismatches(doc, false), 0u);
}

// A descriptor written directly in the font: once the first font step has
// made it an object, the width step reaches the font like any other.
TEST(PdfaSimpleWidths, DirectDescriptorIsPromotedAndItsWidthsCorrected) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    std::ifstream in(LIBERATION, std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = doc_with({{5,
                          "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 "
                          "/LastChar 33 /Widths [278 276] /Encoding /WinAnsiEncoding "
                          "/FontDescriptor << /Type /FontDescriptor /Flags 32 /FontFile2 7 0 R >> >>"},
                         {7, "stream:|" + program}});
    const std::uint32_t before = doc.max_id;
    EXPECT_EQ(promote_inline_font_dicts(doc), 1u);
    ASSERT_EQ(*dict(doc, 5).find("FontDescriptor"), Object(ObjectId{before + 1, 0}));
    EXPECT_EQ(*dict(doc, before + 1).find("FontFile2"), Object(ObjectId{7, 0}));
    EXPECT_EQ(fix_font_width_mismatches(doc, false), 1u);
    EXPECT_EQ(entry(doc, 5, 33), 278);  // exclam, declared 276
}

// Liberation Sans with only its (1,0) subtable left (the others retagged to a
// platform no reader knows) and code 40 (parenleft) unmapped in it: a
// symbolic font then draws .notdef for code 40, though the program's post
// table names a parenleft glyph.
std::string mac_only_without_code_40(std::string b) {
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
    };
    const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    for (std::size_t i = 0; i < u16(4); ++i) {
        const std::size_t record = 12 + 16 * i;
        if (b.compare(record, 4, "cmap") != 0) continue;
        const std::size_t cmap = u32(record + 8);
        for (std::size_t k = 0; k < u16(cmap + 2); ++k) {
            const std::size_t at = cmap + 4 + 8 * k;
            if (u16(at) != 1 || u16(at + 2) != 0) {
                b[at + 1] = 9;
                continue;
            }
            const std::size_t sub = cmap + u32(at + 4);
            if (u16(sub) != 6) return {};
            const std::size_t slot = sub + 10 + 2 * (40 - u16(sub + 6));
            b[slot] = 0;
            b[slot + 1] = 0;
        }
    }
    return b;
}

TEST(PdfaSimpleWidths, SymbolicTrueTypeCodesTheSubtablesMissTakeNotdefsWidth) {
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    std::ifstream in(LIBERATION, std::ios::binary);
    const std::string program =
        mac_only_without_code_40({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    ASSERT_FALSE(program.empty());
    // .notdef is 750 wide, parenright (code 41) 333.
    const auto run = [&](const std::string& widths) {
        auto doc = doc_with({{5,
                              "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 40 "
                              "/LastChar 41 /Widths " +
                                  widths + " /FontDescriptor 6 0 R >>"},
                             {6, "<< /Type /FontDescriptor /Flags 4 /FontFile2 7 0 R >>"},
                             {7, "stream:|" + program}});
        fix_font_width_mismatches(doc, false);
        return std::pair{entry(doc, 5, 40), entry(doc, 5, 41)};
    };
    EXPECT_EQ(run("[750 0]"), std::pair(750.0, 333.0));  // not parenleft's 333
    EXPECT_EQ(run("[0 333]"), std::pair(750.0, 333.0));
}

std::uint16_t standard_string(std::string_view name) { return *cff_parser::std_strings::standard_sid(name); }

TEST(PdfaSimpleWidths, SymbolicStepWritesThroughTheReference) {
    // A classic symbol font with a bare CFF program: glyph B is 700 wide; Differences name code 65 "B".
    CffSpec s;
    s.charstrings = {Charstring().n(250).op(14), Charstring().n(700).op(14)};
    s.charset =
        Bytes{0, static_cast<std::uint8_t>(standard_string("B") >> 8), static_cast<std::uint8_t>(standard_string("B"))};
    const Bytes program = build_cff(s);
    auto doc = doc_with({{5,
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /FirstChar 65 /LastChar 66 "
                          "/Widths 8 0 R /Encoding << /Differences [65 /B] >> /FontDescriptor 6 0 R >>"},
                         {6, "<< /Type /FontDescriptor /Flags 4 /FontFile3 7 0 R >>"},
                         {7, "stream:/Subtype /Type1C|" + std::string(program.begin(), program.end())},
                         {8, "[500 500]"}});
    EXPECT_EQ(fix_symbolic_font_widths(doc, false), 1u);
    EXPECT_TRUE(dict(doc, 5).find("Widths")->is_reference());  // the font keeps its reference
    const auto& widths = **doc.get_object({8, 0}).value()->as_array();
    EXPECT_EQ(*widths[0].as_i64(), 700);
    EXPECT_EQ(*widths[1].as_i64(), 500);  // not named by Differences: not this member's
    // The width-mismatch step leaves a classic symbol font with a CFF program to the symbolic step.
    EXPECT_EQ(fix_font_width_mismatches(doc, false), 0u);
}

// Glyphs .notdef (100) and A (300) of a bare CFF program with FontMatrix 0.002: A is 600 in text space.
Bytes double_scale_program() {
    CffSpec s;
    s.charstrings = {Charstring().n(100).op(14), Charstring().n(300).op(14)};
    s.charset =
        Bytes{0, static_cast<std::uint8_t>(standard_string("A") >> 8), static_cast<std::uint8_t>(standard_string("A"))};
    for (const char* v : {"0.002", "0", "0", "0.002", "0", "0"}) {
        folivane_font_test::append(s.top_extra, folivane_font_test::dict_real(v));
    }
    folivane_font_test::append(s.top_extra, folivane_font_test::dict_op(1207));
    return build_cff(s);
}

// The URW programs hold the superior digits as twosuperior and so on, not
// as "uni00B2": measured through one name the codes got no width (a bare
// CFF program) or none was added (a Type 1 program).
TEST(PdfaSimpleWidths, SuperiorDigitsAreMeasuredUnderTheirListNames) {
    const auto cff = pdf_standard_fonts::cff_program(pdf_standard_fonts::StandardFont::Helvetica);
    auto doc = doc_with({{5,
                          "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans /Encoding /WinAnsiEncoding "
                          "/FontDescriptor 6 0 R >>"},
                         {6, "<< /Type /FontDescriptor /FontFile3 7 0 R >>"},
                         {7, "stream:/Subtype /Type1C|" + std::string(cff.begin(), cff.end())}});
    EXPECT_EQ(fix_missing_simple_font_widths(doc), 1u);
    for (const std::uint32_t code : {178u, 179u, 185u}) EXPECT_EQ(entry(doc, 5, code), 333) << code;
    EXPECT_EQ(entry(doc, 5, 'A'), 667);

    const std::filesystem::path t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    if (!std::filesystem::exists(t1)) GTEST_SKIP() << "the URW base 35 Type 1 fonts are not installed";
    std::ifstream in(t1, std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto type1 = doc_with({{5,
                            "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /Encoding "
                            "/WinAnsiEncoding /FirstChar 32 /LastChar 32 /Widths [278] /FontDescriptor 6 0 R >>"},
                           {6, "<< /Type /FontDescriptor /Flags 32 /FontFile 7 0 R >>"},
                           {7, "stream:|" + program}});
    fix_font_width_mismatches(type1, false);
    const auto& font = dict(type1, 5);
    ASSERT_GE(*font.find("LastChar")->as_i64(), 185);
    for (const std::uint32_t code : {178u, 179u, 185u}) EXPECT_EQ(entry(type1, 5, code), 333) << code;
}

TEST(PdfaSimpleWidths, MissingWidthsAndRecodedGlyphs) {
    const Bytes program = double_scale_program();
    const std::string stream = "stream:/Subtype /Type1C|" + std::string(program.begin(), program.end());
    auto doc =
        doc_with({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 6 0 R >>"},
                  {6, "<< /Type /FontDescriptor /FontFile3 7 0 R >>"},
                  {7, stream},
                  {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Y /FirstChar 32 /Widths [1] /FontDescriptor 9 0 R >>"},
                  {9, "<< /Type /FontDescriptor /FontFile 10 0 R >>"},
                  {10, "stream:|%!PS-AdobeFont-1.0: Y"}});
    EXPECT_EQ(fix_missing_simple_font_widths(doc), 1u);  // font 8 has both keys
    const auto& font = dict(doc, 5);
    EXPECT_EQ(*font.find("FirstChar")->as_i64(), 0);
    EXPECT_EQ(*font.find("LastChar")->as_i64(), 255);
    ASSERT_EQ((*font.find("Widths")->as_array())->size(), 256u);
    EXPECT_EQ(entry(doc, 5, 'A'), 600);  // 300 glyph units under FontMatrix 0.002
    EXPECT_EQ(entry(doc, 5, 'B'), 0);    // no glyph

    // Recoded glyphs take their width in text space too; codes outside the array are left.
    auto recoded = doc_with({{5,
                              "<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 65 /Widths [250 250.0] "
                              "/FontDescriptor 6 0 R >>"},
                             {6, "<< /Type /FontDescriptor /FontFile3 7 0 R >>"},
                             {7, stream}});
    const std::vector<std::pair<std::uint32_t, std::string>> list = {{64, "A"}, {66, "A"}, {65, "nothere"}};
    sync_widths_for_recoded_glyphs(recoded, {5, 0}, list);
    EXPECT_EQ(entry(recoded, 5, 65), 250);
    EXPECT_EQ(entry(recoded, 5, 66), 600);
}

// The notdef mirror is the conversion's switch, read once when it starts
// ("1" and "true" only), and the width steps follow it: code 127, which
// StandardEncoding leaves undefined and the program's encoding sends to
// .notdef, takes the mirrored width (the program's defaultWidthX, 0, for a
// font with an encoding) only with the mirror on, and keeps 333 without.
TEST(PdfaSimpleWidths, WidthStepsFollowTheConversionsMirrorSwitch) {
    const Bytes program = double_scale_program();
    const std::string stream = "stream:/Subtype /Type1C|" + std::string(program.begin(), program.end());
    const char* previous = std::getenv("PDFA_NOTDEF_WIDTH_MIRROR");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    for (const auto& [value, on] : std::vector<std::pair<const char*, bool>>{
             {"1", true}, {"true", true}, {"yes", false}, {"TRUE", false}, {"0", false}}) {
        SCOPED_TRACE(value);
        ::setenv("PDFA_NOTDEF_WIDTH_MIRROR", value, 1);
        auto doc = doc_with({{5,
                              "<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 126 /LastChar 127 "
                              "/Widths [0 333] /Encoding /StandardEncoding /FontDescriptor 6 0 R >>"},
                             {6, "<< /Type /FontDescriptor /Flags 32 /FontFile3 7 0 R >>"},
                             {7, stream}});
        pdf_manip::pdfa::PdfAConvertOptions options;
        pdf_manip::pdfa::PdfAConversion conversion(doc, options);
        ::unsetenv("PDFA_NOTDEF_WIDTH_MIRROR");  // read already: the steps must not look again
        EXPECT_EQ(conversion.notdef_width_mirror, on);
        for (const FontStep& step : font_step_table())
            if (step.name == "width_mismatches") step.run(conversion);
        EXPECT_EQ(entry(doc, 5, 127), on ? 0 : 333);
    }
    if (saved) ::setenv("PDFA_NOTDEF_WIDTH_MIRROR", saved->c_str(), 1);
}

// The width calls made while a program is embedded take the same switch:
// the widths synced from the new program, and the corrections planned for
// it, give code 127 the mirrored 0 only with the mirror on.
TEST(PdfaSimpleWidths, EmbeddingTimeWidthsFollowTheMirrorSwitch) {
    const Bytes program = double_scale_program();
    const std::string stream = "stream:/Subtype /Type1C|" + std::string(program.begin(), program.end());
    const auto font_doc = [&] {
        return doc_with({{5,
                          "<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 126 /LastChar 127 "
                          "/Widths [0 333] /Encoding /StandardEncoding /FontDescriptor 6 0 R >>"},
                         {6, "<< /Type /FontDescriptor /Flags 32 /FontFile3 7 0 R >>"},
                         {7, stream}});
    };
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        auto synced = font_doc();
        sync_widths_from_embedded_fonts(synced, nullptr, on);
        EXPECT_EQ(entry(synced, 5, 127), on ? 0 : 333);
        auto planned = font_doc();
        enforce_pdfa_font_compliance(planned, on);
        EXPECT_EQ(entry(planned, 5, 127), on ? 0 : 333);
    }
}

}  // namespace
