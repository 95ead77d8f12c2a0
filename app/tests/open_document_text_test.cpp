// Text queries of the open document: span records, texts under areas and
// the pages a search term occurs on.
#include <gtest/gtest.h>

#include "folivane_lib/open_document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"

namespace open_document_text_test {

namespace {

using namespace open_document_test;
using folivane_test::PdfBuilder;
using Area = std::array<float, 4>;

// Pages each showing their texts in Helvetica 12 at the given baselines.
Bytes text_document(const std::vector<std::vector<std::pair<float, std::string>>>& pages) {
    PdfBuilder b;
    const auto tree = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (const auto& lines : pages) {
        std::string content;
        for (const auto& [y, text] : lines) content += fmt::format("BT /F1 12 Tf 72 {} Td ({}) Tj ET\n", y, text);
        const auto c = b.add_stream("", content);
        kids += PdfBuilder::ref(b.add("<< /Type /Page /Parent " + PdfBuilder::ref(tree) +
                                      " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + PdfBuilder::ref(font) +
                                      " >> >> /Contents " + PdfBuilder::ref(c) + " >>")) +
                " ";
    }
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
    return to_bytes(b.build());
}

TEST(OpenDocumentText, SpanRecordsSkipBlankSpans) {
    auto doc = open_ok(text_document({{{720, "Hello world"}, {600, "   "}, {500, "Second line"}}}));
    auto records = doc.extract_page_text_spans(0);
    ASSERT_TRUE(records.has_value()) << records.error().message();
    ASSERT_FALSE(records->empty());
    std::string all;
    for (const auto& r : *records) {
        EXPECT_FALSE(r.text.find_first_not_of(' ') == std::string::npos) << "a blank span was kept";
        all += r.text + "|";
    }
    EXPECT_NE(all.find("Hello world"), std::string::npos) << all;
    EXPECT_NE(all.find("Second line"), std::string::npos) << all;
    EXPECT_FALSE(doc.extract_page_text_spans(5).has_value());
}

// Only text the page shows is offered: lines above and below a crop box
// that starts at 100 100 (and beyond the media box) are left out, a line
// partly inside it is kept, and the kept spans stand where the page is
// drawn (the crop box's corner at the origin).
TEST(OpenDocumentText, SpanRecordsAreThoseInsideTheCropBox) {
    PdfBuilder b;
    const auto tree = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto c = b.add_stream("",
                                "BT /F1 12 Tf 120 760 Td (Above the crop) Tj ET\n"
                                "BT /F1 12 Tf 120 300 Td (Inside) Tj ET\n"
                                "BT /F1 12 Tf 120 95 Td (Straddling) Tj ET\n"
                                "BT /F1 12 Tf 120 40 Td (Below) Tj ET\n"
                                "BT /F1 12 Tf 120 900 Td (Past the media box) Tj ET\n");
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(tree) +
                            " /MediaBox [0 0 612 792] /CropBox [100 100 500 700] /Resources << /Font << /F1 " +
                            PdfBuilder::ref(font) + " >> >> /Contents " + PdfBuilder::ref(c) + " >>");
    b.set(tree, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
    auto doc = open_ok(to_bytes(b.build()));
    auto records = doc.extract_page_text_spans(0);
    ASSERT_TRUE(records.has_value()) << records.error().message();
    std::vector<std::string> texts;
    for (const auto& r : *records) texts.push_back(r.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Inside", "Straddling"}));
    ASSERT_FALSE(records->empty());
    EXPECT_NEAR(records->front().x, 20.0, 0.01);
    EXPECT_NEAR(records->front().y, 200.0, 0.01);
}

// A line that runs another way than level is judged by its box turned with
// its baseline, its letters' tops away from it: a line going up the page
// just past its right edge shows the tops of its letters and is kept, one
// going up just left of its left edge shows nothing and is left out, and an
// area over the letters of a turned or slanted line holds them while one
// beside their baseline does not. Judged by their level bounds (a strip
// right of each piece's start, as high as a level line's letters), each was
// the other way round.
TEST(OpenDocumentText, TurnedLinesAreJudgedByTheirTurnedBox) {
    PdfBuilder b;
    const auto tree = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto c = b.add_stream("",
                                "BT /F1 12 Tf 0 1 -1 0 618 100 Tm (Beyond the right edge) Tj ET\n"
                                "BT /F1 12 Tf 0 1 -1 0 -4 100 Tm (Before the left edge) Tj ET\n"
                                "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (Rising in the middle) Tj ET\n"
                                "BT /F1 12 Tf 0.8 0.6 -0.6 0.8 100 500 Tm (Slanted up the page) Tj ET\n");
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(tree) +
                            " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + PdfBuilder::ref(font) +
                            " >> >> /Contents " + PdfBuilder::ref(c) + " >>");
    b.set(tree, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
    auto doc = open_ok(to_bytes(b.build()));
    auto records = doc.extract_page_text_spans(0);
    ASSERT_TRUE(records.has_value()) << records.error().message();
    // The lines come in pieces of a letter or two, each starting on its
    // line's baseline.
    const auto at_x = [&](double x) {
        std::string text;
        for (const auto& r : *records)
            if (std::abs(r.x - x) < 0.01) text += r.text;
        return text;
    };
    EXPECT_EQ(at_x(618), "Beyondtherightedge");
    EXPECT_EQ(at_x(-4), "");

    struct Case {
        const char* name;
        Area area;
        // Text the area holds, none when empty.
        std::string held;
    };
    // "Rising in the middle" runs up from 300 300, its letters left of x
    // 300; "Slanted up the page" runs up at 3 in 4 from 100 500.
    const Case cases[] = {
        {"over the middle of the turned line", {290, 345, 299, 360}, "inthe"},
        // The letters reach a quarter of the size right of the baseline.
        {"right of its start, over its level bounds", {304, 296, 320, 306}, ""},
        {"just right of its descents", {304, 300, 320, 400}, ""},
        {"just past the tops of its letters", {280, 300, 289, 400}, ""},
        // Across the slanted line at its fifth letter ("Slan" is 25 long,
        // so the line is there at about 120 515; up from it goes to the
        // upper left).
        {"over the slanted line's letters", {117, 514, 120, 520}, "lanted"},
        {"below the slanted line's baseline", {124, 505, 130, 511}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto texts = doc.span_texts_under(0, std::vector<Area>{k.area});
        ASSERT_TRUE(texts.has_value());
        std::string under;
        for (const auto& t : *texts) under += t;
        if (k.held.empty())
            EXPECT_EQ(under, "");
        else
            EXPECT_NE(under.find(k.held), std::string::npos) << under;
    }
}

TEST(OpenDocumentText, TextsUnderAreas) {
    auto doc = open_ok(text_document({{{720, "Hello world"}, {500, "Second line"}}}));
    auto records = doc.extract_page_text_spans(0);
    ASSERT_TRUE(records.has_value());
    const auto first = std::find_if(records->begin(), records->end(),
                                    [](const auto& r) { return r.text.find("Hello") != std::string::npos; });
    ASSERT_NE(first, records->end());
    const float x = static_cast<float>(first->x);
    const float right = static_cast<float>(first->x + first->width);
    const float y = static_cast<float>(first->y);
    const float size = static_cast<float>(first->height);

    struct Case {
        std::string name;
        std::vector<Area> areas;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"around the first line", {{x - 5, y - 5, right + 5, y + 10}}, {"Hello world"}},
        {"corners in the other order", {{right + 5, y + 10, x - 5, y - 5}}, {"Hello world"}},
        {"touching the left edge only", {{x - 50, y - 5, x, y + 10}}, {}},
        // The baseline lies above the area's top by less than a quarter size.
        {"baseline just above", {{x, y - 40, right, y - 0.2f * size}}, {"Hello world"}},
        {"baseline a quarter size above", {{x, y - 40, right, y - 0.25f * size}}, {}},
        {"two areas, span order", {{0, 480, 612, 520}, {0, 700, 612, 740}}, {"Hello world", "Second line"}},
        {"no areas", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto texts = doc.span_texts_under(0, c.areas);
        ASSERT_TRUE(texts.has_value());
        EXPECT_EQ(*texts, c.expected);
    }
}

TEST(OpenDocumentText, SearchPages) {
    auto doc = open_ok(text_document({{{720, "alpha"}}, {{720, "beta gamma"}}, {{720, "gamma"}}}));
    EXPECT_EQ(doc.search_text("gamma"), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(doc.search_text("delta").empty());
}

}  // namespace

}  // namespace open_document_text_test
