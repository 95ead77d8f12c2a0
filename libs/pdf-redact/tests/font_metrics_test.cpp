/*
 * Checks how a font dictionary becomes the metrics that bound its text: the width of each code,
 * the ascent and descent, how strings split into codes, and whether the font must be refused. Most
 * cases write a font as PDF source, pass it through metrics_of and compare what code_width
 * returns. A width comes with a lower bound, equal to it where the font settles the width and 0
 * where it is a guess. The last two tests compare the results with outside sources: installed AFM
 * files, and the widths of extracted text runs.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_standard_fonts/encoding.hpp"

namespace {

namespace af = pdf_redact::area_filter;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_test::PdfBuilder;

// A document holding the font dictionary as object 1 (with `extra` bodies
// as objects 2, 3, ...), and the metrics built from it.
af::FontMetrics metrics_of(const std::string& font, const std::vector<std::string>& extra = {}) {
    PdfBuilder b;
    b.add(font);
    for (const auto& e : extra) b.add(e);
    b.trailer("/Root 1 0 R");
    const std::string pdf = b.build();
    auto doc = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()));
    // Expectations rather than assertions, because the fatal gtest macros need a function that
    // returns void. The document ends with this function, so callers rely on metrics that do not
    // point into it.
    EXPECT_TRUE(doc.has_value());
    auto dict = doc->get_dictionary({1, 0});
    EXPECT_TRUE(dict.has_value());
    return af::build_font(*doc, **dict);
}

// One code with its expected width in thousandths of text space, and the least width it may have.
// {33, 1200, 0} is a pure guess, {32, 500, 500} a known width.
struct Expect {
    std::uint32_t code;
    double width;
    double lower;
};

void check_codes(const af::FontMetrics& m, std::initializer_list<Expect> codes) {
    for (const auto& e : codes) {
        SCOPED_TRACE(e.code);
        const auto w = af::code_width(m, e.code);
        EXPECT_DOUBLE_EQ(w.width, e.width);
        EXPECT_DOUBLE_EQ(w.lower, e.lower);
    }
}

TEST(FontMetrics, Defaults) {
    // An empty dictionary shows the starting values that other cases fall back to: 1200 wide, 950
    // up and 250 down.
    const auto m = metrics_of("<< >>");
    EXPECT_EQ(m.fallback_width, 1200.0);
    EXPECT_EQ(m.ascent, 950.0);
    EXPECT_EQ(m.descent, -250.0);
    EXPECT_EQ(m.code_layout, af::CodeLayout::OneByte);
    EXPECT_FALSE(m.refusal);
    check_codes(m, {{65, 1200, 0}});
}

TEST(FontMetrics, SimpleWidths) {
    const auto m = metrics_of("<< /Type /Font /Subtype /TrueType /FirstChar 32 /Widths [500 /X 600] >>");
    // /X gives no width: a guess, as for a code past the array.
    check_codes(m, {{32, 500, 500}, {33, 1200, 0}, {34, 600, 600}, {35, 1200, 0}, {31, 1200, 0}});
    const auto with_missing = metrics_of(
        "<< /Subtype /TrueType /FirstChar 32 /Widths [500 /X 600] /FontDescriptor << /MissingWidth 250 >> >>");
    check_codes(with_missing, {{35, 250, 250}});
    // The fallback grows with the widest entry: 2000 exceeds 1200 and replaces it, while the 600
    // above left 1200 in place.
    EXPECT_EQ(metrics_of("<< /Widths [2000] >>").fallback_width, 2000.0);
    // A first code that is negative or not a number becomes 0, and a real one loses its fraction.
    EXPECT_EQ(metrics_of("<< /FirstChar -5 /Widths [1] >>").first_char, 0u);
    EXPECT_EQ(metrics_of("<< /FirstChar /A /Widths [1] >>").first_char, 0u);
    EXPECT_EQ(metrics_of("<< /FirstChar 32.9 /Widths [1] >>").first_char, 32u);
}

TEST(FontMetrics, StandardTables) {
    // The subset prefix is ignored when the base name is looked up. Code 39 has two bounds because
    // it may stand for quoteright, 222 wide, or quotesingle, 191 wide: the wider counts as the
    // width, the narrower as the lower bound.
    const auto helvetica = metrics_of("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>");
    ASSERT_NE(helvetica.standard_widths, nullptr);
    // 200 is dieresis in StandardEncoding, the encoding of a standard font
    // without /Encoding.
    check_codes(helvetica, {{105, 222, 222}, {39, 222, 191}, {200, 333, 333}, {64, 1015, 1015}});
    // An embedded program may have other widths than the standard font of that name, so the mere
    // presence of /FontFile2 rules the table out, and code 105 falls back to a guess.
    const auto embedded = metrics_of(
        "<< /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FontDescriptor << /FontFile2 2 0 R >> >>", {"<< >>"});
    EXPECT_EQ(embedded.standard_widths, nullptr);
    check_codes(embedded, {{105, 1200, 0}});
    // The codes 39 and 96 carry names from /Differences and become guesses; code 40 has none and
    // keeps its table width of 333.
    const auto renamed = metrics_of(
        "<< /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [39 /quoteright 96 "
        "/quoteleft] >> >>");
    check_codes(renamed, {{39, 1200, 0}, {96, 1200, 0}, {40, 333, 333}});
    EXPECT_EQ(metrics_of("<< /BaseFont /Courier /Encoding /MacExpertEncoding >>").standard_widths, nullptr);
    EXPECT_EQ(metrics_of("<< /BaseFont /Arial >>").standard_widths, nullptr);
    EXPECT_NE(metrics_of("<< /BaseFont /Courier /Encoding /WinAnsiEncoding >>").standard_widths, nullptr);
}

// Accented letters and Latin punctuation of a standard font through its
// encoding: measured at the fallback width, every glyph after them on the
// line became a guess and an area over a word took the letters beside it.
TEST(FontMetrics, StandardFontsMeasureTheirCodesAbove127ThroughTheirEncoding) {
    const struct {
        const char* font;
        std::vector<Expect> codes;
    } cases[] = {
        // edieresis, Udieresis, endash, quotedblleft.
        {"<< /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         {{0xEB, 556, 556}, {0xDC, 722, 722}, {0x96, 556, 556}, {0x93, 333, 333}}},
        // eacute in Times, the same code's glyph of MacRomanEncoding (Egrave, then eacute at 0x8E).
        {"<< /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>", {{0xE9, 444, 444}}},
        {"<< /BaseFont /Times-Roman /Encoding /MacRomanEncoding >>", {{0xE9, 611, 611}, {0x8E, 444, 444}}},
        // A /Differences name of another glyph is not measured by the table;
        // the base encoding's codes beside it are.
        {"<< /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [235 /bullet] >> >>",
         {{0xEB, 1200, 0}, {0xEC, 278, 278}}},
        // Embedded, or over an encoding that is not Latin: not measured.
        {"<< /BaseFont /Helvetica /Encoding /MacExpertEncoding >>", {{0xEB, 1200, 0}}},
        {"<< /BaseFont /Arial /Encoding /WinAnsiEncoding >>", {{0xEB, 1200, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        const auto m = metrics_of(c.font);
        // check_codes takes an initializer list, which cannot be made from a vector, so the codes
        // go in one by one.
        for (const auto& e : c.codes) check_codes(m, {e});
    }
}

TEST(FontMetrics, RefusalsAndComposites) {
    // A refusal is recorded as text in the metrics, which are still returned. Whoever uses them
    // has to look at refusal before trusting any width.
    const auto vertical = metrics_of("<< /Subtype /Type0 /Encoding /Identity-V >>");
    EXPECT_EQ(vertical.refusal, "vertical writing (CMap Identity-V) is not supported");
    EXPECT_EQ(vertical.code_layout, af::CodeLayout::Unsplit);
    const auto embedded_v =
        metrics_of("<< /Subtype /Type0 /Encoding 2 0 R >>", {"<< /WMode 1 /Length 0 >>\nstream\n\nendstream"});
    EXPECT_EQ(embedded_v.refusal, "vertical writing (embedded CMap, WMode 1) is not supported");
    // A CMap that cannot be had leaves a string one unit of open width.
    const auto unknown = metrics_of("<< /Subtype /Type0 /Encoding /NoSuchCMap-H >>");
    EXPECT_FALSE(unknown.refusal);
    EXPECT_EQ(unknown.code_layout, af::CodeLayout::Unsplit);
    // Four bytes at the fallback of 1200 each give 4800, the widest the string is taken to be when
    // its codes cannot be told apart.
    EXPECT_DOUBLE_EQ(af::code_width(unknown, 0, 4).width, 4800.0);
    // A predefined one gives each code's CID (U+0041 is Adobe-GB1's 34), and
    // the width is that CID's.
    const auto gb = metrics_of(
        "<< /Subtype /Type0 /Encoding /UniGB-UCS2-H /DescendantFonts [<< /W [34 [555] 65 [777]] /DW 1000 >>] >>");
    EXPECT_FALSE(gb.refusal);
    EXPECT_EQ(gb.code_layout, af::CodeLayout::ByCMap);
    // 0x41 is 65, and /W also lists 777 for CID 65. Getting 555 proves that the code went through
    // the CMap to CID 34 and was not taken as a CID itself.
    EXPECT_DOUBLE_EQ(af::code_width(gb, 0x41, 2).width, 555.0);
    EXPECT_DOUBLE_EQ(af::code_width(gb, 0x41, 2).lower, 555.0);
    // The reverse check: 0x22 is 34, yet its CID is another one, so the width is the 1000 of /DW
    // and not 555.
    EXPECT_DOUBLE_EQ(af::code_width(gb, 0x22, 2).width, 1000.0);
    const auto cid =
        metrics_of("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [1 [500 600] 10 20 700] >>] >>");
    EXPECT_EQ(cid.code_layout, af::CodeLayout::TwoByteCid);
    // Both forms of /W are covered. The list gives 500 and 600 to CIDs 1 and 2, and the range
    // gives 700 to 10 through 20, ends included. CID 21 gets the default of 1000, which counts as
    // known.
    check_codes(cid, {{1, 500, 500}, {2, 600, 600}, {10, 700, 700}, {20, 700, 700}, {21, 1000, 1000}});
}

// Type 3 glyphs are measured in glyph space: the font matrix carries their
// widths and heights into the thousandths of text space of every font.
TEST(FontMetrics, Type3GlyphsThroughTheFontMatrix) {
    // The last four operands of d1 are the glyph's box, here from -30 to 70 in height. With the
    // -10 to 120 of d1_b the union is -30 to 120, and a matrix of 0.01 turns that into -300 and
    // 1200.
    const std::string d1_a = "<< /Length 25 >>\nstream\n50 0 0 -30 40 70 d1 0 0 m\nendstream";
    const std::string d1_b = "<< /Length 23 >>\nstream\n50 0 -5 -10 45 120 d1 f\nendstream";
    // d0 sets only a width, so a glyph that starts with it gives no box to bound it by.
    const std::string d0 = "<< /Length 11 >>\nstream\n50 0 d0 0 g\nendstream";
    const struct {
        std::string name;
        std::string font;
        std::vector<std::string> extra;
        std::vector<Expect> codes;
        // Heights are scaled like widths: a top of 90 under 0.01 is 900. A negative vertical scale
        // swaps the ends, so -800 to 100 becomes -100 to 800. Refused fonts keep the defaults of
        // 950 and -250.
        double ascent;
        double descent;
        // Empty when the font is accepted.
        std::string refusal;
    } cases[] = {
        {"scaled by a hundredth",
         "<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /Widths [50 /X] /FontBBox [0 -20 80 90] >>",
         {},
         {{65, 500, 500}, {66, 1200, 0}, {64, 1200, 0}},
         900,
         -200,
         ""},
        {"glyph space upside down",
         "<< /Subtype /Type3 /FontMatrix [0.001 0 0 -0.001 0 0] /FirstChar 0 /Widths [600] /FontBBox [0 -800 500 100] "
         ">>",
         {},
         {{0, 600, 600}},
         800,
         -100,
         ""},
        {"no bounding box: the glyphs' own d1 boxes",
         "<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 1 /Widths [50 50] /FontBBox [0 0 0 0] "
         "/CharProcs << /a 2 0 R /b 3 0 R >> >>",
         {d1_a, d1_b},
         {{1, 500, 500}},
         1200,
         -300,
         ""},
        {"a glyph without a d1 box",
         "<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 0 0] /CharProcs << /a 2 0 R /dot 3 0 R >> "
         ">>",
         {d1_a, d0},
         {},
         950,
         -250,
         "text in a Type3 font without /FontBBox whose glyph /dot declares no box (d1): it cannot be bounded"},
        {"turned",
         "<< /Subtype /Type3 /FontMatrix [0 0.001 -0.001 0 0 0] /FontBBox [0 0 10 10] >>",
         {},
         {},
         950,
         -250,
         "text in a Type3 font whose /FontMatrix turns or moves its glyphs: they cannot be bounded"},
        {"moved",
         "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 5] /FontBBox [0 0 10 10] >>",
         {},
         {},
         950,
         -250,
         "text in a Type3 font whose /FontMatrix turns or moves its glyphs: they cannot be bounded"},
        {"matrix unreadable",
         "<< /Subtype /Type3 /FontMatrix [0.001 0 0] /FontBBox [0 0 10 10] >>",
         {},
         {},
         950,
         -250,
         "text in a Type3 font whose /FontMatrix is not six numbers"},
        {"below the baseline",
         "<< /Subtype /Type3 /FontBBox [0 -500 10 -100] >>",
         {},
         {},
         950,
         -250,
         "text in a Type3 font whose glyphs lie below their baseline: they cannot be bounded"},
        {"nothing to bound by",
         "<< /Subtype /Type3 /FontBBox [0 0 0 0] >>",
         {},
         {},
         950,
         -250,
         "text in a Type3 font without /FontBBox or glyph procedures: its glyphs cannot be bounded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = metrics_of(c.font, c.extra);
        EXPECT_EQ(m.refusal.value_or(""), c.refusal);
        EXPECT_EQ(m.code_layout, af::CodeLayout::OneByte);
        for (const auto& e : c.codes) {
            SCOPED_TRACE(e.code);
            const auto w = af::code_width(m, e.code);
            EXPECT_NEAR(w.width, e.width, 1e-3);
            EXPECT_NEAR(w.lower, e.lower, 1e-3);
        }
        // The file's reals are single precision: 0.01 is not exact.
        EXPECT_NEAR(m.ascent, c.ascent, 1e-3);
        EXPECT_NEAR(m.descent, c.descent, 1e-3);
    }
}

TEST(FontMetrics, CidWidthGroups) {
    // Malformed groups must not spoil their neighbours. The backward range 5 to 3 adds nothing and
    // CID 1 after it is still read; a name inside a list takes up its place, so the 2 belongs to
    // CID 5. The huge range stops at CID 131072, which bounds the memory a file can ask for.
    const struct {
        const char* w;
        std::map<std::uint32_t, double> some;
        std::size_t count;
    } cases[] = {
        {"[5 3 700 1 [400]]", {{1, 400}}, 1},
        {"[1 [500] /X 3]", {{1, 500}}, 1},
        {"[0 4294967295 500]", {{0, 500}, {131072, 500}}, 131073},
        {"[3 [1 /x 2]]", {{3, 1}, {5, 2}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        const auto m =
            metrics_of(fmt::format("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W {} >>] >>", c.w));
        // The exact count shows that no further CIDs slipped in beside the ones listed.
        EXPECT_EQ(m.cid_widths.size(), c.count);
        for (const auto& [cid, w] : c.some) EXPECT_EQ(m.cid_widths.at(cid), w);
    }
}

TEST(FontMetrics, VerticalExtent) {
    // An ascent and descent of 0 count as not given. A positive descent of 200 becomes 0, so the
    // extent still reaches the baseline. A box is taken from the descriptor or the font itself,
    // but three numbers are not a box.
    const struct {
        const char* font;
        double ascent, descent;
    } cases[] = {
        {"<< /FontDescriptor << /Ascent 0 /Descent 0 >> >>", 950, -250},
        {"<< /FontDescriptor << /Ascent 800 /Descent 200 >> >>", 800, 0},
        {"<< /FontDescriptor << /FontBBox [0 -200 1000 900] >> >>", 900, -200},
        {"<< /FontBBox [0 -100 1000 700] >>", 700, -100},
        {"<< /FontBBox [0 -100 1000] >>", 950, -250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        const auto m = metrics_of(c.font);
        EXPECT_EQ(m.ascent, c.ascent);
        EXPECT_EQ(m.descent, c.descent);
    }
}

// The standard tables against the URW AFM files, independent data: the
// width of the glyph WinAnsi puts at each code 32 to 126.
TEST(FontMetrics, StandardTablesMatchTheAfmFiles) {
    const std::pair<const char*, const char*> fonts[] = {
        {"Courier", "NimbusMonoPS-Regular"},
        {"Helvetica", "NimbusSans-Regular"},
        {"Helvetica-Bold", "NimbusSans-Bold"},
        {"Times-Roman", "NimbusRoman-Regular"},
        {"Times-Bold", "NimbusRoman-Bold"},
        {"Times-Italic", "NimbusRoman-Italic"},
        {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    };
    const std::string dir = "/usr/share/fonts/type1/urw-base35/";
    if (!std::ifstream(dir + "NimbusSans-Regular.afm")) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    // Captures the width and the glyph name of a metrics line. The code may be -1, so glyphs
    // outside the font's own encoding are collected too.
    static const std::regex line(R"(^C -?\d+ ; WX (\d+) ; N (\S+) ;)");
    for (const auto& [base, afm] : fonts) {
        SCOPED_TRACE(base);
        std::map<std::string, int> widths;
        std::ifstream in(dir + afm + ".afm");
        std::string text;
        std::smatch m;
        while (std::getline(in, text))
            if (std::regex_search(text, m, line)) widths[m[2]] = std::stoi(m[1]);
        const auto table = af::standard_table(base);
        ASSERT_TRUE(table.has_value());
        for (int code = 32; code <= 126; ++code) {
            const auto name =
                pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::WinAnsi, static_cast<std::uint8_t>(code));
            ASSERT_TRUE(name.has_value());
            // The table starts at the space, so a code's index is the code less 32.
            EXPECT_EQ((*table->first)[code - 32], widths.at(std::string(*name))) << code << " " << *name;
        }
        // The second value of the table is the width of quoteright, kept apart because the slot of
        // code 39 holds quotesingle.
        EXPECT_EQ(table->second, widths.at("quoteright"));
        // The codes above 127 of each Latin encoding, where it names a glyph.
        for (const auto& [encoding, named] : {std::pair{pdf_standard_fonts::Encoding::WinAnsi, "WinAnsiEncoding"},
                                              std::pair{pdf_standard_fonts::Encoding::MacRoman, "MacRomanEncoding"},
                                              std::pair{pdf_standard_fonts::Encoding::Standard, "StandardEncoding"}}) {
            const auto m = metrics_of(fmt::format("<< /BaseFont /{} /Encoding /{} >>", base, named));
            for (int code = 128; code <= 255; ++code) {
                const auto name = pdf_standard_fonts::map_code(encoding, static_cast<std::uint8_t>(code));
                const auto w = af::code_width(m, static_cast<std::uint32_t>(code));
                if (!name) {
                    // A code without a glyph name has nothing to look up and keeps the fallback
                    // width.
                    EXPECT_EQ(w.width, 1200.0) << named << " " << code;
                } else if (widths.contains(std::string(*name))) {
                    // Glyphs that the AFM file does not list are passed over, since there is no
                    // width to compare with.
                    EXPECT_EQ(w.width, widths.at(std::string(*name))) << named << " " << code << " " << *name;
                }
            }
        }
    }
    // These two fixed values need no loop, but an absent font package skips them along with the
    // rest.
    EXPECT_EQ((*af::standard_table("Helvetica")->first)['@' - 32], 1015);
    EXPECT_EQ(af::standard_table("Helvetica")->second, 222);
}

// The text runs and these metrics answer different questions, but for a
// font with /Widths a run's width is the sum of its codes' advances.
TEST(FontMetrics, AgreesWithTextRunsForFontsWithWidths) {
    PdfBuilder b;
    // The page tree and the page refer to each other, so the number of the tree is reserved first
    // and its body set once the page exists.
    const auto pages = b.reserve();
    const auto font = b.add(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Some /FirstChar 65 /Widths [610 520 480] "
        "/FontDescriptor << /MissingWidth 300 >> >>");
    const auto content = b.add_stream("", "BT /F1 11 Tf 10 700 Td (ABCAZ) Tj (CCA) Tj ET");
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F1 {} >> >> >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(font)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const std::string pdf = b.build();
    auto doc = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()));
    ASSERT_TRUE(doc.has_value());
    auto fonts = pdf_manip::text_run::FontMap::from_page(*doc, 1);
    auto editor = pdf_manip::content_editor::editor_for_page(*doc, 1);
    ASSERT_TRUE(fonts && editor);
    const auto runs = pdf_manip::text_run::extract_text_runs(editor->operations, *fonts);
    const auto metrics = af::build_font(*doc, **doc->get_dictionary({font, 0}));
    const std::string shown[] = {"ABCAZ", "CCA"};
    ASSERT_EQ(runs.size(), 2u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        double sum = 0;
        // The bytes are read as unsigned because a code is a number from 0 to 255. Z lies past
        // /Widths and adds the 300 of /MissingWidth.
        for (unsigned char c : shown[i]) sum += af::code_width(metrics, c).width;
        // At size 11 the first run sums 610 + 520 + 480 + 610 + 300 = 2520, which is 27.72 units;
        // the second sums 1570, which is 17.27.
        EXPECT_NEAR(runs[i].width, sum / 1000.0 * 11.0, 0.05);
    }
}

}  // namespace
