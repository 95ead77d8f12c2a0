#include <gtest/gtest.h>

#include <map>

#include "../src/budget.hpp"
#include "folivane_extract/text.hpp"
#include "folivane_support/log.hpp"
#include "folivane_test/peer_tools.hpp"
#include "helpers.hpp"

namespace machine_test {

namespace {

using namespace extract_test;
using namespace folivane_extract::text;

// Helvetica-like simple font without widths (F1), one with widths for A and
// space (F2), one whose code 1 is the fi ligature (F4), one whose codes 1
// and 2 are combining marks, 5 wide and of no advance (F5), and a form /Fm
// that shows "inner".
const std::string FONTS =
    "/Font << /F1 50 0 R /F2 51 0 R /F3 54 0 R /F4 56 0 R /F5 57 0 R >> /XObject << /Fm 52 0 R /Self 53 0 R >> "
    "/Properties << /P1 << /ActualText (alt) >> >>";

std::vector<std::pair<std::uint32_t, std::string>> objects(std::string_view self_content = "/Self Do (x) Tj") {
    const std::string inner = "BT /F1 10 Tf 0 0 Td (inner) Tj ET";
    const std::string self = fmt::format("BT /F1 10 Tf {} ET", self_content);
    return {
        {50, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Foo-Bold /Encoding /WinAnsiEncoding >>"},
        {51,
         "<< /Type /Font /Subtype /Type1 /BaseFont /Bar /FirstChar 32 /Widths [250 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 600] /Encoding /WinAnsiEncoding >>"},
        {52, fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 50 60] /Length {} "
                         ">>\nstream\n{}\nendstream",
                         inner.size(), inner)},
        {53, fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Self 53 0 R "
                         ">> >> /Length {} >>\nstream\n{}\nendstream",
                         self.size(), self)},
        {54, "<< /Type /Font /Subtype /Type0 /BaseFont /Baz /Encoding /Identity-H /DescendantFonts [55 0 R] >>"},
        {55, "<< /Type /Font /Subtype /CIDFontType2 /DW 400 /W [65 [700]] >>"},
        {56, "<< /Type /Font /Subtype /Type1 /BaseFont /Qux /Encoding << /Differences [1 /fi] >> >>"},
        {57,
         "<< /Type /Font /Subtype /Type1 /BaseFont /Marks /FirstChar 1 /LastChar 2 /Widths [500 0] /Encoding << "
         "/Differences [1 /uni0301 /uni0307] >> >>"},
    };
}

std::vector<TextBlock> blocks_of(std::string_view content) {
    const Document doc = load(one_page(content, FONTS, objects()));
    return extract_text(doc);
}

std::vector<PositionedChar> chars_of(std::string_view content) {
    const Document doc = load(one_page(content, FONTS, objects()));
    auto chars = extract_positioned_chars(doc, 1);
    EXPECT_TRUE(chars.has_value());
    return chars ? *chars : std::vector<PositionedChar>{};
}

void expect_box(const Box& got, const Box& want) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "coordinate " << i;
}

TEST(TextBlocks, ShowOperations) {
    struct Case {
        const char* content;
        std::vector<std::string> texts;
        Box first_box;
    };
    const Case cases[] = {
        // Kerning offsets only move the pen; a word-sized gap reads as one
        // space (TeX sets whole lines as one TJ with gaps as offsets).
        {"BT /F1 10 Tf 100 200 Td [(Hel) -100 (lo)] TJ ET", {"Hello"}, {100, 200, 126, 210}},
        {"BT /F1 10 Tf 100 200 Td [(Hel) 120 (lo)] TJ ET", {"Hello"}, {100, 200, 123.8, 210}},
        {"BT /F1 10 Tf 100 200 Td [(Hel) -2000 (lo)] TJ ET", {"Hel lo"}, {100, 200, 145, 210}},
        {"BT /F1 10 Tf 100 200 Td [(Hel) -150 (lo)] TJ ET", {"Hel lo"}, {100, 200, 126.5, 210}},
        {"BT /F1 10 Tf 100 200 Td [(Hel ) -333 (lo)] TJ ET", {"Hel lo"}, {100, 200, 133.33, 210}},
        {"BT /F1 10 Tf 100 200 Td [(Hel) -333 -333 () (lo)] TJ ET", {"Hel lo"}, {100, 200, 131.66, 210}},
        {"BT /F1 10 Tf 100 200 Td [-500 (Hello) -500] TJ ET", {"Hello"}, {100, 200, 135, 210}},
        {"BT /F1 10 Tf 100 200 Td () Tj (ab) Tj ET", {"ab"}, {100, 200, 110, 210}},
        {"BT /F1 10 Tf 100 200 Td [-1000] TJ (a) Tj ET", {"a"}, {110, 200, 115, 210}},
        {"BT /F2 10 Tf 0 0 Td (A A) Tj ET", {"A A"}, {0, 0, 6 + 2.5 + 6, 10}},
        // Tc and Tw move the pen on after each glyph; the box ends at the
        // last glyph's edge, not after the spacing it adds.
        {"BT /F2 10 Tf 2 Tw 1 Tc 0 0 Td (A A) Tj ET", {"A A"}, {0, 0, 7 + 5.5 + 6, 10}},
        {"BT /F1 10 Tf 140 704 Td 3 Tc (up) Tj ET", {"up"}, {140, 704, 153, 714}},
        {"BT /F1 10 Tf 100 200 Td -1 Tc (ab) Tj ET", {"ab"}, {100, 200, 109, 210}},
        {"BT /F2 10 Tf 50 Tz 0 0 Td (AA) Tj ET", {"AA"}, {0, 0, 6, 10}},
        {"BT /F1 10 Tf 2 0 0 3 10 20 Tm (a) Tj ET", {"a"}, {10, 20, 20, 50}},
        // The CTM and the text matrix both carry the box into page space.
        {"2 0 0 2 0 0 cm BT /F1 10 Tf 10 20 Td (a) Tj ET", {"a"}, {20, 40, 30, 60}},
        {"BT /F1 10 Tf 0 1 -1 0 100 100 Tm (ab) Tj ET", {"ab"}, {90, 100, 100, 110}},
        {"BT /F1 10 Tf 12 TL 0 100 Td (a) Tj T* (b) Tj (c) ' 1 2 (d) \" ET", {"a", "b", "c", "d"}, {0, 100, 5, 110}},
        // A form's blocks come at its Do, through its /Matrix.
        {"BT /F1 10 Tf (a) Tj ET /Fm Do", {"a", "inner"}, {0, 0, 5, 10}},
        {"BT /F1 12 Tf (\\256) Tj ET", {"\u00AE"}, {0, 0, 6, 12}},
        // Ts raises (or lowers) the glyphs off the baseline in text space,
        // through the text matrix.
        {"BT /F1 10 Tf 100 200 Td 3 Ts (a) Tj ET", {"a"}, {100, 203, 105, 213}},
        {"BT /F1 10 Tf 100 200 Td -2 Ts (a) Tj ET", {"a"}, {100, 198, 105, 208}},
        {"BT /F1 10 Tf 2 0 0 2 10 20 Tm 3 Ts (a) Tj ET", {"a"}, {10, 26, 20, 46}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const auto blocks = blocks_of(c.content);
        std::vector<std::string> texts;
        for (const auto& b : blocks) texts.push_back(b.text);
        EXPECT_EQ(texts, c.texts);
        if (!blocks.empty()) expect_box(blocks[0].bbox, c.first_box);
    }
}

// Shows that carry on where the last glyph of the block before them ended,
// on its baseline and in the same font, size and colour, are one block: a
// word placed glyph by glyph stays one word.
TEST(TextBlocks, ShowsThatContinueAWordJoinTheirBlock) {
    struct Case {
        const char* content;
        std::vector<std::string> texts;
        Box first_box;
    };
    const Case cases[] = {
        // F1 glyphs are 5 wide at size 10; a step of 1 (0.1 em) either way is
        // too far to continue a word.
        {"BT /F1 10 Tf 100 200 Td (H) Tj 5 0 Td (i) Tj ET", {"Hi"}, {100, 200, 110, 210}},
        {"BT /F1 10 Tf 1 0 0 1 100 200 Tm (H) Tj 1 0 0 1 105.9 200.3 Tm (i) Tj ET", {"Hi"}, {100, 200, 110.9, 210.3}},
        {"BT /F1 10 Tf 1 0 0 1 100 200 Tm (H) Tj 1 0 0 1 104.1 200 Tm (i) Tj ET", {"Hi"}, {100, 200, 109.1, 210}},
        {"BT /F1 10 Tf 100 200 Td (Hel) Tj (lo) Tj ET", {"Hello"}, {100, 200, 125, 210}},
        {"BT /F1 10 Tf 100 200 Td [(Hel)] TJ [50 (lo)] TJ ET", {"Hello"}, {100, 200, 124.5, 210}},
        {"BT /F1 10 Tf 100 200 Td (H) Tj ET BT /F1 10 Tf 105 200 Td (i) Tj ET", {"Hi"}, {100, 200, 110, 210}},
        {"BT /F1 10 Tf 2 0 0 2 100 200 Tm (H) Tj 5 0 Td (i) Tj ET", {"Hi"}, {100, 200, 120, 220}},
        // Word gaps, steps back and other lines.
        {"BT /F1 10 Tf 100 200 Td (H) Tj 6 0 Td (i) Tj ET", {"H", "i"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td (H) Tj 4 0 Td (i) Tj ET", {"H", "i"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td (H) Tj 5 0.6 Td (i) Tj ET", {"H", "i"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td [(Hel) -333] TJ (lo) Tj ET", {"Hel", "lo"}, {100, 200, 118.33, 210}},
        {"BT /F1 10 Tf 100 200 Td (Hel) Tj [-333 (lo)] TJ ET", {"Hel", "lo"}, {100, 200, 115, 210}},
        {"BT /F1 10 Tf 100 200 Td (x) Tj 5 3 Td (2) Tj ET", {"x", "2"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 12 TL 100 200 Td (a) Tj T* (b) Tj ET", {"a", "b"}, {100, 200, 105, 210}},
        // A mark raised or lowered by Ts, not by a moved baseline, is off
        // the block's baseline too; a risen run continues on its own.
        {"BT /F1 10 Tf 100 200 Td (x) Tj 3 Ts (2) Tj ET", {"x", "2"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td (x) Tj -2 Ts (2) Tj 0 Ts (y) Tj ET", {"x", "2", "y"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td 3 Ts (x) Tj (2) Tj ET", {"x2"}, {100, 203, 110, 213}},
        {"BT /F1 10 Tf 100 200 Td (x) Tj 0.2 Ts (2) Tj ET", {"x2"}, {100, 200, 110, 210.2}},
        // Anything else that differs keeps the blocks apart.
        {"BT /F1 10 Tf 100 200 Td (H) Tj /F1 8 Tf (i) Tj ET", {"H", "i"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td (H) Tj /F2 10 Tf (A) Tj ET", {"H", "A"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td (H) Tj 1 0 0 rg (i) Tj ET", {"H", "i"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td (H) Tj 50 Tz (i) Tj ET", {"H", "i"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td (H) Tj ET 2 0 0 2 0 0 cm BT /F1 10 Tf 52.5 100 Td (i) Tj ET",
         {"H", "i"},
         {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td (H) Tj /Span /P1 BDC (i) Tj EMC ET", {"H", "i"}, {100, 200, 105, 210}},
        {"BT /F1 10 Tf 100 200 Td (H) Tj /F2 10 Tf () Tj /F1 10 Tf (i) Tj ET", {"Hi"}, {100, 200, 110, 210}},
        {"BT /F1 10 Tf 0 0 Td (H) Tj ET /Fm Do BT /F1 10 Tf 5 0 Td (i) Tj ET", {"H", "inner", "i"}, {0, 0, 5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const auto blocks = blocks_of(c.content);
        std::vector<std::string> texts;
        std::size_t codes = 0;
        for (const auto& b : blocks) {
            texts.push_back(b.text);
            codes += b.char_bounds.size();
        }
        EXPECT_EQ(texts, c.texts);
        if (!blocks.empty()) expect_box(blocks[0].bbox, c.first_box);
        // One glyph box per code, whichever block holds it.
        std::size_t letters = 0;
        for (const auto& t : c.texts) letters += t.size();
        EXPECT_EQ(codes, letters);
    }
}

// A spacing accent drawn over a letter just before or after it (TeX's
// accent, kern back, letter; a math accent in a font of its own) follows the
// letter as its combining mark, as the page's text view reads it, and so
// does a combining mark a font draws as a glyph of its own; its glyph box
// follows the letter's. WinAnsi \250 is the dieresis, \264 the acute,
// \270 the cedilla, \210 the circumflex; F1 glyphs are 5 wide at size 10.
TEST(TextBlocks, SpacingAccentsOverALetterBecomeItsCombiningMark) {
    struct Case {
        const char* name;
        const char* content;
        std::vector<std::string> texts;
        // Where each glyph box of the first block starts.
        std::vector<double> box_starts;
    };
    const Case cases[] = {
        {"accent before its letter",
         "BT /F1 10 Tf 100 200 Td [(J) -111.5 (\\250) 444.5 (org)] TJ ET",
         {"Jo\u0308rg"},
         {100, 106.67, 106.115, 111.67, 116.67}},
        {"accent after its letter",
         "BT /F1 10 Tf 100 200 Td [(Franc) 416.5 (\\270) -83.5 (ais)] TJ ET",
         {"Franc\u0327ais"},
         {100, 105, 110, 115, 120, 120.835, 126.67, 131.67, 136.67}},
        {"math accent in a font of its own, then the letter",
         "BT /F2 10 Tf 100 200 Td (\\250) Tj ET BT /F1 10 Tf 100 200 Td (r) Tj ET",
         {"r\u0308"},
         {100, 100}},
        {"letter, then its accent in another font",
         "BT /F1 10 Tf 100 200 Td (r) Tj ET BT /F2 10 Tf 100 202.5 Td (\\264) Tj ET",
         {"r\u0301"},
         {100, 100}},
        {"accent raised over a capital, in its own show",
         "BT /F1 10 Tf 100 200 Td 2.5 Ts (\\264) Tj 0 Ts [500 (E)] TJ ET",
         {"E\u0301"},
         {100, 100}},
        // A font that draws combining marks as glyphs of their own.
        {"a combining mark raised over its letter, in a show of its own",
         "BT /F1 10 Tf 100 200 Td (e) Tj 3 Ts /F5 10 Tf [500 (\\001)] TJ ET",
         {"e\u0301"},
         {100, 100}},
        {"a mark of no advance drawn at its letter's end",
         "BT /F1 10 Tf 100 200 Td (u) Tj /F5 10 Tf (\\002) Tj ET",
         {"u\u0307"},
         {100, 105}},
        // Nothing to join.
        {"an accent beside a letter stays", "BT /F1 10 Tf 100 200 Td (a\\210b) Tj ET", {"a\u02C6b"}, {100, 105, 110}},
        {"a circumflex in running text stays", "BT /F1 10 Tf 100 200 Td (a^b) Tj ET", {"a^b"}, {100, 105, 110}},
        {"an accent a line above stays",
         "BT /F1 10 Tf 100 200 Td (\\250) Tj 0 -12 Td (o) Tj ET",
         {"\u00A8", "o"},
         {100}},
        {"another glyph drawn between",
         "BT /F1 10 Tf 100 200 Td [(\\250) 500 (.) 500 (o)] TJ ET",
         {"\u00A8.o"},
         {100, 100, 100}},
        {"a replacement text is read as written",
         "BT /F1 10 Tf 100 200 Td /Span /P1 BDC [(J) -111.5 (\\250) 444.5 (o)] TJ EMC ET",
         {"J\u00A8o"},
         {100, 106.115, 106.67}},
        {"turned text stays", "BT /F1 10 Tf 0 1 -1 0 100 100 Tm [(\\250) 500 (o)] TJ ET", {"\u00A8o"}, {90, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocks = blocks_of(c.content);
        std::vector<std::string> texts;
        for (const auto& b : blocks) texts.push_back(b.text);
        EXPECT_EQ(texts, c.texts);
        if (blocks.empty()) continue;
        std::vector<double> starts;
        for (const Box& b : blocks[0].char_bounds) starts.push_back(b[0]);
        EXPECT_EQ(starts.size(), c.box_starts.size());
        if (starts.size() != c.box_starts.size()) continue;
        for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], c.box_starts[i], 1e-6) << "box " << i;
    }
}

// Words raised and lowered by Ts stand where pdftotext puts them: each
// word's box moved from the baseline's by the rise (pdftotext counts y down
// the page).
TEST(TextBlocks, RisenWordsStandWherePdftotextPutsThem) {
    if (!folivane_test::have_tool("pdftotext")) GTEST_SKIP() << "no pdftotext";
    const std::string pdf = one_page(
        "BT /F1 10 Tf 100 200 Td (base) Tj 40 0 Td 3.5 Ts (up) Tj 40 0 Td -2 Ts (down) Tj ET", FONTS, objects());
    folivane_test::TempDir dir("risen-peer");
    folivane_test::write_file(dir.file("in.pdf"), pdf);
    const auto run = folivane_test::run_tool(fmt::format("pdftotext -bbox {} -", dir.file("in.pdf").string()),
                                             folivane_test::Stderr::Discard);
    // The yMin of each word pdftotext reads, by its text.
    std::map<std::string, double> peer;
    for (std::size_t at = run.output.find("<word "); at != std::string::npos; at = run.output.find("<word ", at + 1)) {
        const std::size_t y = run.output.find("yMin=\"", at);
        const std::size_t open = run.output.find('>', at);
        const std::size_t close = run.output.find("</word>", open);
        if (y == std::string::npos || open == std::string::npos || close == std::string::npos) break;
        peer[run.output.substr(open + 1, close - open - 1)] = std::stod(run.output.substr(y + 6));
    }
    const auto blocks = extract_text(load(pdf));
    ASSERT_EQ(blocks.size(), 3u);
    ASSERT_EQ(peer.size(), 3u) << run.output;
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.text);
        ASSERT_TRUE(peer.contains(b.text));
        EXPECT_NEAR(b.bbox[1] - blocks[0].bbox[1], peer["base"] - peer[b.text], 1e-3);
    }
}

// The text state is part of the graphics state: Q restores the font size,
// spacing, scaling, leading and rise that q saved (pdftotext and mutool read
// such pages so).
TEST(TextBlocks, QRestoresTheTextState) {
    struct Case {
        const char* content;
        std::vector<Box> boxes;
    };
    const Case cases[] = {
        {"BT /F1 10 Tf 100 200 Td (a) Tj q 4 Ts /F1 8 Tf 2 Tc (b) Tj Q (c) Tj ET",
         {{100, 200, 105, 210}, {105, 204, 109, 212}, {111, 200, 116, 210}}},
        {"BT /F1 10 Tf 12 TL 0 100 Td q 50 Tz 20 TL 3 Tw (a) Tj Q T* (b b) Tj ET",
         {{0, 100, 2.5, 110}, {0, 88, 15, 98}}},
        // Unbalanced Q changes nothing.
        {"BT /F1 10 Tf 3 Ts Q (a) Tj ET", {{0, 3, 5, 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const auto blocks = blocks_of(c.content);
        ASSERT_EQ(blocks.size(), c.boxes.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) expect_box(blocks[i].bbox, c.boxes[i]);
    }
}

TEST(TextBlocks, TextShownNeitherFilledNorStrokedIsMarkedInvisible) {
    struct Case {
        const char* content;
        std::vector<bool> invisible;
    };
    const Case cases[] = {
        {"BT /F1 10 Tf 100 200 Td (a) Tj ET", {false}},
        // A scanner's recognised words: mode 3; 7 adds them to the clip only.
        {"BT /F1 10 Tf 3 Tr 100 200 Td (a) Tj ET BT /F1 10 Tf 7 Tr 100 100 Td (b) Tj ET", {true, true}},
        // Filled, stroked, both, and with a clip: all seen.
        {"BT /F1 10 Tf 1 Tr 0 200 Td (a) Tj 2 Tr 0 -20 Td (b) Tj 4 Tr 0 -20 Td (c) Tj ET", {false, false, false}},
        // The mode lasts past ET, Q takes it back, and a value out of range changes nothing.
        {"q BT /F1 10 Tf 3 Tr 0 200 Td (a) Tj ET BT 0 100 Td (b) Tj ET Q BT /F1 10 Tf 0 50 Td (c) Tj ET",
         {true, true, false}},
        {"BT /F1 10 Tf 3 Tr 9 Tr 0 200 Td (a) Tj ET", {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::vector<bool> got;
        for (const auto& b : blocks_of(c.content)) got.push_back(b.invisible);
        EXPECT_EQ(got, c.invisible);
    }
}

TEST(TextBlocks, FieldsOfABlock) {
    const auto blocks = blocks_of("BT /F1 10 Tf (ab) Tj /F2 10 Tf (A) Tj /Nope 8 Tf (xy) Tj ET /Fm Do");
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].font_name, "F1");
    EXPECT_EQ(blocks[0].base_font, "Foo-Bold");
    EXPECT_TRUE(blocks[0].bold);
    EXPECT_TRUE(blocks[0].widths_estimated);
    EXPECT_EQ(blocks[0].char_bounds.size(), 2u);
    EXPECT_FALSE(blocks[1].widths_estimated);
    EXPECT_FALSE(blocks[1].bold);
    // A font the page lacks: estimated half-em boxes, no style.
    EXPECT_EQ(blocks[2].font_name, "Nope");
    EXPECT_FALSE(blocks[2].base_font.has_value());
    EXPECT_TRUE(blocks[2].widths_estimated);
    ASSERT_EQ(blocks[2].char_bounds.size(), 2u);
    EXPECT_NEAR(blocks[2].char_bounds[1][2] - blocks[2].char_bounds[1][0], 4.0, 1e-9);
    EXPECT_EQ(blocks[2].font_size, 8.0);
    // The form's text sits where its /Matrix puts it.
    expect_box(blocks[3].bbox, {50, 60, 75, 70});
    expect_box(blocks[3].char_bounds[0], {50, 60, 55, 70});
}

// The size as drawn: the Tf operand through the text matrix and the CTM,
// whichever carries the scale; font_size stays the operand.
TEST(TextBlocks, RenderedSize) {
    struct Case {
        const char* content;
        double font_size;
        double rendered;
    };
    const Case cases[] = {
        {"BT /F1 1 Tf 12 0 0 12 72 700 Tm (ab) Tj ET", 1.0, 12.0},
        {"BT /F1 10 Tf 72 700 Td (ab) Tj ET", 10.0, 10.0},
        {"2 0 0 2 0 0 cm BT /F1 5 Tf 0 1.5 -1.5 0 72 700 Tm (ab) Tj ET", 5.0, 15.0},
        {"BT /F1 -9 Tf 1 0 0 -1 72 700 Tm (ab) Tj ET", -9.0, 9.0},
    };
    for (const auto& c : cases) {
        const auto blocks = blocks_of(c.content);
        ASSERT_EQ(blocks.size(), 1u) << c.content;
        EXPECT_EQ(blocks[0].font_size, c.font_size) << c.content;
        EXPECT_NEAR(blocks[0].rendered_size, c.rendered, 1e-9) << c.content;
    }
}

// Two-byte codes take /W and /DW; an odd last byte is no code of its own.
TEST(TextBlocks, TwoByteCodes) {
    const auto blocks = blocks_of("BT /F3 10 Tf 2 Tc <0041004207> Tj ET");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, "AB");
    EXPECT_FALSE(blocks[0].widths_estimated);
    ASSERT_EQ(blocks[0].char_bounds.size(), 2u);
    expect_box(blocks[0].char_bounds[1], {9, 0, 15, 10});
    // The block's box ends at B's edge, before the spacing after it.
    expect_box(blocks[0].bbox, {0, 0, 13, 10});
}

TEST(TextBlocks, Colours) {
    struct Case {
        const char* ops;
        std::optional<Color> colour;
    };
    const Case cases[] = {
        {"", Color{0, 0, 0, 255}},
        {"0.5 g", Color{128, 128, 128, 255}},
        {"1 0 0 rg", Color{255, 0, 0, 255}},
        {"0 0 0 1 k", Color{0, 0, 0, 255}},
        {"0 1 0 0 k", Color{255, 0, 255, 255}},
        {"/Pattern cs /P0 scn", std::nullopt},
        {"/Cs1 cs 0.2 0.4 0.6 sc", Color{51, 102, 153, 255}},
        {"0 1 0 rg q 1 0 0 rg Q", Color{0, 255, 0, 255}},
        {"Q Q 0.5 g", Color{128, 128, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops);
        const auto blocks = blocks_of(fmt::format("{} BT /F1 10 Tf (a) Tj ET", c.ops));
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].fill_color, c.colour);
    }
}

TEST(TextBlocks, MarkedContentActualText) {
    const auto blocks = blocks_of(
        "/Span << /ActualText <FEFF00480069> >> BDC BT /F1 10 Tf (a) Tj ET /Fm Do EMC BT (b) Tj ET "
        "/Span /P1 BDC BMC BT (c) Tj ET EMC EMC EMC");
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].actual_text, "Hi");
    EXPECT_EQ(blocks[1].actual_text, "Hi");  // inside the form painted in the sequence
    EXPECT_FALSE(blocks[2].actual_text.has_value());
    EXPECT_EQ(blocks[3].actual_text, "alt");
}

TEST(TextBlocks, SelfPaintingFormStopsAtTheDepthLimit) {
    const auto blocks = blocks_of("/Self Do");
    EXPECT_EQ(blocks.size(), 5u);
}

TEST(PositionedChars, Boxes) {
    struct Case {
        const char* content;
        std::u32string chars;
        std::vector<Box> boxes;
    };
    const Case cases[] = {
        {"BT /F1 10 Tf 100 200 Td (ab) Tj ET", U"ab", {{100, 200, 105, 210}, {105, 200, 110, 210}}},
        {"BT /F1 10 Tf 1 Tc 100 200 Td (ab) Tj ET", U"ab", {{100, 200, 105, 210}, {106, 200, 111, 210}}},
        {"BT /F1 10 Tf 50 Tz (ab) Tj ET", U"ab", {{0, 0, 2.5, 10}, {2.5, 0, 5, 10}}},
        {"BT /F1 10 Tf [(a) -1000 (b)] TJ ET", U"ab", {{0, 0, 5, 10}, {15, 0, 20, 10}}},
        {"2 0 0 2 0 0 cm BT /F1 10 Tf 5 0 Td (a) Tj ET", U"a", {{10, 0, 20, 20}}},
        {"BT /F1 10 Tf 0 1 -1 0 100 100 Tm (a) Tj ET", U"a", {{90, 100, 100, 105}}},
        // Ts moves the glyph across its baseline, which turns with the matrix.
        {"BT /F1 10 Tf 3 Ts (ab) Tj ET", U"ab", {{0, 3, 5, 13}, {5, 3, 10, 13}}},
        {"BT /F1 10 Tf 0 1 -1 0 100 100 Tm 2 Ts (a) Tj ET", U"a", {{88, 100, 98, 105}}},
        // A ligature splits its advance between its letters.
        {"BT /F4 10 Tf <01> Tj ET", U"fi", {{0, 0, 2.5, 10}, {2.5, 0, 5, 10}}},
        // Widths from the font; word spacing on the space code.
        {"BT /F2 10 Tf 3 Tw (A A) Tj ET", U"A A", {{0, 0, 6, 10}, {6, 0, 8.5, 10}, {11.5, 0, 17.5, 10}}},
        {"BT /F3 10 Tf <00410042> Tj ET", U"AB", {{0, 0, 7, 10}, {7, 0, 11, 10}}},
        // Text inside a form is found, where its /Matrix puts it.
        {"/Fm Do", U"inner", {{50, 60, 55, 70}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const auto chars = chars_of(c.content);
        std::u32string got;
        for (const auto& ch : chars) got.push_back(ch.ch);
        EXPECT_EQ(got, c.chars);
        for (std::size_t i = 0; i < c.boxes.size() && i < chars.size(); ++i) expect_box(chars[i].bbox, c.boxes[i]);
    }
}

// Glyphs drawn in a soft mask's group only shape the mask: redaction's
// characters read them where the CTM at the `gs` and the group's /Matrix
// put them (Helvetica's widths: m is 8.33 at size 10), once per placement;
// text blocks leave them out.
TEST(PositionedChars, SoftMaskGroupsAreRead) {
    const std::string group = "BT /F1 10 Tf 0 0 Td (mask) Tj ET";
    const std::string nested = "/Inner gs BT /F1 10 Tf (m) Tj ET";
    const std::vector<std::pair<std::uint32_t, std::string>> extra = {
        {50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {60, fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 5 7] /Group << /S "
                         "/Transparency >> /Length {} >>\nstream\n{}\nendstream",
                         group.size(), group)},
        {61, "<< /Type /ExtGState /SMask << /S /Luminosity /G 60 0 R >> >>"},
        {62, "<< /Type /ExtGState /SMask /None /CA 0.5 >>"},
        {63, "<< /Type /ExtGState /SMask << /S /Alpha /G 64 0 R >> >>"},
        {64, fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /ExtGState << /Inner "
                         "61 0 R >> >> /Length {} >>\nstream\n{}\nendstream",
                         nested.size(), nested)},
        {65, "<< /Type /ExtGState /SMask << /S /Luminosity /G 66 0 R >> >>"},
        {66,
         "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
         "/Length 1 >>\nstream\n\x80\nendstream"},
        {67, "<< /Type /ExtGState /SMask 68 0 R >>"},
        {68, "<< /S /Luminosity /G 60 0 R >>"},
        // A group without /Subtype, drawn by other readers all the same; a
        // `Do` of it paints nothing.
        {69, "<< /Type /ExtGState /SMask << /S /Luminosity /G 70 0 R >> >>"},
        {70, fmt::format("<< /BBox [0 0 100 100] /Length {} >>\nstream\n{}\nendstream", group.size(), group)},
    };
    const std::string resources =
        "/Font << /F1 50 0 R >> /ExtGState << /M 61 0 R /None 62 0 R /Nested 63 0 R /Image 65 0 R /Ref 67 0 R "
        "/Untyped 69 0 R >> /XObject << /Untyped 70 0 R >>";
    struct Case {
        const char* content;
        std::u32string chars;
        Box first;
    };
    const Case cases[] = {
        {"q /M gs 0 0 10 10 re f Q BT /F1 10 Tf 100 200 Td (plain) Tj ET", U"maskplain", {5, 7, 13.33, 17}},
        {"2 0 0 2 10 20 cm /M gs", U"mask", {20, 34, 36.66, 54}},
        // Set again under the same CTM, the group is read once; moved, again.
        {"/M gs /M gs /Ref gs", U"mask", {5, 7, 13.33, 17}},
        {"/M gs 1 0 0 1 100 0 cm /M gs", U"maskmask", {5, 7, 13.33, 17}},
        // A group's own soft mask, through the group's resources.
        {"/Nested gs", U"maskm", {5, 7, 13.33, 17}},
        {"/None gs /Image gs /Missing gs", U"", {}},
        {"/Untyped Do /Untyped gs /Untyped Do", U"mask", {0, 0, 8.33, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const Document doc = load(one_page(c.content, resources, extra));
        auto chars = extract_positioned_chars(doc, 1);
        ASSERT_TRUE(chars.has_value());
        std::u32string got;
        for (const auto& ch : *chars) got.push_back(ch.ch);
        EXPECT_EQ(got, c.chars);
        if (!chars->empty()) expect_box(chars->front().bbox, c.first);
        std::string blocks;
        for (const auto& b : extract_text(doc)) blocks += b.text;
        EXPECT_EQ(blocks, got.ends_with(U"plain") ? "plain" : "");
    }
}

TEST(PositionedChars, PageNumbersAndBrokenContent) {
    const Document doc = load(one_page("BT /F1 10 Tf (a) Tj ET", FONTS, objects()));
    const struct {
        std::uint32_t page;
        bool ok;
    } cases[] = {{0, false}, {1, true}, {2, false}};
    for (const auto& c : cases) {
        auto r = extract_positioned_chars(doc, c.page);
        EXPECT_EQ(r.has_value(), c.ok) << c.page;
        if (!r) {
            EXPECT_EQ(r.error(), folivane_extract::error::ExtractError::page_out_of_range(c.page, 1));
            EXPECT_EQ(r.error().message(), fmt::format("page {} out of range (document has 1 page)", c.page));
        }
    }
    const Document broken = load(one_page("BT /F1 10 Tf (a) Tj ET BI /W 4 /H 4 ID", FONTS, objects()));
    auto r = extract_positioned_chars(broken, 1);
    ASSERT_TRUE(r.has_value());
}

}  // namespace

namespace {

using namespace extract_test;
using namespace folivane_extract::text;

// Lowers the page's operator budget for one test, on this thread only.
struct BudgetGuard {
    std::uint64_t saved = folivane_extract::detail::page_operator_budget();
    explicit BudgetGuard(std::uint64_t budget) { folivane_extract::detail::page_operator_budget() = budget; }
    ~BudgetGuard() { folivane_extract::detail::page_operator_budget() = saved; }
};

// A form that paints itself 100 times: the depth rule alone would run it
// about 10^10 times. The budget counts operators across the nested forms;
// the page keeps what came before the end and says so once.
TEST(TextBlocks, OperatorBudgetCountsAcrossForms) {
    std::string self = "BT /F1 10 Tf (x) Tj ET";
    for (int i = 0; i < 100; ++i) self += " /Self Do";
    const Document doc = load(one_page(
        "BT /F1 10 Tf (a) Tj ET /Self Do BT (z) Tj ET", "/Font << /F1 50 0 R >> /XObject << /Self 53 0 R >>",
        {{50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
         {53, fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Self 53 0 R "
                          ">> /Font << /F1 50 0 R >> >> /Length {} >>\nstream\n{}\nendstream",
                          self.size(), self)}}));
    const struct {
        std::uint64_t budget;
        std::size_t blocks;
        bool warned;
    } cases[] = {
        // "a", then one "x" per form run: page 5 ops, each run of the form
        // 104, the deepest runs' Do ignored but counted.
        {4, 1, true},
        {5 + 4, 2, true},
        // Down to the fifth level (5 ops at each of four, 104 at the fifth),
        // then 105 ops a leaf: 1,045 ops make "a", five "x", eight more
        // leaves and the start of a ninth.
        {5 + 104 * 10, 15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        BudgetGuard guard(c.budget);
        folivane_support::log::ScopedCapture log(folivane_support::log::Level::Warn);
        const auto blocks = extract_text(doc);
        ASSERT_EQ(blocks.size(), c.blocks);
        EXPECT_EQ(blocks.front().text, "a");
        EXPECT_EQ(log->records().size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(log->records()[0].message,
                      fmt::format("page 1: operator budget of {} spent; the rest is left out", c.budget));
        }
        auto chars = extract_positioned_chars(doc, 1);
        ASSERT_TRUE(chars.has_value());
        EXPECT_EQ(chars->size(), c.blocks);
    }
}

}  // namespace

}  // namespace machine_test
