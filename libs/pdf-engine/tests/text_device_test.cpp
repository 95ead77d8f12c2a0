// The text-extraction device: glyph intake and span assembly, marked content
// and replacement text, image regions, path rules and rulings, the device's
// outputs, ligature folding, glyph styles and the engine's text calls.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine_fixtures.hpp"
#include "expert_font.hpp"
#include "folivane_test/corpus.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_engine/text/ligatures.hpp"
#include "pdf_engine/text/style.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"

namespace text_device_test {

namespace {

using engine_test::build_pages;
using engine_test::open_doc;
using engine_test::page_doc;
using engine_test::PageSpec;
using engine_test::shared;
using folivane_test::PdfBuilder;
using pdf_engine::document::OpenOptions;
using pdf_engine::document::PdfDocument;
using pdf_interpret::interpret::InterpreterWarning;
using pdf_interpret::interpret::WarningSink;
namespace text = pdf_engine::text;
namespace ligatures = pdf_engine::ligatures;
using text::Box;
using text::TextExtractionDevice;
using text::TextSpan;

const std::string HELVETICA = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

struct Switches {
    std::uint8_t mode = 0;
    bool use_actual_text = false;
    bool track_marked_content = false;
};

// Runs page `index` of the document through a fresh device.
TextExtractionDevice run_device(const PdfDocument& doc, Switches s = {}, std::size_t index = 0, WarningSink sink = {}) {
    auto device = TextExtractionDevice::with_mode(s.mode);
    device.use_actual_text = s.use_actual_text;
    device.track_marked_content = s.track_marked_content;
    const auto& page = doc.pdf().pages()[index];
    auto settings = doc.text_extraction_settings();
    settings.warning_sink = sink;
    const auto t = pdf_syntax::page::initial_transform(page, false);
    pdf_interpret::context::Context context(pdf_interpret::geometry::Affine{t[0], t[1], t[2], t[3], t[4], t[5]},
                                            pdf_interpret::geometry::Rect{0, 0, 612, 792}, page.context().xref(),
                                            std::move(settings));
    pdf_interpret::interpret::interpret_page(page, context, device);
    return device;
}

TextExtractionDevice run_content(const std::string& content, Switches s = {},
                                 const std::string& resources = HELVETICA) {
    const PdfDocument doc = open_doc(page_doc(PageSpec{.content = content, .resources = resources}));
    return run_device(doc, s);
}

std::vector<std::string> texts(const std::vector<TextSpan>& spans) {
    std::vector<std::string> out;
    for (const auto& s : spans) out.push_back(s.text);
    return out;
}

// ---------------------------------------------------------------- ligatures

TEST(LigatureTest, FoldReplacesPresentationFormsOnly) {
    EXPECT_EQ(ligatures::fold("o\uFB03ce"), "office");
    EXPECT_EQ(ligatures::fold("\uFB00\uFB02\uFB04\uFB05\uFB06"), "ffflfflstst");
    EXPECT_EQ(ligatures::fold("\uFB13"), "\u0574\u0576");
    EXPECT_FALSE(ligatures::has_ligature("plain text \uFB07 \uFB12"));
    EXPECT_EQ(ligatures::fold("plain \uFB07"), "plain \uFB07");
}

TEST(LigatureTest, FoldSpanSplitsTheLigatureBoxAmongItsLetters) {
    TextSpan span;
    span.text = "\uFB01x";
    span.x = 10;
    span.width = 15;
    span.height = 10;
    span.char_bounds = {{10, 0, 20, 10}, {20, 0, 25, 10}};
    span.advances = {10, 5};
    span.bounds_sources = {text::BoundsSource::Outline, text::BoundsSource::Outline};
    ligatures::fold_span(span);
    EXPECT_EQ(span.text, "fix");
    EXPECT_EQ(span.char_bounds, (std::vector<Box>{{10, 0, 15, 10}, {15, 0, 20, 10}, {20, 0, 25, 10}}));
    EXPECT_EQ(span.advances, (std::vector<double>{5, 5, 5}));
    EXPECT_EQ(span.bounds_sources.size(), 3u);
    EXPECT_EQ(span.bounds_source, text::BoundsSource::Outline);
    EXPECT_TRUE(span.ink_bounds.empty());
}

TEST(LigatureTest, InsertedSpaceGetsABoxBetweenItsNeighbours) {
    TextSpan span;
    span.text = "\uFB01 x";
    span.char_bounds = {{10, 1, 20, 9}, {30, 0, 35, 10}};
    span.bounds_sources = {text::BoundsSource::Outline, text::BoundsSource::Outline};
    ligatures::fold_span(span);
    EXPECT_EQ(span.text, "fi x");
    EXPECT_EQ(span.char_bounds, (std::vector<Box>{{10, 1, 15, 9}, {15, 1, 20, 9}, {20, 1, 30, 9}, {30, 0, 35, 10}}));
    // The space had no box of its own: its source is the advance.
    EXPECT_EQ(span.bounds_source, text::BoundsSource::Advance);
}

TEST(LigatureTest, CharactersBeyondTheBoxesShareTheLastBox) {
    TextSpan span;
    span.text = "\uFB01ab";
    span.char_bounds = {{0, 0, 10, 10}, {10, 0, 14, 10}};
    ligatures::fold_span(span);
    EXPECT_EQ(span.text, "fiab");
    EXPECT_EQ(span.char_bounds, (std::vector<Box>{{0, 0, 5, 10}, {5, 0, 10, 10}, {10, 0, 14, 10}, {10, 0, 14, 10}}));

    TextSpan bare;
    bare.text = "\uFB02y";
    ligatures::fold_span(bare);
    EXPECT_EQ(bare.text, "fly");
    EXPECT_TRUE(bare.char_bounds.empty());
}

// ---------------------------------------------------------------- style

TEST(GlyphStyleTest, NameHints) {
    struct Case {
        const char* name;
        bool bold;
        bool italic;
    } cases[] = {
        {"ABCDEF+Times-Bold", true, false}, {"Demibold", true, false},        {"Foo-SemiBold", true, false},
        {"Arial-Heavy", true, false},       {"Helvetica-Black", true, false}, {"Helvetica-Oblique", false, true},
        {"Slanted", false, true},           {"BOLDITALIC", true, true},       {"Arial", false, false},
    };
    for (const auto& c : cases) {
        const auto h = text::name_style_hints(c.name);
        EXPECT_EQ(h.bold, c.bold) << c.name;
        EXPECT_EQ(h.italic, c.italic) << c.name;
    }
    EXPECT_EQ(text::name_monospace_hint("DejaVu Sans Mono"), std::optional<bool>(true));
    EXPECT_EQ(text::name_monospace_hint("Courier-BoldOblique"), std::optional<bool>(true));
    EXPECT_EQ(text::name_monospace_hint("ABCDEF+NimbusMonL-Regu"), std::optional<bool>(true));
    EXPECT_EQ(text::name_monospace_hint("Arial"), std::nullopt);
    // Latin Modern Mono, embedded by TeX without the fixed-pitch flag; its
    // proportional cut is not fixed-pitch.
    EXPECT_EQ(text::name_monospace_hint("ABCDEF+LMMono10-Regular"), std::optional<bool>(true));
    EXPECT_EQ(text::name_monospace_hint("LMMonoLt10-Bold"), std::optional<bool>(true));
    EXPECT_EQ(text::name_monospace_hint("ABCDEF+LMMonoProp10-Regular"), std::nullopt);
    EXPECT_EQ(text::strip_subset_tag("ABCDEF+Times-Bold"), "Times-Bold");
    EXPECT_EQ(text::strip_subset_tag("ABC+Times"), "ABC+Times");
    EXPECT_EQ(text::inked_chars(" \u00A0a"), 1u);
}

// ---------------------------------------------------------------- glyph intake

TEST(TextDeviceTest, SpansFromASimplePage) {
    auto d = run_content("BT /F1 12 Tf 72 700 Td (Hello World) Tj ET");
    ASSERT_EQ(d.spans.size(), 1u);
    const TextSpan& s = d.spans[0];
    EXPECT_EQ(s.text, "Hello World");
    EXPECT_DOUBLE_EQ(s.x, 72);
    EXPECT_DOUBLE_EQ(s.y, 700);
    EXPECT_NEAR(s.font_size, 12, 1e-9);
    // Helvetica widths: H e l l o space W o r l d.
    EXPECT_NEAR(s.width, 5.167 * 12, 1e-6);
    EXPECT_EQ(s.char_bounds.size(), 11u);
    EXPECT_EQ(s.font_name, std::optional<std::string>("Helvetica"));
    EXPECT_EQ(s.width_source, text::WidthSource::Metric);
    EXPECT_EQ(s.color, (std::optional<std::array<std::uint8_t, 4>>{{0, 0, 0, 255}}));
    EXPECT_EQ(s.render_mode, std::optional<std::uint8_t>(0));
    ASSERT_TRUE(s.transform);
    EXPECT_NEAR((*s.transform)[0], 0.012, 1e-12);
}

// Expert-set glyphs selected through MacExpertEncoding, by name and as the
// base of a Differences array, read as the Unicode of their glyph names
// (old-style figures and small capitals sit in the private use area).
TEST(TextDeviceTest, MacExpertEncodingGivesTheGlyphNamesText) {
    const auto program = folivane_font_test::type1::expert_font_program();
    PdfBuilder b;
    const auto file = b.add_stream(folivane_font_test::type1::font_file_lengths(program),
                                   std::string(program.begin(), program.end()));
    const auto descriptor = b.add(
        "<< /Type /FontDescriptor /FontName /Expert /Flags 4 /FontBBox [0 0 600 700] "
        "/ItalicAngle 0 /Ascent 700 /Descent 0 /StemV 80 /FontFile " +
        PdfBuilder::ref(file) + " >>");
    auto font = [&](const std::string& encoding) {
        return PdfBuilder::ref(
            b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Expert /FirstChar 32 /LastChar 126 "
                  "/Widths [" +
                  [] {
                      std::string w;
                      for (int c = 32; c <= 126; ++c) w += "600 ";
                      return w;
                  }() +
                  "] /Encoding " + encoding + " /FontDescriptor " + PdfBuilder::ref(descriptor) + " >>"));
    };
    const std::string resources =
        "/Font << /E " + font("/MacExpertEncoding") + " /D " +
        font("<< /Type /Encoding /BaseEncoding /MacExpertEncoding /Differences [97 /onehalf] >>") + " >>";
    const PdfDocument doc = open_doc(build_pages(
        b, {{.content = "BT /E 12 Tf 72 700 Td ($0a) Tj /D 12 Tf 0 -40 Td ($a0) Tj ET", .resources = resources}}));
    const auto d = run_device(doc);
    ASSERT_EQ(d.spans.size(), 2u);
    EXPECT_EQ(d.spans[0].text, "\uF724\uF730\uF761");  // dollaroldstyle zerooldstyle Asmall
    EXPECT_EQ(d.spans[1].text, "\uF724\u00BD\uF730");  // dollaroldstyle onehalf zerooldstyle
}

// An embedded Type 1 program that stands for no standard font (a TeX
// page's fonts) carries no ascent or descent of its own: its span takes the
// descriptor's, which the viewer sizes a selection's box by.
TEST(TextDeviceTest, AnEmbeddedType1FontGivesItsSpanTheDescriptorsAscentAndDescent) {
    const auto program = folivane_font_test::type1::expert_font_program();
    PdfBuilder b;
    const auto file = b.add_stream(folivane_font_test::type1::font_file_lengths(program),
                                   std::string(program.begin(), program.end()));
    const auto descriptor = b.add(
        "<< /Type /FontDescriptor /FontName /Expert /Flags 4 /FontBBox [0 -250 600 750] "
        "/ItalicAngle 0 /Ascent 694 /Descent -194 /CapHeight 683 /StemV 80 /FontFile " +
        PdfBuilder::ref(file) + " >>");
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += "600 ";
    const auto font =
        b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Expert /FirstChar 32 /LastChar 126 /Widths [" + widths +
              "] /Encoding /MacExpertEncoding /FontDescriptor " + PdfBuilder::ref(descriptor) + " >>");
    const PdfDocument doc = open_doc(build_pages(b, {{.content = "BT /E 12 Tf 72 700 Td ($0a) Tj ET",
                                                      .resources = "/Font << /E " + PdfBuilder::ref(font) + " >>"}}));
    const auto d = run_device(doc);
    ASSERT_EQ(d.spans.size(), 1u);
    ASSERT_TRUE(d.spans[0].font_metrics.has_value());
    EXPECT_EQ(d.spans[0].font_metrics->ascent, 694.0);
    EXPECT_EQ(d.spans[0].font_metrics->descent, -194.0);
}

TEST(TextDeviceTest, FillThenStrokeGivesOneSpan) {
    auto d = run_content("BT /F1 12 Tf 72 700 Td 2 Tr (Hello) Tj ET");
    ASSERT_EQ(d.spans.size(), 1u);
    EXPECT_EQ(d.spans[0].text, "Hello");
    EXPECT_EQ(d.spans[0].char_bounds.size(), 5u);
}

TEST(TextDeviceTest, InvisibleTextStillBecomesASpan) {
    auto d = run_content("BT /F1 12 Tf 72 700 Td 3 Tr (Hidden) Tj ET");
    ASSERT_EQ(d.spans.size(), 1u);
    EXPECT_EQ(d.spans[0].text, "Hidden");
    EXPECT_EQ(d.spans[0].render_mode, std::optional<std::uint8_t>(3));
}

// An OCR layer sets each word in one size and stretches it to its box with
// the horizontal scaling: the words of a line keep one height whatever their
// scaling, upright or turned, and in both modes of the device.
TEST(TextDeviceTest, HorizontalScalingLeavesTheHeightAlone) {
    struct Case {
        const char* what;
        const char* matrix;  // Tm operands
        double tz;
        double size;  // the size the glyphs stand on the page
    };
    const Case cases[] = {
        {"upright, condensed", "1 0 0 1 72 700", 50, 10},
        {"upright", "1 0 0 1 72 700", 100, 10},
        {"upright, stretched", "1 0 0 1 72 700", 200, 10},
        {"upright, an OCR word's scaling", "1 0 0 1 72 700", 122.9, 10},
        {"a quarter turn, condensed", "0 1 -1 0 300 300", 50, 10},
        {"a quarter turn, stretched", "0 1 -1 0 300 300", 200, 10},
        {"turned by 30 degrees, stretched", "0.8660254 0.5 -0.5 0.8660254 200 300", 200, 10},
        {"scaled by the text matrix, stretched", "2 0 0 2 72 600", 150, 20},
    };
    for (const Case& c : cases) {
        const std::string content = fmt::format("BT /F1 10 Tf {} Tm {} Tz 3 Tr (brown) Tj ET", c.matrix, c.tz);
        for (const bool structure : {false, true}) {
            SCOPED_TRACE(fmt::format("{}{}", c.what, structure ? ", structure mode" : ""));
            auto d = run_content(content, Switches{.track_marked_content = structure});
            // Turned text may come as a span per glyph here: the runs along
            // a turned baseline are joined later.
            std::string text;
            std::size_t boxes = 0;
            for (const TextSpan& s : d.spans) {
                text += s.text;
                EXPECT_NEAR(s.height, c.size, 1e-6);
                EXPECT_NEAR(s.font_size, c.size, 1e-6);
                for (const Box& box : s.char_bounds) EXPECT_NEAR(box[3] - box[1], c.size, 1e-6);
                boxes += s.char_bounds.size();
            }
            EXPECT_EQ(text, "brown");
            EXPECT_EQ(boxes, 5u);
            // The scaling still stretches the advance: "brown" is 2.723 em
            // wide in Helvetica.
            if (std::string_view(c.matrix).starts_with("1 0 0 1")) {
                ASSERT_EQ(d.spans.size(), 1u);
                EXPECT_NEAR(d.spans[0].width, 2.723 * c.size * c.tz / 100.0, 1e-4);
            }
        }
    }
}

TEST(TextDeviceTest, LetterSpacedCapitalsLoseTheirSpacesOnceTheGapsAreRegular) {
    // 3 units of character spacing at 10 points: every gap is wide enough
    // for a word space (above 1.5) and all gaps are equal.
    auto seven = run_content("BT /F1 10 Tf 3 Tc 72 700 Td (ABCDEFG) Tj ET");
    ASSERT_EQ(seven.spans.size(), 1u);
    EXPECT_EQ(seven.spans[0].text, "ABCDEFG");
    EXPECT_EQ(seven.spans[0].char_bounds.size(), 7u);

    // Five letters see only four gaps: the spaces stay at intake.
    auto five = run_content("BT /F1 10 Tf 3 Tc 72 700 Td (ABCDE) Tj ET");
    ASSERT_EQ(five.spans.size(), 1u);
    EXPECT_EQ(five.spans[0].text, "A B C D E");
}

TEST(TextDeviceTest, ALongLetterSpacedRunLosesAllItsSpaces) {
    // Twelve letters: the device keeps only the last eight gaps, so the
    // later ones are judged against gaps that came back round its ring.
    auto twelve = run_content("BT /F1 10 Tf 3 Tc 72 700 Td (ABCDEFGHIJKL) Tj ET");
    ASSERT_EQ(twelve.spans.size(), 1u);
    EXPECT_EQ(twelve.spans[0].text, "ABCDEFGHIJKL");
}

TEST(TextDeviceTest, RecentGapsKeepTheNewestEightInOrder) {
    text::RecentGaps gaps;
    for (int i = 1; i <= 11; ++i) gaps.push_back(i);
    ASSERT_EQ(gaps.size(), text::RecentGaps::CAPACITY);
    for (std::size_t back = 0; back < gaps.size(); ++back) EXPECT_EQ(gaps.from_back(back), 11.0 - back) << back;
    gaps.pop_back();
    gaps.push_back(20);
    EXPECT_EQ(gaps.from_back(0), 20.0);
    EXPECT_EQ(gaps.from_back(1), 10.0);
    EXPECT_EQ(gaps.from_back(7), 4.0);
    gaps.clear();
    EXPECT_TRUE(gaps.empty());
    gaps.push_back(5);
    EXPECT_EQ(gaps.from_back(0), 5.0);
}

TEST(TextDeviceTest, EvenlySpacedDigitsAndDotsKeepTheirSpaces) {
    // The same regular gaps that close up letter-spaced capitals must not
    // merge numbers or dot leaders.
    auto digits = run_content("BT /F1 10 Tf 3 Tc 72 700 Td (1234567) Tj ET");
    ASSERT_EQ(digits.spans.size(), 1u);
    EXPECT_EQ(digits.spans[0].text, "1 2 3 4 5 6 7");
    auto dots = run_content("BT /F1 10 Tf 3 Tc 72 700 Td (........) Tj ET");
    ASSERT_EQ(dots.spans.size(), 1u);
    EXPECT_EQ(dots.spans[0].text, ". . . . . . . .");
}

TEST(TextDeviceTest, TextArrayDisplacementMakesAWordSpace) {
    auto d = run_content("BT /F1 12 Tf 72 700 Td [(Hello) -300 (World) -50 (s)] TJ ET");
    ASSERT_EQ(d.spans.size(), 1u);
    EXPECT_EQ(d.spans[0].text, "Hello Worlds");
}

TEST(TextDeviceTest, SpacingAccentsOverALetterBecomeItsCombiningMark) {
    // TeX draws an accented letter as the spacing accent, a kern back and
    // the letter under it (Helvetica: dieresis \310, acute \302, cedilla
    // \313, circumflex \303). The letter takes the accent as a combining
    // mark after it, wherever the accent was drawn.
    struct Case {
        std::string name;
        std::string content;
        std::string text;
        std::size_t glyphs;
    } cases[] = {
        {"accent drawn before its letter", "[(J) -111.5 (\\310) 444.5 (org) -300 (is)] TJ", "Jo\u0308rg is", 6},
        {"raised over a capital at a word start, opening a span",
         "[(is) -467] TJ 2.5 Ts (\\302) Tj 0 Ts [500 (Etude)] TJ", "is E\u0301tude", 7},
        {"accent drawn after its letter", "[(Franc) 416.5 (\\313) -83.5 (ais)] TJ", "Franc\u0327ais", 8},
        {"an accent beside a letter stays", "(a\\303b) Tj", "a\u02C6b", 3},
        {"ASCII circumflex in running text stays", "(a^b) Tj", "a^b", 3},
    };
    for (const auto& c : cases) {
        for (std::uint8_t mode : {0, 1}) {
            for (bool structure : {false, true}) {
                auto d = run_content("BT /F1 10 Tf 72 700 Td " + c.content + " ET",
                                     Switches{.mode = mode, .track_marked_content = structure});
                ASSERT_EQ(d.spans.size(), 1u) << c.name;
                EXPECT_EQ(d.spans[0].text, c.text) << c.name;
                EXPECT_EQ(d.spans[0].char_bounds.size(), c.glyphs) << c.name;
                if (mode != 0) {
                    EXPECT_EQ(d.deferred_glyphs.size(), c.glyphs) << c.name;
                }
                if (structure) {
                    EXPECT_EQ(d.span_marked_ids.size(), 1u) << c.name;
                }
            }
        }
    }
    // Plain text: the letter and its mark in one word.
    const PdfDocument doc = open_doc(page_doc(PageSpec{
        .content = "BT /F1 10 Tf 72 700 Td [(by) -300 (J) -111.5 (\\310) 444.5 (org)] TJ ET", .resources = HELVETICA}));
    auto text = doc.extract_text(0);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "by Jo\u0308rg\n");
}

TEST(TextDeviceTest, ADrawnSpaceMovedBackOverIsNoWordSpace) {
    // Some producers draw "Calibra " and move back over the space before
    // "tion": nothing separates the two parts on the page. Helvetica's space
    // is 0.278 em; 278 units back cancel it.
    auto cancelled = run_content("BT /F1 10 Tf 72 700 Td [(Calibra ) 278 (tion)] TJ ET", Switches{.mode = 1});
    ASSERT_EQ(cancelled.spans.size(), 1u);
    EXPECT_EQ(cancelled.spans[0].text, "Calibration");
    EXPECT_EQ(cancelled.spans[0].char_bounds.size(), 11u);
    EXPECT_EQ(cancelled.deferred_glyphs.size(), 11u);
    // A space only narrowed by justification stays.
    auto narrowed = run_content("BT /F1 10 Tf 72 700 Td [(Calibra ) 150 (tion)] TJ ET");
    ASSERT_EQ(narrowed.spans.size(), 1u);
    EXPECT_EQ(narrowed.spans[0].text, "Calibra tion");
}

TEST(TextDeviceTest, RaisedTextOpensASpanAboveTheTolerance) {
    EXPECT_EQ(texts(run_content("BT /F1 10 Tf 72 700 Td (A) Tj 4 Ts (B) Tj ET").spans),
              (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(texts(run_content("BT /F1 10 Tf 72 700 Td (A) Tj 3 Ts (B) Tj ET").spans),
              (std::vector<std::string>{"AB"}));
}

// A small mark raised less than the line tolerance is a span of its own:
// the words after it, back on the baseline, do not take its size and
// baseline, nor does the mark take the word's before it. The same sizes
// on one baseline, or text raised in its own size, stay one span.
TEST(TextDeviceTest, ASmallMarkRaisedALittleIsASpanOfItsOwn) {
    const struct {
        const char* content;
        std::vector<std::string> spans;
    } cases[] = {
        {"BT /F1 11 Tf 72 700 Td (a word) Tj /F1 7 Tf 3 Ts (1) Tj /F1 11 Tf 0 Ts ( and more) Tj ET",
         {"a word", "1", " and more"}},
        {"BT /F1 11 Tf 72 700 Td (a word) Tj /F1 7 Tf 2 Ts (12) Tj /F1 11 Tf 0 Ts ( and more) Tj ET",
         {"a word", "12", " and more"}},
        {"BT /F1 11 Tf 72 700 Td (a word) Tj /F1 7 Tf (1) Tj /F1 11 Tf ( and more) Tj ET", {"a word1 and more"}},
        {"BT /F1 11 Tf 72 700 Td (a word) Tj 2 Ts (1) Tj 0 Ts ( and more) Tj ET", {"a word1 and more"}},
        // A capital set small and a little up between capitals: a logo's letter.
        {"BT /F1 10 Tf 72 700 Td (L) Tj /F1 7 Tf 2.2 Ts (A) Tj /F1 10 Tf 0 Ts (TeX) Tj ET", {"LATeX"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(run_content(c.content).spans), c.spans) << c.content;
}

// A UTF-16 string shown through a simple font: the NUL high bytes have no
// text, and their advance opens no word gap between the letters (pdftotext
// reads "þÿHi you" too).
TEST(TextDeviceTest, NulBytesOfAUtf16StringOpenNoWordGap) {
    const PdfDocument doc = open_doc(page_doc(PageSpec{
        .content = "BT /F1 12 Tf 72 700 Td (\\376\\377\\000H\\000i\\000 \\000y\\000o\\000u) Tj ET",
        .resources =
            "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>"}));
    auto text = doc.extract_text(0);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "\u00FE\u00FFHi you\n");
}

TEST(TextDeviceTest, ColourChangeOpensASpan) {
    auto d = run_content("BT /F1 10 Tf 72 700 Td (A) Tj 1 0 0 rg (B) Tj ET");
    ASSERT_EQ(texts(d.spans), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(d.spans[1].color, (std::optional<std::array<std::uint8_t, 4>>{{255, 0, 0, 255}}));
}

TEST(TextDeviceTest, TightBoundsOnlyInANonZeroMode) {
    auto plain = run_content("BT /F1 10 Tf 72 700 Td (A B) Tj ET");
    ASSERT_EQ(plain.spans.size(), 1u);
    plain.compute_tight_bounds();
    EXPECT_TRUE(plain.spans[0].ink_bounds.empty());

    auto tight = run_content("BT /F1 10 Tf 72 700 Td (A B) Tj ET", Switches{.mode = 1});
    ASSERT_EQ(tight.spans.size(), 1u);
    tight.compute_tight_bounds();
    const TextSpan& s = tight.spans[0];
    ASSERT_EQ(s.ink_bounds.size(), 3u);
    EXPECT_EQ(s.bounds_sources[0], text::BoundsSource::Outline);
    // The space has no outline: its box is its advance by the font size.
    EXPECT_EQ(s.bounds_sources[1], text::BoundsSource::Advance);
    EXPECT_NEAR(s.ink_bounds[1][2] - s.ink_bounds[1][0], 2.78, 1e-9);
    EXPECT_EQ(s.bounds_source, text::BoundsSource::Advance);
    // The ink of A sits inside its advance box.
    EXPECT_GE(s.ink_bounds[0][0], 72 - 1e-9);
    EXPECT_LT(s.ink_bounds[0][3], 710);
    EXPECT_NEAR(s.advances[0], 6.67, 1e-9);
}

// A glyph read as several letters (TeX's "fi", which its ToUnicode map reads
// as "f" and "i") gets a box a letter, each as long as that letter in the
// font (Helvetica: f 278, i 222, its fi glyph 500), one after the other
// along the glyph's baseline; tight bounds and advances keep in step. The
// glyph had one box among the letters' boxes, and every reader measured
// the letters of its span by an even share of the span.
TEST(TextDeviceTest, AGlyphReadAsSeveralLettersGetsABoxALetter) {
    const auto document = [](const char* matrix) {
        PdfBuilder b;
        const auto cmap = b.add_stream("", folivane_test::to_unicode_cmap("<00> <FF>", {{"<01>", "<00660069>"}}));
        const auto font = b.add(fmt::format(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
            "/WinAnsiEncoding /Differences [1 /fi] >> /ToUnicode {} >>",
            b.ref(cmap)));
        return open_doc(
            build_pages(b, {PageSpec{.content = fmt::format("BT /F1 10 Tf {} Tm (a ) Tj <01> Tj (lling) Tj ET", matrix),
                                     .resources = fmt::format("/Font << /F1 {} >>", b.ref(font))}}));
    };
    struct Case {
        const char* name;
        const char* matrix;
        std::array<double, 2> dir;
        std::uint8_t mode;
    };
    const std::vector<Case> cases{
        {"level", "1 0 0 1 72 700", {1, 0}, 0},
        {"level, tight bounds", "1 0 0 1 72 700", {1, 0}, 1},
        {"turned a quarter", "0 1 -1 0 300 400", {0, 1}, 0},
    };
    for (const Case& c : cases) {
        const PdfDocument doc = document(c.matrix);
        // Text running up is a span a glyph here; the boxes are taken in order.
        TextSpan s;
        for (TextSpan& part : run_device(doc, Switches{.mode = c.mode}).into_page_spans().spans) {
            s.text += part.text;
            s.char_bounds.insert(s.char_bounds.end(), part.char_bounds.begin(), part.char_bounds.end());
            s.ink_bounds.insert(s.ink_bounds.end(), part.ink_bounds.begin(), part.ink_bounds.end());
            s.advances.insert(s.advances.end(), part.advances.begin(), part.advances.end());
        }
        EXPECT_EQ(s.text, "a filling") << c.name;
        ASSERT_EQ(s.char_bounds.size(), 9u) << c.name;
        // a, space, f, i, l (its advance raised to the device's floor of a
        // quarter em): each starts where the one before it ends.
        const std::array<double, 5> lengths{5.56, 2.78, 2.78, 2.22, 2.5};
        for (std::size_t k = 0; k < lengths.size(); ++k) {
            const Box& box = s.char_bounds[k];
            EXPECT_NEAR(box[2] - box[0], lengths[k], 1e-6) << c.name << " box " << k;
            if (k == 0) continue;
            const Box& before = s.char_bounds[k - 1];
            EXPECT_NEAR(box[0] - before[0], lengths[k - 1] * c.dir[0], 1e-6) << c.name << " box " << k;
            EXPECT_NEAR(box[1] - before[1], lengths[k - 1] * c.dir[1], 1e-6) << c.name << " box " << k;
        }
        if (c.mode == 0) continue;
        ASSERT_EQ(s.ink_bounds.size(), 9u);
        ASSERT_EQ(s.advances.size(), 9u);
        EXPECT_NEAR(s.advances[2], 2.78, 1e-6);
        EXPECT_NEAR(s.advances[3], 2.22, 1e-6);
        // The ligature's ink is cut where its letters meet.
        EXPECT_NEAR(s.ink_bounds[2][2], s.ink_bounds[3][0], 1e-9);
    }
}

// A CID font (TeX's through LuaTeX) is not asked for its widths by letter:
// the page's own glyphs of one letter in that font give the shares (f 300,
// i 280 of the 580 of "fi"), else they are even.
TEST(TextDeviceTest, ACidGlyphReadAsSeveralLettersIsSplitByThePagesOwnLetters) {
    for (const bool letters_on_page : {true, false}) {
        PdfBuilder b;
        const auto cmap = b.add_stream(
            "", folivane_test::to_unicode_cmap(
                    "<0000> <FFFF>",
                    {{"<0001>", "<0066>"}, {"<0002>", "<0069>"}, {"<0003>", "<00660069>"}, {"<0004>", "<0061>"}}));
        const auto cid = b.add(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SampleRoman /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /DW 500 /W [1 [300 280 580]] >>");
        const auto font = b.add(fmt::format(
            "<< /Type /Font /Subtype /Type0 /BaseFont /SampleRoman /Encoding /Identity-H /DescendantFonts [{}] "
            "/ToUnicode {} >>",
            b.ref(cid), b.ref(cmap)));
        // "afi", then on a line of its own "fa" and "ia" (or "aa" twice).
        const std::string others =
            letters_on_page ? "<00010004> Tj 0 -20 Td <00020004>" : "<00040004> Tj 0 -20 Td <00040004>";
        const PdfDocument doc = open_doc(build_pages(
            b, {PageSpec{.content = fmt::format("BT /F2 10 Tf 72 700 Td <00040003> Tj 0 -20 Td {} Tj ET", others),
                         .resources = fmt::format("/Font << /F2 {} >>", b.ref(font))}}));
        const auto spans = run_device(doc).into_page_spans().spans;
        ASSERT_FALSE(spans.empty());
        const TextSpan& s = spans[0];
        EXPECT_EQ(s.text, "afi");
        ASSERT_EQ(s.char_bounds.size(), 3u);
        const double f = letters_on_page ? 3.0 : 2.9;
        EXPECT_NEAR(s.char_bounds[1][2] - s.char_bounds[1][0], f, 1e-6) << letters_on_page;
        EXPECT_NEAR(s.char_bounds[2][0], s.char_bounds[1][2], 1e-9);
        EXPECT_NEAR(s.char_bounds[2][2], 72 + 5 + 5.8, 1e-6);
    }
}

// ---------------------------------------------------------------- marked content

TEST(TextDeviceTest, ReplacementTextOfAFigureIsPlacedOverItsBox) {
    auto d =
        run_content("/Figure << /ActualText (E = mc2) >> BDC 10 20 50 30 re f EMC", Switches{.use_actual_text = true});
    ASSERT_EQ(d.spans.size(), 1u);
    const TextSpan& s = d.spans[0];
    EXPECT_EQ(s.text, "E = mc2");
    EXPECT_DOUBLE_EQ(s.x, 10);
    EXPECT_DOUBLE_EQ(s.y, 20);
    EXPECT_DOUBLE_EQ(s.width, 50);
    EXPECT_DOUBLE_EQ(s.font_size, 30);
    EXPECT_EQ(s.width_source, text::WidthSource::Estimate);
    EXPECT_EQ(s.bounds_source, text::BoundsSource::Advance);
    EXPECT_EQ(s.transform, (std::optional<text::Matrix>{{0.03, 0, 0, 0.03, 10, 20}}));
}

TEST(TextDeviceTest, ReplacementTextReplacesGlyphsOnce) {
    const std::string content = "/Span << /ActualText (Hi) >> BDC BT /F1 10 Tf 72 700 Td (H) Tj (i) Tj ET EMC";
    auto replaced = run_content(content, Switches{.use_actual_text = true});
    ASSERT_EQ(texts(replaced.spans), (std::vector<std::string>{"Hi"}));
    ASSERT_EQ(replaced.spans[0].char_bounds.size(), 1u);
    EXPECT_DOUBLE_EQ(replaced.spans[0].char_bounds[0][0], 72);

    // Without the switch the glyphs keep their own text and nothing is placed.
    auto own = run_content("/Span << /ActualText (Other) >> BDC BT /F1 10 Tf 72 700 Td (Hi) Tj ET EMC");
    EXPECT_EQ(texts(own.spans), (std::vector<std::string>{"Hi"}));

    // An empty replacement suppresses the glyphs.
    auto empty = run_content("/Span << /ActualText () >> BDC BT /F1 10 Tf 72 700 Td (Hi) Tj ET EMC",
                             Switches{.use_actual_text = true});
    EXPECT_TRUE(empty.spans.empty());
}

TEST(TextDeviceTest, NestedReplacementTextsPlaceOnlyTheInnerOne) {
    auto d =
        run_content("/Span << /ActualText (Outer) >> BDC /Span << /ActualText (Inner) >> BDC 10 10 40 40 re f EMC EMC",
                    Switches{.use_actual_text = true});
    EXPECT_EQ(texts(d.spans), (std::vector<std::string>{"Inner"}));
}

TEST(TextDeviceTest, WidgetReplacementTextWithoutDrawingTakesTheAnnotationBox) {
    PdfBuilder b;
    const auto ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]",
                                 "/Tx << /ActualText (Signed by me) >> BDC EMC");
    const auto widget =
        b.add("<< /Type /Annot /Subtype /Widget /Rect [100 200 200 220] /AP << /N " + PdfBuilder::ref(ap) + " >> >>");
    const std::string file = build_pages(b, {{.extra = "/Annots [" + PdfBuilder::ref(widget) + "]"}});
    auto d = run_device(open_doc(file));
    ASSERT_EQ(d.spans.size(), 1u);
    EXPECT_EQ(d.spans[0].text, "Signed by me");
    EXPECT_DOUBLE_EQ(d.spans[0].x, 100);
    EXPECT_DOUBLE_EQ(d.spans[0].y, 200);
    EXPECT_DOUBLE_EQ(d.spans[0].width, 100);
    EXPECT_DOUBLE_EQ(d.spans[0].font_size, 20);
}

TEST(TextDeviceTest, StructureModeNumbersSpansBySequence) {
    auto d = run_content(
        "/P << /MCID 0 >> BDC BT /F1 10 Tf 72 700 Td (A) Tj ET EMC /P << /MCID 1 >> BDC BT /F1 10 Tf 80 700 Td (B) Tj "
        "ET EMC BT /F1 10 Tf 72 600 Td (C) Tj ET",
        Switches{.track_marked_content = true});
    ASSERT_EQ(texts(d.spans), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(d.span_marked_ids, (std::vector<std::optional<std::uint32_t>>{
                                     std::optional<std::uint32_t>(0), std::optional<std::uint32_t>(1), std::nullopt}));
}

// ---------------------------------------------------------------- images

TEST(TextDeviceTest, ImagesArePlacedButNeverDecoded) {
    PdfBuilder b;
    // A huge image whose data is not a deflate stream at all: decoding it
    // would fail (and allocate a lot); placing it must not touch it.
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
        "/Filter /FlateDecode",
        "this is not deflate data");
    const std::string file = build_pages(
        b, {{.content =
                 "q 100 0 0 50 10 20 cm /Im1 Do Q q 0.5 0 0 0.5 300 300 cm /Im1 Do Q q 50 0 0 50 300 300 cm /Im1 Do Q",
             .resources = "/XObject << /Im1 " + PdfBuilder::ref(image) + " >>"}});
    std::atomic<int> warnings{0};
    auto d = run_device(open_doc(file), {}, 0, WarningSink([&](const InterpreterWarning&) { ++warnings; }));
    EXPECT_EQ(warnings.load(), 0);
    // The image fills the unit square of its user space; the half-unit one
    // is too small to count as a region.
    EXPECT_EQ(d.image_regions, (std::vector<Box>{{10, 20, 110, 70}, {300, 300, 350, 350}}));

    // The engine call runs through the same device.
    const PdfDocument doc = open_doc(file);
    EXPECT_EQ(doc.extract_text(0), std::string());
}

TEST(TextDeviceTest, ImageClippedBelowOneUnitIsNotARegion) {
    PdfBuilder b;
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "x");
    const std::string file = build_pages(b, {{.content = "0 0 100 0.5 re W n q 100 0 0 100 0 0 cm /Im1 Do Q",
                                              .resources = "/XObject << /Im1 " + PdfBuilder::ref(image) + " >>"}});
    auto d = run_device(open_doc(file));
    EXPECT_TRUE(d.image_regions.empty());
}

// ---------------------------------------------------------------- paths

TEST(TextDeviceTest, RulesRulingsAndPaintedBoxesFromPaths) {
    using text::HorizontalRule;
    using text::Ruling;
    struct Case {
        const char* name;
        std::string content;
        std::vector<HorizontalRule> rules;
        std::vector<Ruling> rulings;
        std::size_t painted;
    } cases[] = {
        {"stroked line", "10 100 m 40 100 l S", {{10, 40, 100}}, {{10, 100, 40, 100}}, 0},
        {"thin bar", "10 100 30 2 re f", {{10, 40, 101}}, {{10, 101, 40, 101}}, 1},
        {"thin rectangle",
         "10 100 30 3.5 re f",
         {},
         {{10, 100, 40, 100}, {10, 103.5, 40, 103.5}, {10, 100, 10, 103.5}, {40, 100, 40, 103.5}},
         1},
        {"short bar", "10 100 23.9 1 re f", {}, {{10, 100.5, 33.9, 100.5}}, 0},
        {"rounded rectangle", "10 100 m 40 100 l 45 100 45 110 40 110 c 10 110 l h f", {}, {}, 1},
        {"seven corners", "10 100 m 40 100 l 40 110 l 30 110 l 30 110 l 20 110 l 10 110 l h f", {}, {}, 1},
        {"point off the edges", "10 100 m 40 100 l 40 110 l 25 105 l 10 110 l h f", {}, {}, 1},
        {"line partly clipped", "0 0 100 1000 re W n 50 100 m 150 100 l S", {{50, 100, 100}}, {{50, 100, 100, 100}}, 0},
        {"line above the clip", "0 0 100 50 re W n 10 100 m 60 100 l S", {}, {}, 0},
    };
    for (const auto& c : cases) {
        auto d = run_content(c.content);
        EXPECT_EQ(d.horizontal_rules, c.rules) << c.name;
        EXPECT_EQ(d.rulings, c.rulings) << c.name;
        EXPECT_EQ(d.painted_boxes.size(), c.painted) << c.name;
    }
}

TEST(TextDeviceTest, RulesStopAtTheirCapButRulingsGoOn) {
    std::string content;
    for (int i = 0; i < 600; ++i) content += "10 " + std::to_string(100 + i) + " 30 0.5 re f\n";
    auto d = run_content(content);
    EXPECT_EQ(d.horizontal_rules.size(), text::MAX_HORIZONTAL_RULES);
    EXPECT_EQ(d.rulings.size(), 600u);
}

TEST(TextDeviceTest, DrawnRegionsNeedThreeTouchingBoxes) {
    const std::vector<Box> boxes{{0, 0, 10, 10}, {11.5, 0, 21.5, 10}, {21.5, 0, 31.5, 20}};
    EXPECT_EQ(text::cluster_drawn_regions(boxes, 612, 792), (std::vector<Box>{{0, 0, 31.5, 20}}));
    const std::vector<Box> flat{{0, 0, 10, 10}, {11.5, 0, 21.5, 10}, {21.5, 0, 31.5, 10}};
    EXPECT_TRUE(text::cluster_drawn_regions(flat, 612, 792).empty());
    const std::vector<Box> two{{0, 0, 30, 30}, {10, 10, 40, 40}};
    EXPECT_TRUE(text::cluster_drawn_regions(two, 612, 792).empty());
    const std::vector<Box> background{{0, 0, 600, 700}, {10, 10, 20, 20}, {30, 30, 40, 40}};
    EXPECT_TRUE(text::cluster_drawn_regions(background, 612, 792).empty());

    auto d = run_content("0 0 10 10 re f 11.5 0 10 10 re f 21.5 0 10 20 re f");
    EXPECT_EQ(d.take_graphics(612, 792), (std::vector<Box>{{0, 0, 31.5, 20}}));
    EXPECT_TRUE(d.painted_boxes.empty());
}

// A region that grows may come to touch one it had passed over: painted as
// below, the top box is apart from the right one and from the middle one
// until the two join (then reaching y 29, within 2 pt of the top box's 30).
// In every order of painting the three are one region.
TEST(TextDeviceTest, DrawnRegionsMergeUntilNothingMoreTouches) {
    std::vector<Box> boxes{{0, 30, 10, 40}, {20, 0, 30, 29}, {0, 5, 25, 25}};
    std::sort(boxes.begin(), boxes.end());
    do {
        EXPECT_EQ(text::cluster_drawn_regions(boxes, 612, 792), (std::vector<Box>{{0, 0, 30, 40}}))
            << boxes[0][0] << " " << boxes[0][1] << ", " << boxes[1][0] << " " << boxes[1][1];
    } while (std::next_permutation(boxes.begin(), boxes.end()));

    // Two drawings painted interleaved and a lone box: the regions come out
    // in the order of their last boxes, not of their places.
    const std::vector<Box> two{{300, 300, 330, 330}, {0, 0, 10, 10},       {310, 300, 320, 340}, {100, 100, 130, 130},
                               {12, 0, 20, 10},      {305, 335, 312, 345}, {0, 12, 38, 14},      {40, 12, 50, 20}};
    EXPECT_EQ(text::cluster_drawn_regions(two, 612, 792), (std::vector<Box>{{300, 300, 330, 345}, {0, 0, 50, 20}}));

    auto d = run_content("0 30 10 10 re f 20 0 10 29 re f 0 5 25 20 re f");
    EXPECT_EQ(d.take_graphics(612, 792), (std::vector<Box>{{0, 0, 30, 40}}));
}

TEST(TextDeviceTest, ClipSpansKeepsCentresOnTheEdge) {
    std::vector<TextSpan> spans(3);
    spans[0].text = "on edge";
    spans[0].x = 0, spans[0].y = 0, spans[0].width = 20, spans[0].height = 10;  // centre (10, 5)
    spans[1].text = "outside";
    spans[1].x = 50, spans[1].y = 0, spans[1].width = 20, spans[1].height = 10;
    spans[2].text = "nan";
    spans[2].x = std::nan("");
    text::clip_spans(spans, Box{10, 5, 40, 40});
    EXPECT_EQ(texts(spans), (std::vector<std::string>{"on edge"}));
}

// ---------------------------------------------------------------- output

TEST(TextDeviceTest, PageTextAssembly) {
    EXPECT_EQ(text::assemble_page_text({}), "");
    EXPECT_EQ(text::assemble_page_text({"foo", "bar"}), "foo\nbar\n");
    EXPECT_EQ(text::assemble_page_text({"infor-", "  mation is here"}), "information is here\n");
    EXPECT_EQ(text::assemble_page_text({"infor\xE2\x80\x90", "mation is here"}), "information is here\n");
    EXPECT_EQ(text::assemble_page_text({"a\n\n\n\n\n\nb  ", "\n\n"}), "a\n\n\nb\n");
    EXPECT_EQ(text::assemble_page_text({"  \n \n"}), "");
}

TEST(TextDeviceTest, OutputsOfAPageWithoutGlyphs) {
    EXPECT_EQ(std::move(run_content("10 10 100 2 re f")).into_text(), "");
    EXPECT_TRUE(std::move(run_content("")).into_blocks().empty());
    EXPECT_TRUE(std::move(run_content("", Switches{.track_marked_content = true})).into_raw_blocks(0, 0).empty());
}

TEST(TextDeviceTest, PlainTextOfTwoParagraphs) {
    auto text = std::move(run_content("BT /F1 12 Tf 72 700 Td (First line) Tj 0 -300 Td (Second) Tj ET")).into_text();
    EXPECT_EQ(text, "First line\nSecond\n");
}

// Styles are remembered per font object across pages and documents: a font
// of a closed document whose address a new font takes is no match.
TEST(TextDeviceTest, StylesOfFontsOfEarlierDocumentsAreNotTakenForNewOnes) {
    const std::string times_bold = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >> >>";
    for (int round = 0; round < 4; ++round) {
        for (const bool bold : {false, true}) {
            auto d = run_content("BT /F1 12 Tf 72 700 Td (Word) Tj ET", {}, bold ? times_bold : HELVETICA);
            ASSERT_EQ(d.spans.size(), 1u);
            EXPECT_EQ(d.spans[0].font_name, std::optional<std::string>(bold ? "Times-Bold" : "Helvetica"));
            EXPECT_EQ(d.spans[0].is_bold, bold);
        }
    }
}

// One font dictionary under two resource names: only the OCR layer's name
// marks its spans, whichever name comes first.
TEST(TextDeviceTest, OnlyTheOcrResourceNameMarksTheSpansOfAFont) {
    for (const bool ocr_first : {false, true}) {
        PdfBuilder b;
        const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const std::string ocr = "BT /PdfOcrFont 12 Tf 72 700 Td (Scanned) Tj ET ";
        const std::string plain = "BT /F1 12 Tf 72 600 Td (Drawn) Tj ET ";
        const PdfDocument doc =
            open_doc(build_pages(b, {PageSpec{.content = ocr_first ? ocr + plain : plain + ocr,
                                              .resources = "/Font << /F1 " + PdfBuilder::ref(font) + " /PdfOcrFont " +
                                                           PdfBuilder::ref(font) + " >>"}}));
        auto d = run_device(doc);
        ASSERT_EQ(d.spans.size(), 2u);
        for (const TextSpan& s : d.spans) {
            EXPECT_EQ(s.ocr_layer, s.text == "Scanned") << s.text;
            EXPECT_EQ(s.font_name, std::optional<std::string>("Helvetica"));
        }
    }
}

// A page put out as text leaves its spans' box lists and long texts to the
// spans this thread opens next: they must start empty, whatever their room.
TEST(TextDeviceTest, SpansAfterAPagePutOutAsTextHoldOnlyTheirOwnBoxesAndText) {
    const std::string long_line = "BT /F1 12 Tf 72 700 Td (A line long enough to fill its box list twice over) Tj ET";
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(std::move(run_content(long_line)).into_text(),
                  "A line long enough to fill its box list twice over\n");
        auto d = run_content("BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -20 Td (Worlds apart, far away) Tj ET");
        ASSERT_EQ(d.spans.size(), 2u);
        EXPECT_EQ(texts(d.spans), (std::vector<std::string>{"Hello", "Worlds apart, far away"}));
        for (const TextSpan& s : d.spans) {
            ASSERT_EQ(s.char_bounds.size(), s.text.size());
            EXPECT_DOUBLE_EQ(s.char_bounds.front()[0], 72);
            EXPECT_DOUBLE_EQ(s.char_bounds.front()[1], s.y);
        }
    }
}

// ---------------------------------------------------------------- engine calls

TEST(EngineTextTest, PageIndexAtPageCountIsOutOfRange) {
    PdfBuilder b;
    const PdfDocument doc = open_doc(build_pages(b, {{}, {}, {}}));
    const auto r = doc.extract_text(3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "page 3 out of range (document has 3 pages)");
    EXPECT_FALSE(doc.extract_text_blocks(3));
}

// On a line that runs along y (a page turned by /Rotate, or text drawn
// turned, alone or beside level lines) each span of one string starts at
// its first letter and ends where the next begins: its width is measured
// along the baseline. Spans of two or more letters ("it", "illin") were
// given the x extent of their widest letter, which opened gaps inside words
// for the search and the copy.
TEST(EngineTextTest, TurnedLinesSpansReachAlongTheirBaseline) {
    struct Case {
        const char* name;
        std::string extra;
        std::string content;
    };
    const std::vector<Case> cases{
        {"/Rotate 90", "/Rotate 90", "BT /F1 12 Tf 72 680 Td (within thirty billing) Tj ET"},
        {"/Rotate 270", "/Rotate 270", "BT /F1 12 Tf 72 680 Td (within thirty billing) Tj ET"},
        {"drawn turned", "", "BT /F1 12 Tf 0 1 -1 0 300 100 Tm (within thirty billing) Tj ET"},
        // A turned heading beside level lines, which keep the page upright:
        // the pieces the turned line is joined into ("it", "illin") reached
        // only as far as their widest letter.
        {"drawn turned beside level lines", "",
         "BT /F1 12 Tf 0 1 -1 0 300 100 Tm (within thirty billing) Tj ET "
         "BT /F1 12 Tf 320 700 Td (Payments are due within thirty days) Tj 0 -14 Td "
         "(of the billing date and are made by) Tj 0 -14 Td (bank transfer to the account named) Tj ET"},
        // Going down the page: a piece started at its last letter.
        {"drawn turned downwards beside level lines", "",
         "BT /F1 12 Tf 0 -1 1 0 300 700 Tm (within thirty billing) Tj ET "
         "BT /F1 12 Tf 320 700 Td (Payments are due within thirty days) Tj 0 -14 Td "
         "(of the billing date and are made by) Tj 0 -14 Td (bank transfer to the account named) Tj ET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        const PdfDocument doc =
            open_doc(build_pages(b, {{.extra = c.extra, .content = c.content, .resources = HELVETICA}}));
        auto blocks = doc.extract_text_blocks(0);
        ASSERT_TRUE(blocks);
        // The turned line's spans: the level lines beside it run along x.
        std::vector<pdf_engine::text::TextSpan> spans;
        for (const auto& block : *blocks)
            for (const auto& span : block.spans)
                if (std::abs(pdf_engine::text::baseline_direction(span)[1]) > 0.5) spans.push_back(span);
        ASSERT_GE(spans.size(), 2u);
        double total = 0;
        for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
            const auto& a = spans[i];
            const auto& next = spans[i + 1];
            const auto d = pdf_engine::text::baseline_direction(a);
            const double to_next = (next.x - a.x) * d[0] + (next.y - a.y) * d[1];
            EXPECT_NEAR(a.width, to_next, 0.01) << "span \"" << a.text << "\"";
            total += a.width;
        }
        total += spans.back().width;
        // Helvetica's advances of the string, 7835 thousandths, at 12 points.
        EXPECT_NEAR(total, 94.02, 0.01);
    }
}

// Text set along a curve turns a little from glyph to glyph: each glyph
// that turns more than a few degrees from the one before starts a span of
// its own, under its own angle, and a level line set right after the curve
// on about its baseline does not join it. Glyphs near level were joined into
// one span under the first glyph's angle (the level line with them), which
// laid the rest of them off their place for the viewer and its selection. A
// straight slanted line stays one span.
TEST(EngineTextTest, GlyphsTurningAlongACurveStartSpansOfTheirOwn) {
    // "along" at 8, 0, -8, -16 and -24 degrees, each glyph where the one
    // before it ends; then "code", level, where the curve ends.
    const std::string content =
        "BT /F1 12 Tf 0.9903 0.1392 -0.1392 0.9903 100 500 Tm (a) Tj 1 0 0 1 106.607 500.929 Tm (l) Tj "
        "0.9903 -0.1392 0.1392 0.9903 109.271 500.929 Tm (o) Tj 0.9613 -0.2756 0.2756 0.9613 115.878 500 Tm (n) Tj "
        "0.9135 -0.4067 0.4067 0.9135 122.292 498.161 Tm (g) Tj ET "
        "BT /F1 12 Tf 129.5 496.5 Td (code) Tj ET "
        "BT /F1 12 Tf 0.8944 0.4472 -0.4472 0.8944 100 300 Tm (Straight up) Tj ET";
    PdfBuilder b;
    const PdfDocument doc = open_doc(build_pages(b, {{.content = content, .resources = HELVETICA}}));
    auto blocks = doc.extract_text_blocks(0);
    ASSERT_TRUE(blocks);
    std::vector<std::pair<std::string, long>> found;
    for (const auto& block : *blocks)
        for (const auto& span : block.spans) {
            const auto d = pdf_engine::text::baseline_direction(span);
            found.emplace_back(span.text, std::lround(std::atan2(d[1], d[0]) * 180.0 / M_PI));
        }
    std::sort(found.begin(), found.end());
    const std::vector<std::pair<std::string, long>> expected{
        {"Straight up", 27}, {"a", 8}, {"code", 0}, {"g", -24}, {"l", 0}, {"n", -16}, {"o", -8}};
    EXPECT_EQ(found, expected);
}

// A line slanted well off every axis rises or falls by a good part of the
// size from glyph to glyph: its spans break only where its words lie
// apart along it, and each reaches along its baseline. Measured upright,
// the rise after the wide "w" of a 30-degree line read as a new line
// ("Slanted w" and "ords run up here", copied with a space inside the
// word), steeper lines and those running to the left fell apart into
// pieces of a few letters, and a word space set by the text array
// shrank with the angle until none was read.
TEST(EngineTextTest, SlantedLinesBreakOnlyWhereTheirWordsLieApart) {
    struct Case {
        int degrees;
        std::string shown;
        std::vector<std::string> spans;
        // The page's text, where it is one line.
        std::optional<std::string> text;
    };
    const std::vector<Case> cases{
        {30, "(Slanted words run up here) Tj", {"Slanted words run up here"}, "Slanted words run up here"},
        {60, "(Slanted words run up here) Tj", {"Slanted words run up here"}, "Slanted words run up here"},
        {150, "(Slanted words run up here) Tj", {"Slanted words run up here"}, "Slanted words run up here"},
        {330, "(Slanted words run up here) Tj", {"Slanted words run up here"}, "Slanted words run up here"},
        // A word space given as a move of a third of the size along the line.
        {45, "[(Slanted) -333 (words)] TJ", {"Slanted words"}, "Slanted words"},
        // A size apart along the line: two spans.
        {30, "[(Slanted) -1000 (words)] TJ", {"Slanted", "words"}, std::nullopt},
    };
    // Helvetica's advances of "Slanted words run up here", 11728
    // thousandths, at 12 points.
    const double line_length = 140.736;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} degrees: {}", c.degrees, c.shown));
        const double angle = c.degrees * M_PI / 180.0;
        const double cos = std::cos(angle);
        const double sin = std::sin(angle);
        const std::string content =
            fmt::format("BT /F1 12 Tf {:.6f} {:.6f} {:.6f} {:.6f} 300 400 Tm {} ET", cos, sin, -sin, cos, c.shown);
        PdfBuilder b;
        const PdfDocument doc = open_doc(build_pages(b, {{.content = content, .resources = HELVETICA}}));
        auto blocks = doc.extract_text_blocks(0);
        ASSERT_TRUE(blocks);
        std::vector<TextSpan> spans;
        for (const auto& block : *blocks)
            for (const auto& span : block.spans) spans.push_back(span);
        std::sort(spans.begin(), spans.end(), [&](const TextSpan& p, const TextSpan& q) {
            return (p.x - 300) * cos + (p.y - 400) * sin < (q.x - 300) * cos + (q.y - 400) * sin;
        });
        EXPECT_EQ(texts(spans), c.spans);
        if (c.spans.size() == 1 && c.spans.front() == "Slanted words run up here") {
            EXPECT_NEAR(spans.front().width, line_length, 0.01);
        }
        if (!c.text) continue;
        auto page_text = doc.extract_text(0);
        ASSERT_TRUE(page_text);
        EXPECT_EQ(*page_text, *c.text + "\n");
    }
}

// A line drawn at a slant is read as one line along it, its words in order,
// and lines under one another along the slant in order across it; a line
// set along a curve is one line in order along it, whichever way its
// glyphs turn, and a level listing beside it keeps its lines. Grouped by
// upright boxes, the spans of one slanted line stood one above the other
// and were read upwards ("words" before "Slanted"), and a curve's glyphs
// fell into lines of a glyph or two, some of them between the listing's
// lines.
TEST(EngineTextTest, SlantedAndCurvedLinesReadAlongThemselves) {
    const auto slanted = [](int degrees, double x, double y, std::string_view shown) {
        const double angle = degrees * M_PI / 180.0;
        return fmt::format("BT /F1 12 Tf {:.6f} {:.6f} {:.6f} {:.6f} {} {} Tm {} ET ", std::cos(angle), std::sin(angle),
                           -std::sin(angle), std::cos(angle), x, y, shown);
    };
    const std::string LEVEL = "BT /F1 12 Tf 72 700 Td (The text of the page runs level.) Tj ET ";
    const std::string RING = "we now follow some arbitrary path";
    struct Case {
        std::string name;
        std::string content;
        std::string text;
        // The page's paragraphs, where checked.
        std::optional<std::vector<std::string>> paragraphs;
    };
    const std::vector<Case> cases{
        {"two words a size apart at 30 degrees",
         slanted(30, 300, 400, "[(Slanted) -1000 (words)] TJ"),
         "Slanted words\n",
         {{"Slanted words"}}},
        {"four words at 30 degrees",
         slanted(30, 300, 400, "[(Slanted) -1000 (words) -1000 (run) -1000 (up)] TJ"),
         "Slanted words run up\n",
         {{"Slanted words run up"}}},
        {"two words at 150 degrees, running up to the left",
         slanted(150, 300, 400, "[(Slanted) -1000 (words)] TJ"),
         "Slanted words\n",
         {{"Slanted words"}}},
        // The second line 14 points under the first, across the slant.
        {"two lines at 45 degrees",
         slanted(45, 200, 400, "[(First) -1000 (line)] TJ") +
             slanted(45, 200 + 14 * std::sin(M_PI / 4), 400 - 14 * std::cos(M_PI / 4), "[(Second) -1000 (line)] TJ"),
         "First line\nSecond line\n",
         {{"First line Second line"}}},
        // Under a level line of the page's text: a glyph at the top of the
        // circle lies level.
        {"a curve over the top of a circle",
         LEVEL + folivane_test::text_along_circle("along a path", "F1", 300, 400, 30, 150, 10),
         "The text of the page runs level.\nalong a path\n",
         {{"The text of the page runs level.", "along a path"}}},
        {"a curve turning upside down",
         LEVEL + folivane_test::text_along_circle("label on a bend", "F1", 300, 400, 20, 60, 8),
         "The text of the page runs level.\nlabel on a bend\n",
         {{"The text of the page runs level.", "label on a bend"}}},
        // A label along the left of a circle beside a listing's lines that
        // pass level with it: its pieces fall into separate groups of the
        // paragraphs' segmentation, and are gathered.
        {"a curve beside a listing",
         folivane_test::text_along_circle("along a path", "F1", 150, 400, 20, 100, 10) +
             " BT /F1 8 Tf 190 412 Td (first line of the listing) Tj 0 -10 Td (second line of it) Tj 0 -10 Td "
             "(third line of it) Tj ET",
         "along a path\nfirst line of the listing\nsecond line of it\nthird line of it\n",
         {{"along a path", "first line of the listing second line of it third line of it"}}},
        // A whole ring, each glyph set on 0.85 of its advance (as on the
        // inside of the circle), its last glyph running on into its first:
        // it has no end, and starts at its first glyph drawn, not at its
        // longest step. After a wide letter a word space there measures
        // 0.13 of the size, under a plain one, but a fifth beyond the ring's
        // own glyph gap.
        {"a whole ring of glyphs set tight",
         LEVEL + folivane_test::text_along_circle(
                     RING, "F1", 300, 400, folivane_test::text_along_circle_length(RING, 10, 0, 0.85) / (2 * M_PI), -20,
                     10, 0, 0.85),
         "The text of the page runs level.\nwe now follow some arbitrary path\n",
         {{"The text of the page runs level.", "we now follow some arbitrary path"}}},
        // The same ring turned so that its word gap "some arbitrary" lies at
        // its foot: the glyphs near level there are taken into one span,
        // whose space the glyph intake left out ("somearbitrary").
        {"a whole ring of glyphs set tight, a word gap at its foot",
         LEVEL + folivane_test::text_along_circle(
                     RING, "F1", 300, 400, folivane_test::text_along_circle_length(RING, 10, 0, 0.85) / (2 * M_PI), 126,
                     10, 0, 0.85),
         "The text of the page runs level.\nwe now follow some arbitrary path\n",
         {{"The text of the page runs level.", "we now follow some arbitrary path"}}},
        // Letter-spaced by half the size, a word space being 1.28 of it:
        // every glyph stood a word space apart ("t h i s"), and the chains
        // broke at each word gap, so the words stood in lines of their own.
        {"a letter-spaced label along an arc",
         LEVEL + folivane_test::text_along_circle("this is just a label", "F1", 300, 400, 60, 160, 10, 5),
         "The text of the page runs level.\nthis is just a label\n",
         {{"The text of the page runs level.", "this is just a label"}}},
        // A label whose words the path spreads: its words stand most of a
        // size apart over a tight bend (three spaces on), wider than a step
        // along a curve, and the label read as two lines ("work ok" first).
        {"a label along a bend, its words spread",
         LEVEL + folivane_test::text_along_circle("does it   work ok", "F1", 300, 400, 25, 170, 10),
         "The text of the page runs level.\ndoes it work ok\n",
         {{"The text of the page runs level.", "does it work ok"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        const PdfDocument doc = open_doc(build_pages(b, {{.content = c.content, .resources = HELVETICA}}));
        auto text = doc.extract_text(0);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
        if (!c.paragraphs) continue;
        auto paragraphs = doc.extract_paragraph_blocks(0);
        ASSERT_TRUE(paragraphs);
        std::vector<std::string> found;
        for (const auto& p : *paragraphs) found.push_back(p.text);
        EXPECT_EQ(found, *c.paragraphs);
        // In drawing order (the raw blocks) a page of one paragraph is one
        // block, whose lines break where a level line's would (at a gap of
        // a size); read upright, each word of a slanted line stood apart.
        if (c.paragraphs->size() != 1) continue;
        pdf_engine::blocks::ExtractOptions raw;
        raw.raw = true;
        auto drawn = doc.extract_blocks(raw);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->size(), 1u) << "drawing order";
        if (drawn->size() != 1) continue;
        std::string words = drawn->front().text;
        std::replace(words.begin(), words.end(), '\n', ' ');
        EXPECT_EQ(words, c.paragraphs->front()) << "drawing order";
    }
}

// Labels set along arcs over the letters that name them, as three drawings
// side by side: each label is one curved line, and a curved line is no
// table cell. Gridded with the letters under it, three labels over three
// letters made a table whose cells read the glyphs back in rows ("it se o
// D"). Letter-spaced labels chain whole only along their bend; set plain,
// a label reads whole as well.
TEST(EngineTextTest, LabelsAlongArcsOverLettersAreNoTable) {
    for (const double tracking : {0.0, 3.0}) {
        SCOPED_TRACE(fmt::format("tracking {}", tracking));
        std::string content = "BT /F1 12 Tf 72 700 Td (Three drawings, each with its label along an arc.) Tj ET ";
        for (const double cx : {150.0, 300.0, 450.0})
            content += folivane_test::text_along_circle("does it work", "F1", cx, 400, 30, 170, 10, tracking);
        content += "BT /F1 10 Tf 147 392 Td (A) Tj 150 0 Td (B) Tj 150 0 Td (C) Tj ET";
        PdfBuilder b;
        const PdfDocument doc = open_doc(build_pages(b, {{.content = content, .resources = HELVETICA}}));
        auto blocks = doc.extract_blocks({});
        ASSERT_TRUE(blocks);
        std::string read;
        std::size_t labels = 0;
        for (const auto& block : *blocks) {
            EXPECT_FALSE(std::holds_alternative<pdf_engine::blocks::TableCell>(block.kind)) << block.text;
            if (block.text == "does it work") ++labels;
            read += block.text + " | ";
        }
        EXPECT_EQ(labels, 3u) << read;
    }
}

// Labels set along bends, each ending in an ellipsis, as two drawings side
// by side: the glyphs of one height on both sides of a bend fall into one
// band of the page's rows, and a table is looked for there. A dot of an
// ellipsis is no leader of the glyph that stands before it in its band:
// folded into it, the dots read in the middle of the label ("follow ...
// some"). Cut apart by the page's segmentation and gathered whole, the two
// labels keep the order they stand in: the right one came first.
TEST(EngineTextTest, EllipsesAlongBendsStayAtTheirLabelsEnd) {
    std::string content = "BT /F1 12 Tf 72 700 Td (Two drawings, each with its label along a bend.) Tj ET ";
    content += folivane_test::text_along_circle("we now follow some path...", "F1", 150, 400, 40, 200, 10);
    content += folivane_test::text_along_circle("we now follow some bath...", "F1", 350, 400, 40, 200, 10);
    PdfBuilder b;
    const PdfDocument doc = open_doc(build_pages(b, {{.content = content, .resources = HELVETICA}}));
    auto text = doc.extract_text(0);
    ASSERT_TRUE(text);
    auto paragraphs = doc.extract_paragraph_blocks(0);
    ASSERT_TRUE(paragraphs);
    std::vector<std::string> found;
    for (const auto& p : *paragraphs) found.push_back(p.text);
    EXPECT_EQ(
        *text,
        "Two drawings, each with its label along a bend.\nwe now follow some path...\nwe now follow some bath...\n");
    EXPECT_EQ(found, (std::vector<std::string>{"Two drawings, each with its label along a bend.",
                                               "we now follow some path...", "we now follow some bath..."}));
}

TEST(EngineTextTest, SearchIsCaseInsensitive) {
    PdfBuilder b;
    const PdfDocument doc =
        open_doc(build_pages(b, {{.content = "BT /F1 12 Tf 72 700 Td (Alpha beta) Tj ET", .resources = HELVETICA},
                                 {.content = "BT /F1 12 Tf 72 700 Td (GAMMA) Tj ET", .resources = HELVETICA},
                                 {.content = "BT /F1 12 Tf 72 700 Td (beta) Tj ET", .resources = HELVETICA}}));
    EXPECT_EQ(doc.search_text(""), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(doc.search_text("BETA"), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(doc.search_text("gamma"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(doc.search_text("delta"), (std::vector<std::size_t>{}));
    auto blocks = doc.extract_text_blocks(1);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 1u);
    EXPECT_EQ((*blocks)[0].text(), "GAMMA");
}

TEST(EngineTextTest, StreamLimitFailsExtractionButNotSearch) {
    PdfBuilder b;
    const std::string big(5000, ' ');
    const auto form = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode",
                                   folivane_test::flate(big + "0 0 5 5 re f"));
    const std::string file =
        build_pages(b, {{.content = "BT /F1 12 Tf 72 700 Td (Findme) Tj ET /X1 Do",
                         .resources = HELVETICA + " /XObject << /X1 " + PdfBuilder::ref(form) + " >>"}});
    OpenOptions options;
    options.limits.max_stream_bytes = 1000;
    auto doc = PdfDocument::open_with(shared(file), options);
    ASSERT_TRUE(doc);
    const auto r = doc->extract_text(0);
    ASSERT_FALSE(r);
    const auto* hit = r.error().get_if<pdf_engine::error::LimitExceeded>();
    ASSERT_NE(hit, nullptr) << r.error().debug();
    EXPECT_NE(hit->error.get_if<pdf_engine::limits::StreamTooLarge>(), nullptr);
    EXPECT_EQ(doc->search_text("findme"), (std::vector<std::size_t>{0}));
}

TEST(EngineTextTest, SignatureFieldAppearanceTextIsExtracted) {
    PdfBuilder b;
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 " +
                                     PdfBuilder::ref(font) + " >> >>",
                                 "BT /F1 10 Tf 2 5 Td (Signed) Tj ET");
    const auto widget = b.add("<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [100 200 200 220] /AP << /N " +
                              PdfBuilder::ref(ap) + " >> >>");
    const PdfDocument doc = open_doc(build_pages(b, {{.extra = "/Annots [" + PdfBuilder::ref(widget) + "]"}}));
    EXPECT_EQ(doc.extract_text(0), std::string("Signed\n"));
    // Pages draw signature widgets too.
    EXPECT_FALSE(doc.settings().skip_signature_fields);
}

TEST(EngineTextTest, SpansFromARealPage) {
    const auto found = folivane_test::corpus_file("real/asymptote-doc/TeXShopAndAsymptote.pdf");
    if (!found) GTEST_SKIP() << "no real/asymptote-doc/TeXShopAndAsymptote.pdf in the corpus (FOLIVANE_CORPUS)";
    const std::filesystem::path file = *found;
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = PdfDocument::open(std::move(bytes));
    ASSERT_TRUE(doc);
    auto blocks = doc->extract_text_blocks(0);
    ASSERT_TRUE(blocks);
    std::size_t spans = 0;
    bool title = false;
    for (const auto& block : *blocks) {
        spans += block.spans.size();
        for (const auto& span : block.spans) {
            EXPECT_FALSE(span.text.empty());
            EXPECT_TRUE(std::isfinite(span.x) && std::isfinite(span.y));
            if (span.text.find("Integrating Asymptote") != std::string::npos) title = true;
        }
    }
    EXPECT_GT(spans, 20u);
    EXPECT_TRUE(title);
    auto text = doc->extract_text(0);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("sudo make install"), std::string::npos);
}

}  // namespace

namespace {

std::vector<std::string> raw_block_texts(const std::string& content) {
    auto blocks = std::move(run_content(content, Switches{.track_marked_content = true})).into_raw_blocks(4, 10);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].page, 4u);
        EXPECT_EQ(blocks[i].reading_index, 10 + i);
        out.push_back(blocks[i].text);
    }
    return out;
}

TEST(TextDeviceTest, RawBlocksFollowMarkedContentSizeAndCloseness) {
    // One marked-content number holds two lines far apart together.
    EXPECT_EQ(raw_block_texts("/P << /MCID 0 >> BDC BT /F1 12 Tf 72 700 Td (Line one) Tj 0 -200 Td (Line two) Tj ET "
                              "EMC")
                  .size(),
              1u);
    // A smaller line below a larger one starts a new block.
    EXPECT_EQ(raw_block_texts("BT /F1 12 Tf 72 700 Td (Big line) Tj /F1 10 Tf 0 -20 Td (smaller) Tj ET"),
              (std::vector<std::string>{"Big line", "smaller"}));
    // A short title closely followed by a line of its size joins it; far
    // below, it does not.
    EXPECT_EQ(raw_block_texts("BT /F1 12 Tf 72 700 Td (Title) Tj 0 -12 Td (Body line) Tj ET").size(), 1u);
    EXPECT_EQ(raw_block_texts("BT /F1 12 Tf 72 700 Td (Title) Tj 0 -40 Td (Body line) Tj ET"),
              (std::vector<std::string>{"Title", "Body line"}));
}

TEST(TextDeviceTest, RawBlocksOfATurnedPageComeBackInPageCoordinates) {
    // Text running up the page: the page is turned by 90 degrees.
    auto blocks = std::move(run_content("BT /F1 12 Tf 0 1 -1 0 300 100 Tm (Turned text runs up) Tj ET",
                                        Switches{.track_marked_content = true}))
                      .into_raw_blocks(0, 0);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].spans.size(), 1u);
    EXPECT_NEAR(blocks[0].spans[0].x, 300, 1e-6);
    EXPECT_NEAR(blocks[0].spans[0].y, 100, 1e-6);
    // The box covers the upward run.
    EXPECT_LE(blocks[0].bbox[1], 100 + 1e-6);
    EXPECT_GT(blocks[0].bbox[3], 200);
}

}  // namespace

}  // namespace text_device_test
