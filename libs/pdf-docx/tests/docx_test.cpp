#include "pdf_docx/docx.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "folivane_extract/text.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/xml.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_docx/layout.hpp"
#include "pdf_docx/rules.hpp"
#include "pdf_docx/writer.hpp"

namespace docx_driver_test {

using folivane_objkit::document::Document;
using folivane_test::PdfBuilder;
namespace layout = pdf_docx::layout;

Document load(const std::string& bytes) {
    auto doc = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return doc ? std::move(*doc) : Document();
}

struct PageSpec {
    std::string content;
    // Resource entries besides the font (XObjects).
    std::string resources;
};

// Pages with a Helvetica font F1 and the given content; `objects` are added
// first (images, forms), numbered from 2 in order. `catalog` holds further
// entries of the catalog (optional content).
std::string document(const std::vector<PageSpec>& pages, const std::vector<std::string>& objects = {},
                     const std::vector<std::pair<std::string, std::string>>& streams = {},
                     const std::string& catalog = {}) {
    PdfBuilder b;
    const auto tree = b.reserve();
    for (const auto& o : objects) b.add(o);
    for (const auto& [dict, data] : streams) b.add_stream(dict, data);
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (const auto& page : pages) {
        const auto c = b.add_stream("", page.content);
        const auto p = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F1 {} >> {} >> >>",
            PdfBuilder::ref(tree), PdfBuilder::ref(c), PdfBuilder::ref(font), page.resources));
        kids += PdfBuilder::ref(p) + " ";
    }
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
    const auto root = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " " + catalog + " >>");
    b.trailer("/Root " + PdfBuilder::ref(root));
    return b.build();
}

std::string unzip_entry(const std::vector<std::uint8_t>& package, const std::string& name,
                        const folivane_test::TempDir& dir) {
    folivane_test::write_file(dir.file("p.docx"), std::string(package.begin(), package.end()));
    return folivane_test::run_tool(fmt::format("unzip -p {} '{}'", dir.file("p.docx").string(), name),
                                   folivane_test::Stderr::Discard)
        .output;
}

TEST(DocxExport, ImagesAreNamedAfterTheirPageAndNumber) {
    const std::string rgb(4 * 2 * 3, '\x7f');
    const auto jpeg = docx_fixtures::jpeg_file(8, 4);
    // Objects 2 (RGB samples), 3 (JBIG2 that does not decode), 4 (JPEG).
    const std::string content =
        "q 100 0 0 50 72 600 cm /Im1 Do Q q 100 0 0 50 72 500 cm /Im2 Do Q "
        "q 100 0 0 50 72 400 cm /Im3 Do Q BT /F1 12 Tf 72 700 Td (Pictures) Tj ET";
    const std::string xobjects = "/XObject << /Im1 2 0 R /Im2 3 0 R /Im3 4 0 R >>";
    const std::string pdf =
        document({{content, xobjects}, {"q 40 0 0 20 72 600 cm /Im1 Do Q", "/XObject << /Im1 2 0 R >>"}}, {},
                 {{"/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb},
                  {"/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                   "/Filter /JBIG2Decode",
                   "not jbig2"},
                  {"/Type /XObject /Subtype /Image /Width 8 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/Filter /DCTDecode",
                   std::string(jpeg.begin(), jpeg.end())}});
    folivane_support::log::ScopedCapture capture(folivane_support::log::Level::Warn);
    auto exported = pdf_docx::export_docx(load(pdf));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->images, 3u);
    EXPECT_EQ(exported->skipped_images, 1u);
    std::size_t warnings = 0;
    for (const auto& r : capture.sink().records()) {
        if (r.target != "pdf_docx") continue;
        ++warnings;
        EXPECT_EQ(r.message,
                  "pdf-docx: skipping page 1 image (16x16, cs=DeviceGray, Jbig2) — unsupported for embedding");
    }
    EXPECT_EQ(warnings, 1u);
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    folivane_test::TempDir dir("docx-images");
    folivane_test::write_file(dir.file("p.docx"), std::string(exported->bytes.begin(), exported->bytes.end()));
    const auto names =
        folivane_test::run_tool("zipinfo -1 " + dir.file("p.docx").string(), folivane_test::Stderr::Merge).output;
    EXPECT_TRUE(names.ends_with("word/media/image1_0.png\nword/media/image1_1.jpeg\nword/media/image2_2.png\n"))
        << names;
    // The pictures come after the page's text.
    const auto body = unzip_entry(exported->bytes, "word/document.xml", dir);
    const auto text_at = body.find("Pictures"), first_picture = body.find("<w:drawing>");
    EXPECT_LT(text_at, first_picture);
    EXPECT_NE(body.find("r:embed=\"rId4\""), std::string::npos);
    // Each at the size its page first draws it at (100 x 50 and 40 x 20
    // points), not at its pixels read at 96 per inch (4 x 2 pixels).
    std::vector<std::string> extents;
    for (std::size_t at = body.find("<wp:extent"); at != std::string::npos; at = body.find("<wp:extent", at + 1))
        extents.push_back(body.substr(at, body.find("/>", at) - at));
    EXPECT_EQ(extents, (std::vector<std::string>{"<wp:extent cx=\"1270000\" cy=\"635000\"",
                                                 "<wp:extent cx=\"1270000\" cy=\"635000\"",
                                                 "<wp:extent cx=\"508000\" cy=\"254000\""}));
}

// A shadow's or a vignette's image painted only into a luminosity mask
// shapes what the page shows through the mask: it is no picture of its own.
TEST(DocxExport, AnImagePaintedOnlyIntoASoftMaskIsLeftOut) {
    // Objects 2 the mask's image, 3 the picture, 4 the mask's group.
    const std::string pdf = document(
        {{"/M gs q 100 0 0 50 72 600 cm /J Do Q",
          "/ExtGState << /M << /Type /ExtGState /SMask << /S /Luminosity /G 4 0 R >> >> >> /XObject << /J 3 0 R >>"}},
        {},
        {{"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"},
         {"/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
          std::string(4 * 2 * 3, '\x40')},
         {"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray >> "
          "/Resources << /XObject << /I 2 0 R >> >>",
          "q 612 0 0 792 0 0 cm /I Do Q"}});
    auto exported = pdf_docx::export_docx(load(pdf));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->images, 1u);
    EXPECT_EQ(exported->skipped_images, 0u);
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    folivane_test::TempDir dir("docx-mask");
    const auto body = unzip_entry(exported->bytes, "word/document.xml", dir);
    EXPECT_NE(body.find("<wp:extent cx=\"1270000\" cy=\"635000\""), std::string::npos) << "the picture, drawn size";
    EXPECT_EQ(body.find("<w:drawing>"), body.rfind("<w:drawing>")) << "one picture";
}

// An image the page draws only beyond its box (above a page cut from a
// taller drawing) is not seen, and no picture; one drawn across the edge is.
TEST(DocxExport, AnImageDrawnOnlyBeyondThePageIsLeftOut) {
    const std::string image =
        "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8";
    const std::string rgb(4 * 2 * 3, '\x40');
    // Objects 2 drawn above the page, 3 across its top edge.
    const std::string pdf = document(
        {{"q 100 0 0 50 72 800 cm /A Do Q q 100 0 0 50 72 770 cm /B Do Q", "/XObject << /A 2 0 R /B 3 0 R >>"}}, {},
        {{image, rgb}, {image, rgb}});
    auto exported = pdf_docx::export_docx(load(pdf));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->images, 1u);
    EXPECT_EQ(exported->skipped_images, 0u);
}

// A picture the page first paints see-through keeps that opacity.
TEST(DocxExport, APicturePaintedSeeThroughKeepsItsOpacity) {
    const std::string rgb(4 * 2 * 3, '\x40');
    const std::string image =
        "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8";
    // Objects 2 painted at a fifth of its opacity, 3 opaque.
    const std::string pdf = document({{"q /G gs 100 0 0 50 72 600 cm /A Do Q q 100 0 0 50 72 400 cm /B Do Q",
                                       "/ExtGState << /G << /ca 0.2 >> >> /XObject << /A 2 0 R /B 3 0 R >>"}},
                                     {}, {{image, rgb}, {image, rgb}});
    auto exported = pdf_docx::export_docx(load(pdf));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    folivane_test::TempDir dir("docx-opacity");
    const auto body = unzip_entry(exported->bytes, "word/document.xml", dir);
    const auto faded = body.find("<a:alphaModFix amt=\"20000\"/>");
    EXPECT_NE(faded, std::string::npos) << body;
    EXPECT_EQ(body.find("alphaModFix", faded + 4), std::string::npos) << "the opaque picture has none";
}

// Cells of a ruled 2 x 2 table with a title line above it, drawn in a space
// scaled by 2: rules and text both land in page space.
const std::string TABLE_DRAWING =
    "0.5 w 20 300 m 120 300 l S 20 275 m 120 275 l S 20 250 m 120 250 l S "
    "20 250 m 20 300 l S 70 250 m 70 300 l S 120 250 m 120 300 l S "
    "BT /F1 6 Tf 22 310 Td (Title of the table) Tj ET "
    "BT /F1 6 Tf 24 285 Td (North) Tj ET BT /F1 6 Tf 74 285 Td (South) Tj ET "
    "BT /F1 6 Tf 24 260 Td (East) Tj ET BT /F1 6 Tf 74 260 Td (West) Tj ET";

TEST(DocxExport, BlocksAndRulesShareOneSpace) {
    const Document doc = load(document({{"2 0 0 2 0 0 cm " + TABLE_DRAWING, ""}}));
    const auto id = doc.get_pages().at(1);
    const auto rules = pdf_docx::rules::page_rules(doc, id);
    ASSERT_EQ(rules.size(), 6u);
    EXPECT_EQ(rules[0], (pdf_docx::rules::Rule{40, 600, 240, 600}));
    const auto blocks = folivane_extract::text::extract_blocks_from_page_id(doc, id, 1);
    ASSERT_FALSE(blocks.empty());
    EXPECT_NEAR(blocks[0].bbox[1], 620, 1e-9) << "the extractor applies the CTM";
    EXPECT_NEAR(blocks[0].rendered_size, 12, 1e-9);
    const auto elements = layout::analyze_page_with_rules(blocks, rules);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(std::get<layout::Paragraph>(elements[0]).runs[0].text, "Title of the table");
    EXPECT_EQ(std::get<layout::Table>(elements[1]).rows,
              (std::vector<std::vector<std::string>>{{"North", "South"}, {"East", "West"}}));
    EXPECT_DOUBLE_EQ(std::get<layout::Table>(elements[1]).font_size, 12) << "6 points drawn twice as large";
    EXPECT_EQ(std::get<layout::Table>(elements[1]).column_widths, (std::vector<double>{100, 100}));

    // The same drawing inside a form XObject: its text is placed in page
    // space but its rules are not looked for, so the cells become paragraphs
    // and no wrong table.
    const Document form = load(document({{"/Fm Do", "/XObject << /Fm 2 0 R >>"}}, {},
                                        {{"/Type /XObject /Subtype /Form /BBox [0 0 300 400] /Matrix [2 0 0 2 0 0] "
                                          "/Resources << /Font << /F1 3 0 R >> >>",
                                          TABLE_DRAWING}}));
    const auto form_id = form.get_pages().at(1);
    EXPECT_TRUE(pdf_docx::rules::page_rules(form, form_id).empty());
    const auto form_elements =
        layout::analyze_page_with_rules(folivane_extract::text::extract_blocks_from_page_id(form, form_id, 1),
                                        pdf_docx::rules::page_rules(form, form_id));
    ASSERT_FALSE(form_elements.empty());
    for (const auto& e : form_elements) EXPECT_TRUE(std::holds_alternative<layout::Paragraph>(e));
}

TEST(DocxExport, LinesInHiddenLayersMakeNoTable) {
    // Two lines of prose with a grid of four cells around them; groups 2
    // (Off) and 3 (On), and the default configuration turning 2 off.
    const std::string prose =
        "BT /F1 10 Tf 100 700 Td (The quick brown fox jumps over) Tj 0 -12 Td "
        "(the lazy dog and runs away again) Tj ET";
    const std::string grid =
        "90 715 m 400 715 l S 90 703 m 400 703 l S 90 690 m 400 690 l S "
        "90 690 m 90 715 l S 245 690 m 245 715 l S 400 690 m 400 715 l S";
    const std::string filled = "90 715 310 0.5 re 90 703 310 0.5 re 90 690 310 0.5 re f";
    const std::string properties = "/Properties << /Off 2 0 R /On 3 0 R >>";
    const std::string catalog = "/OCProperties << /OCGs [2 0 R 3 0 R] /D << /OFF [2 0 R] >> >>";
    struct Case {
        std::string name, drawing;
        std::size_t rules;
    };
    const std::vector<Case> cases = {
        {"no layers", grid, 6},
        {"in the hidden layer", "/OC /Off BDC " + grid + " EMC", 0},
        {"in the shown layer", "/OC /On BDC " + grid + " EMC", 6},
        {"filled in the hidden layer", "/OC /Off BDC " + filled + " EMC", 0},
        {"a shown layer nested in the hidden one", "/OC /Off BDC /OC /On BDC " + grid + " EMC EMC", 0},
        {"an untagged sequence in the hidden layer", "/OC /Off BDC /Grid BMC " + grid + " EMC EMC", 0},
        {"inline property list naming the hidden layer", "/OC << /OC 2 0 R >> BDC " + grid + " EMC", 0},
        {"after the hidden layer ends", "/OC /Off BDC EMC " + grid, 6},
        {"a stray EMC before the hidden layer", "EMC /OC /Off BDC " + grid + " EMC", 0},
        // The path is built in the layer but painted after it: the paint
        // decides, as in the page view.
        {"built hidden, stroked shown", "/OC /Off BDC 90 715 m 400 715 l EMC S", 1},
        {"built shown, stroked hidden", "90 715 m 400 715 l /OC /Off BDC S EMC", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc =
            load(document({{prose + " " + c.drawing, properties}},
                          {"<< /Type /OCG /Name (Off) >>", "<< /Type /OCG /Name (On) >>"}, {}, catalog));
        EXPECT_EQ(pdf_docx::rules::page_rules(doc, doc.get_pages().at(1)).size(), c.rules);
        if (c.rules == 6 || c.rules == 0) {
            const auto exported = pdf_docx::export_docx(doc);
            ASSERT_TRUE(exported.has_value());
            EXPECT_EQ(exported->tables, c.rules == 6 ? 1u : 0u);
            EXPECT_EQ(exported->paragraphs, c.rules == 6 ? 0u : 1u);
        }
    }
}

TEST(DocxExport, SignsDrawnIntoALinesGapsReadInTheirPlaces) {
    // A formula as an equation editor writes it: the letters one show with
    // gaps, the signs another show drawn into those gaps afterwards.
    const std::string content =
        "BT /F1 18 Tf 100 700 Td [(OA) -1500 (OB) -1500 (OC) -1200 (u)] TJ ET "
        "BT /F1 18 Tf 134.25 700 Td [(+) -2361 (+) -2267 (=)] TJ ET";
    const Document doc = load(document({{content, ""}}));
    const auto id = doc.get_pages().at(1);
    ASSERT_EQ(folivane_extract::text::extract_blocks_from_page_id(doc, id, 1).size(), 2u) << "two shows, two blocks";
    auto exported = pdf_docx::export_docx(doc);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(exported->paragraphs, 1u);
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    folivane_test::TempDir dir("docx-interleaved");
    const auto xml = unzip_entry(exported->bytes, "word/document.xml", dir);
    EXPECT_NE(xml.find(">OA + OB + OC = u</w:t>"), std::string::npos) << xml;
}

// The texts of the paragraphs, tables as "<table>".
std::vector<std::string> element_texts(const std::vector<layout::PageElement>& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements) {
        if (const auto* p = std::get_if<layout::Paragraph>(&e)) {
            std::string t;
            for (const auto& r : p->runs) t += r.text;
            out.push_back(t);
        } else {
            out.push_back("<table>");
        }
    }
    return out;
}

std::vector<layout::PageElement> page_elements(const Document& doc) {
    const auto id = doc.get_pages().at(1);
    return layout::analyze_page_with_rules(folivane_extract::text::extract_blocks_from_page_id(doc, id, 1),
                                           pdf_docx::rules::page_rules(doc, id));
}

TEST(DocxExport, MarksSetByTextRiseReadInTheirWords) {
    // A footnote mark and a subscript set with Ts, the baseline left where
    // it is, read as pdftotext reads them; the mark set on a moved
    // baseline reads the same.
    struct Case {
        std::string content;
        std::vector<std::string> paragraphs;
    };
    const std::vector<Case> cases = {
        {"BT /F1 11 Tf 72 700 Td (A word) Tj /F1 7 Tf 4 Ts (1) Tj /F1 11 Tf 0 Ts ( next) Tj ET", {"A word1 next"}},
        {"BT /F1 11 Tf 72 700 Td (A word) Tj /F1 7 Tf 34.232 4 Td (1) Tj /F1 11 Tf 3.892 -4 Td ( next) Tj ET",
         {"A word1 next"}},
        {"BT /F1 11 Tf 72 700 Td (Water is H) Tj /F1 7 Tf -2 Ts (2) Tj /F1 11 Tf 0 Ts (O here) Tj ET",
         {"Water is H2O here"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(element_texts(page_elements(load(document({{c.content, ""}})))), c.paragraphs);
    }
}

TEST(DocxExport, TwoColumnsReadOneAfterTheOther) {
    // Two columns of prose under a title across the page, as a paper sets
    // them; each column's lines are numbered so that their order shows.
    const auto column = [](double x, double top, const char* name, const std::vector<double>& indents) {
        std::string out;
        for (std::size_t i = 0; i < indents.size(); ++i)
            out += fmt::format("BT /F1 10 Tf {} {} Td ({} line {} of the column reads on) Tj ET ", x + indents[i],
                               top - 12.0 * static_cast<double>(i), name, i + 1);
        return out;
    };
    const std::string title = "BT /F1 16 Tf 180 740 Td (A title across the page) Tj ET ";
    const std::vector<double> flush(8, 0.0);
    // The right column's lines start at eight places (a ragged left edge):
    // no second column position, no column table.
    const std::vector<double> ragged = {0, 6, 12, 18, 24, 30, 36, 42};
    struct Case {
        std::string name, content;
    };
    const std::vector<Case> cases = {
        // Baselines 6 apart: one paragraph took a line of each column in turn.
        {"baselines between", title + column(72, 700, "Left", flush) + column(320, 694, "Right", flush)},
        // Shared baselines: each line took a line of both columns.
        {"shared baselines", title + column(72, 700, "Left", flush) + column(310, 700, "Right", ragged)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto texts = element_texts(page_elements(load(document({{c.content, ""}}))));
        EXPECT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
        if (texts.size() != 3u) continue;
        EXPECT_EQ(texts[0], "A title across the page");
        std::string left, right;
        for (int i = 1; i <= 8; ++i) {
            left += fmt::format("{}Left line {} of the column reads on", i > 1 ? " " : "", i);
            right += fmt::format("{}Right line {} of the column reads on", i > 1 ? " " : "", i);
        }
        EXPECT_EQ(texts[1], left);
        EXPECT_EQ(texts[2], right);
    }

    // Lines starting at the same two places across the page are still the
    // one column table they were.
    const auto table =
        page_elements(load(document({{column(72, 700, "Left", flush) + column(320, 700, "Right", flush), ""}})));
    ASSERT_EQ(element_texts(table), (std::vector<std::string>{"<table>"}));
    EXPECT_EQ(std::get<layout::Table>(table[0]).rows.size(), 8u);
    EXPECT_EQ(std::get<layout::Table>(table[0]).rows[0],
              (std::vector<std::string>{"Left line 1 of the column reads on", "Right line 1 of the column reads on"}));
}

// The words of the elements in reading order: paragraphs, and tables row by
// row, cell by cell.
std::string reading(const std::vector<layout::PageElement>& elements) {
    std::string out;
    const auto add = [&](const std::string& text) {
        if (text.empty()) return;
        if (!out.empty()) out.push_back(' ');
        out += text;
    };
    for (const auto& e : elements) {
        if (const auto* p = std::get_if<layout::Paragraph>(&e)) {
            std::string t;
            for (const auto& r : p->runs) t += r.text;
            add(t);
        } else if (const auto* t = std::get_if<layout::Table>(&e)) {
            for (const auto& row : t->rows)
                for (const auto& cell : row) add(cell);
        }
    }
    return out;
}

std::string show(double x, double y, double size, const std::string& text) {
    return fmt::format("BT /F1 {} Tf {} {} Td ({}) Tj ET ", size, x, y, text);
}

// A column of index entries, a letter over each group, an entry 11 under
// the last, a group's letter 15 under its last entry; the texts in order.
std::pair<std::string, std::string> index_column(double x, double top,
                                                 const std::vector<std::vector<std::string>>& groups) {
    std::string content, text;
    double y = top;
    for (const auto& group : groups) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            content += show(x, y, i == 0 ? 10 : 9, group[i]);
            text += (text.empty() ? "" : " ") + group[i];
            y -= i + 1 == group.size() ? 15 : 11;
        }
    }
    return {content, text};
}

TEST(DocxExport, IndexColumnsReadOneAfterTheOther) {
    // Two columns of short entries, as an index sets them: their lines fill
    // little of the column, and the right one starts half a line lower (the
    // space between groups stretched differently above), so that their
    // baselines never meet. Grouped across the page, the lines took an entry
    // of each column in turn.
    const auto [left, left_text] = index_column(72, 700,
                                                {{"A", "abacus 3", "accent marks 12", "after list 5"},
                                                 {"B", "badness 7", "baseline skip 2, 9", "box 10", "break 4"},
                                                 {"C", "char 1", "column 11"}});
    const auto [right, right_text] =
        index_column(300, 694.5,
                     {{"D", "depth 4", "destination 3"},
                      {"E", "edge 8", "empty list 2", "end 6", "error message 13", "exit 1"},
                      {"F", "file 9", "footnote 9", "font 2"}});
    const std::string title = show(72, 730, 14, "Index");
    const std::string text = reading(page_elements(load(document({{title + left + right, ""}}))));
    EXPECT_EQ(text, "Index " + left_text + " " + right_text);
}

TEST(DocxExport, UnruledTableRowsReadAcross) {
    // A table of two columns without lines in 6 pt type, as a manual's HTML
    // prints it (the rows of a manual's table of syntax): a head, rows whose
    // cells hold one to three lines (on shared baselines, or a one-line cell
    // centred beside two), a note across both columns, prose under it. The
    // structured extraction's cut parts some rows' cells, three lines each,
    // from the rest; two of them were taken for columns of text, and the
    // whole page read region by region, a row's cells one after the other.
    // It is one table of two columns, the prose a paragraph after it.
    struct Item {
        double x, y;
        const char* text;
    };
    const std::vector<Item> items = {
        {102.4, 778.2, "Input"},
        {264.6, 778.2, "Rewritten to"},
        {45.4, 768.9, "f'( ... ) as in"},
        {176.2, 768.9, "f(C_list [ ... ]) as in"},
        {45.4, 761.8, "atoi'(\"0\") or"},
        {176.2, 761.8, "atoi (C_list [ C_string \"0\" ]) or"},
        {45.4, 754.6, "_exit'(0)"},
        {176.2, 754.6, "_exit (C_list [ C_int 0 ])"},
        {45.4, 745.2, "object -> method ( ... )"},
        {176.2, 745.2, "(invoke object) \"method\" (C_list [ ... ])"},
        {45.4, 734.8, "object 'binop argument as in"},
        {176.2, 735.5, "(invoke object) \"+=\" argument as in"},
        {45.4, 727.6, "a '+= b"},
        {176.2, 728.4, "(invoke a) \"+=\" b"},
        {64.3, 718.2, "Note that because camlp4 always recognizes << and >>, they are replaced in operator names."},
        {45.4, 707.8, "'unop object as in"},
        {176.2, 704.8, "(invoke a) \"!\" C_void"},
        {45.4, 700.6, "'! a"},
        {45.4, 691.2, "Smart pointer access like this"},
        {176.2, 687.9, "(invoke (invoke object \"->\" C_void))"},
        {45.4, 684.1, "object '-> method ( args )"},
        {43.5, 665.0, "Prose under the table runs on across the whole width of the page, line after line of it"},
        {43.5, 657.8, "as prose does, in sentences that fill the lines of the page from the left margin to the"},
        {43.5, 650.6, "right one, and on to the end of the paragraph, where a line may end short of the margin."},
    };
    // Parentheses escaped for a string of the content stream.
    const auto escaped = [](std::string text) {
        for (std::size_t at = 0; (at = text.find_first_of("()", at)) != std::string::npos; at += 2)
            text.insert(at, "\\");
        return text;
    };
    std::string content;
    for (const Item& item : items) content += show(item.x, item.y, 6, escaped(item.text));
    const auto elements = page_elements(load(document({{content, ""}})));
    ASSERT_EQ(element_texts(elements).size(), 2u) << ::testing::PrintToString(element_texts(elements));
    const auto* table = std::get_if<layout::Table>(&elements[0]);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->column_count, 2u);
    EXPECT_DOUBLE_EQ(table->font_size, 6) << "the size its text is set in";
    // From the first cells' left edge to the second cells' start, and on to
    // the widest second cell's end.
    ASSERT_EQ(table->column_widths.size(), 2u);
    EXPECT_NEAR(table->column_widths[0], 176.2 - 45.4, 1e-9);
    EXPECT_GT(table->column_widths[1], table->column_widths[0]);
    // A row's lines go on its cells; the note across has a row of its own.
    const std::vector<std::vector<std::string>> rows = {
        {"Input", "Rewritten to"},
        {"f'( ... ) as in", "f(C_list [ ... ]) as in"},
        {"atoi'(\"0\") or", "atoi (C_list [ C_string \"0\" ]) or"},
        {"_exit'(0)", "_exit (C_list [ C_int 0 ])"},
        {"object -> method ( ... )", "(invoke object) \"method\" (C_list [ ... ])"},
        {"object 'binop argument as in", "(invoke object) \"+=\" argument as in"},
        {"a '+= b", "(invoke a) \"+=\" b"},
        {"Note that because camlp4 always recognizes << and >>, they are replaced in operator names.", ""},
        {"'unop object as in '! a", "(invoke a) \"!\" C_void"},
        {"Smart pointer access like this object '-> method ( args )", "(invoke (invoke object \"->\" C_void))"},
    };
    EXPECT_EQ(table->rows, rows);
    EXPECT_TRUE(element_texts(elements)[1].starts_with("Prose under the table")) << element_texts(elements)[1];
}

TEST(DocxExport, ReferenceCardRowsKeepTheirPairs) {
    // Three columns of a reference card across a landscape page, each of
    // sections of "command  description" rows under a head, all on one
    // grid of baselines. Gaps across the page that happen to meet cut all
    // three columns into bands, which were read band by band, a section's
    // commands parted from their descriptions.
    struct Section {
        std::string head;
        std::vector<std::pair<std::string, std::string>> rows;
    };
    const std::vector<std::vector<Section>> columns = {
        {{"Starting", {{"octave", "start a session"}, {"octave file", "run the commands in file"}}},
         {"Stopping", {{"quit or exit", "exit the program"}, {"INTERRUPT", "end the current command"}}},
         {"Getting Help",
          {{"help command", "describe command"}, {"doc", "browse the manual"}, {"lookfor str", "search for str"}}}},
        {{"Killing and Yanking",
          {{"C-k", "kill to the end of the line"},
           {"C-y", "yank the killed text"},
           {"M-d", "kill to the end of the word"}}},
         {"Completion", {{"TAB", "complete a name"}, {"M-?", "list the completions"}}},
         {"Shell Commands", {{"cd dir", "change the directory"}, {"pwd", "print the directory"}}}},
        {{"Sparse Matrices", {{"sparse", "make a sparse matrix"}, {"speye n", "sparse identity"}}},
         {"Ranges", {{"base : limit", "a range of values"}, {"base : incr : limit", "with an increment"}}},
         {"Index Expressions",
          {{"var idx", "select elements"}, {"var idx1, idx2", "select a block"}, {": ", "select all rows"}}}},
    };
    std::string content, expected;
    const double xs[] = {25.5, 306.2, 586.8};
    for (std::size_t c = 0; c < columns.size(); ++c) {
        double y = 560;
        for (const Section& section : columns[c]) {
            content += show(xs[c], y, 10, section.head);
            expected += (expected.empty() ? "" : " ") + section.head;
            y -= 11.8;
            for (const auto& [command, description] : section.rows) {
                content += show(xs[c], y, 8, command) + show(xs[c] + 75, y, 8, description);
                expected += " " + command + " " + description;
                y -= 9.46;
            }
            y -= 9.46 * static_cast<double>(c + 1);
        }
    }
    PdfBuilder b;
    const auto tree = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto stream = b.add_stream("", content);
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 842 595] /Contents {} /Resources << /Font << /F1 {} >> >> >>",
        PdfBuilder::ref(tree), PdfBuilder::ref(stream), PdfBuilder::ref(font)));
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
    const std::string text = reading(page_elements(load(b.build())));
    EXPECT_EQ(text, expected);
}

// A landscape page of the given content in Helvetica F1.
std::string landscape(const std::string& content) {
    PdfBuilder b;
    const auto tree = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto stream = b.add_stream("", content);
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 842 595] /Contents {} /Resources << /Font << /F1 {} >> >> >>",
        PdfBuilder::ref(tree), PdfBuilder::ref(stream), PdfBuilder::ref(font)));
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
    return b.build();
}

// Text side by side on shared baselines is one table's rows, read across,
// or columns, each read as one stream, by one rule; its two sides pull
// opposite ways here.
TEST(DocxExport, TextOnSharedBaselinesReadAsRowsOrColumns) {
    // An index's columns on one grid of baselines: nearly every line of one
    // stands on a line of the other, and a wide gutter parts them, as it
    // parts the cells of a table's rows; but each column's entries end in
    // their page numbers, whole on their lines. They were read as one table,
    // an entry of each column in turn.
    const auto [left, left_text] = index_column(72, 700,
                                                {{"A", "abacus 3", "accent marks 12", "after list 5"},
                                                 {"B", "badness 7", "baseline skip 2, 9", "box 10", "break 4"},
                                                 {"C", "char 1", "column 11"}});
    const auto [right, right_text] =
        index_column(300, 700,
                     {{"D", "depth 4", "destination 3"},
                      {"E", "edge 8", "empty list 2", "end 6", "error message 13", "exit 1"},
                      {"F", "file 9", "footnote 9", "font 2"}});
    const std::string title = show(72, 730, 14, "Index");
    EXPECT_EQ(reading(page_elements(load(document({{title + left + right, ""}})))),
              "Index " + left_text + " " + right_text);

    // A reference card's column among columns of prose, narrow gutters
    // between them: its commands stand beside what they do, and where a
    // description takes two lines the structured extraction cuts the
    // commands from the descriptions. The page, read column by column, read
    // all of the commands and then all of the descriptions; they are the
    // rows of one table of two columns, a command beside its description.
    std::string content, prose_text;
    const auto prose = [&](double x, double top, int lines, const char* name) {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            const std::string line = fmt::format("{} line {} of prose reads on to the end", name, i + 1);
            content += show(x, top - 9.5 * i, 8, line);
            text += (text.empty() ? "" : " ") + line;
        }
        return text;
    };
    const std::string first = prose(30, 560, 30, "Left");
    const std::string above = prose(250, 560, 6, "Above");
    content += show(250, 490, 10, "Shell Commands");
    const std::vector<std::vector<std::string>> rows = {{"cd dir", "change working directory to dir"},
                                                        {"pwd", "print working directory"},
                                                        {"ls [options]", "print directory listing"},
                                                        {"getenv (string)", "return value of named environment"},
                                                        {"", "variable"},
                                                        {"system (cmd)", "execute arbitrary shell command"}};
    double y = 478;
    for (const auto& row : rows) {
        if (!row[0].empty()) content += show(250, y, 8, row[0]);
        content += show(322, y, 8, row[1]);
        y -= 9.5;
    }
    const std::string below = prose(250, y - 12, 6, "Below");
    const std::string third = prose(470, 560, 30, "Right");
    const auto elements = page_elements(load(landscape(content)));
    const auto table = std::find_if(elements.begin(), elements.end(),
                                    [](const auto& e) { return std::holds_alternative<layout::Table>(e); });
    ASSERT_NE(table, elements.end()) << reading(elements);
    EXPECT_EQ(std::get<layout::Table>(*table).rows,
              (std::vector<std::vector<std::string>>{{"cd dir", "change working directory to dir"},
                                                     {"pwd", "print working directory"},
                                                     {"ls [options]", "print directory listing"},
                                                     {"getenv (string)", "return value of named environment variable"},
                                                     {"system (cmd)", "execute arbitrary shell command"}}));
    EXPECT_EQ(reading(elements), first + " " + above +
                                     " Shell Commands cd dir change working directory to dir pwd "
                                     "print working directory ls [options] print directory listing "
                                     "getenv (string) return value of named environment variable "
                                     "system (cmd) execute arbitrary shell command " +
                                     below + " " + third);
}

// A code table as a font's test page draws it: a ruled 2 x 2 grid whose
// upper left cell frames its glyph in a box as high as the cell, with the
// glyph's code beside the box, and whose upper right cell marks its glyph
// with a small filled bar (a vertical rule of its own) that reaches no line.
TEST(DocxExport, MarksInsideACellMakeNoColumns) {
    const std::string grid =
        "0.4 w 100 600 m 300 600 l S 100 550 m 300 550 l S 100 500 m 300 500 l S "
        "100 500 m 100 600 l S 200 500 m 200 600 l S 300 500 m 300 600 l S ";
    const std::string marks =
        "1 1 0 RG 119.8 599.4 m 150.2 599.4 l S 120 551.2 m 120 599.2 l S 150 551.2 m 150 599.2 l S "
        "119.8 551 m 150.2 551 l S 0 G 240 570 2 3.5 re f ";
    const std::string text =
        "BT /F1 10 Tf 128 580 Td (A) Tj ET BT /F1 6 Tf 160 560 Td (65) Tj ET "
        "BT /F1 10 Tf 228 580 Td (B) Tj ET BT /F1 6 Tf 260 560 Td (66) Tj ET "
        "BT /F1 10 Tf 128 520 Td (C) Tj ET BT /F1 10 Tf 228 520 Td (D) Tj ET";
    // The same grid drawn as one box per cell keeps its cells.
    const std::string boxes = "0.4 w 100 550 100 50 re S 200 550 100 50 re S 100 500 100 50 re S 200 500 100 50 re S ";
    struct Case {
        std::string name, drawing;
    };
    for (const Case& c : {Case{"marks", grid + marks}, Case{"boxes", boxes}}) {
        SCOPED_TRACE(c.name);
        const auto elements = page_elements(load(document({{c.drawing + text, ""}})));
        ASSERT_EQ(element_texts(elements), (std::vector<std::string>{"<table>"}));
        const auto& table = std::get<layout::Table>(elements[0]);
        EXPECT_EQ(table.column_count, 2u);
        EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{{"A 65", "B 66"}, {"C", "D"}}));
    }
}

TEST(DocxExport, PageByPageBlocksEqualTheWholeDocumentsBlocks) {
    std::vector<PageSpec> pages;
    for (int p = 0; p < 6; ++p)
        pages.push_back({fmt::format("BT /F1 {} Tf 72 700 Td (Page {} heading) Tj 0 -20 Td (body line) Tj ET "
                                     "2 0 0 2 0 0 cm BT /F1 5 Tf 40 300 Td (scaled {}) Tj ET",
                                     10 + p, p + 1, p),
                         ""});
    pages[3].content = "";
    const Document doc = load(document(pages));
    const auto whole = folivane_extract::text::extract_text(doc);
    std::vector<folivane_extract::text::TextBlock> paged;
    for (const auto& [number, id] : doc.get_pages())
        for (auto& b : folivane_extract::text::extract_blocks_from_page_id(doc, id, number))
            paged.push_back(std::move(b));
    ASSERT_EQ(whole.size(), paged.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i].text, paged[i].text);
        EXPECT_EQ(whole[i].page, paged[i].page);
        EXPECT_EQ(whole[i].bbox, paged[i].bbox);
        EXPECT_EQ(whole[i].rendered_size, paged[i].rendered_size);
        EXPECT_EQ(whole[i].base_font, paged[i].base_font);
    }
}

TEST(DocxExport, AThousandPagesAtMost) {
    std::vector<PageSpec> pages(1200, PageSpec{"BT /F1 12 Tf 72 700 Td (page text) Tj ET", ""});
    auto exported = pdf_docx::export_docx(load(document(pages)));
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(exported->pages, 1000u);
    EXPECT_EQ(exported->paragraphs, 1000u);
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    folivane_test::TempDir dir("docx-pages");
    const auto xml = unzip_entry(exported->bytes, "word/document.xml", dir);
    std::size_t breaks = 0;
    for (auto at = xml.find("<w:br w:type=\"page\"/>"); at != std::string::npos; at = xml.find("<w:br ", at + 1))
        ++breaks;
    EXPECT_EQ(breaks, 999u);
    EXPECT_TRUE(folivane_support::xml::parse(xml).has_value());

    // No pages: the body holds only the section properties.
    PdfBuilder b;
    const auto tree = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    auto none = pdf_docx::export_docx(load(b.build()));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->pages, 0u);
    EXPECT_NE(unzip_entry(none->bytes, "word/document.xml", dir).find("<w:body>\n    <w:sectPr>"), std::string::npos);
}

}  // namespace docx_driver_test
