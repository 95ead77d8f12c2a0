/*
 * Checks the DOCX writer at two depths. Most tests render one XML part to a string through
 * document_of or a part writer, then compare it with exact text or pull attribute lists out of it
 * with attribute_values. The package tests write the whole archive into a temporary folder through
 * sample_package and hand it to outside readers: zip tools, Python, xmllint and LibreOffice. Tests
 * that need such a tool skip when it is absent, so a green run may have covered less than the full
 * list. No state passes between tests; models come from the fixtures and are built anew for each
 * use.
 */
#include "pdf_docx/writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "folivane_support/xml.hpp"
#include "folivane_test/peer_tools.hpp"

namespace docx_writer_test {

using namespace docx_fixtures;
using pdf_docx::error::DocxError;
using pdf_docx::writer::picture_extent_emu;
using pdf_docx::writer::write_document;
using pdf_docx::writer::write_docx;
namespace xml = folivane_support::xml;

// Debian's interpreter, which has lxml and python-docx (a python3 earlier on
// PATH may not).
constexpr const char* PYTHON = "/usr/bin/python3";
// Tells only that the interpreter exists. Its modules are probed apart: one test tries to import
// lxml, another reads a special exit code from its script.
bool have_python() { return std::filesystem::exists(PYTHON); }

// A failed write is recorded as a test failure and turned into an empty string, so the caller's
// later searches run on a real value instead of reading an expected that holds none.
std::string document_of(const std::vector<std::vector<PageElement>>& pages, const std::vector<DocxImage>& images = {}) {
    auto doc = write_document(pages, images);
    EXPECT_TRUE(doc.has_value());
    return doc ? *doc : std::string{};
}

// The search resumes one character after each hit, so overlapping matches count: "aa" in "aaa"
// gives 2. The needle must not be empty, or every position would match.
std::size_t count_of(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// Callers pass names without their namespace prefix, so "sz" finds w:sz. The element name must
// match whole: "ext" does not pick up "extent". Elements lacking the attribute add nothing, so the
// list can be shorter than the number of elements, and an expected empty list can mean either no
// element or no attribute.
std::vector<std::string> attribute_values(const std::string& part, std::string_view element, std::string_view attr) {
    auto doc = xml::parse(part);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text());
    std::vector<std::string> out;
    if (!doc) return out;
    for (const auto& node : doc->root().subtree())
        if (node.is_element() && node.local_name() == element)
            if (auto v = node.attribute(attr)) out.emplace_back(*v);
    return out;
}

TEST(DocxWriter, EmptyDocumentHoldsOnlyTheSection) {
    // The whole text is compared, indentation included, so a change of layout shows here first.
    // Page sizes are in twips, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches, and one-inch
    // margins leave a text area of 6.5 by 9 inches, the limit that picture_extent is held to
    // further down.
    EXPECT_EQ(document_of({}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
              "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
              "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
              "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">\n"
              "  <w:body>\n"
              "    <w:sectPr>\n"
              "      <w:pgSz w:w=\"12240\" w:h=\"15840\"/>\n"
              "      <w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
              "w:footer=\"720\" w:gutter=\"0\"/>\n"
              "    </w:sectPr>\n"
              "  </w:body>\n"
              "</w:document>");
    // The styles part holds rId1 even when there are no images. That is why the first image of a
    // list gets rId2 in the picture tests.
    EXPECT_EQ(*pdf_docx::writer::write_document_rels({}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
              "  <Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
              "Target=\"styles.xml\"/>\n"
              "</Relationships>");
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(write_docx({}, {}, out).has_value());
    EXPECT_GT(out.size(), 500u);
}

TEST(DocxWriter, StylesDefineNormalAndSixHeadings) {
    const std::string styles = *pdf_docx::writer::write_styles();
    EXPECT_EQ(
        attribute_values(styles, "style", "styleId"),
        (std::vector<std::string>{"Normal", "Heading1", "Heading2", "Heading3", "Heading4", "Heading5", "Heading6"}));
    // Sizes are in half points. The last six values belong to the headings: 48, 36 and 28 are 24,
    // 18 and 14 points, the same sizes at which a paragraph is taken for Heading1, Heading2 and
    // Heading3.
    EXPECT_EQ(attribute_values(styles, "sz", "val"),
              (std::vector<std::string>{"24", "48", "36", "28", "24", "24", "24"}));
    // Outline levels count from 0, one below the heading's number, and Normal carries none, hence
    // six values against seven styles.
    EXPECT_EQ(attribute_values(styles, "outlineLvl", "val"), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
    // The order of the children matters as much as their presence: the WordprocessingML schema
    // defines a style's content as a sequence, with the paragraph properties ahead of the run
    // properties.
    EXPECT_NE(styles.find("  <w:style w:type=\"paragraph\" w:styleId=\"Heading1\">\n"
                          "    <w:name w:val=\"heading 1\"/>\n"
                          "    <w:basedOn w:val=\"Normal\"/>\n"
                          "    <w:next w:val=\"Normal\"/>\n"
                          "    <w:uiPriority w:val=\"9\"/>\n"
                          "    <w:qFormat/>\n"
                          "    <w:pPr>\n"
                          "      <w:keepNext/>\n"
                          "      <w:keepLines/>\n"
                          "      <w:outlineLvl w:val=\"0\"/>\n"
                          "    </w:pPr>\n"
                          "    <w:rPr>\n"
                          "      <w:b/>\n"
                          "      <w:sz w:val=\"48\"/>\n"
                          "    </w:rPr>\n"
                          "  </w:style>"),
              std::string::npos)
        << styles;
}

// Two separate decisions are pinned: whether a run gets a w:rPr at all, and whether that holds a
// w:sz. A size of exactly 12 needs neither, while 11.5 opens the element yet is too near the
// default to write a size.
TEST(DocxWriter, RunPropertiesAndSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        pdf_docx::layout::Run run;
        const char* properties;  // the run's XML up to its text, or nullptr for none
    };
    // Sizes are doubled to half points and rounded with halves away from zero: 10.25 gives 20.5
    // and so 21, and -3.25 gives -6.5 and so -7. Infinity ends at the largest 64-bit integer, and
    // a NaN writes no size.
    const Case cases[] = {
        {run("x", 12.0), nullptr},
        {run("x", 12.4, false, false, "F1"), "<w:rPr>\n<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/>\n</w:rPr>"},
        {run("x", 10.25), "<w:rPr>\n<w:sz w:val=\"21\"/>\n</w:rPr>"},
        {run("x", 9.0), "<w:rPr>\n<w:sz w:val=\"18\"/>\n</w:rPr>"},
        {run("x", 11.5), "<w:rPr>\n</w:rPr>"},
        {run("x", 12.0, true, true, "Courier"),
         "<w:rPr>\n<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/>\n<w:b/>\n<w:i/>\n</w:rPr>"},
        {run("x", nan), "<w:rPr>\n</w:rPr>"},
        {run("x", std::numeric_limits<double>::infinity()), "<w:rPr>\n<w:sz w:val=\"9223372036854775807\"/>\n</w:rPr>"},
        {run("x", -3.25), "<w:rPr>\n<w:sz w:val=\"-7\"/>\n</w:rPr>"},
    };
    for (const auto& c : cases) {
        const std::string doc = document_of({{paragraph({c.run})}});
        // Indentation aside, the run's children.
        std::string flat;
        bool indent = false;
        // Starts behind the five characters of the run's opening tag and stops at its text
        // element. The blank in the search text keeps longer names that also begin with w:t, such
        // as w:tbl, from ending the scan.
        for (std::size_t at = doc.find("<w:r>") + 5; at < doc.find("<w:t "); ++at) {
            // The flag is set by a line break and lasts through the blanks right after it. Only
            // those are dropped, so the blank between an element and its attribute, or inside
            // "Courier New", survives.
            indent = doc[at] == '\n' || (indent && doc[at] == ' ');
            if (doc[at] == '\n' || !indent) flat.push_back(doc[at]);
        }
        // The line breaks after the run's opening tag and after the closing w:rPr remain in the
        // flattened text. Without properties the two fall together into one.
        const std::string expected = c.properties ? fmt::format("\n{}\n", c.properties) : "\n";
        EXPECT_EQ(flat, expected) << c.run.font_size;
    }
}

// The largest size in the paragraph decides, and a NaN beside a real size does not count. Twelve
// points makes a Heading4 only when all the runs are bold, which is why one plain run among them
// leaves the paragraph without a style.
TEST(DocxWriter, HeadingLevelsFromTheLargestRun) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<pdf_docx::layout::Run> runs;
        const char* style;
    };
    // The two rounding cases bracket the tolerance at 24 points: 23.971971 lies about 0.028 below
    // and still passes as Heading1, while 23.9 lies 0.1 below and drops to Heading2. The bold run
    // at 11.9 shows that 12 has a lower limit too.
    const Case cases[] = {
        {{run("a", 10), run("b", 24)}, "Heading1"},
        {{run("a", 18)}, "Heading2"},
        {{run("a", 14), run("b", nan)}, "Heading3"},
        {{run("a", 12, true), run("b", 12, true)}, "Heading4"},
        {{run("a", 12, true), run("b", 12, false)}, nullptr},
        {{run("a", 11.9, true)}, nullptr},
        // A producer's rounding below a threshold (pdftocairo writes 24 as 23.97).
        {{run("a", 23.971971)}, "Heading1"},
        {{run("a", 17.978978)}, "Heading2"},
        {{run("a", 23.9)}, "Heading2"},
        {{run("a", nan, true)}, nullptr},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        const std::string doc = document_of({{PageElement{Paragraph{c.runs}}}});
        const auto styles = attribute_values(doc, "pStyle", "val");
        // Reading the first style in the message is allowed because GoogleTest evaluates the
        // streamed part only after the check has failed, and then the list has at least one entry.
        if (c.style)
            EXPECT_EQ(styles, std::vector<std::string>{c.style});
        else
            EXPECT_TRUE(styles.empty()) << styles.front();
    }
    // A paragraph without runs stays a start and end tag pair.
    EXPECT_NE(document_of({{PageElement{Paragraph{}}}}).find("    <w:p>\n    </w:p>"), std::string::npos);
}

// Files in the package get their type either from their extension or by name. Repeated extensions
// must collapse into one Default, since the packaging format permits no second entry for the same
// extension.
TEST(DocxWriter, ContentTypesOneDefaultPerExtension) {
    // The expected order is the two fixed entries, rels and xml, and then the extensions in order
    // of first use: png from the first image, jpeg from the second, gif from the last. So index 2
    // of the content types below is that of png.
    const std::vector<DocxImage> images = {
        image("a.png", "image/png", {1}, 1, 1), image("b.jpeg", "image/jpeg", {2}, 1, 1),
        image("c.png", "image/png", {3}, 1, 1), image("d.bmp", "image/bmp", {4}, 1, 1),
        image("e.gif", "image/gif", {5}, 1, 1)};
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(write_docx({}, images, out).has_value());
    folivane_test::TempDir dir("docx-ct");
    folivane_test::write_file(dir.file("p.docx"), std::string(out.begin(), out.end()));
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    // unzip reads a member name as a pattern, in which square brackets would mean a set of
    // characters. The backslashes make them literal, and the single quotes carry the backslashes
    // through the shell.
    const auto types =
        folivane_test::run_tool(fmt::format("unzip -p {} '\\[Content_Types\\].xml'", dir.file("p.docx").string()),
                                folivane_test::Stderr::Merge);
    EXPECT_EQ(attribute_values(types.output, "Default", "Extension"),
              (std::vector<std::string>{"rels", "xml", "png", "jpeg", "gif"}));
    // The first image of an extension decides its type: bmp rides on png's Default.
    EXPECT_EQ(attribute_values(types.output, "Default", "ContentType")[2], "image/png");
    // Only these two parts are listed by name. Both end in xml, so the extension's Default could
    // not tell them apart; media and relationship files need no such entry.
    EXPECT_EQ(attribute_values(types.output, "Override", "PartName"),
              (std::vector<std::string>{"/word/document.xml", "/word/styles.xml"}));
    // Here the caller owns the XML writer and the function appends to it, so the result is the
    // bare element with no declaration in front.
    xml::Writer entry;
    pdf_docx::writer::write_override(entry, "/word/styles.xml", "a/b+xml");
    EXPECT_EQ(entry.output(), "<Override PartName=\"/word/styles.xml\" ContentType=\"a/b+xml\"/>");
}

TEST(DocxWriter, PicturesTablesAndText) {
    // Extents at 96 pixels per inch, divided first; non-numbers and
    // out-of-range values saturate.
    EXPECT_EQ(picture_extent_emu(101), 962024);
    // One pixel is 914400 / 96 = 9525 units, so 50 gives exactly 476250. For 101 the exact product
    // would be 962025, but 101 / 96 has no exact binary form, and the product falls just short and
    // is cut to 962024. Multiplying first would change that result.
    EXPECT_EQ(picture_extent_emu(50), 476250);
    EXPECT_EQ(picture_extent_emu(300), 2857500);
    EXPECT_EQ(picture_extent_emu(150), 1428750);
    EXPECT_EQ(picture_extent_emu(std::numeric_limits<double>::quiet_NaN()), 0);
    // Converting a double beyond the integer's range is undefined in C++, so the limit has to be
    // applied before the cast.
    EXPECT_EQ(picture_extent_emu(1e300), std::numeric_limits<std::int64_t>::max());

    // The picture carries no bytes: the document part needs just its name and dimensions, and the
    // data goes into a media entry of its own.
    const DocxImage picture = image("image1_0.png", "image/png", {}, 101, 50);
    const std::string pic = document_of({{image_element(picture)}}, {picture});
    EXPECT_EQ(attribute_values(pic, "extent", "cx"), std::vector<std::string>{"962024"});
    EXPECT_EQ(attribute_values(pic, "extent", "cy"), std::vector<std::string>{"476250"});
    EXPECT_EQ(attribute_values(pic, "blip", "embed"), std::vector<std::string>{"rId2"});
    EXPECT_EQ(attribute_values(pic, "docPr", "name"), std::vector<std::string>{"Image1"});
    // A name not in the image list falls back to rId2.
    const DocxImage stray = image("missing.png", "image/png", {}, 1, 1);
    const DocxImage other = image("other.png", "image/png", {}, 1, 1);
    // Ids follow the image list and not the order on the page. With the list {other, picture},
    // other is rId2 and picture rId3; the stray picture shares rId2 with other through the
    // fallback.
    EXPECT_EQ(attribute_values(
                  document_of({{image_element(picture), image_element(stray), image_element(other)}}, {other, picture}),
                  "blip", "embed"),
              (std::vector<std::string>{"rId3", "rId2", "rId2"}));

    struct Grid {
        std::size_t columns;
        std::vector<std::string> widths;
    };
    // Without page widths the 9,000 twips are divided by the column count and cut to whole
    // numbers: seven columns get 1285 each, 8995 in all. Zero columns must give an empty grid and
    // no division, while the table's borders are still written.
    for (const auto& g :
         {Grid{3, {"3000", "3000", "3000"}}, Grid{7, std::vector<std::string>(7, "1285")}, Grid{0, {}}}) {
        const std::string doc = document_of({{table({{"a"}}, g.columns)}});
        EXPECT_EQ(attribute_values(doc, "gridCol", "w"), g.widths) << g.columns;
        EXPECT_EQ(attribute_values(doc, "insideV", "val"), std::vector<std::string>{"single"});
        EXPECT_NE(doc.find("    </w:tbl>\n    <w:p/>"), std::string::npos) << "an empty paragraph after each table";
    }
    // Columns shared as the page sets them, 9,000 twips in all, but that
    // none is narrower than its longest word (0.6 em a character at the
    // cells' size, 12 points by default) and the cell's margins (216);
    // widths the page does not give share equally.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::string> letters = {"a", "b", "c"};
    const std::string thirty(30, 'w');
    // The page widths count only by their ratios, so {2, 1, 1} serves as well as points do. The
    // cells form a single row, a size of 0 means the default of 12 points, and the number of
    // expected widths also sets the table's column count.
    struct Widths {
        std::vector<double> page;
        std::vector<std::string> cells;
        double size;
        std::vector<std::size_t> twips;
    };
    // At 12 points a character takes 0.6 * 12 * 20 = 144 twips. "margin" therefore needs 6 * 144 +
    // 216 = 1080, and the other two columns split the remaining 7920 into 3960 each. Thirty
    // letters need 4536, three times more than the page holds, so those columns end up equal. In
    // the last group one unusable entry, or a wrong number of them, discards the whole set of
    // widths.
    for (const auto& c :
         {Widths{{300, 100, 50}, letters, 0, {6000, 2000, 1000}}, Widths{{1000, 1}, {"a", "b"}, 0, {8640, 360}},
          Widths{{2, 1, 1}, letters, 0, {4500, 2250, 2250}},
          // A margin's label in a narrow column keeps its word whole.
          Widths{{100, 10, 100}, {"a", "margin", "b"}, 0, {3960, 1080, 3960}},
          // At 8 points: 12 letters take 1,368.
          Widths{{100, 10, 100}, {"a", "Depreciation", "b"}, 8, {3816, 1368, 3816}},
          // Words that cannot all fit share as they need.
          Widths{{100, 10, 100}, {thirty, thirty, thirty}, 0, {3000, 3000, 3000}},
          Widths{{}, letters, 0, {3000, 3000, 3000}}, Widths{{}, {"a", "margin and more", "b"}, 0, {3000, 3000, 3000}},
          Widths{{100, 100}, letters, 0, {3000, 3000, 3000}}, Widths{{100, nan, 50}, letters, 0, {3000, 3000, 3000}},
          Widths{{100, 0, 50}, letters, 0, {3000, 3000, 3000}},
          Widths{{100, -5, 50}, letters, 0, {3000, 3000, 3000}}}) {
        // The expected widths are checked twice, from the function itself and from the grid in the
        // document, so the two cannot drift apart unnoticed. The failure message reads the second
        // cell, so a new case needs at least two.
        Table t{{c.cells}, c.twips.size(), c.size, c.page};
        EXPECT_EQ(pdf_docx::writer::column_twips(t), c.twips) << ::testing::PrintToString(c.page) << c.cells[1];
        std::vector<std::string> written;
        for (const std::size_t w : c.twips) written.push_back(std::to_string(w));
        EXPECT_EQ(attribute_values(document_of({{t}}), "gridCol", "w"), written);
    }
    // Seven equal columns of short words: 1,285 each, as always.
    EXPECT_EQ(pdf_docx::writer::column_twips(Table{{{"a"}}, 7, 0.0, {}}), std::vector<std::size_t>(7, 1285));
    // Cells in the size the page sets them in; none written for the default.
    for (const auto& [size, want] : {std::pair<double, std::vector<std::string>>{8.0, {"16", "16"}},
                                     {12.3, {}},
                                     {0.0, {}},
                                     {std::numeric_limits<double>::quiet_NaN(), {}}}) {
        // Two cells give two sizes because each cell's text is a run of its own. The styles are a
        // separate part, so their sizes do not show up in this list.
        const std::string sized = document_of({{Table{{{"1", "2"}}, 2, size, {}}}});
        EXPECT_EQ(attribute_values(sized, "sz", "val"), want) << size;
    }
    const std::string cells = document_of({{table({{"", "a & b"}}, 2)}});
    EXPECT_NE(cells.find("<w:t xml:space=\"preserve\"></w:t>"), std::string::npos) << "an empty cell keeps its w:t";
    EXPECT_NE(cells.find("<w:t xml:space=\"preserve\">a &amp; b</w:t>"), std::string::npos);

    // The literal is split after the escape because a hex escape takes in as many hex digits as
    // follow, and the letters of "feed" are all hex digits. XML 1.0 does not allow the form feed,
    // so the writer drops it; the tab is allowed and stays.
    const std::string text =
        document_of({{paragraph({run("form\x0C"
                                     "feed\ttab & < > ' \"")})}});
    EXPECT_NE(text.find("<w:t xml:space=\"preserve\">formfeed\ttab &amp; &lt; &gt; &apos; &quot;</w:t>"),
              std::string::npos)
        << text;
}

// The drawn size is in points and wins over the pixels when both of its numbers are usable: 144 by
// 72 points are 2 by 1 inches, whatever the pixel count. One scale then shrinks both sides until
// they fit 6.5 by 9 inches, which keeps the proportions.
TEST(DocxWriter, APictureTakesTheSizeItIsDrawnAtWithinTheTextArea) {
    using pdf_docx::writer::picture_extent;
    struct Case {
        const char* what;
        std::uint32_t width, height;
        std::optional<std::pair<double, double>> drawn;
        std::pair<std::int64_t, std::int64_t> want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The strip shows the height as the limit: 1000 points are 12700000 units against 8229600
    // allowed, a factor of 0.648, which turns the width of 635000 into 411480. A NaN in one
    // direction discards the other number as well. Empty images come out as 1 by 1, so an extent
    // of zero is not written.
    const Case cases[] = {
        {"not drawn: its pixels at 96 per inch", 101, 50, std::nullopt, {962024, 476250}},
        {"drawn two inches by one", 600, 300, std::pair(144.0, 72.0), {1828800, 914400}},
        {"drawn at no usable size: its pixels", 101, 50, std::pair(nan, 72.0), {962024, 476250}},
        // 1275 x 1650 pixels are 13.3 x 17.2 inches: shrunk to 6.5 inches wide.
        {"a scan's page, not drawn", 1275, 1650, std::nullopt, {5943600, 7691717}},
        {"a scan drawn over the whole Letter page", 1275, 1650, std::pair(612.0, 792.0), {5943600, 7691717}},
        {"a strip taller than the text area", 10, 2000, std::pair(50.0, 1000.0), {411480, 8229600}},
        {"no pixels at all", 0, 0, std::nullopt, {1, 1}},
    };
    for (const Case& c : cases) {
        DocxImage picture = image("p.png", "image/png", {}, c.width, c.height);
        picture.drawn = c.drawn;
        EXPECT_EQ(picture_extent(picture), c.want) << c.what;
    }
    DocxImage scan = image("scan.png", "image/png", {}, 1275, 1650);
    const std::string pic = document_of({{image_element(scan)}}, {scan});
    EXPECT_EQ(attribute_values(pic, "extent", "cx"), std::vector<std::string>{"5943600"});
    // The size stands in the document twice, on the drawing's extent and on the picture's own ext.
    // Taking the width from one and the height from the other shows that both carry the reduced
    // size.
    EXPECT_EQ(attribute_values(pic, "ext", "cy"), std::vector<std::string>{"7691717"});
}

// A break is written ahead of a page that has content unless it is the first in the list. Empty
// pages add none of their own, so content, gap, content gives one break and not two.
TEST(DocxWriter, PageBreaksBetweenPagesWithContent) {
    struct Case {
        std::vector<std::vector<PageElement>> pages;
        std::size_t breaks;
        bool starts_with_break;
    };
    const auto p = [] { return std::vector<PageElement>{paragraph({run("text")})}; };
    // The third case starts with a break although nothing stands before it: the rule looks at the
    // page's position and not at whether earlier pages wrote anything.
    const Case cases[] = {
        {{p(), p(), p()}, 2, false},
        {{p(), {}, p()}, 1, false},
        {{{}, p()}, 1, true},
        {{{}, {}}, 0, false},
    };
    for (const auto& c : cases) {
        const std::string doc = document_of(c.pages);
        EXPECT_EQ(count_of(doc, "<w:br w:type=\"page\"/>"), c.breaks);
        EXPECT_EQ(doc.find("  <w:body>\n    <w:p>\n      <w:r>\n        <w:br") != std::string::npos,
                  c.starts_with_break);
    }
}

TEST(DocxWriter, FontNames) {
    struct Case {
        const char* name;
        const char* family;
    };
    // Most families are found by a piece of the name, with case respected, after the text up to
    // the first "+" is cut off: "A+B+Times" leaves "B+Times", which still contains Times. Symbol
    // is stricter in one way and looser in another: the name must match whole up to a comma, but
    // in either case of letters. The order of the checks decides for names that hold two of the
    // pieces.
    const Case cases[] = {
        {"ABCDEF+Helvetica-Bold", "Arial"},
        {"DejaVuSerif", "Times New Roman"},
        {"LiberationMono", "Courier New"},
        {"DejaVuSansMono", "Arial"},             // Sans before Mono
        {"DejaVuSerifSans", "Times New Roman"},  // Serif before Sans
        {"Times-Roman", "Times New Roman"},
        {"ArialMT", "Arial"},
        {"Courier", "Courier New"},
        {"Symbol", "Symbol"},
        // Symbol only for the font the text was read as Symbol by: a Latin
        // face's "abg" in Symbol would show as Greek.
        {"ABCDEF+SymbolMT", "Symbol"},
        {"Symbol,Bold", "Symbol"},
        {"SymbolMT,Italic", "Symbol"},
        {"SYMBOL", "Symbol"},
        {"Symbol-Bold", "Calibri"},
        {"SymbolMT-Bold", "Calibri"},
        {"HAAAAA+OpenSymbol", "Calibri"},
        {"XPVMCL+LMMathSymbols10-Regular", "Calibri"},
        {"F1", "Calibri"},
        {"XYZ+", "Calibri"},
        {"A+B+Times", "Times New Roman"},  // only up to the first "+"
        {"helvetica", "Calibri"},          // case-sensitive
        {"", "Calibri"},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf_docx::layout::map_font_name(c.name), c.family) << c.name;
}

// The output vector is filled beforehand so that both a cleared and a half-written result would
// show. The images differ in their bytes but share a name, and the name alone makes them clash.
TEST(DocxWriter, FailureLeavesTheOutputAlone) {
    const std::vector<DocxImage> twice = {image("x.png", "image/png", {1}, 1, 1),
                                          image("x.png", "image/png", {2}, 1, 1)};
    std::vector<std::uint8_t> out = {1, 2, 3};
    const auto written = write_docx({}, twice, out);
    // Must stop the test here, since the lines after it read the error, which exists only when the
    // write has failed.
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, DocxError::Kind::Zip);
    EXPECT_EQ(written.error().display(), "ZIP error: duplicate entry name \"word/media/x.png\"");
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));

    struct Display {
        DocxError error;
        const char* text;
    };
    // Kind Other is the one that shows its message bare, without a label in front.
    const Display displays[] = {
        {{DocxError::Kind::Pdf, "m"}, "PDF error: m"}, {{DocxError::Kind::Extract, "m"}, "extraction error: m"},
        {{DocxError::Kind::Xml, "m"}, "XML error: m"}, {{DocxError::Kind::Zip, "m"}, "ZIP error: m"},
        {{DocxError::Kind::Io, "m"}, "I/O error: m"},  {{DocxError::Kind::Other, "m"}, "m"},
    };
    for (const auto& d : displays) EXPECT_EQ(d.error.display(), d.text);
}

// ---- the package against independent readers --------------------------------

const char* const ENTRIES[] = {"[Content_Types].xml",     "_rels/.rels",       "word/_rels/document.xml.rels",
                               "word/styles.xml",         "word/document.xml", "word/media/image3_0.png",
                               "word/media/image3_1.jpeg"};

// Returns the path even when the write has failed, after recording the failure, so callers go on
// to run their tools on an empty file.
std::string sample_package(const folivane_test::TempDir& dir, const Model& model, const char* name) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(write_docx(model.pages, model.images, out).has_value());
    const auto path = dir.file(name).string();
    folivane_test::write_file(path, std::string(out.begin(), out.end()));
    return path;
}

TEST(DocxPackage, ArchiveShapeAgainstInfoZipAndPython) {
    if (!folivane_test::have_tool("unzip") || !folivane_test::have_tool("zipinfo") || !have_python() ||
        !folivane_test::have_tool("xmllint"))
        GTEST_SKIP() << "unzip, zipinfo, python3 or xmllint is missing";
    folivane_test::TempDir dir("docx-zip");
    const Model model = sample_model();
    const auto path = sample_package(dir, model, "a.docx");
    const auto again = sample_package(dir, sample_model(), "b.docx");
    // The second package comes from a model built afresh, so equality also rules out anything that
    // depends on the moment of writing. The fixed date checked below is part of what makes this
    // possible.
    EXPECT_EQ(folivane_test::run_tool(fmt::format("cmp {} {}", path, again), folivane_test::Stderr::Merge).status, 0)
        << "two writes of one model are identical";

    const auto info = folivane_test::run_tool("zipinfo -v " + path, folivane_test::Stderr::Merge);
    const std::size_t n = std::size(ENTRIES);
    // These texts are matched with their column padding, and each must occur once per entry. A
    // single entry that was stored uncompressed, or given a current date, lowers its count.
    EXPECT_EQ(count_of(info.output, "compression method:                             deflated"), n) << info.output;
    EXPECT_EQ(count_of(info.output, "file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), n);
    EXPECT_EQ(count_of(info.output, "length of extra field:                          0 bytes"), n);
    EXPECT_EQ(count_of(info.output, "non-MSDOS external file attributes:             000000 hex"), n);
    const auto names = folivane_test::run_tool("zipinfo -1 " + path, folivane_test::Stderr::Merge);
    std::string expected;
    for (const char* e : ENTRIES) expected += fmt::format("{}\n", e);
    EXPECT_EQ(names.output, expected) << "entries in the order of the package table";
    const auto test = folivane_test::run_tool("unzip -t " + path, folivane_test::Stderr::Merge);
    EXPECT_EQ(test.status, 0);
    EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;

    // Python reads every entry back byte for byte: the media as given, the
    // parts as our renderers make them.
    folivane_test::write_file(dir.file("media0"),
                              std::string(model.images[0].data.begin(), model.images[0].data.end()));
    folivane_test::write_file(dir.file("media1"),
                              std::string(model.images[1].data.begin(), model.images[1].data.end()));
    // The number in each file name is the entry's index in the package: 2 for the relationships, 3
    // for the styles, 4 for the document. The script below relies on that, with the media at 5 and
    // 6.
    folivane_test::write_file(dir.file("part2"), *pdf_docx::writer::write_document_rels(model.images));
    folivane_test::write_file(dir.file("part3"), *pdf_docx::writer::write_styles());
    folivane_test::write_file(dir.file("part4"), *write_document(model.pages, model.images));
    // testzip returns the name of the first damaged entry or None, so the first line of output
    // covers the checksums of all entries. The list after it compares the contents of entries 2 to
    // 6.
    const auto py = folivane_test::run_tool(
        fmt::format("cd {} && {} -c \"import zipfile; z=zipfile.ZipFile('a.docx'); print(z.testzip()); "
                    "n=z.namelist(); print([z.read(n[i])==open(f,'rb').read() for i,f in "
                    "[(2,'part2'),(3,'part3'),(4,'part4'),(5,'media0'),(6,'media1')]])\"",
                    dir.path().string(), PYTHON),
        folivane_test::Stderr::Merge);
    EXPECT_EQ(py.output, "None\n[True, True, True, True, True]\n");

    // Every part is well formed for xmllint and for our own tree.
    for (std::size_t i = 0; i < 5; ++i) {
        // The first five entries are the XML parts. Standard error is discarded here because the
        // output is parsed as the part itself, and a warning mixed in would make it malformed.
        const auto part = folivane_test::run_tool(
            fmt::format("unzip -p {} '{}'", path, i == 0 ? "\\[Content_Types\\].xml" : ENTRIES[i]),
            folivane_test::Stderr::Discard);
        folivane_test::write_file(dir.file("lint.xml"), part.output);
        const auto lint =
            folivane_test::run_tool("xmllint --noout " + dir.file("lint.xml").string(), folivane_test::Stderr::Merge);
        EXPECT_EQ(lint.status, 0) << ENTRIES[i] << ": " << lint.output;
        auto parsed = xml::parse(part.output);
        EXPECT_TRUE(parsed.has_value()) << ENTRIES[i];
        EXPECT_TRUE(part.output.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<"));
        EXPECT_FALSE(part.output.ends_with("\n"));
    }
}

TEST(DocxPackage, TextSurvivesLxmlAndXmllint) {
    if (!have_python() || !folivane_test::have_tool("xmllint")) GTEST_SKIP() << "python3 or xmllint is missing";
    // Probes for the module on its own, so a missing lxml skips the test while a failure of the
    // real script further down still counts.
    const auto lxml =
        folivane_test::run_tool(fmt::format("{} -c 'import lxml.etree'", PYTHON), folivane_test::Stderr::Merge);
    if (lxml.status != 0) GTEST_SKIP() << "python3-lxml is missing";
    folivane_test::TempDir dir("docx-text");
    const std::string tricky = "a < b & 'c' \"d\"";
    // Besides the form feed this holds U+FFFF, U+FFFE and the lone surrogate D800 as UTF-8 style
    // bytes, none of which XML 1.0 allows. The bars end the hex escapes and show the place where
    // each one vanished; the tab must remain.
    const std::string dirty = std::string("ff\x0C|tab\t|ffff\xEF\xBF\xBF|fffe\xEF\xBF\xBE|sur\xED\xA0\x80|end");
    const std::string doc = document_of({{paragraph({run(tricky), run(dirty)})}});
    folivane_test::write_file(dir.file("document.xml"), doc);
    const auto lint =
        folivane_test::run_tool("xmllint --noout " + dir.file("document.xml").string(), folivane_test::Stderr::Merge);
    EXPECT_EQ(lint.status, 0) << lint.output;
    // The doubled braces are the formatter's way to write single ones for the Python dictionary.
    // The script writes bytes rather than text, so the locale's encoding has no say, and it joins
    // the two runs with a line break.
    const auto back = folivane_test::run_tool(
        fmt::format("{} -c \"import lxml.etree as e,sys; t=e.parse('{}'); "
                    "ns={{'w':'http://schemas.openxmlformats.org/wordprocessingml/2006/main'}}; "
                    "sys.stdout.buffer.write('\\n'.join(x.text for x in t.findall('.//w:t', ns)).encode())\"",
                    PYTHON, dir.file("document.xml").string()),
        folivane_test::Stderr::Merge);
    EXPECT_EQ(back.output, tricky + "\nff|tab\t|ffff|fffe|sur|end");
}

TEST(DocxPackage, PythonDocxReadsTheModel) {
    if (!have_python()) GTEST_SKIP() << "python3 is missing";
    folivane_test::TempDir dir("docx-pydocx");
    const auto path = sample_package(dir, sample_model(), "a.docx");
    const auto script = std::string(FOLIVANE_SOURCE_DIR) + "/libs/pdf-docx/tests/docx_readback.py";
    const auto run =
        folivane_test::run_tool(fmt::format("{} {} {}", PYTHON, script, path), folivane_test::Stderr::Discard);
    // The status is the raw value of the wait call, so the exit code must be taken out of it
    // first. Code 77 is the script's sign that it cannot run here; any other non-zero code fails
    // below.
    if (WEXITSTATUS(run.status) == 77) GTEST_SKIP() << "python-docx is missing";
    ASSERT_EQ(run.status, 0) << run.output;
    const auto got = nlohmann::json::parse(run.output);
    // A null means that the run sets nothing itself and inherits from its style, as with 12-point
    // text. The page break stands between the empty paragraph that follows the table and the two
    // paragraphs with the pictures, whose text is empty. The shapes are in EMU, 300 pixels being
    // 2857500, and page and margins are in points.
    const auto expected = nlohmann::json::parse(R"({
      "body": [
        {"kind": "paragraph", "style": "Heading 1", "text": "Quarterly report", "sizes": [24.0], "bold": [true]},
        {"kind": "paragraph", "style": "Normal", "text": "Small print of the first page", "sizes": [10.5],
         "bold": [null]},
        {"kind": "paragraph", "style": "Heading 4", "text": "Bold summary line", "sizes": [null, null],
         "bold": [true, true]},
        {"kind": "paragraph", "style": "Normal", "text": "Plain body text at the default size", "sizes": [null],
         "bold": [null]},
        {"kind": "table", "cells": [["Fish & chips", "a < b"], ["c > d", "Total"], ["Left", ""]]},
        {"kind": "paragraph", "style": "Normal", "text": "", "sizes": [], "bold": []},
        {"kind": "page-break"},
        {"kind": "paragraph", "style": "Normal", "text": "", "sizes": [null], "bold": [null]},
        {"kind": "paragraph", "style": "Normal", "text": "", "sizes": [null], "bold": [null]}
      ],
      "inline_shapes": [[962024, 476250], [2857500, 1428750]],
      "page": [612.0, 792.0],
      "margins": [72.0, 72.0]
    })");
    EXPECT_EQ(got, expected) << got.dump(1);
}

// LibreOffice opens the package and prints it: two Letter pages, the words,
// both pictures at their pixel sizes. Page 1 is rendered into the build's
// screens folder to be looked at.
TEST(DocxPackage, LibreOfficeConvertsIt) {
    if (!folivane_test::have_tool("soffice") || !folivane_test::have_tool("pdfinfo") ||
        !folivane_test::have_tool("pdfimages"))
        GTEST_SKIP() << "LibreOffice or poppler-utils is missing";
    folivane_test::TempDir dir("docx-lo");
    const auto path = sample_package(dir, sample_model(), "sample.docx");
    // HOME points into the temporary folder so that LibreOffice creates its profile there and
    // leaves the user's alone. The time limit keeps a hanging conversion from blocking the run;
    // what is judged afterwards is whether the PDF exists.
    const auto convert = folivane_test::run_tool(
        fmt::format("cd {0} && HOME={0} timeout 120 soffice --headless --norestore --convert-to pdf --outdir {0} {1}",
                    dir.path().string(), path),
        folivane_test::Stderr::Merge);
    const auto pdf = dir.file("sample.pdf").string();
    ASSERT_TRUE(std::filesystem::exists(pdf)) << convert.output;
    const auto info = folivane_test::run_tool("pdfinfo " + pdf, folivane_test::Stderr::Merge).output;
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       612 x 792 pts (letter)"), std::string::npos) << info;
    const auto text = folivane_test::run_tool("pdftotext " + pdf + " -", folivane_test::Stderr::Merge).output;
    // Looks for single words because the converter is free to break lines and place cells as it
    // likes, which would split longer phrases.
    for (const char* word : {"Quarterly", "report", "Small", "print", "summary", "Fish", "&", "chips", "a", "<", "b",
                             "c", ">", "d", "Total", "Left", "default"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    const auto images = folivane_test::run_tool("pdfimages -list " + pdf, folivane_test::Stderr::Merge).output;
    // The columns are page, number, type, width and height. Both pictures must be on page 2 with
    // their original pixel counts, which shows that they were not resampled on the way.
    EXPECT_NE(images.find("   2     0 image     101    50"), std::string::npos) << images;
    EXPECT_NE(images.find("   2     1 image     300   150"), std::string::npos) << images;
    // With the other screenshots (FOLIVANE_SCREENS when set), whatever folder
    // the binary runs in: from the source tree it would land among the code.
    const char* chosen = std::getenv("FOLIVANE_SCREENS");
    // A variable that is set but empty counts as unset; otherwise the picture would land in the
    // current folder.
    const std::filesystem::path screens = chosen != nullptr && *chosen != '\0' ? chosen : FOLIVANE_SCREENS_DIR;
    // With an error code the call does not throw. The rendering is an aid for the eye and no
    // check, so a folder that cannot be made just leaves it out, and the tool's result is ignored.
    std::error_code ec;
    std::filesystem::create_directories(screens, ec);
    if (!ec)
        folivane_test::run_tool(
            fmt::format("pdftoppm -r 60 -png -f 1 -l 1 {} {}", pdf, (screens / "docx-sample").string()),
            folivane_test::Stderr::Merge);
}

}  // namespace docx_writer_test
