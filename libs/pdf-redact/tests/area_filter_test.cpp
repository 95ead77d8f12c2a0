#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "folivane_extract/images.hpp"
#include "folivane_extract/text.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/redact.hpp"

namespace {

namespace af = pdf_redact::area_filter;
using folivane_objkit::content::Operation;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;
using pdf_redact::redact::RedactionArea;

// A one-page document: `objects` are added first (numbered from 3), then
// the content and the page with the given resource entries.
struct PageDoc {
    Document doc;
    ObjectId page{0, 0};
};

PageDoc make_page(const std::vector<std::string>& objects, std::string_view resources, std::string_view content,
                  const std::vector<std::pair<std::string, std::string>>& streams = {},
                  std::string_view page_extra = "") {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    for (const auto& o : objects) b.add(o);
    for (const auto& [dict, data] : streams) b.add_stream(dict, data);
    const auto contents = b.add_stream("", content);
    const auto page =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << {} >> {} >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(contents), resources, page_extra));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return PageDoc{redact_test::load(b.build()), ObjectId{page, 0}};
}

std::vector<Operation> parse(std::string_view content) {
    auto ops = pdf_manip::inline_image::decode_impl(
        std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), false);
    EXPECT_TRUE(ops.has_value());
    return ops ? *ops : std::vector<Operation>{};
}

std::string text_of(const std::vector<Operation>& ops) {
    auto bytes = pdf_manip::content_editor::ContentEditor(ops).encode();
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Runs the filter over `content` with the page's resources.
struct FilterRun {
    af::Areas areas;
    af::Filter filter;
    std::expected<af::Filtered, pdf_redact::RedactError> result = af::Filtered{};
    std::string text;
};

FilterRun run_filter(PageDoc& p, std::string_view content, std::vector<af::Rect> rects) {
    FilterRun r;
    r.areas.rects = std::move(rects);
    r.filter.context = "page 1";
    r.filter.areas = &r.areas;
    af::Container container(p.doc, af::page_resources(p.doc, p.page), p.page);
    r.result = r.filter.filter(p.doc, parse(content), container, af::GState{});
    if (r.result) r.text = text_of(r.result->operations);
    return r;
}

constexpr const char* ABC_FONT =
    "<< /Type /Font /Subtype /TrueType /BaseFont /ABC /FirstChar 65 /Widths [722 667 722] "
    "/FontDescriptor << /Ascent 950 /Descent -250 >> >>";

// The Part's worked examples: which glyphs of (ABC) at size 10 an area takes,
// and the TJ that keeps the rest in place.
TEST(AreaFilterText, GlyphCoverageAndRebuiltArrays) {
    const struct {
        const char* content;
        af::Rect area;
        const char* expected;  // the rewritten operation, or "" when unchanged
    } cases[] = {
        // A loses 0.82 of 7.22 in x (11 %): taken; B loses 1 %: kept.
        {"BT /F1 10 Tf (ABC) Tj ET", {6.4, -5, 7.3, 15}, "[-722.0(BC)] TJ"},
        {"BT /F1 10 Tf (ABC) Tj ET", {0, -5, 0.5, 15}, ""},
        {"BT /F1 10 Tf (ABC) Tj ET", {8, -5, 13, 15}, "[(A) -667.0(C)] TJ"},
        {"BT /F1 10 Tf (ABC) Tj ET", {15, -5, 20, 15}, "[(AB) -722.0] TJ"},
        {"BT /F1 10 Tf [(AB) -120 (CD)] TJ ET", {8, -5, 13, 15}, "[(A) -667.0 -120(CD)] TJ"},
        // Only a glyph after an adjustment lies under the area: the
        // operation's glyphs are placed with the adjustments before it is
        // judged to lose nothing.
        {"BT /F1 10 Tf [(AB) -120 (CA)] TJ ET", {16, -5, 21, 15}, "[(AB) -120 -722.0(A)] TJ"},
        {"BT /F1 10 Tf [(A) -2000 (B)] TJ ET", {27.5, -5, 33, 15}, "[(A) -2000 -667.0] TJ"},
        {"BT /F1 10 Tf <414243> Tj ET", {8, -5, 13, 15}, "[<41> -667.0<43>] TJ"},
        {"BT /F1 10 Tf 12 TL (ABC) ' ET", {8, -17, 13, 3}, "T*\n[(A) -667.0(C)] TJ"},
        {"BT /F1 10 Tf 12 TL 1 0.5 (ABC) \" ET", {9, -17, 13, 3}, "1 Tw\n0.5 Tc\nT*\n[(A) -717.0(C)] TJ"},
        // Character spacing widens the adjustment: -(667 + 1000 x 2 / 10).
        {"BT /F1 10 Tf 2 Tc (ABC) Tj ET", {9, -5, 13, 15}, "[(A) -867.0(C)] TJ"},
        // Size 0: boxes are degenerate, the closed test decides, no adjustment.
        {"BT /F1 0 Tf (ABC) Tj ET", {-1, -1, 1, 1}, "[] TJ"},
        {"BT /F1 10 Tf (ABC) Tj ET", {100, 100, 200, 200}, ""},
    };
    for (const auto& c : cases) {
        PageDoc p = make_page({ABC_FONT}, "/Font << /F1 3 0 R >>", c.content);
        FilterRun r = run_filter(p, c.content, {c.area});
        ASSERT_TRUE(r.result.has_value()) << c.content;
        if (std::string_view(c.expected).empty()) {
            EXPECT_FALSE(r.result->changed) << c.content;
            EXPECT_EQ(r.filter.text_ops_rewritten, 0u) << c.content;
        } else {
            EXPECT_NE(r.text.find(c.expected), std::string::npos) << c.content << "\n" << r.text;
            EXPECT_EQ(r.filter.text_ops_rewritten, 1u) << c.content;
            EXPECT_TRUE(r.result->changed);
        }
    }
}

// Two lines of (ABC) at size 10, 12 apart: the font's ascent and descent
// (950, -250) make each line's boxes exactly as tall as the line pitch. An
// area over the lower B, padded by one unit above and below its em box,
// reaches 1.5 into the descent of the upper line. That B is not under the
// area: the strip below a baseline holds only descenders. Reaching into the
// upper line's body takes its B again.
TEST(AreaFilterText, CloseLinesKeepTheLineAboveAnArea) {
    const char* content = "BT /F1 10 Tf 0 12 Td (ABC) Tj 0 -12 Td (ABC) Tj ET";
    const struct {
        af::Rect area;
        const char* upper;  // the upper line's operation after the filter
        const char* lower;
        unsigned rewritten;
    } cases[] = {
        {{7.22, -1, 13.89, 11}, "(ABC) Tj", "[(A) -667.0(C)] TJ", 1},
        // Only the upper line's descent strip: nothing goes.
        {{7.22, 10, 13.89, 11.5}, "(ABC) Tj", "(ABC) Tj", 0},
        // Two units into the upper line's body (a fifth of it): both Bs go.
        {{7.22, -1, 13.89, 14}, "[(A) -667.0(C)] TJ", "[(A) -667.0(C)] TJ", 2},
    };
    for (const auto& c : cases) {
        PageDoc p = make_page({ABC_FONT}, "/Font << /F1 3 0 R >>", content);
        FilterRun r = run_filter(p, content, {c.area});
        ASSERT_TRUE(r.result.has_value());
        const std::string upper = std::string("0 12 Td\n") + c.upper, lower = std::string("0 -12 Td\n") + c.lower;
        EXPECT_NE(r.text.find(upper), std::string::npos) << c.area[3] << "\n" << r.text;
        EXPECT_NE(r.text.find(lower), std::string::npos) << c.area[3] << "\n" << r.text;
        EXPECT_EQ(r.filter.text_ops_rewritten, c.rewritten) << c.area[3];
    }
}

// An area made around found text: (ABC) at size 10 with the B found, the
// area B's box grown by one unit. A and C meet that margin by 1 of 7.22
// (14 %), which takes them under the tenth rule; judged by the middle of
// their bodies against the found text's own box they stay. Glyphs of
// unknown width keep the overlap rule.
TEST(AreaFilterText, FoundTextTakesOnlyTheGlyphsCentredInIt) {
    const af::Rect b_box{7.22, 0, 13.89, 10}, grown{6.22, -1, 14.89, 11};
    const struct {
        const char* label;
        const char* font;
        std::optional<af::Rect> text_box;
        const char* expected;
    } cases[] = {
        {"an area drawn by hand", ABC_FONT, std::nullopt, "[-2111.0] TJ"},
        {"found text", ABC_FONT, b_box, "[(A) -667.0(C)] TJ"},
        // The middle of A (3.61) is not in a box that starts at 3.7.
        {"found text, box past the middle", ABC_FONT, af::Rect{3.7, 0, 13.89, 10}, "[(A) -667.0(C)] TJ"},
        {"found text, box over the middle", ABC_FONT, af::Rect{3.6, 0, 13.89, 10}, "[-1389.0(C)] TJ"},
        // Every place is open, 0 to 12 units per glyph: all three meet the
        // area and go, each leaving half of its 1200 guessed units.
        {"found text in a font without widths", "<< /Type /Font /Subtype /TrueType /BaseFont /NoWidths >>", b_box,
         "[-1800.0] TJ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const char* content = "BT /F1 10 Tf (ABC) Tj ET";
        PageDoc p = make_page({c.font}, "/Font << /F1 3 0 R >>", content);
        af::Areas areas;
        areas.rects = {grown};
        areas.text_boxes = {c.text_box};
        af::Filter filter;
        filter.context = "page 1";
        filter.areas = &areas;
        af::Container container(p.doc, af::page_resources(p.doc, p.page), p.page);
        auto result = filter.filter(p.doc, parse(content), container, af::GState{});
        ASSERT_TRUE(result.has_value());
        const std::string text = text_of(result->operations);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

// Without widths every glyph's width is a guess: the origin interval grows
// by 12 per glyph, so a thin area takes the third glyph and all after it.
TEST(AreaFilterText, UnknownWidthsRemoveOnAnyOverlap) {
    const char* content = "BT /F1 10 Tf (abcde) Tj ET";
    PageDoc p = make_page({"<< /Type /Font /Subtype /Type1 /BaseFont /Unknown >>"}, "/Font << /F1 3 0 R >>", content);
    FilterRun r = run_filter(p, content, {{30, -2, 31, 9}});
    ASSERT_TRUE(r.result.has_value());
    EXPECT_NE(r.text.find("[(ab) -1800.0] TJ"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("(c"), std::string::npos) << r.text;
}

// Type 3 glyphs in a glyph space of hundredths: each is 50 units (5 pt at
// size 10) wide and 100 units (10 pt) high, drawn from x = 100. The area over
// the b takes it and leaves a and c where they were, the b's advance kept in
// thousandths of text space as for any font; upside down, the glyphs rise
// from the baseline by the box's lower edge.
TEST(AreaFilterText, Type3GlyphsArePlacedByTheirWidthsAndFontMatrix) {
    const char* content = "BT /F1 10 Tf 100 100 Td (abc) Tj ET";
    const struct {
        const char* label;
        const char* matrix;
        const char* bbox;
        af::Rect area;
        const char* expected;
    } cases[] = {
        {"upright", "[0.01 0 0 0.01 0 0]", "[0 0 50 100]", {106, 101, 109, 108}, "[(a) -500.0(c)] TJ"},
        {"upside down", "[0.01 0 0 -0.01 0 0]", "[0 -100 50 0]", {111, 101, 114, 108}, "[(ab) -500.0] TJ"},
        {"beside the glyphs", "[0.01 0 0 0.01 0 0]", "[0 0 50 100]", {116, 101, 130, 108}, ""},
        {"above their box", "[0.01 0 0 0.01 0 0]", "[0 0 50 100]", {101, 111, 114, 118}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string font = fmt::format(
            "<< /Type /Font /Subtype /Type3 /FontMatrix {} /FontBBox {} /CharProcs << >> /Encoding << /Differences "
            "[97 /a /b /c] >> /FirstChar 97 /LastChar 99 /Widths [50 50 50] /Resources << >> >>",
            c.matrix, c.bbox);
        PageDoc p = make_page({font}, "/Font << /F1 3 0 R >>", content);
        FilterRun r = run_filter(p, content, {c.area});
        ASSERT_TRUE(r.result.has_value()) << r.result.error().to_string();
        if (std::string_view(c.expected).empty()) {
            EXPECT_FALSE(r.result->changed) << r.text;
        } else {
            EXPECT_NE(r.text.find(c.expected), std::string::npos) << r.text;
        }
    }
}

TEST(AreaFilter, Refusals) {
    const struct {
        std::vector<std::string> objects;
        std::string resources;
        std::string content;
        std::string message;
    } cases[] = {
        {{"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << >> /Encoding << >> "
          "/FirstChar 0 /LastChar 0 /Widths [0] >>"},
         "/Font << /F1 3 0 R >>",
         "BT /F1 10 Tf 500 500 Td (a) Tj ET",
         "area redaction refused: text in a Type3 font without /FontBBox or glyph procedures: its glyphs cannot be "
         "bounded (page 1)"},
        {{"<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [<< /Type /Font "
          "/Subtype /CIDFontType2 /BaseFont /V /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
          "/Supplement 0 >> >>] >>"},
         "/Font << /F1 3 0 R >>",
         "BT /F1 10 Tf <0001> Tj ET",
         "area redaction refused: vertical writing (CMap Identity-V) is not supported (page 1)"},
        {{}, "", "1 0 0 1 0 cm", "area redaction refused: a cm operator without six numbers (page 1)"},
        {{}, "/XObject << /Fm0 << /Type /XObject /Subtype /Form >> >>", "/Fm0 Do", ""},
    };
    for (const auto& c : cases) {
        PageDoc p = make_page(c.objects, c.resources, c.content);
        FilterRun r = run_filter(p, c.content, {{0, 0, 10, 10}});
        if (c.message.empty()) {
            EXPECT_TRUE(r.result.has_value()) << c.content;
            continue;
        }
        ASSERT_FALSE(r.result.has_value()) << c.content;
        EXPECT_EQ(r.result.error().to_string(), c.message);
    }
}

// A Form XObject chain: /Matrix of five numbers, a form drawing itself
// through another, and 33 levels of nesting.
TEST(AreaFilter, FormRefusals) {
    {
        PageDoc p = make_page({}, "/XObject << /Fm0 3 0 R >>", "/Fm0 Do",
                              {{"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 0]", "0 0 m"}});
        FilterRun r = run_filter(p, "/Fm0 Do", {{0, 0, 10, 10}});
        ASSERT_FALSE(r.result.has_value());
        EXPECT_EQ(r.result.error().to_string(),
                  "area redaction refused: a Form XObject /Matrix that is not six numbers (page 1)");
    }
    {
        // 3 draws 4, 4 draws 3.
        PageDoc p = make_page({}, "/XObject << /A 3 0 R >>", "/A Do",
                              {{"/Type /XObject /Subtype /Form /Resources << /XObject << /B 4 0 R >> >>", "/B Do"},
                               {"/Type /XObject /Subtype /Form /Resources << /XObject << /A 3 0 R >> >>", "/A Do"}});
        FilterRun r = run_filter(p, "/A Do", {{0, 0, 10, 10}});
        ASSERT_FALSE(r.result.has_value());
        EXPECT_EQ(r.result.error().to_string(),
                  "area redaction refused: Form XObject 3 0 R draws itself (page 1, Form XObject 3 0 R, Form XObject "
                  "4 0 R)");
    }
    for (const int depth : {32, 33}) {
        std::vector<std::pair<std::string, std::string>> forms;
        for (int i = 0; i < depth; ++i) {
            const int self = 3 + i;
            if (i + 1 < depth)
                forms.emplace_back(
                    fmt::format("/Type /XObject /Subtype /Form /Resources << /XObject << /N {} 0 R >> >>", self + 1),
                    "/N Do");
            else
                forms.emplace_back("/Type /XObject /Subtype /Form", "0 0 5 5 re f");
        }
        PageDoc p = make_page({}, "/XObject << /N 3 0 R >>", "/N Do", forms);
        FilterRun r = run_filter(p, "/N Do", {{0, 0, 10, 10}});
        if (depth == 32) {
            ASSERT_TRUE(r.result.has_value()) << r.result.error().to_string();
            EXPECT_TRUE(r.result->changed);
        } else {
            ASSERT_FALSE(r.result.has_value());
            EXPECT_NE(r.result.error().to_string().find("Form XObjects nested deeper than 32 levels"),
                      std::string::npos);
        }
    }
}

TEST(AreaFilterPaths, StrokesFillsAndClips) {
    const struct {
        const char* content;
        af::Rect area;
        const char* expected;
        std::size_t removed;
    } cases[] = {
        // Width 4 widens the stroke's box by 3: the line 2.9 below the area
        // loses its middle, its ends stay.
        {"4 w 0 0 m 100 0 l S", {40, 2.9, 60, 20}, "0 0 m\n37.0 0.0 l\n63.0 0.0 m\n100 0 l\nS", 1},
        // The same path filled stays.
        {"4 w 0 0 m 100 0 l f", {40, 2.9, 60, 20}, "0 0 m\n100 0 l\nf", 0},
        // A clip is never removed; its fill is.
        {"10 10 50 50 re W n", {20, 20, 30, 30}, "10 10 50 50 re\nW\nn", 0},
        {"10 10 50 50 re W f", {0, 0, 100, 100}, "10 10 50 50 re\nW\nn", 1},
        // Curves are judged by what they paint (their flattened outline,
        // or their inside when filled), not by their box: a ring around a
        // label paints nothing under the area and stays whole, a curve
        // through the area loses what lies under it, and a filled shape
        // around the area loses its inside there.
        {"1 w 300 360 m 300 370 280 380 260 380 c S", {270, 355, 290, 365}, "260 380 c\nS", 0},
        {"1 w 250 300 m 250 356 200 356 200 300 c 200 244 250 244 250 300 c S", {215, 290, 235, 310}, "c\nS", 0},
        {"1 w 250 300 m 250 356 200 356 200 300 c S", {195, 320, 255, 330}, "", 1},
        {"250 300 m 250 356 200 356 200 300 c 200 244 250 244 250 300 c f", {215, 290, 235, 310}, "", 1},
        // A path left open before BT goes out unchanged.
        {"0 0 m 10 10 l BT ET", {0, 0, 100, 100}, "0 0 m\n10 10 l\nBT", 0},
    };
    for (const auto& c : cases) {
        PageDoc p = make_page({}, "", c.content);
        FilterRun r = run_filter(p, c.content, {c.area});
        ASSERT_TRUE(r.result.has_value()) << c.content;
        EXPECT_NE(r.text.find(c.expected), std::string::npos) << c.content << "\n" << r.text;
        EXPECT_EQ(r.result->removed, c.removed) << c.content;
    }
}

// A grid of many subpaths and a page-wide background: only the subpaths
// meeting the cell's area go, the background is cut around it.
TEST(AreaFilterPaths, GridAndBackgroundKeepWhatLiesOutside) {
    const char* content =
        "0 0 612 792 re f\n"
        "100 100 m 400 100 l 100 200 m 400 200 l 100 300 m 400 300 l 100 100 m 100 300 l 250 100 m 250 300 l "
        "400 100 m 400 300 l S";
    PageDoc p = make_page({}, "", content);
    // The area inside the lower-left cell, away from every line.
    FilterRun r = run_filter(p, content, {{120, 120, 230, 180}});
    ASSERT_TRUE(r.result.has_value());
    EXPECT_EQ(r.result->removed, 1u);
    // The grid lines all stay (none meets the area).
    EXPECT_NE(r.text.find("100 100 m\n400 100 l\n100 200 m"), std::string::npos) << r.text;
    // The background became four rectangles around the area.
    EXPECT_NE(r.text.find("0 0.0 612 120.0 re\nf"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("0 180.0 612 612.0 re\nf"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("0.0 120.0 120.0 60.0 re\nf"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("230.0 120.0 382.0 60.0 re\nf"), std::string::npos) << r.text;

    // An area over a grid line cuts that line only: its pieces outside the
    // area grown by the stroke's reach (1.5) stay, the other lines whole.
    FilterRun line = run_filter(p, content, {{240, 120, 260, 180}});
    ASSERT_TRUE(line.result.has_value());
    EXPECT_NE(line.text.find("250 100 m\n250.0 118.5 l\n250.0 181.5 m\n250 300 l"), std::string::npos) << line.text;
    EXPECT_NE(line.text.find("400 100 m\n400 300 l"), std::string::npos) << line.text;
}

// Curves crossing an area's edge are cut, not removed whole: a rounded
// frame keeps its outline clear of the area (its corners as they were
// written), a disc its inside less the area, and no point of what stays
// lies under the area.
TEST(AreaFilterPaths, CurvesCrossingAnAreaKeepWhatLiesOutside) {
    const struct {
        const char* label;
        const char* content;
        af::Rect area;
        const char* kept;  // a piece the output keeps as it was written
        const char* paint;
    } cases[] = {
        {"a stroked rounded frame",
         "2 w 110 200 m 290 200 l 297 200 300 203 300 210 c 300 290 l 300 297 297 300 290 300 c 110 300 l "
         "103 300 100 297 100 290 c 100 210 l 100 203 103 200 110 200 c h S",
         {280, 240, 320, 260},
         "103.0 300.0 100.0 297.0 100.0 290.0 c",
         "S"},
        {"a stroked curve whose middle is under the area",
         "100 100 m 150 200 250 200 300 100 c S",
         {180, 150, 220, 250},
         nullptr,
         "S"},
        {"a filled disc",
         "450 300 m 477.6 300 500 277.6 500 250 c 500 222.4 477.6 200 450 200 c 422.4 200 400 222.4 400 250 c "
         "400 277.6 422.4 300 450 300 c f",
         {470, 230, 520, 270},
         nullptr,
         "f"},
        {"a filled and stroked rounded shape",
         "110 200 m 290 200 l 297 200 300 203 300 210 c 300 290 l 300 297 297 300 290 300 c 110 300 l h B",
         {280, 240, 320, 260},
         nullptr,
         "S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PageDoc p = make_page({}, "", c.content);
        FilterRun r = run_filter(p, c.content, {c.area});
        ASSERT_TRUE(r.result.has_value()) << r.result.error().to_string();
        EXPECT_EQ(r.result->removed, 1u);
        EXPECT_TRUE(r.result->changed);
        if (c.kept) {
            EXPECT_NE(r.text.find(c.kept), std::string::npos) << r.text;
        }
        EXPECT_NE(r.text.find(std::string("\n") + c.paint), std::string::npos) << r.text;
        for (const auto& op : r.result->operations) {
            if (op.operator_ != "m" && op.operator_ != "l" && op.operator_ != "c") continue;
            const auto v = af::Filter::path_points(op.operands);
            // The end points of what stays (a cut curve's control points may
            // lie anywhere).
            const double x = v[v.size() - 2], y = v[v.size() - 1];
            EXPECT_FALSE(x > c.area[0] + 1e-6 && x < c.area[2] - 1e-6 && y > c.area[1] + 1e-6 && y < c.area[3] - 1e-6)
                << op.operator_ << " to (" << x << ", " << y << ")";
        }
    }
}

TEST(AreaFilter, ShadingsAndMarkedContent) {
    {
        PageDoc p = make_page({}, "/Shading << /Sh0 << /ShadingType 2 >> >>", "/Sh0 sh");
        FilterRun r = run_filter(p, "/Sh0 sh", {{500, 500, 510, 510}});
        ASSERT_TRUE(r.result.has_value());
        EXPECT_EQ(r.result->removed, 1u);  // neither /BBox nor clip: removed
        FilterRun clipped = run_filter(p, "0 0 10 10 re W n /Sh0 sh", {{500, 500, 510, 510}});
        ASSERT_TRUE(clipped.result.has_value());
        EXPECT_EQ(clipped.result->removed, 0u);
    }
    {
        const char* content =
            "/Span << /ActualText (secret) /Lang (en) >> BDC BT /F1 10 Tf (ABC) Tj ET EMC "
            "/Span /P0 BDC BT /F1 10 Tf (ABC) Tj ET EMC /Span << /ActualText (kept) >> BDC EMC";
        PageDoc p = make_page({ABC_FONT}, "/Font << /F1 3 0 R >> /Properties << /P0 << /E (x) /MCID 1 >> >>", content);
        FilterRun r = run_filter(p, content, {{8, -5, 13, 15}});
        ASSERT_TRUE(r.result.has_value());
        EXPECT_EQ(r.text.find("secret"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("/Span <</Lang(en)>> BDC"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("/Span <</MCID 1>> BDC"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("(kept)"), std::string::npos) << r.text;
        // The shared property list keeps its entries.
        const Dictionary res = af::page_resources(p.doc, p.page);
        const Dictionary* props = af::dict_of(p.doc, *af::get(p.doc, res, "Properties"));
        ASSERT_NE(props, nullptr);
        EXPECT_TRUE(af::dict_of(p.doc, *props->find("P0"))->has("E"));
    }
}

// The proof's counting pass keeps no operation but must count exactly what
// the full filter takes: text, paths, shadings, marked content around them.
TEST(AreaFilter, CountingTakesWhatTheFilterTakes) {
    const char* contents[] = {
        "BT /F1 10 Tf (ABC) Tj ET",
        "BT /F1 10 Tf [(AB) -120 (CA)] TJ 0 -12 Td (ABC) Tj ET",
        "BT /F1 10 Tf 12 TL 1 0.5 (ABC) \" (ABC) ' ET",
        "q 1 0 0 1 5 0 cm BT /F1 10 Tf (ABC) Tj ET Q BT /F1 10 Tf (ABC) Tj ET",
        "0 0 100 20 re f 5 5 m 20 5 l S 0 0 10 10 re W n /Sh0 sh",
        "/Span << /ActualText (secret) >> BDC BT /F1 10 Tf (ABC) Tj ET EMC /Span /P0 BDC 0 0 50 50 re f EMC",
        "BT /F1 10 Tf (ABC) Tj ET",
    };
    const af::Rect areas[] = {{8, -5, 13, 15}, {8, -17, 13, 15}, {9, -17, 13, 3},     {13, -5, 18, 15},
                              {8, -5, 13, 15}, {8, -5, 13, 15},  {100, 100, 200, 200}};
    for (std::size_t i = 0; i < std::size(contents); ++i) {
        PageDoc p = make_page({ABC_FONT},
                              "/Font << /F1 3 0 R >> /Shading << /Sh0 << /ShadingType 2 >> >> "
                              "/Properties << /P0 << /E (x) >> >>",
                              contents[i]);
        FilterRun full = run_filter(p, contents[i], {areas[i]});
        ASSERT_TRUE(full.result.has_value()) << contents[i];
        af::Areas counted_areas;
        counted_areas.rects = {areas[i]};
        af::Filter counting;
        counting.context = "page 1";
        counting.areas = &counted_areas;
        af::Container container(p.doc, af::page_resources(p.doc, p.page), p.page);
        auto counted = counting.count(p.doc, parse(contents[i]), container, af::GState{});
        ASSERT_TRUE(counted.has_value()) << contents[i];
        EXPECT_EQ(counted->removed, full.result->removed) << contents[i];
        EXPECT_EQ(counting.text_ops_rewritten, full.filter.text_ops_rewritten) << contents[i];
        EXPECT_TRUE(counted->operations.empty()) << contents[i];
    }
}

// Operations handed over are written back over their own list, those lent
// into a new one: both give the same operations, with the output running
// ahead of the input (a rewritten ' or ", a rectangle cut into pieces)
// first, in the middle and last, and marked content cleaned behind it.
TEST(AreaFilter, HandedOverOperationsFilterAsLentOnes) {
    const char* contents[] = {
        "BT /F1 10 Tf 12 TL 1 0.5 (ABC) \" (ABC) ' (ABC) ' ET",
        "0 0 100 20 re f BT /F1 10 Tf (ABC) Tj ET 0 0 100 20 re f",
        "BT /F1 10 Tf (A) Tj (B) Tj ET 0 -10 100 30 re f 0 -10 100 30 re f BT /F1 10 Tf 12 TL (ABC) ' ET",
        "/Span << /ActualText (secret) >> BDC 0 0 100 20 re f BT /F1 10 Tf 12 TL (ABC) ' ET EMC "
        "/Span /P0 BDC BT /F1 10 Tf (ABC) Tj ET EMC q 5 5 m 20 5 l S Q",
        "BT /F1 10 Tf (ABC) Tj ET",
    };
    const af::Rect areas[] = {
        {9, -17, 13, 3}, {8, -5, 13, 15}, {8, -17, 13, 15}, {8, -17, 13, 15}, {100, 100, 200, 200}};
    for (std::size_t i = 0; i < std::size(contents); ++i) {
        PageDoc p = make_page({ABC_FONT}, "/Font << /F1 3 0 R >> /Properties << /P0 << /E (x) >> >>", contents[i]);
        FilterRun moved = run_filter(p, contents[i], {areas[i]});
        ASSERT_TRUE(moved.result.has_value()) << contents[i];
        af::Areas lent_areas;
        lent_areas.rects = {areas[i]};
        af::Filter lending;
        lending.context = "page 1";
        lending.areas = &lent_areas;
        af::Container container(p.doc, af::page_resources(p.doc, p.page), p.page);
        const std::vector<Operation> ops = parse(contents[i]);
        auto lent = lending.filter(p.doc, std::span<const Operation>(ops), container, af::GState{});
        ASSERT_TRUE(lent.has_value()) << contents[i];
        EXPECT_EQ(moved.result->operations, lent->operations) << contents[i] << "\n" << moved.text;
        EXPECT_EQ(moved.result->removed, lent->removed) << contents[i];
        EXPECT_EQ(moved.result->changed, lent->changed) << contents[i];
        EXPECT_EQ(moved.filter.removed_texts, lending.removed_texts) << contents[i];
    }
}

}  // namespace

namespace {

std::string gray_ramp(int w, int h) {
    std::string s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.push_back(static_cast<char>(100 + y * w + x));
    return s;
}

// The samples of an image object as the extraction side decodes them.
std::vector<std::uint8_t> samples_of(const Document& doc, ObjectId id) {
    auto image = folivane_extract::images::decode_image(doc, id, 1);
    EXPECT_TRUE(image.has_value());
    return image ? image->data : std::vector<std::uint8_t>{};
}

// The id a Do of the filtered content draws under `name`.
ObjectId drawn(const Document& doc, const af::Container::Finished& finished, const std::string& name) {
    (void)doc;
    const Object* xobjects = finished.resources->find("XObject");
    return *xobjects->if_dict()->find(name)->if_reference();
}

TEST(AreaFilterImages, OnlyThePixelsUnderTheAreaTurnBlack) {
    // An 8 x 8 grey image over 0 0 80 80: each pixel is 10 units wide.
    const std::string samples = gray_ramp(8, 8);
    PageDoc p = make_page({}, "/XObject << /Im0 3 0 R >>", "q 80 0 0 80 0 0 cm /Im0 Do Q",
                          {{"/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8 /Filter /FlateDecode",
                            folivane_test::flate(samples)}});
    const af::Areas areas{{{0, 60, 24, 80}}};  // the centres of columns 0, 1 of rows 0, 1
    af::Filter filter;
    filter.context = "page 1";
    filter.areas = &areas;
    af::Container container(p.doc, af::page_resources(p.doc, p.page), p.page);
    auto filtered = filter.filter(p.doc, parse("q 80 0 0 80 0 0 cm /Im0 Do Q"), container, af::GState{});
    ASSERT_TRUE(filtered.has_value());
    EXPECT_EQ(text_of(filtered->operations).find("/Im0_R1 Do") != std::string::npos, true);
    ASSERT_EQ(filter.replaced, (std::vector<ObjectId>{{3, 0}}));
    auto finished = std::move(container).finish(p.doc, filtered->operations);
    ASSERT_TRUE(finished.resources.has_value());
    const ObjectId copy = drawn(p.doc, finished, "Im0_R1");
    EXPECT_FALSE(finished.resources->find("XObject")->if_dict()->has("Im0"));
    const auto got = samples_of(p.doc, copy);
    ASSERT_EQ(got.size(), 64u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool under = y < 2 && x < 2;
            EXPECT_EQ(got[static_cast<std::size_t>(y * 8 + x)],
                      under ? 0 : static_cast<std::uint8_t>(samples[static_cast<std::size_t>(y * 8 + x)]))
                << x << "," << y;
        }
    // The original is untouched.
    EXPECT_EQ(samples_of(p.doc, {3, 0}), std::vector<std::uint8_t>(samples.begin(), samples.end()));
}

// Black per colour space: RGB 0 0 0, CMYK 0 0 0 1, a /Decode [1 0] grey
// stored as 255, an indexed image its darkest palette entry, a soft mask
// opaque under the area.
TEST(AreaFilterImages, BlackPerColourSpaceAndOpaqueMasks) {
    const struct {
        std::string dict;
        std::string data;
        std::vector<std::uint8_t> first_pixel;  // after blackening
        std::size_t stride;
    } cases[] = {
        {"/ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(12, '\x80'), {0, 0, 0}, 3},
        {"/ColorSpace /DeviceCMYK /BitsPerComponent 8", std::string(16, '\x40'), {0, 0, 0, 255}, 4},
        {"/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", std::string(4, '\x10'), {255}, 1},
        {"/ColorSpace [/Indexed /DeviceRGB 2 <FFFFFF102030808080>] /BitsPerComponent 8",
         std::string(4, '\x00'),
         {1},
         1},
    };
    for (const auto& c : cases) {
        PageDoc p = make_page({}, "/XObject << /Im0 3 0 R >>", "",
                              {{"/Type /XObject /Subtype /Image /Width 2 /Height 2 " + c.dict, c.data}});
        // Only the upper-left pixel's centre (0.25, 0.75) lies under the area.
        const af::Areas areas{{{0, 0.6, 0.4, 1}}};
        auto out = af::blacken_image(p.doc, {3, 0}, {1, 0, 0, 1, 0, 0}, areas);
        ASSERT_TRUE(out.has_value()) << c.dict;
        const ObjectId id = p.doc.add_object(Object(std::move(*out)));
        const auto got = samples_of(p.doc, id);
        ASSERT_EQ(got.size(), c.data.size()) << c.dict;
        EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(c.stride)),
                  c.first_pixel)
            << c.dict;
        EXPECT_EQ(got[c.stride], static_cast<std::uint8_t>(c.data[c.stride])) << c.dict;
    }
    // The soft mask of an image under an area loses the shape it drew.
    PageDoc p = make_page({}, "", "",
                          {{"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8 /SMask 4 0 R",
                            std::string(4, '\x80')},
                           {"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8",
                            std::string("\x00\x00\x00\x00", 4)}});
    auto out = af::blacken_image(p.doc, {3, 0}, {1, 0, 0, 1, 0, 0}, af::Areas{{{0, 0.6, 0.4, 1}}});
    ASSERT_TRUE(out.has_value());
    const ObjectId* mask = out->dict.find("SMask")->if_reference();
    ASSERT_NE(mask, nullptr);
    EXPECT_NE(*mask, (ObjectId{4, 0}));
    EXPECT_EQ(samples_of(p.doc, *mask), (std::vector<std::uint8_t>{255, 0, 0, 0}));
}

// One image drawn at two places, under an area at each in a different
// pixel: each placement gets a replacement of its own with its own pixels
// blackened. A replacement shared by the image alone would paint the
// first placement's black pixel at the second and leave the pixel under
// the second area as it was.
TEST(AreaFilterImages, EachPlacementUnderAnAreaHasItsOwnReplacement) {
    const char* content = "q 20 0 0 10 0 0 cm /Im0 Do Q q 20 0 0 10 100 0 cm /Im0 Do Q q 20 0 0 10 0 0 cm /Im0 Do Q";
    // Another object holds the image too, so it is not the page's alone.
    PageDoc p = make_page({"<< /Holder 4 0 R >>"}, "/XObject << /Im0 4 0 R >>", content,
                          {{"/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8",
                            "\x80\x90"}});
    const std::uint32_t top = p.doc.max_id;
    FilterRun r = run_filter(p, content, {{0, 0, 10, 10}, {110, 0, 120, 10}});
    ASSERT_TRUE(r.result.has_value()) << r.result.error().to_string();
    EXPECT_NE(r.text.find("0 0 cm\n/Im0_R1 Do"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("100 0 cm\n/Im0_R2 Do"), std::string::npos) << r.text;
    // The third Do, at the first place again, shares the first replacement.
    EXPECT_EQ(r.text.rfind("Im0_R1 Do"), r.text.rfind("Do") - 7);
    // The two replacements' pixels, in the order they were made: the left
    // one black at the first place, the right one at the second.
    std::vector<std::vector<std::uint8_t>> made;
    for (const auto& [id, object] : p.doc.objects)
        if (id.number > top && object.is_stream()) made.push_back(samples_of(p.doc, id));
    EXPECT_EQ(made, (std::vector<std::vector<std::uint8_t>>{{0x00, 0x90}, {0x80, 0x00}}));
}

TEST(AreaFilterImages, SharedImagesUndecodableImagesAndInlineImages) {
    {
        // Drawn twice at the same place: one replacement; elsewhere: untouched.
        const char* content =
            "q 10 0 0 10 0 0 cm /Im0 Do Q q 10 0 0 10 0 0 cm /Im0 Do Q q 10 0 0 10 300 300 cm /Im0 Do Q";
        PageDoc p = make_page({}, "/XObject << /Im0 3 0 R >>", content,
                              {{"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8",
                                "\x80"}});
        const std::size_t before = p.doc.objects.size();
        FilterRun r = run_filter(p, content, {{0, 0, 10, 10}});
        ASSERT_TRUE(r.result.has_value());
        EXPECT_EQ(p.doc.objects.size(), before + 1);
        EXPECT_EQ(r.filter.replaced, (std::vector<ObjectId>{{3, 0}, {3, 0}}));
        EXPECT_NE(r.text.find("/Im0_R1 Do\nQ\nq\n10 0 0 10 0 0 cm\n/Im0_R1 Do"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("300 300 cm\n/Im0 Do"), std::string::npos) << r.text;
    }
    {
        // Samples that cannot be decoded: the one black pixel stands in.
        const char* content = "q 10 0 0 10 0 0 cm /Im0 Do Q";
        PageDoc p = make_page({}, "/XObject << /Im0 3 0 R >>", content,
                              {{"/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8 /Filter /FlateDecode",
                                "not zlib"}});
        FilterRun r = run_filter(p, content, {{0, 0, 1, 1}});
        ASSERT_TRUE(r.result.has_value());
        const ObjectId added{p.doc.max_id, 0};
        const Dictionary& dict = (*p.doc.get_object(added))->if_stream()->dict;
        EXPECT_EQ(dict.find("Width")->if_integer() ? *dict.find("Width")->if_integer() : 0, 1);
        EXPECT_EQ(r.result->removed, 1u);
    }
    {
        // A Crypt-filtered image under an area is refused.
        const char* content = "q 10 0 0 10 0 0 cm /Im0 Do Q";
        PageDoc p = make_page({}, "/XObject << /Im0 3 0 R >>", content,
                              {{"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8 /Filter /Crypt",
                                "x"}});
        FilterRun r = run_filter(p, content, {{0, 0, 1, 1}});
        ASSERT_FALSE(r.result.has_value());
        EXPECT_EQ(r.result.error().to_string(), "unsupported image filter: Crypt");
    }
    {
        // An inline image keeps its size and its pixels outside the area.
        const char* content = "q 20 0 0 20 0 0 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x20\x30\x40 EI Q";
        PageDoc p = make_page({}, "", content);
        FilterRun r = run_filter(p, content, {{0, 12, 8, 20}});
        ASSERT_TRUE(r.result.has_value());
        ASSERT_EQ(r.result->removed, 1u);
        const Operation* bi = nullptr;
        for (const auto& op : r.result->operations)
            if (op.operator_ == "BI") bi = &op;
        ASSERT_NE(bi, nullptr);
        const auto* image = bi->operands.front().if_stream();
        EXPECT_EQ(*image->dict.find("W")->if_integer(), 2);
        EXPECT_EQ(*image->dict.find("F")->if_name(), "Fl");
        Dictionary full{{"Filter", Object::name("FlateDecode")}};
        auto plain = folivane_objkit::object::Stream::decode_parts(full, image->content, std::nullopt, true);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(*plain, (std::vector<std::uint8_t>{0, 0x20, 0x30, 0x40}));
    }
}

TEST(PagePass, RewritesContentAndProvesNothingIsLeft) {
    const char* content = "BT /F1 10 Tf 100 700 Td (ABC) Tj ET";
    PageDoc p = make_page({ABC_FONT}, "/Font << /F1 3 0 R >>", content);
    const RedactionArea area{1, {108, 695, 113, 710}, {0, 0, 0}, std::nullopt, std::nullopt};
    const RedactionArea* list[] = {&area};
    const auto old_contents = *(*p.doc.get_dictionary(p.page))->find("Contents")->if_reference();
    // Before the pass the proof counts the operation it would rewrite, and
    // writes nothing.
    const std::size_t count_before = p.doc.objects.size();
    auto untouched = af::text_left_under(p.doc, 1, p.page, af::page_resources(p.doc, p.page), list);
    ASSERT_TRUE(untouched.has_value());
    EXPECT_EQ(*untouched, 1u);
    EXPECT_EQ(p.doc.objects.size(), count_before);
    auto result = af::redact_page_counting(p.doc, 1, p.page, af::page_resources(p.doc, p.page), list);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_EQ(result->removed, 1u);
    EXPECT_EQ(result->text_ops_rewritten, 1u);
    EXPECT_EQ(result->replaced, (std::vector<ObjectId>{old_contents}));
    auto left = af::text_left_under(p.doc, 1, p.page, af::page_resources(p.doc, p.page), list);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(*left, 0u);
    const std::size_t objects = p.doc.objects.size();
    af::drop_orphans(p.doc, result->replaced);
    EXPECT_EQ(p.doc.objects.size(), objects - 1);
    const auto bytes = p.doc.get_page_content(p.page);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("[(A) -667.0(C)] TJ"), std::string::npos);
}

TEST(PagePass, BytesTheReaderCannotReadAreNeverKept) {
    // An area far from the text: the page loses nothing it draws, yet its
    // content is written back from what was read, so a string left open at
    // the end (which no reader draws) does not survive; a tail that may
    // draw is refused.
    const struct {
        const char* label;
        const char* content;
        bool refused;
    } cases[] = {
        {"a string left open", "BT /F1 10 Tf 100 700 Td (ABC) Tj ET BT (SECRET\nET", false},
        {"operands without an operator", "BT /F1 10 Tf 100 700 Td (ABC) Tj ET \x00 3 (SECRET) /Last", false},
        {"a word no reader knows, then text", "BT /F1 10 Tf 100 700 Td { quack } (SECRET) Tj ET", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PageDoc p = make_page({ABC_FONT}, "/Font << /F1 3 0 R >>", c.content);
        const RedactionArea area{1, {400, 100, 450, 150}, {0, 0, 0}, std::nullopt, std::nullopt};
        const RedactionArea* list[] = {&area};
        auto result = af::redact_page_counting(p.doc, 1, p.page, af::page_resources(p.doc, p.page), list);
        if (c.refused) {
            ASSERT_FALSE(result.has_value());
            EXPECT_NE(result.error().to_string().find("page 1: content cannot be parsed: the content cannot be read "
                                                      "from byte"),
                      std::string::npos)
                << result.error().to_string();
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().to_string();
        const auto bytes = p.doc.get_page_content(p.page);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        EXPECT_NE(text.find("(ABC) Tj"), std::string::npos) << text;
    }
}

TEST(PagePass, EmptyPagesAndOrphans) {
    {
        PdfBuilder b;
        const auto catalog = b.reserve();
        const auto pages = b.reserve();
        const auto page =
            b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] >>", PdfBuilder::ref(pages)));
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
        b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        Document doc = redact_test::load(b.build());
        const Dictionary before = **doc.get_dictionary({page, 0});
        const RedactionArea area{1, {0, 0, 10, 10}, {0, 0, 0}, std::nullopt, std::nullopt};
        const RedactionArea* list[] = {&area};
        auto result = af::redact_page_counting(doc, 1, {page, 0}, Dictionary{}, list);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->replaced.empty());
        EXPECT_EQ(result->removed + result->text_ops_rewritten, 0u);
        EXPECT_EQ(**doc.get_dictionary({page, 0}), before);
    }
    {
        // 3 is unreachable but not a candidate; 4 is reached only from 3;
        // 5 is still used by the page.
        PageDoc p = make_page({"<< /Other 4 0 R >>", "<< /Leaf true >>"}, "/ExtGState << /G 5 0 R >>", "", {{"", ""}});
        const std::size_t objects = p.doc.objects.size();
        af::drop_orphans(p.doc, {});
        EXPECT_EQ(p.doc.objects.size(), objects);
        af::drop_orphans(p.doc, std::vector<ObjectId>{{4, 0}, {5, 0}});
        EXPECT_EQ(p.doc.objects.size(), objects - 1);
        EXPECT_FALSE(p.doc.objects.contains({4, 0}));
        EXPECT_TRUE(p.doc.objects.contains({3, 0}));
        af::drop_unreachable(p.doc);
        EXPECT_FALSE(p.doc.objects.contains({3, 0}));
        EXPECT_TRUE(p.doc.objects.contains({5, 0}));
    }
}

// The reachability walk looks most numbers up in a table: numbers two
// generations share, numbers far above the object count, references with
// a generation no object has and a cycle nothing else refers to.
TEST(PagePass, UnreachableObjectsOfEveryKindOfNumber) {
    Document doc;
    auto put = [&](ObjectId id, Object value) { doc.objects.insert_or_assign(id, std::move(value)); };
    auto dict = [](std::initializer_list<std::pair<std::string_view, Object>> entries) {
        return Object(Dictionary(entries));
    };
    put({1, 0},
        dict({{"Type", Object::name("Catalog")}, {"A", Object(ObjectId{2, 1})}, {"B", Object(ObjectId{9000000, 0})}}));
    put({2, 0}, dict({{"Lost", Object(true)}}));                  // its number is reached, its generation is not
    put({2, 1}, dict({{"Next", Object(ObjectId{3, 5})}}));        // reached; 3 5 does not exist
    put({3, 0}, dict({{"Lost", Object(true)}}));                  // only a reference with the wrong generation
    put({9000000, 0}, dict({{"Next", Object(ObjectId{4, 0})}}));  // far above the count
    put({4, 0}, Object(folivane_objkit::object::Array{Object(ObjectId{9000001, 0})}));
    put({9000001, 0}, Object(true));
    put({9000002, 0}, Object(true));                         // far above, unreached
    put({6, 0}, dict({{"Other", Object(ObjectId{7, 0})}}));  // a cycle nothing reaches
    put({7, 0}, dict({{"Other", Object(ObjectId{6, 0})}}));
    doc.trailer.set("Root", Object(ObjectId{1, 0}));
    af::drop_unreachable(doc);
    std::vector<ObjectId> left;
    for (const auto& entry : std::as_const(doc.objects)) left.push_back(entry.first);
    EXPECT_EQ(left, (std::vector<ObjectId>{{1, 0}, {2, 1}, {4, 0}, {9000000, 0}, {9000001, 0}}));
    // The candidates only go: 9000002 0 is not one and stays.
    put({3, 0}, Object(true));
    put({9000002, 0}, Object(true));
    af::drop_orphans(doc, std::vector<ObjectId>{{3, 0}, {4, 0}, {8, 0}});
    EXPECT_FALSE(doc.objects.contains({3, 0}));
    EXPECT_TRUE(doc.objects.contains({4, 0}));
    EXPECT_TRUE(doc.objects.contains({9000002, 0}));
}

// A form under an area becomes a filtered copy; its shared original stays.
TEST(PagePass, FormsAreCopiedNotChanged) {
    const char* content = "/Fm0 Do 0 0 m";
    PageDoc p = make_page({}, "/XObject << /Fm0 3 0 R >>", "/Fm0 Do",
                          {{"/Type /XObject /Subtype /Form", "0 0 10 10 re f 100 100 10 10 re f"}});
    FilterRun r = run_filter(p, content, {{0, 0, 5, 5}});
    ASSERT_TRUE(r.result.has_value());
    EXPECT_NE(r.text.find("/Fm0_R1 Do"), std::string::npos) << r.text;
    EXPECT_EQ(r.filter.replaced, (std::vector<ObjectId>{{3, 0}}));
    const auto* copy = (*p.doc.get_object({p.doc.max_id, 0}))->if_stream();
    ASSERT_NE(copy, nullptr);
    auto bytes = af::content_bytes(p.doc, *copy);
    ASSERT_TRUE(bytes.has_value());
    const std::string text(bytes->begin(), bytes->end());
    EXPECT_NE(text.find("100 100 10 10 re"), std::string::npos) << text;
    EXPECT_EQ(text.find("0 0 10 10 re"), std::string::npos) << text;
    const auto original = af::content_bytes(p.doc, *(*p.doc.get_object({3, 0}))->if_stream());
    EXPECT_EQ(std::string(original->begin(), original->end()), "0 0 10 10 re f 100 100 10 10 re f");
}

// ---- turned areas --------------------------------------------------------

// A point of the page in the frame of an area turned by `angle` degrees.
af::Point framed(double angle, double x, double y) {
    const auto f = pdf_redact::redact::frame_of(angle);
    return {f[0] * x + f[2] * y, f[1] * x + f[3] * y};
}

bool inside(const af::Rect& r, const af::Point& p) { return p[0] > r[0] && p[0] < r[2] && p[1] > r[1] && p[1] < r[3]; }

// Helvetica's widths, so that extraction and the filter agree on every glyph.
constexpr const char* HELVETICA_WIDTHS =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
    "/Widths [278 278 355 556 556 889 667 222 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 "
    "556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 "
    "611 722 667 944 667 667 611 278 278 278 469 556 222 556 556 500 556 556 278 556 556 222 222 500 222 833 556 "
    "556 556 556 333 500 278 556 500 722 500 500 500 334 260 334 584] >>";

std::string page_text_of(const Document& doc) {
    auto chars = folivane_extract::text::extract_positioned_chars(doc, 1);
    EXPECT_TRUE(chars.has_value());
    std::string out;
    if (chars)
        for (const auto& c : *chars) out.push_back(static_cast<char>(c.ch));
    return out;
}

// Three lines set at 45 degrees, 14 pt apart across the baseline. In the
// frame turned by 45 degrees the middle line's "QX7SECRET" runs from
// u = 372.45 to 433.02 on the baseline v = 70.71, its neighbours' baselines
// at v = 56.71 and 84.71: a turned area over the word alone takes it and
// leaves both lines beside it and the rest of its own line, where the
// word's upright box would reach across all three.
TEST(TurnedAreas, ASlantedWordGoesAndTheLinesBesideItStay) {
    const char* content =
        "BT /F1 10 Tf 0.70710678 0.70710678 -0.70710678 0.70710678 200 300 Tm (see QX7SECRET ok) Tj 0 -14 Td "
        "(the line below holds nothing) Tj 0 28 Td (and the line above neither) Tj ET";
    PageDoc p = make_page({HELVETICA_WIDTHS}, "/Font << /F1 3 0 R >>", content);
    RedactionArea area{1, {371.5, 69.2, 433.6, 79.0}, {0, 0, 0}, std::string("X"), std::nullopt, 45.0};
    pdf_redact::redact::Redactor redactor;
    redactor.areas = {area};
    auto report = redactor.apply(p.doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    const std::string text = page_text_of(p.doc);
    EXPECT_EQ(text.find("QX7"), std::string::npos) << text;
    for (const char* kept : {"see", "ok", "the line below holds nothing", "and the line above neither"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << ": " << text;
    // The box is painted in the area's frame, caption and all.
    const auto bytes = p.doc.get_page_content(p.page);
    const std::string drawn(bytes.begin(), bytes.end());
    const std::string turn = "0.7071067690849304";
    EXPECT_NE(drawn.find(fmt::format("q\n{0} {0} -{0} {0} 0.0 0.0 cm\n0.0 0.0 0.0 rg\n371.5 ", turn)),
              std::string::npos)
        << drawn;
}

// An upright background crossing a turned area keeps all of itself but the
// area: its pieces cover the rectangle less the turned square, and no
// piece reaches into the square.
TEST(TurnedAreas, PathsAreCutAlongTheTurnedEdges) {
    PageDoc p = make_page({}, "", "0.9 g 100 100 400 400 re f");
    const af::Rect square{300, -20, 340, 20};
    RedactionArea area{1, square, {0, 0, 0}, std::nullopt, std::nullopt, 45.0};
    const RedactionArea* list[] = {&area};
    auto result = af::redact_page_counting(p.doc, 1, p.page, af::page_resources(p.doc, p.page), list);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    ASSERT_TRUE(result->content.has_value());
    double covered = 0.0;
    std::vector<af::Point> poly;
    auto close = [&] {
        double twice = 0.0;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const auto& a = poly[i];
            const auto& b = poly[(i + 1) % poly.size()];
            twice += a[0] * b[1] - b[0] * a[1];
        }
        covered += std::abs(twice) / 2;
        poly.clear();
    };
    for (const auto piece : result->content->pieces)
        for (const Operation& op : piece) {
            if (op.operator_ == "m" || op.operator_ == "l") {
                const double x = *af::number_value(op.operands[0]), y = *af::number_value(op.operands[1]);
                EXPECT_FALSE(inside({square[0] + 0.01, square[1] + 0.01, square[2] - 0.01, square[3] - 0.01},
                                    framed(45.0, x, y)))
                    << x << " " << y;
                poly.push_back({x, y});
            } else if (op.operator_ == "h") {
                close();
            }
            EXPECT_NE(op.operator_, "re");
        }
    EXPECT_NEAR(covered, 400.0 * 400.0 - 40.0 * 40.0, 0.5);
}

// The pixels whose centres lie in a turned band blacken, and only those; an
// annotation wholly inside the turned area goes, one beside it stays with
// its text, although both lie in the area's upright bounds.
TEST(TurnedAreas, PixelsAndAnnotationsAreJudgedInTheTurnedFrame) {
    const std::string samples = gray_ramp(8, 8);
    PageDoc p = make_page({"<< /Type /Annot /Subtype /Text /Rect [31 31 33 33] /Contents (inside) >>",
                           "<< /Type /Annot /Subtype /Text /Rect [28 50 30 52] /Contents (beside) >>"},
                          "/XObject << /Im0 5 0 R >>", "q 80 0 0 80 0 0 cm /Im0 Do Q",
                          {{"/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8 /Filter /FlateDecode",
                            folivane_test::flate(samples)}},
                          "/Annots [3 0 R 4 0 R]");
    const af::Rect band{30, -10, 60, 10};
    pdf_redact::redact::Redactor redactor;
    redactor.areas = {RedactionArea{1, band, {0, 0, 0}, std::nullopt, std::nullopt, 45.0}};
    auto report = redactor.apply(p.doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    const Dictionary page = **p.doc.get_dictionary(p.page);
    const auto* xobjects = af::dict_of(p.doc, *page.find("Resources"))->find("XObject");
    ASSERT_NE(xobjects, nullptr);
    const auto* copy = af::dict_of(p.doc, *xobjects)->find("Im0_R1");
    ASSERT_NE(copy, nullptr);
    const auto got = samples_of(p.doc, *copy->if_reference());
    ASSERT_EQ(got.size(), 64u);
    int black = 0;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            // Row 0 is the image's top.
            const bool under = inside(band, framed(45.0, 5.0 + 10 * col, 75.0 - 10 * row));
            black += under ? 1 : 0;
            const auto at = static_cast<std::size_t>(row * 8 + col);
            EXPECT_EQ(got[at], under ? 0 : static_cast<std::uint8_t>(samples[at])) << col << "," << row;
        }
    EXPECT_GT(black, 4);
    const auto* annots = page.find("Annots")->if_array();
    ASSERT_NE(annots, nullptr);
    ASSERT_EQ(annots->size(), 1u);
    EXPECT_EQ(*(*annots)[0].if_reference(), (ObjectId{4, 0}));
    EXPECT_TRUE((*p.doc.get_dictionary({4, 0}))->has("Contents"));
}

// Upright and turned areas on one page are each a pass of their own: both
// words go, every other stays, and the proof passes over both.
TEST(TurnedAreas, UprightAndTurnedAreasOnOnePage) {
    const char* content =
        "BT /F1 10 Tf 100 700 Td (keep QX7SECRET keep) Tj ET "
        "BT /F1 10 Tf 0.70710678 0.70710678 -0.70710678 0.70710678 200 300 Tm (see QX7SECRET ok) Tj ET";
    PageDoc p = make_page({HELVETICA_WIDTHS}, "/Font << /F1 3 0 R >>", content);
    pdf_redact::redact::Redactor redactor;
    redactor.areas = {RedactionArea{1, {371.5, 69.2, 433.6, 79.0}, {0, 0, 0}, std::nullopt, std::nullopt, 45.0},
                      RedactionArea{1, {124, 698, 186, 710}, {0, 0, 0}, std::nullopt, std::nullopt}};
    auto report = redactor.apply(p.doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    const std::string text = page_text_of(p.doc);
    EXPECT_EQ(text.find("QX7"), std::string::npos) << text;
    EXPECT_EQ(text, "keepkeepseeok") << text;
}

// ---- soft masks ------------------------------------------------------------

// A word drawn only as the shape of a luminosity mask: the group /G paints
// it white, and a grey square painted through the mask shows it. The same
// word stands as plain text above. Objects: 3 the font, 4 the graphics
// state, 5 the mask group.
PageDoc soft_mask_page(std::string_view content, std::string_view mask = "<< /S /Luminosity /G 5 0 R >>") {
    return make_page({HELVETICA_WIDTHS, fmt::format("<< /Type /ExtGState /SMask {} >>", mask)},
                     "/Font << /F1 3 0 R >> /ExtGState << /M 4 0 R >>", content,
                     {{"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray "
                       ">> /Resources << /Font << /F1 3 0 R >> >>",
                       "1 g BT /F1 40 Tf 100 500 Td (SECRET) Tj ET 0.5 g 400 100 20 20 re f"}});
}

// The decoded streams of the document that hold `word`, by object number.
std::vector<std::uint32_t> streams_holding(const Document& doc, std::string_view word) {
    std::vector<std::uint32_t> found;
    for (const auto& [id, object] : doc.objects) {
        const auto* stream = object.if_stream();
        if (!stream) continue;
        auto bytes = af::content_bytes(doc, *stream);
        if (bytes && std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()).find(word) !=
                         std::string_view::npos)
            found.push_back(id.number);
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(SoftMasks, AWordDrawnAsAMaskShapeGoesUnderAnArea) {
    const char* content = "BT /F1 12 Tf 100 700 Td (SECRET) Tj ET q /M gs 0.3 g 90 490 200 60 re f Q";
    PageDoc p = soft_mask_page(content);
    ASSERT_EQ(streams_holding(p.doc, "SECRET").size(), 2u);
    pdf_redact::redact::Redactor redactor;
    redactor.areas = {RedactionArea{1, {95, 495, 280, 535}, {0, 0, 0}, std::nullopt, std::nullopt}};
    auto report = redactor.apply(p.doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    // Only the page's own word is left; the original group went with its
    // graphics state, which nothing names any more.
    const auto holding = streams_holding(p.doc, "SECRET");
    ASSERT_EQ(holding.size(), 1u);
    const auto contents = p.doc.get_page_contents(p.page);
    EXPECT_TRUE(
        std::any_of(contents.begin(), contents.end(), [&](const ObjectId& id) { return id.number == holding[0]; }));
    EXPECT_FALSE(p.doc.objects.contains({5, 0}));
    EXPECT_FALSE(p.doc.objects.contains({4, 0}));
    const Dictionary resources = af::page_resources(p.doc, p.page);
    const Dictionary* states = af::dict_of(p.doc, *resources.find("ExtGState"));
    ASSERT_NE(states, nullptr);
    EXPECT_FALSE(states->has("M"));
    const Dictionary* copy = af::dict_of(p.doc, *states->find("M_R1"));
    ASSERT_NE(copy, nullptr);
    const Dictionary* mask = af::dict_of(p.doc, *copy->find("SMask"));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(*mask->find("S")->if_name(), "Luminosity");
    const auto* group = (*p.doc.get_object(*mask->find("G")->if_reference()))->if_stream();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->dict.has("Group"));
    // What the group paints beside the area stays.
    auto bytes = af::content_bytes(p.doc, *group);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_NE(std::string(bytes->begin(), bytes->end()).find("400 100 20 20 re"), std::string::npos);
    const auto page_bytes = p.doc.get_page_content(p.page);
    EXPECT_NE(std::string(page_bytes.begin(), page_bytes.end()).find("/M_R1 gs"), std::string::npos);
}

// A mask beside the areas, a mask of /None, and one graphics state set
// under two matrices: only a placement whose group meets an area is copied,
// once per matrix, and a state still set elsewhere stays as it was.
TEST(SoftMasks, OnlyPlacementsMeetingAnAreaAreCopied) {
    const struct {
        const char* label;
        const char* content;
        const char* mask;
        af::Rect area;
        const char* written;  // the gs operations the filtered page holds, in order
    } cases[] = {
        {"beside", "q /M gs 0 0 612 792 re f Q", "<< /S /Luminosity /G 5 0 R >>", {400, 600, 450, 650}, "/M gs"},
        {"/None", "q /M gs 0 0 612 792 re f Q", "/None", {95, 495, 280, 535}, "/M gs"},
        {"twice, one matrix",
         "q /M gs Q q /M gs Q",
         "<< /S /Luminosity /G 5 0 R >>",
         {95, 495, 280, 535},
         "/M_R1 gs/M_R1 gs"},
        {"moved away once",
         "q /M gs Q q 1 0 0 1 0 -400 cm /M gs Q",
         "<< /S /Luminosity /G 5 0 R >>",
         {95, 495, 280, 535},
         "/M_R1 gs/M gs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PageDoc p = soft_mask_page(c.content, c.mask);
        const Dictionary resources_before = af::page_resources(p.doc, p.page);
        const RedactionArea area{1, c.area, {0, 0, 0}, std::nullopt, std::nullopt};
        const RedactionArea* list[] = {&area};
        auto result = af::redact_page_counting(p.doc, 1, p.page, af::page_resources(p.doc, p.page), list);
        ASSERT_TRUE(result.has_value()) << result.error().to_string();
        std::string written;
        for (const Operation& op : parse([&] {
                 const auto bytes = p.doc.get_page_content(p.page);
                 return std::string(bytes.begin(), bytes.end());
             }()))
            if (op.operator_ == "gs") written += text_of({op});
        std::erase(written, '\n');
        EXPECT_EQ(written, c.written);
        const Dictionary resources = af::page_resources(p.doc, p.page);
        if (std::string_view(c.written).find("_R") == std::string_view::npos) {
            EXPECT_EQ(resources, resources_before);
            continue;
        }
        const Dictionary* states = af::dict_of(p.doc, *resources.find("ExtGState"));
        ASSERT_NE(states, nullptr);
        EXPECT_FALSE(states->has("M_R2"));
        EXPECT_EQ(states->has("M"), std::string_view(c.written).find("/M gs") != std::string_view::npos);
        auto left = af::text_left_under(p.doc, 1, p.page, af::page_resources(p.doc, p.page), list);
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(*left, 0u);
    }
}

}  // namespace
