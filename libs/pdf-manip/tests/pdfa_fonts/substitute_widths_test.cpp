// A TrueType substitute made to agree with the widths the font declares,
// rather than the font's widths rebuilt from the substitute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cff_parser/cff.hpp"
#include "fixtures.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/font_sources.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/widths_after_embedding.hpp"

// Named, not anonymous: the test batches share one translation unit.
namespace substitute_widths_test {

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Object;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

// Liberation Sans: 2048 units per em, a long metric for every glyph.
Bytes sans() { return *FontSource::builtin_face("LiberationSans-Regular.ttf")->bytes(); }

std::uint16_t advance_of(const Bytes& program, char32_t c) {
    const auto face = pdf_font::sfnt::Face::parse(program);
    return *face->advance(*face->unicode_glyph(c));
}

std::uint32_t checksum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? data[i + k] : 0u);
        sum += word;
    }
    return sum;
}

std::string widths_text(const Document& d, std::uint32_t font) {
    std::string out;
    for (const Object& o : **dict(d, font).find("Widths")->as_array()) {
        if (!out.empty()) out += ' ';
        out += o.is_integer() ? std::to_string(*o.as_i64()) : std::to_string(*o.as_float()).substr(0, 5);
    }
    return out;
}

TEST(PdfaSubstituteWidths, TrueTypeProgramFittedToDeclaredWidths) {
    const Bytes program = sans();
    struct Case {
        const char* what;
        std::string font;
        // Expected advances; 0 for "as the program had it".
        std::vector<std::pair<char32_t, std::uint16_t>> advances;
        bool fitted;
    };
    const std::vector<Case> cases = {
        {"WinAnsi codes reach their glyphs; width x 2048 / 1000, rounded",
         "/FirstChar 65 /Widths [640 660.4] /Encoding /WinAnsiEncoding",
         {{U'A', 1311}, {U'B', 1352}, {U'C', 0}},
         true},
        {"a Differences name reaches its glyph",
         "/FirstChar 200 /Widths [500] /Encoding << /Differences [200 /B] >>",
         {{U'B', 1024}, {U'A', 0}},
         true},
        {"a glyph two codes declare differently keeps its advance",
         "/FirstChar 65 /Widths [640 700] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /A /A] >>",
         {{U'A', 0}},
         false},
        {"a declared 0 claims nothing", "/FirstChar 65 /Widths [0] /Encoding /WinAnsiEncoding", {{U'A', 0}}, false},
        {"a code without a glyph is passed over", "/FirstChar 1 /Widths [640] /Encoding /WinAnsiEncoding", {}, false},
        {"a symbol font is not fitted", "/FirstChar 65 /Widths [640] /FontDescriptor 6 0 R", {{U'A', 0}}, false},
        {"no /FirstChar", "/Widths [640] /Encoding /WinAnsiEncoding", {}, false},
        {"an empty /Widths", "/FirstChar 65 /Widths [] /Encoding /WinAnsiEncoding", {}, false},
    };
    const auto glyf = pdf_font::sfnt::find_table(program, "glyf");
    ASSERT_TRUE(glyf);
    for (const auto& c : cases) {
        const Document doc = doc_with({{5, "<< /Type /Font /Subtype /TrueType /BaseFont /Calibri " + c.font + " >>"},
                                       {6, "<< /Type /FontDescriptor /Flags 4 >>"}});
        const auto out = fit_truetype_to_declared_widths(doc, {5, 0}, program);
        ASSERT_EQ(out.has_value(), c.fitted) << c.what;
        const Bytes& got = out ? *out : program;
        for (const auto& [ch, want] : c.advances)
            EXPECT_EQ(advance_of(got, ch), want != 0 ? want : advance_of(program, ch)) << c.what;
        if (!out) continue;
        // Outlines and size unchanged; the checksums still hold.
        ASSERT_EQ(out->size(), program.size()) << c.what;
        const auto new_glyf = pdf_font::sfnt::find_table(*out, "glyf");
        EXPECT_TRUE(std::ranges::equal(*glyf, *new_glyf)) << c.what;
        EXPECT_EQ(checksum(*out), 0xB1B0AFBAu) << c.what;
        const auto records = pdf_font::sfnt::table_records(*out);
        for (std::size_t r = 0; r < records.size(); ++r) {
            if (records[r].tag != 0x686D7478) continue;  // hmtx
            const std::size_t at = 12 + 16 * r + 4;
            const std::uint32_t stored = (std::uint32_t{(*out)[at]} << 24) | (std::uint32_t{(*out)[at + 1]} << 16) |
                                         (std::uint32_t{(*out)[at + 2]} << 8) | (*out)[at + 3];
            EXPECT_EQ(stored,
                      checksum(std::span<const std::uint8_t>(*out).subspan(records[r].offset, records[r].length)))
                << c.what;
        }
    }
}

TEST(PdfaSubstituteWidths, SubstituteKeepsTheDeclaredWidthsTheFontsOwnProgramDoesNot) {
    Document d = doc_with({
        {5,
         "<< /Type /Font /Subtype /TrueType /BaseFont /Calibri,Bold /FirstChar 65 /LastChar 67 /Widths [579.5 544 "
         "533] /Encoding /WinAnsiEncoding >>"},
        {6,
         "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 65 /LastChar 67 /Widths [579.5 544 "
         "533] /Encoding /WinAnsiEncoding >>"},
    });
    const auto source = *FontSource::builtin_face("LiberationSans-Regular.ttf");
    ASSERT_TRUE(embed_font_on_target(d, {"Calibri,Bold", "TrueType", {5, 0}, {5, 0}, false}, source));
    ASSERT_TRUE(embed_font_on_target(d, {"LiberationSans", "TrueType", {6, 0}, {6, 0}, false}, source));
    const auto program_of = [&](std::uint32_t font) {
        return *read_embedded_font_data(d, *dict(d, font).find("FontDescriptor")->as_reference());
    };
    // The substitute: the producer's widths, real or not, and a program
    // whose advances give them back.
    EXPECT_EQ(widths_text(d, 5), "579.5 544 533");
    const Bytes fitted = program_of(5);
    EXPECT_EQ(advance_of(fitted, U'A'), 1187);
    EXPECT_EQ(advance_of(fitted, U'B'), 1114);
    EXPECT_EQ(dict(d, 5).find("FirstChar")->as_i64().value_or(0), 65);
    // The font's own program: its widths are what the program says.
    EXPECT_EQ(widths_text(d, 6), "667 667 722");
    EXPECT_EQ(program_of(6), sans());
}

// The built-in CFF program a style guess picked (FranklinGothic-Demi gets
// Helvetica) is fitted too; Helvetica itself keeps its own program, and so
// does a font of another name whose widths agree with it.
TEST(PdfaSubstituteWidths, GuessedStandardProgramKeepsTheDeclaredWidths) {
    const std::string rest = " /FirstChar 65 /LastChar 67 /Widths [611 544.5 0] /Encoding /WinAnsiEncoding >>";
    Document d = doc_with({
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /FranklinGothic-Demi" + rest},
        {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica" + rest},
        {7,
         "<< /Type /Font /Subtype /Type1 /BaseFont /Arial /FirstChar 65 /LastChar 67 /Widths [667 667 722] "
         "/Encoding /WinAnsiEncoding >>"},
    });
    const auto source = *FontSource::standard("Helvetica");
    ASSERT_TRUE(embed_font_on_target(d, {"FranklinGothic-Demi", "Type1", {5, 0}, {5, 0}, false}, source));
    ASSERT_TRUE(embed_font_on_target(d, {"Helvetica", "Type1", {6, 0}, {6, 0}, false}, source));
    ASSERT_TRUE(embed_font_on_target(d, {"Arial", "Type1", {7, 0}, {7, 0}, false}, source));
    const auto entries = [&](std::uint32_t font) {
        const auto& widths = **dict(d, font).find("Widths")->as_array();
        EXPECT_EQ(dict(d, font).find("FirstChar")->as_i64().value_or(-1), 0);
        std::string out;
        for (std::size_t code = 65; code <= 67; ++code) {
            const Object& o = widths[code];
            out += (out.empty() ? "" : " ") +
                   (o.is_integer() ? std::to_string(*o.as_i64()) : std::to_string(*o.as_float()).substr(0, 5));
        }
        return out;
    };
    const auto program_of = [&](std::uint32_t font) {
        return *read_embedded_font_data(d, *dict(d, font).find("FontDescriptor")->as_reference());
    };
    // The declared 0 (a code never shown) is not fitted: C keeps 722.
    EXPECT_EQ(entries(5), "611 544.5 722");
    const auto fitted = cff_parser::cff::Table::parse(program_of(5));
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->glyph_width_f64(*fitted->glyph_index_by_name("A")), 611);
    EXPECT_EQ(fitted->glyph_width_f64(*fitted->glyph_index_by_name("B")), 544.5);
    EXPECT_EQ(entries(6), "667 667 722");
    EXPECT_EQ(program_of(6), *source.bytes());
    EXPECT_EQ(entries(7), "667 667 722");
    EXPECT_EQ(program_of(7), *source.bytes());
}

// A hyphen and a soft hyphen that declare two widths (FranklinGothic-Demi
// in an IRS form: 240 and 300) both reach the program's hyphen through
// WinAnsiEncoding's names. The later code is named to a glyph of its own
// (the program's uni00AD, which draws the hyphen, or a copy of the hyphen
// under the code's Differences name), so each keeps its width and the
// program agrees with both.
TEST(PdfaSubstituteWidths, CodesDeclaringTwoWidthsForOneGlyphKeepBoth) {
    struct Case {
        std::string encoding;
        std::string widths;  // codes 45 and 173
        std::string expect;  // widths read back for 45, 173 and 65
        std::string name;    // the glyph code 173 draws ("" : the hyphen)
    };
    const std::vector<Case> cases{
        {"/WinAnsiEncoding", "240 300", "240 300 611", "uni00AD"},
        // The first code keeps the glyph at the program's own width.
        {"/WinAnsiEncoding", "333 250", "333 250 611", "uni00AD"},
        // Same width within the tolerance: nothing to separate.
        {"/WinAnsiEncoding", "300 300.04", "300 300.04 611", ""},
        // A Differences name the program lacks reaches the hyphen through
        // an alternative: a copy of the hyphen takes that name.
        {"<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [173 /softhyphen] >>", "240 300",
         "240 300 611", "softhyphen"},
        // An encoding another font shares stays as it was; this font gets
        // its own, with the shared one's Differences kept.
        {"7 0 R", "240 300", "240 300 611", "uni00AD"},
    };
    const std::string shared = "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [66 /Adieresis] >>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding + " " + c.widths);
        std::string widths;
        for (int code = 45; code <= 173; ++code)
            widths += code == 45    ? c.widths.substr(0, c.widths.find(' '))
                      : code == 173 ? " " + c.widths.substr(c.widths.find(' ') + 1)
                      : code == 65  ? " 611"
                                    : " 0";
        Document d = doc_with({{5,
                                "<< /Type /Font /Subtype /Type1 /BaseFont /FranklinGothic-Demi /FirstChar 45 "
                                "/LastChar 173 /Widths [" +
                                    widths + "] /Encoding " + c.encoding + " >>"},
                               {7, shared}});
        const auto source = *FontSource::standard("Helvetica");
        ASSERT_TRUE(embed_font_on_target(d, {"FranklinGothic-Demi", "Type1", {5, 0}, {5, 0}, false}, source));
        const auto& w = **dict(d, 5).find("Widths")->as_array();
        const auto text = [](const Object& o) {
            return o.is_integer() ? std::to_string(*o.as_i64()) : std::to_string(*o.as_float()).substr(0, 6);
        };
        EXPECT_EQ(text(w[45]) + " " + text(w[173]) + " " + text(w[65]), c.expect);
        const auto program = cff_parser::cff::Table::parse(
            *read_embedded_font_data(d, *dict(d, 5).find("FontDescriptor")->as_reference()));
        ASSERT_TRUE(program);
        const auto hyphen = program->glyph_index_by_name("hyphen");
        ASSERT_TRUE(hyphen);
        EXPECT_NEAR(*program->glyph_width_f64(*hyphen), *w[45].as_float(), 0.05);
        const auto [base, differences] = get_simple_encoding_info(d, dict(d, 5));
        EXPECT_EQ(base, "WinAnsiEncoding");
        EXPECT_EQ(d.objects.at({7, 0}), doc_with({{7, shared}}).objects.at({7, 0}));
        if (c.encoding == "7 0 R") {
            EXPECT_EQ(differences.at(66), "Adieresis");
            EXPECT_TRUE(dict(d, 5).find("Encoding")->if_dict());
        }
        const auto named = differences.find(173);
        if (c.name.empty()) {
            EXPECT_EQ(named, differences.end());
            continue;
        }
        ASSERT_NE(named, differences.end());
        EXPECT_EQ(named->second, c.name);
        const auto own = program->glyph_index_by_name(c.name);
        ASSERT_TRUE(own);
        EXPECT_NE(own->value, hyphen->value);
        EXPECT_NEAR(*program->glyph_width_f64(*own), *w[173].as_float(), 0.05);
        // It draws the hyphen.
        pdf_manip::cff_append::retain_charstrings_detail::Outline a, b;
        ASSERT_TRUE(program->outline(*hyphen, a));
        ASSERT_TRUE(program->outline(*own, b));
        EXPECT_EQ(a.words, b.words);
    }
}

}  // namespace substitute_widths_test
