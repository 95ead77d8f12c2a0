#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "folivane_extract/images.hpp"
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
                  const std::vector<std::pair<std::string, std::string>>& streams = {}) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    for (const auto& o : objects) b.add(o);
    for (const auto& [dict, data] : streams) b.add_stream(dict, data);
    const auto contents = b.add_stream("", content);
    const auto page =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << {} >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(contents), resources));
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
         "area redaction refused: text in a Type3 font: its glyphs are content streams the filter does not place "
         "(page 1)"},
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
        {"4 w 0 0 m 100 0 l S", {40, 2.9, 60, 20}, "0.0 0.0 m\n37.0 0.0 l\n63.0 0.0 m\n100.0 0.0 l\nS", 1},
        // The same path filled stays.
        {"4 w 0 0 m 100 0 l f", {40, 2.9, 60, 20}, "0 0 m\n100 0 l\nf", 0},
        // A clip is never removed; its fill is.
        {"10 10 50 50 re W n", {20, 20, 30, 30}, "10 10 50 50 re\nW\nn", 0},
        {"10 10 50 50 re W f", {0, 0, 100, 100}, "10 10 50 50 re\nW\nn", 1},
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
    EXPECT_NE(r.text.find("0.0 0.0 612.0 120.0 re"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("0.0 180.0 612.0 612.0 re"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("0.0 120.0 120.0 60.0 re"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("230.0 120.0 382.0 60.0 re"), std::string::npos) << r.text;

    // An area over a grid line takes that subpath only.
    FilterRun line = run_filter(p, content, {{240, 120, 260, 180}});
    ASSERT_TRUE(line.result.has_value());
    EXPECT_EQ(line.text.find("250 100 m"), std::string::npos) << line.text;
    EXPECT_NE(line.text.find("400 100 m\n400 300 l"), std::string::npos) << line.text;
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

}  // namespace
