// The viewer's search and scanned-page counts in the core: occurrences over
// hand-made span records (case, whole words, two spans, two lines, CJK,
// repaired ligatures, the rectangles of their own characters), then through
// the commands on generated documents with a known number of occurrences,
// some over two lines, a CJK one, and matches through a ligature.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cmath>
#include <future>
#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "folivane_lib/bodies/text_search.hpp"
#include "folivane_lib/page_search.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"

namespace page_search_test {

using namespace command_test;
using folivane_lib::pdf_session::page_character_count;
using folivane_lib::pdf_session::page_occurrences;
using folivane_lib::pdf_session::PageOccurrence;
using folivane_lib::pdf_session::repair_with_origins;
using folivane_lib::pdf_session::SearchNeedle;
using pdf_engine::text_info::TextSpanInfo;
namespace odt = open_document_test;

namespace {

// A span on a baseline at y with one 6-point box per character, starting at x.
TextSpanInfo span(std::string text, double x, double y = 700, bool boxes = true) {
    TextSpanInfo s;
    std::string_view rest = text;
    std::size_t n = 0;
    while (!rest.empty()) {
        (void)folivane_support::text::next_utf8(rest);
        ++n;
    }
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.width = 6.0 * static_cast<double>(n);
    s.height = 10;
    s.font_size = 10;
    if (boxes)
        for (std::size_t i = 0; i < n; ++i) s.char_bounds.push_back({x + 6.0 * i, y, x + 6.0 * i + 6, y + 10});
    return s;
}

// The same span as set in a proportional font: its first character's box
// wider than the others.
TextSpanInfo proportional(TextSpanInfo s) {
    if (!s.char_bounds.empty()) s.char_bounds[0][2] += 2;
    return s;
}

std::vector<PageOccurrence> find(const std::vector<TextSpanInfo>& spans, std::string query, bool match_case = false,
                                 bool whole_words = false) {
    return page_occurrences(spans, SearchNeedle{std::move(query), match_case, whole_words});
}

using Rect = std::array<double, 4>;

// "السطر الثاني من النص" as a page draws it: one span a word, the words from
// left to right, each word's letters from left to right.
std::vector<TextSpanInfo> arabic_line() {
    return {span("صنلا", 10), span("نم", 40), span("يناثلا", 60), span("رطسلا", 110)};
}

// The glyphs of a word turned by `degrees` (counter-clockwise), one span
// each, advancing 6 points a glyph from (x, y); `gap_after` letters are
// followed by a word gap of 4 points more.
std::vector<TextSpanInfo> turned(std::string_view word, double degrees, double x, double y,
                                 std::size_t gap_after = 99) {
    const double r = degrees * 3.14159265358979323846 / 180;
    std::vector<TextSpanInfo> out;
    double along = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        TextSpanInfo s = span(std::string(1, word[i]), x + along * std::cos(r), y + along * std::sin(r), false);
        s.transform = pdf_engine::text_info::Matrix{
            0.01 * std::cos(r), 0.01 * std::sin(r), -0.01 * std::sin(r), 0.01 * std::cos(r), s.x, s.y};
        out.push_back(std::move(s));
        along += 6 + (i + 1 == gap_after ? 4 : 0);
    }
    return out;
}

}  // namespace

TEST(PageSearch, CountsOccurrences) {
    struct Case {
        const char* name;
        std::vector<TextSpanInfo> spans;
        std::string query;
        bool match_case = false;
        bool whole_words = false;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"one per occurrence, not per span", {span("Tcl/Tk and tcl/tk and TCL/TK", 10)}, "tcl/tk", false, false, 3},
        {"no overlaps", {span("aaaa", 10)}, "aa", false, false, 2},
        {"match case", {span("Tcl/Tk and tcl/tk", 10)}, "Tcl/Tk", true, false, 1},
        {"whole words", {span("cat concat cat. cats _cat", 10)}, "cat", false, true, 2},
        {"whole words: a digit is part of a word", {span("x2 x 2x", 10)}, "x", false, true, 1},
        {"two spans of one word", {span("Tc", 10), span("l/Tk", 22)}, "tcl/tk", false, false, 1},
        {"a word gap between spans is a space", {span("Tcl", 10), span("Tk", 40)}, "tcltk", false, false, 0},
        {"two lines", {span("see the", 10, 700), span("manual here", 10, 686)}, "the manual", false, false, 1},
        {"spaces collapse", {span("the     manual", 10)}, "the manual", false, false, 1},
        {"a query's own spaces collapse and its ends go", {span("the manual", 10)}, " the \t manual ", false, false, 1},
        {"CJK without the spaces between its characters",
         {span("パッ", 10), span("ケ ー ジ", 30, 700)},
         "パッケージ",
         false,
         false,
         1},
        {"CJK over two lines", {span("パッケ", 10, 700), span("ージ", 10, 686)}, "パッケージ", false, false, 1},
        {"CJK query typed with spaces", {span("パッケージ", 10)}, "パッ ケージ", false, false, 1},
        {"Korean keeps its word spaces", {span("한국 어", 10)}, "한국어", false, false, 0},
        {"Korean word found", {span("한국 어 한국어", 10)}, "한국어", false, false, 1},
        {"a repaired ligature", {span("\xEF\xAC\x81le and informa>on", 10)}, "file", false, false, 1},
        {"a repaired lost ti",
         {proportional(span("\xEF\xAC\x81le and informa>on", 10))},
         "information",
         false,
         false,
         1},
        {"a mark between words stays", {span("a > b", 10)}, "a > b", false, false, 1},
        {"a repaired lost tf", {proportional(span("an ouOit", 10))}, "outfit", false, false, 1},
        {"a repaired lost tf, widths unknown", {span("an ouOit", 10, 700, false)}, "outfit", false, false, 1},
        // A fixed-pitch font (a code listing) draws no ligatures: its marks
        // and capitals inside a word are its own.
        {"an O inside a fixed-pitch word", {span("addToVertexOptions", 10)}, "text", false, false, 0},
        {"a mark inside a fixed-pitch word", {span("informa>on", 10)}, "information", false, false, 0},
        {"a fixed-pitch word as written", {span("addToVertexOptions", 10)}, "vertexoptions", false, false, 1},
        {"a ligature character in a fixed-pitch word", {span("\xEF\xAC\x81le", 10)}, "file", false, false, 1},
        // An "O" between lower-case letters is also a name's own: the query
        // is found as the page wrote it, once where both readings match.
        {"a name with an O inside", {span("LibreOffice and OpenOffice", 10)}, "LibreOffice", false, false, 1},
        {"a name with an O inside, any case", {span("LibreOffice and OpenOffice", 10)}, "openoffice", false, false, 1},
        {"a name with an O inside, match case", {span("OpenOffice openoffice", 10)}, "OpenOffice", true, false, 1},
        {"a name with an O inside, whole words", {span("LibreOffices LibreOffice", 10)}, "LibreOffice", false, true, 1},
        {"a name with an O inside, over two spans",
         {span("Libre", 10), span("Office", 40)},
         "LibreOffice",
         false,
         false,
         1},
        {"a name's part both readings match", {span("LibreOffice LibreOffice", 10)}, "Libre", false, false, 2},
        {"non-ASCII case folding", {span("ÉCOLE école Straße", 10)}, "école", false, false, 2},
        // Right-to-left words as the page records them: glyphs and words in
        // visual order ("السطر الثاني من النص" as LibreOffice writes it),
        // found by a query typed in reading order.
        {"an Arabic word in visual order", arabic_line(), "الثاني", false, false, 1},
        {"Arabic words in visual order", arabic_line(), "السطر الثاني", false, false, 1},
        {"Arabic words in visual order, whole words", arabic_line(), "النص", false, true, 1},
        {"Arabic words not next to each other", arabic_line(), "السطر النص", false, false, 0},
        {"an Arabic word with a number", {span("25", 10), span("رعسلا", 30)}, "السعر 25", false, false, 1},
        {"an Arabic word held in reading order", {span("السطر الثاني", 10)}, "الثاني", false, false, 1},
        {"an empty query", {span("anything", 10)}, "   ", false, false, 0},
        // A word a hyphen wraps at the end of a line reads whole, by the
        // rule the search redaction reads it with.
        {"a word wrapped with a hyphen",
         {span("see compati-", 10, 700), span("bility", 10, 686)},
         "compatibility",
         false,
         false,
         1},
        {"a wrapped word, whole words",
         {span("see compati-", 10, 700), span("bility.", 10, 686)},
         "compatibility",
         false,
         true,
         1},
        {"a wrapped word after a space the span ends with",
         {span("see compati- ", 10, 700), span("bility", 10, 686)},
         "compatibility",
         false,
         false,
         1},
        {"a word wrapped with a soft hyphen",
         {span("see compati\u00AD", 10, 700), span("bility", 10, 686)},
         "compatibility",
         false,
         false,
         1},
        {"a wrapped word is not found with its hyphen",
         {span("see compati-", 10, 700), span("bility", 10, 686)},
         "compati- bility",
         false,
         false,
         0},
        {"a hyphen inside a line stays", {span("compati-bility", 10)}, "compatibility", false, false, 0},
        {"a hyphen before a capital stays",
         {span("Jean-", 10, 700), span("Paul", 10, 686)},
         "jeanpaul",
         false,
         false,
         0},
        {"a hyphen after a number stays",
         {span("in 2024-", 10, 700), span("ties", 10, 686)},
         "2024ties",
         false,
         false,
         0},
        // A word broken after its first two letters, as TeX breaks them,
        // reads whole; a two-letter head of a compound, two capitals or a
        // single letter keep the hyphen.
        {"a word broken after its first two letters",
         {span("data an-", 10, 700), span("notated", 10, 686)},
         "annotated",
         false,
         false,
         1},
        {"a capitalised word broken after two letters, whole words",
         {span("see De-", 10, 700), span("fined terms", 10, 686)},
         "defined",
         false,
         true,
         1},
        {"a word broken after two letters at the start of the text",
         {span("re-", 10, 700), span("store it", 10, 686)},
         "restore",
         false,
         false,
         1},
        {"a word broken after two letters behind a parenthesis",
         {span("(an-", 10, 700), span("notated)", 10, 686)},
         "annotated",
         false,
         false,
         1},
        {"a two-letter compound head stays",
         {span("up to-", 10, 700), span("date", 10, 686)},
         "todate",
         false,
         false,
         0},
        {"two capitals before the hyphen stay",
         {span("is OS-", 10, 700), span("dependent", 10, 686)},
         "osdependent",
         false,
         false,
         0},
        {"a hyphen after one letter stays", {span("the x-", 10, 700), span("axis", 10, 686)}, "xaxis", false, false, 0},
        {"a hyphen after a number's two letters stays",
         {span("a 3rd-", 10, 700), span("party tool", 10, 686)},
         "3rdparty",
         false,
         false,
         0},
        // A label drawn turned with its picture, one span a glyph (as pgfmanual
        // draws "main node" at 90 degrees): its letters join along its own
        // direction, its word gap stays a space.
        {"a word turned 90 degrees, a span a glyph", turned("mainnode", 90, 178, 575, 4), "main node", false, false, 1},
        {"a word turned 34 degrees", turned("node", 34, 140, 220), "node", false, false, 1},
        {"a turned word's gap is a space", turned("mainnode", 90, 178, 575, 4), "mainnode", false, false, 0},
        {"turned glyphs apart across the line are apart",
         [] {
             auto a = turned("no", 90, 178, 575);
             auto b = turned("de", 90, 200, 587);
             a.insert(a.end(), b.begin(), b.end());
             return a;
         }(),
         "node", false, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find(c.spans, c.query, c.match_case, c.whole_words).size(), c.count) << c.name;
}

TEST(PageSearch, HighlightsEachOccurrenceOverItsOwnCharacters) {
    struct Case {
        const char* name;
        std::vector<TextSpanInfo> spans;
        std::string query;
        std::uint32_t span_index;
        std::string text;
        std::vector<Rect> rects;
    };
    const std::vector<Case> cases = {
        {"within a span", {span("xx Tcl/Tk yy", 100)}, "tcl/tk", 0, "Tcl/Tk", {{118, 700, 36, 10}}},
        {"over two lines: a rectangle on each, starting in the first span",
         {span("see the", 10, 700), span("manual here", 10, 686)},
         "the manual",
         0,
         "the manual",
         {{34, 700, 18, 10}, {10, 686, 36, 10}}},
        {"a word written in two pieces on one line gets one rectangle",
         {span("Tc", 10), span("l/Tk", 22)},
         "tcl/tk",
         0,
         "Tcl/Tk",
         {{10, 700, 36, 10}}},
        {"without character boxes a share of the span",
         {span("abcdWORD", 0, 700, false)},
         "word",
         0,
         "WORD",
         {{24, 700, 24, 10}}},
        {"a ligature found by its letters is highlighted over the ligature",
         {span("a \xEF\xAC\x81le", 0)},
         "file",
         0,
         "\xEF\xAC\x81le",
         {{12, 700, 18, 10}}},
        {"starting in the second span", {span("none", 0), span("the end", 40)}, "end", 1, "end", {{64, 700, 18, 10}}},
        {"a name with an O inside, as the page wrote it",
         {span("xx LibreOffice", 0)},
         "libreoffice",
         0,
         "LibreOffice",
         {{18, 700, 66, 10}}},
        {"a wrapped word: both halves, the hyphen with the first",
         {span("see compati-", 10, 700), span("bility here", 10, 686)},
         "compatibility",
         0,
         "compatibility",
         {{34, 700, 48, 10}, {10, 686, 36, 10}}},
        {"a word broken after two letters: both halves, the hyphen with the first",
         {span("see an-", 10, 700), span("notated here", 10, 686)},
         "annotated",
         0,
         "annotated",
         {{34, 700, 18, 10}, {10, 686, 42, 10}}},
        {"a match that ends before the hyphen leaves it out",
         {span("see compati-", 10, 700), span("bility here", 10, 686)},
         "compati",
         0,
         "compati",
         {{34, 700, 42, 10}}},
        {"Arabic words typed in reading order: over their glyphs, as the page holds them",
         arabic_line(),
         "السطر الثاني",
         2,
         "يناثلا رطسلا",
         {{60, 700, 36, 10}, {110, 700, 30, 10}}},
    };
    for (const auto& c : cases) {
        const auto found = find(c.spans, c.query);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].span_index, c.span_index) << c.name;
        EXPECT_EQ(found[0].text, c.text) << c.name;
        EXPECT_EQ(found[0].rects, c.rects) << c.name;
    }
}

// A match on a turned line is boxed along that line, from its first glyph's
// origin, as long as its glyphs and as high as its spans, and its
// rectangle is that box's upright bounds: a box laid level from the first
// glyph's origin covered nothing of a 34 degree word but its first glyph,
// and nothing at all of a word running up the page. A word written a glyph
// a span gets one box; level matches get no corners.
TEST(PageSearch, TurnedMatchesAreBoxedAlongTheirLine) {
    struct Case {
        const char* name;
        std::vector<TextSpanInfo> spans;
        std::string query;
        double degrees;
        std::array<double, 2> origin;
        double length;
    };
    const std::vector<Case> cases = {
        {"34 degrees, a glyph a span", turned("node", 34, 140, 220), "node", 34, {140, 220}, 24},
        {"the last two glyphs",
         turned("node", 34, 140, 220),
         "de",
         34,
         {140 + 12 * std::cos(34 * M_PI / 180), 220 + 12 * std::sin(34 * M_PI / 180)},
         12},
        {"up the page over a word gap", turned("mainnode", 90, 178, 575, 4), "main node", 90, {178, 575}, 52},
        {"one span with a box for each glyph",
         [] {
             TextSpanInfo s = span("a slanted word", 100, 300, false);
             const double c = std::cos(20 * M_PI / 180), n = std::sin(20 * M_PI / 180);
             s.transform = pdf_engine::text_info::Matrix{10 * c, 10 * n, -10 * n, 10 * c, 100, 300};
             for (std::size_t i = 0; i < s.text.size(); ++i)
                 s.char_bounds.push_back(
                     {100 + 6.0 * i * c, 300 + 6.0 * i * n, 100 + 6.0 * i * c + 6, 300 + 6.0 * i * n + 10});
             return std::vector{s};
         }(),
         "slanted",
         20,
         {100 + 12 * std::cos(20 * M_PI / 180), 300 + 12 * std::sin(20 * M_PI / 180)},
         42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = find(c.spans, c.query);
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(found[0].quads.size(), 1u);
        ASSERT_EQ(found[0].rects.size(), 1u);
        const auto& q = found[0].quads[0];
        const double r = c.degrees * M_PI / 180;
        const std::array<double, 2> up{-10 * std::sin(r), 10 * std::cos(r)};
        const std::array<double, 8> expected{c.origin[0],
                                             c.origin[1],
                                             c.origin[0] + c.length * std::cos(r),
                                             c.origin[1] + c.length * std::sin(r),
                                             c.origin[0] + c.length * std::cos(r) + up[0],
                                             c.origin[1] + c.length * std::sin(r) + up[1],
                                             c.origin[0] + up[0],
                                             c.origin[1] + up[1]};
        for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR(q[k], expected[k], 1e-6) << k;
        const auto& b = found[0].rects[0];
        for (std::size_t k = 0; k < 8; k += 2) {
            EXPECT_GE(q[k], b[0] - 1e-9);
            EXPECT_LE(q[k], b[0] + b[2] + 1e-9);
            EXPECT_GE(q[k + 1], b[1] - 1e-9);
            EXPECT_LE(q[k + 1], b[1] + b[3] + 1e-9);
        }
    }
    EXPECT_TRUE(find({span("xx Tcl/Tk yy", 100)}, "tcl/tk")[0].quads.empty());
}

// A line set as one span in a proportional font, whose word spaces the
// extraction put in between glyphs and so have no box: a match after such a
// space is boxed over its own glyphs, level or turned any way. Measured by
// its share of the span, "text" in "Wide is a text" began 2.6 points early
// (the wide W drew it back) and its box left the end of its last "t" out;
// on a page, "Note how" lost its "w" so.
TEST(PageSearch, AMatchAfterSpacesWithoutBoxesIsBoxedOverItsGlyphs) {
    for (const double degrees : {0.0, 180.0, 90.0, 45.0}) {
        SCOPED_TRACE(degrees);
        const double r = degrees * M_PI / 180, c = std::cos(r), n = std::sin(r);
        // W 20 points wide, the other letters 5, a word gap 3; each glyph's
        // box from its origin, its advance and the font size, as the
        // extraction gives them.
        TextSpanInfo s;
        s.text = "Wide is a text";
        s.x = 200;
        s.y = 300;
        s.height = s.font_size = 10;
        s.transform = pdf_engine::text_info::Matrix{0.01 * c, 0.01 * n, -0.01 * n, 0.01 * c, s.x, s.y};
        std::vector<std::array<double, 3>> glyphs;  // origin and advance of each glyph of "text"
        double along = 0;
        for (const char ch : s.text) {
            if (ch == ' ') {
                along += 3;
                continue;
            }
            const double w = ch == 'W' ? 20 : 5;
            const double x = s.x + along * c, y = s.y + along * n;
            s.char_bounds.push_back({x, y, x + w, y + 10});
            if (along >= 59) glyphs.push_back({x, y, w});
            along += w;
        }
        s.width = along;
        const auto found = find({s}, "text");
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(found[0].rects.size(), 1u);
        if (degrees == 0) {
            EXPECT_TRUE(found[0].quads.empty());
            const Rect expected{259, 300, 20, 10};
            for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(found[0].rects[0][k], expected[k], 1e-6) << k;
            continue;
        }
        ASSERT_EQ(found[0].quads.size(), 1u);
        const auto& q = found[0].quads[0];
        // The box's start on the baseline is the first "t"'s origin, and it
        // runs 20 points along the line and 10 up from it.
        EXPECT_NEAR(q[0], s.x + 59 * c, 1e-6);
        EXPECT_NEAR(q[1], s.y + 59 * n, 1e-6);
        const std::array<double, 2> dir{(q[2] - q[0]) / 20, (q[3] - q[1]) / 20};
        EXPECT_NEAR(dir[0], c, 1e-6);
        EXPECT_NEAR(dir[1], n, 1e-6);
        EXPECT_NEAR(std::hypot(q[6] - q[0], q[7] - q[1]), 10, 1e-6);
        // Every glyph of "text", from its origin over its advance and the
        // font size up, lies in the box.
        for (const auto& [x, y, w] : glyphs) {
            for (const double t : {0.0, w}) {
                for (const double u : {0.0, 10.0}) {
                    const double px = x + t * c - u * n - q[0], py = y + t * n + u * c - q[1];
                    const double a = px * c + py * n, b = -px * n + py * c;
                    EXPECT_TRUE(a > -1e-6 && a < 20 + 1e-6 && b > -1e-6 && b < 10 + 1e-6) << a << " " << b;
                }
            }
        }
    }
}

TEST(PageSearch, RepairsWhatExtractionBroke) {
    const auto repaired = [](std::u32string_view text) { return repair_with_origins(text).text; };
    EXPECT_EQ(repaired(U"organis>aonal"), U"organisational");
    EXPECT_EQ(repaired(U"Organiz;aonal."), U"Organizational.");
    EXPECT_EQ(repaired(U"informa>on a;b x>y A7B mOm"), U"information a;b x>y A7B mOm");
    EXPECT_EQ(repaired(U"informa7on di\uFB00er"), U"information differ");
    EXPECT_EQ(repaired(U"aOer"), U"aOer");
    EXPECT_EQ(repaired(U"ouOit"), U"outfit");
    // Each repaired character points at the one it came from.
    EXPECT_EQ(repair_with_origins(U"\uFB01x").origins, (std::vector<std::uint32_t>{0, 0, 1}));
}

TEST(PageSearch, CountsCharactersAsThePageScriptDoes) {
    EXPECT_EQ(page_character_count(std::vector{span("Hello", 0), span("world!", 40)}), 11u);
    // A character beyond the first plane is two units; é is one.
    EXPECT_EQ(page_character_count(std::vector{span("\xF0\x9D\x90\x80\xC3\xA9", 0)}), 3u);
    EXPECT_EQ(page_character_count(std::vector<TextSpanInfo>{}), 0u);
}

// ---- through the commands ---------------------------------------------------------

namespace {

struct SearchHarness : Harness {
    SearchHarness() {
        dispatcher.register_handler("find_text_occurrences", folivane_lib::bodies::find_text_occurrences);
        dispatcher.register_handler("count_page_characters", folivane_lib::bodies::count_page_characters);
    }
    // Dispatches and waits for the answer of the blocking pool.
    std::string ask(std::string name, std::string json) {
        auto done = std::make_shared<std::promise<Answer>>();
        dispatcher.dispatch(make_invocation(std::move(name), JsonPayload{std::move(json)}, "main", handle,
                                            [done](Answer a) { done->set_value(std::move(a)); }));
        return show(done->get_future().get());
    }
    nlohmann::json pages(std::string json) {
        const std::string answer = ask("find_text_occurrences", std::move(json));
        EXPECT_TRUE(answer.starts_with("ok:")) << answer;
        return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json::array();
    }
};

// Occurrences per page of a whole-document search.
std::vector<std::size_t> counts(SearchHarness& h, std::string_view query, std::string_view options = "") {
    std::vector<std::size_t> out;
    for (const auto& page : h.pages(fmt::format(R"({{"query":{},"pageIndex":0,"pageCount":100{}}})",
                                                nlohmann::json(std::string(query)).dump(), options)))
        out.push_back(page["matches"].size());
    return out;
}

}  // namespace

TEST(PageSearchCommands, CountsKnownOccurrencesIncludingThoseOverTwoLines) {
    SearchHarness h;
    h.open(odt::open_ok(odt::to_bytes(odt::pages_document({
        odt::text_line(72, 700, "Tcl/Tk and tcl/tk and TCL/TK") + odt::text_line(72, 680, "read the Tcl/Tk") +
            odt::text_line(72, 666, "manual first"),
        odt::text_line(72, 700, "nothing to find here"),
        odt::text_line(72, 700, "Tcl/Tk once, an and"),
    }))));
    EXPECT_EQ(counts(h, "tcl/tk"), (std::vector<std::size_t>{4, 0, 1}));
    EXPECT_EQ(counts(h, "Tcl/Tk", R"(,"matchCase":true)"), (std::vector<std::size_t>{2, 0, 1}));
    EXPECT_EQ(counts(h, "an"), (std::vector<std::size_t>{3, 0, 2}));
    EXPECT_EQ(counts(h, "an", R"(,"wholeWords":true)"), (std::vector<std::size_t>{0, 0, 1}));

    // The occurrence over two lines: the words of both, a rectangle on each.
    const auto first = h.pages(R"({"query":"tcl/tk manual","pageIndex":0})");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["pageIndex"], 0);
    ASSERT_EQ(first[0]["matches"].size(), 1u);
    const auto& m = first[0]["matches"][0];
    EXPECT_EQ(m["text"], "Tcl/Tk manual");
    ASSERT_EQ(m["rects"].size(), 2u) << m.dump();
    const auto& upper = m["rects"][0];
    const auto& lower = m["rects"][1];
    EXPECT_GT(upper[0].get<double>(), 100.0) << "starts after \"read the \"";
    EXPECT_NEAR(lower[0].get<double>(), 72.0, 1.0);
    EXPECT_NEAR(upper[1].get<double>() - lower[1].get<double>(), 14.0, 1.0);
    // Only the query's own characters: "Tcl/Tk" in 10-point Helvetica is about 27 points wide.
    EXPECT_NEAR(upper[2].get<double>(), 27.2, 1.0);
}

// A label set along a curve, a glyph to a span, is found along it: words
// on its bend and across its word spaces. Each glyph of the bend began a
// new line and no word there was found. Its word spaces are measured
// against its own glyph gap, as the text extraction measures them: a
// letter-spaced label (glyphs half a size apart) read a space between each
// two glyphs, and on a ring whose glyphs overlap along their baselines (set
// on 0.85 of their advances) a word space after a wide letter read as none.
TEST(PageSearchCommands, FindsWordsAlongACurvedLine) {
    SearchHarness h;
    const std::string ring = "we now follow some arbitrary path";
    h.open(odt::open_ok(odt::to_bytes(odt::pages_document({
        odt::text_line(72, 700, "The text of the page.") +
            folivane_test::text_along_circle("along a path", "H", 300, 400, 30, 150, 10),
        odt::text_line(72, 700, "The text of the page.") +
            folivane_test::text_along_circle("label on a bend", "H", 300, 400, 20, 60, 8),
        odt::text_line(72, 700, "The text of the page.") +
            folivane_test::text_along_circle("this is just a label", "H", 300, 400, 60, 160, 10, 5) +
            folivane_test::text_along_circle(ring, "H", 300, 200,
                                             folivane_test::text_along_circle_length(ring, 10, 0, 0.85) / (2 * M_PI),
                                             -20, 10, 0, 0.85),
    }))));
    const std::vector<std::pair<std::string, std::vector<std::size_t>>> cases{
        {"path", {1, 0, 1}},
        {"along a path", {1, 0, 0}},
        {"along", {1, 0, 0}},
        {"bend", {0, 1, 0}},
        {"label on a", {0, 1, 0}},
        {"page", {1, 1, 1}},
        {"this is just a label", {0, 0, 1}},
        {"now follow some", {0, 0, 1}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(counts(h, query), expected) << query;
}

TEST(PageSearchCommands, FindsAWordWrappedWithAHyphenOverBothLines) {
    SearchHarness h;
    h.open(odt::open_ok(odt::to_bytes(odt::pages_document({
        odt::text_line(72, 700, "Backward compati-") + odt::text_line(72, 686, "bility is kept; full compatibility") +
            odt::text_line(72, 672, "with Jean-") + odt::text_line(72, 658, "Paul"),
    }))));
    EXPECT_EQ(counts(h, "compatibility"), (std::vector<std::size_t>{2}));
    EXPECT_EQ(counts(h, "compatibility", R"(,"wholeWords":true)"), (std::vector<std::size_t>{2}));
    EXPECT_EQ(counts(h, "jeanpaul"), (std::vector<std::size_t>{0}));

    const auto found = h.pages(R"({"query":"compatibility","pageIndex":0})");
    ASSERT_EQ(found[0]["matches"].size(), 2u);
    const auto& m = found[0]["matches"][0];
    EXPECT_EQ(m["text"], "compatibility");
    // One rectangle over "compati-" at the end of the first line, one over
    // "bility" at the start of the next.
    ASSERT_EQ(m["rects"].size(), 2u) << m.dump();
    const auto& upper = m["rects"][0];
    const auto& lower = m["rects"][1];
    EXPECT_GT(upper[0].get<double>(), 110.0) << "starts after \"Backward \"";
    EXPECT_NEAR(upper[1].get<double>() - lower[1].get<double>(), 14.0, 1.0);
    EXPECT_NEAR(lower[0].get<double>(), 72.0, 1.0);
    // "compati-" in 10-point Helvetica is 38.3 points wide (the hyphen 3.3),
    // "bility" 20.
    EXPECT_NEAR(upper[2].get<double>(), 38.3, 1.0);
    EXPECT_NEAR(lower[2].get<double>(), 20.0, 1.0);
}

TEST(PageSearchCommands, FindsOnlyWhatThePageShows) {
    // Ten words on a line that runs past the right edge of the page (a long
    // line of a code listing): the eighth is cut by the edge, the last two lie
    // beyond it. The same page cropped to that width by its crop box.
    const std::string line = "BT /H 10 Tf 20 100 Td (word word word word word word word word word word) Tj ET\n";
    for (const char* boxes : {"/MediaBox [0 0 200 200]", "/MediaBox [0 0 400 200] /CropBox [0 0 200 200]"}) {
        folivane_test::PdfBuilder b;
        const auto pages = b.reserve();
        const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        const auto page =
            b.add(fmt::format("<< /Type /Page /Parent {} {} /Contents {} /Resources << /Font << /H {} >> "
                              ">> >>",
                              b.ref(pages), boxes, b.ref(b.add_stream("", line)), b.ref(font)));
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", b.ref(page)));
        b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
        SearchHarness h;
        h.open(odt::open_ok(odt::to_bytes(b.build())));
        EXPECT_EQ(counts(h, "word"), (std::vector<std::size_t>{7})) << boxes;
        EXPECT_EQ(counts(h, "word word"), (std::vector<std::size_t>{3})) << boxes;
    }
}

TEST(PageSearchCommands, AnswersTheAskedPagesOnly) {
    SearchHarness h;
    h.open(odt::open_ok(odt::to_bytes(
        odt::pages_document({odt::text_line(72, 700, "Eleven char"), odt::text_line(72, 700, "Twelve chars"),
                             odt::text_line(72, 700, "word"), odt::text_line(72, 700, "word")}))));
    const auto some = h.pages(R"({"query":"word","pageIndex":2,"pageCount":10})");
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0]["pageIndex"], 2);
    EXPECT_EQ(some[1]["pageIndex"], 3);
    EXPECT_EQ(h.pages(R"({"query":"word","pageIndex":1,"pageCount":0})").size(), 1u);
    EXPECT_TRUE(h.ask("find_text_occurrences", R"({"query":"word","pageIndex":4})").starts_with("err:\"facade page:"));
    EXPECT_EQ(h.pages(R"({"query":"  ","pageIndex":0,"pageCount":4})")[0]["matches"].size(), 0u);

    // The scan's counts: 11 and 12 characters, then the two one-word pages.
    EXPECT_EQ(h.ask("count_page_characters", R"({"pageIndex":0,"pageCount":8})"), "ok:[11,12,4,4]");
    EXPECT_EQ(h.ask("count_page_characters", R"({"pageIndex":1})"), "ok:[12]");
    EXPECT_TRUE(h.ask("count_page_characters", R"({"pageIndex":9})").starts_with("err:\"facade page:"));
}

TEST(PageSearchCommands, NoDocument) {
    SearchHarness h;
    EXPECT_EQ(h.ask("find_text_occurrences", R"({"query":"a","pageIndex":0})"), "err:\"No PDF file open\"");
    EXPECT_EQ(h.ask("count_page_characters", R"({"pageIndex":0})"), "err:\"No PDF file open\"");
}

TEST(PageSearchCommands, FindsCjkWithoutTheSpacesBetweenItsCharacters) {
    // A CID font without a font program: its ToUnicode map gives the text.
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto to_unicode = b.add_stream("", folivane_test::to_unicode_cmap("<0000> <FFFF>", {{"<0001>", "<30D1>"},
                                                                                              {"<0002>", "<30C3>"},
                                                                                              {"<0003>", "<30B1>"},
                                                                                              {"<0004>", "<30FC>"},
                                                                                              {"<0005>", "<30B8>"}}));
    const auto cid = b.add(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SampleGothic /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /DW 1000 >>");
    const auto font = b.add(fmt::format(
        "<< /Type /Font /Subtype /Type0 /BaseFont /SampleGothic /Encoding /Identity-H /DescendantFonts [{}] "
        "/ToUnicode {} >>",
        b.ref(cid), b.ref(to_unicode)));
    // パッ, a wide gap, ケージ; then パッケ at the end of a line and ージ on the next.
    const auto content = b.add_stream("",
                                      "BT /F2 12 Tf 20 150 Td <00010002> Tj 40 0 Td <000300040005> Tj ET\n"
                                      "BT /F2 12 Tf 20 120 Td <000100020003> Tj ET\n"
                                      "BT /F2 12 Tf 20 105 Td <00040005> Tj ET\n");
    const auto page = b.add(
        fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 300 200] /Contents {} /Resources << /Font << /F2 {} >> "
                    ">> >>",
                    b.ref(pages), b.ref(content), b.ref(font)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", b.ref(page)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>");
    b.trailer("/Root " + b.ref(catalog));

    SearchHarness h;
    h.open(odt::open_ok(odt::to_bytes(b.build())));
    const auto found = h.pages(R"({"query":"パッケージ","pageIndex":0})");
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0]["matches"].size(), 2u) << found.dump();
    for (const auto& m : found[0]["matches"]) {
        EXPECT_EQ(m["rects"].size(), 2u) << "two pieces: across the gap, across the line break: " << m.dump();
        EXPECT_NE(m["text"].get<std::string>().find("パッ"), std::string::npos);
    }
    EXPECT_EQ(h.ask("count_page_characters", R"({"pageIndex":0})"), "ok:[10]");
}

// A match that starts or ends inside a ligature, or lies after one in its
// span, is boxed over its own letters, level and turned. The page draws
// "a filling how" in Helvetica with its "fi" glyph, which the font's
// ToUnicode map reads as the letters "f" and "i", as TeX's fonts are read.
// Its one box among the letters' boxes left search to measure the whole
// span by an even share of its width: "how" began 6 points early and
// ended short of its "w".
TEST(PageSearchCommands, AMatchThroughALigatureIsBoxedOnItsLetters) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto cmap = b.add_stream("", folivane_test::to_unicode_cmap("<00> <FF>", {{"<01>", "<00660069>"}}));
    const auto font = b.add(
        fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
                    "/WinAnsiEncoding /Differences [1 /fi] >> /ToUnicode {} >>",
                    b.ref(cmap)));
    // Level on the first page; on the second turned a quarter, running up
    // from (300, 400).
    std::string kids;
    for (const char* matrix : {"1 0 0 1 72 700", "0 1 -1 0 300 400"}) {
        const auto content =
            b.add_stream("", fmt::format("BT /F1 10 Tf {} Tm (a ) Tj <01> Tj (lling how) Tj ET\n", matrix));
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F1 {} >> >> >>",
            b.ref(pages), b.ref(content), b.ref(font)));
        kids += b.ref(page) + " ";
    }
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 2 >>", kids));
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    SearchHarness h;
    h.open(odt::open_ok(odt::to_bytes(b.build())));

    // Where each match starts and ends along the line, from the line's
    // origin: Helvetica's widths at 10 points (a 5.56, space 2.78, f 2.78
    // and i 2.22 inside the 5.00 of "fi"), a glyph's box at least a
    // quarter em long (an "l" 2.5 from where its 2.22 advance starts it).
    struct Case {
        const char* query;
        double from;
        double to;
    };
    const std::vector<Case> cases{
        {"ill", 11.12, 18.06},  // starts inside the ligature
        {"a f", 0, 11.12},      // ends inside it
        {"fi", 8.34, 13.34},    // is the ligature
        {"how", 33.90, 52.24},  // lies after it in its span
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto found = h.pages(fmt::format(R"({{"query":"{}","pageIndex":0,"pageCount":2}})", c.query));
        ASSERT_EQ(found.size(), 2u);
        ASSERT_EQ(found[0]["matches"].size(), 1u) << found[0].dump();
        const auto& level = found[0]["matches"][0];
        EXPECT_EQ(level["text"], c.query);
        ASSERT_EQ(level["rects"].size(), 1u) << level.dump();
        EXPECT_NEAR(level["rects"][0][0].get<double>(), 72 + c.from, 0.01) << level.dump();
        EXPECT_NEAR(level["rects"][0][2].get<double>(), c.to - c.from, 0.01) << level.dump();

        ASSERT_EQ(found[1]["matches"].size(), 1u) << found[1].dump();
        const auto& turned = found[1]["matches"][0];
        ASSERT_EQ(turned["quads"].size(), 1u) << turned.dump();
        // The quad's baseline runs up the page from the first letter's
        // origin to the last one's end.
        const auto& q = turned["quads"][0];
        EXPECT_NEAR(q[0].get<double>(), 300, 0.01) << turned.dump();
        EXPECT_NEAR(q[1].get<double>(), 400 + c.from, 0.01) << turned.dump();
        EXPECT_NEAR(q[2].get<double>(), 300, 0.01) << turned.dump();
        EXPECT_NEAR(q[3].get<double>(), 400 + c.to, 0.01) << turned.dump();
    }
}

}  // namespace page_search_test
