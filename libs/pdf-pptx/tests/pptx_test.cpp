#include "pdf_pptx/pptx.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "folivane_support/xml.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"

namespace pptx_driver_test {

using folivane_objkit::document::Document;
using folivane_test::PdfBuilder;
using pdf_pptx::PptxSources;
using pdf_pptx::SlidePageBox;

Document load(const std::string& bytes) {
    auto doc = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return doc ? std::move(*doc) : Document();
}

struct Page {
    // Entries of the page dictionary besides /Type, /Parent, /Contents and /Resources.
    std::string entries = "/MediaBox [0 0 612 792]";
    std::string content;
    std::string xobjects;
};

// Pages with a Helvetica font F1 under a tree with `tree_entries`;
// `objects` come first, numbered from 2; `streams` after them.
std::string document(const std::vector<Page>& pages, const std::string& tree_entries = "",
                     const std::vector<std::string>& objects = {},
                     const std::vector<std::pair<std::string, std::string>>& streams = {}) {
    PdfBuilder b;
    const auto tree = b.reserve();
    for (const auto& o : objects) b.add(o);
    for (const auto& [dict, data] : streams) b.add_stream(dict, data);
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (const auto& page : pages) {
        const auto c = b.add_stream("", page.content);
        const auto p = b.add(
            fmt::format("<< /Type /Page /Parent {} {} /Contents {} /Resources << /Font << /F1 {} >> "
                        "/XObject << {} >> >> >>",
                        PdfBuilder::ref(tree), page.entries, PdfBuilder::ref(c), PdfBuilder::ref(font), page.xobjects));
        kids += PdfBuilder::ref(p) + " ";
    }
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} {} >>", kids, pages.size(), tree_entries));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

class Package {
public:
    explicit Package(const std::vector<std::uint8_t>& bytes) : dir_("pptx-driver") {
        folivane_test::write_file(path(), std::string(bytes.begin(), bytes.end()));
    }
    std::string path() const { return dir_.file("p.pptx").string(); }
    std::string names() const {
        return folivane_test::run_tool("unzip -Z1 " + path(), folivane_test::Stderr::Discard).output;
    }
    std::string entry(const std::string& name) const {
        return folivane_test::run_tool(fmt::format("unzip -p {} '{}'", path(), name), folivane_test::Stderr::Discard)
            .output;
    }

private:
    folivane_test::TempDir dir_;
};

// (x, y, cx, cy, sz) of each text box of a slide part.
std::vector<std::string> text_boxes(const std::string& slide) {
    auto doc = folivane_support::xml::parse(slide);
    EXPECT_TRUE(doc.has_value());
    std::vector<std::string> out;
    if (!doc) return out;
    for (const auto& sp : doc->root().subtree()) {
        if (!sp.is_element() || sp.local_name() != "sp") continue;
        std::string box;
        for (const auto& n : sp.subtree()) {
            if (!n.is_element()) continue;
            if (n.local_name() == "off") box += fmt::format("{},{} ", *n.attribute("x"), *n.attribute("y"));
            if (n.local_name() == "ext") box += fmt::format("{}x{} ", *n.attribute("cx"), *n.attribute("cy"));
            if (n.local_name() == "rPr") box += fmt::format("sz {}", *n.attribute("sz"));
        }
        out.push_back(box);
    }
    return out;
}

TEST(PptxExport, PageBoxesOwnInheritedAndOutOfOrder) {
    struct Case {
        const char* what;
        std::string entries;
        SlidePageBox want;
    };
    // Object 2 is a media box stored as an object of its own.
    const std::vector<Case> cases = {
        {"A4", "/MediaBox [0 0 595 842]", {595, 842, 0, 0}},
        {"an origin of its own", "/MediaBox [100 100 712 892]", {612, 792, 100, 100}},
        {"corners swapped", "/MediaBox [612 792 0 0]", {612, 792, 0, 0}},
        {"a reference", "/MediaBox 2 0 R", {300, 400, 0, 0}},
        {"inherited from the tree", "", {420, 595, 0, 0}},
        {"a string for a number", "/MediaBox [0 0 (x) 842]", {612, 842, 0, 0}},
        {"rotated, laid out unrotated", "/MediaBox [0 0 612 792] /Rotate 90", {612, 792, 0, 0}},
    };
    std::vector<Page> pages;
    for (const Case& c : cases) pages.push_back({c.entries, "", ""});
    const Document doc = load(document(pages, "/MediaBox [0 0 420 595]", {"[0 0 300 400]"}));
    const auto ids = doc.get_pages();
    ASSERT_EQ(ids.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(pdf_pptx::slide_page_box(doc, ids.at(static_cast<std::uint32_t>(i + 1))), cases[i].want)
            << cases[i].what;
    // Neither the page nor its tree gives one: Letter.
    const Document bare = load(document({{"", "", ""}}));
    EXPECT_EQ(pdf_pptx::slide_page_box(bare, bare.get_pages().at(1)), (SlidePageBox{612, 792, 0, 0}));
}

TEST(PptxExport, TextBoxesAreTakenRelativeToTheBoxOrigin) {
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    // The same 12-point line on a Letter page, on a box starting at 100 100,
    // drawn at 1 Tf with its size in the text matrix, and on a rotated page.
    const std::string line = "BT /F1 12 Tf 72 708 Td (Hello) Tj ET";
    const std::vector<Page> pages = {
        {"/MediaBox [0 0 612 792]", line, ""},
        {"/MediaBox [100 100 712 892]", "BT /F1 12 Tf 172 808 Td (Hello) Tj ET", ""},
        {"/MediaBox [0 0 612 792]", "BT /F1 1 Tf 12 0 0 12 72 708 Tm (Hello) Tj ET", ""},
        {"/MediaBox [0 0 612 792] /Rotate 90", line, ""},
    };
    auto exported = pdf_pptx::export_pptx(load(document(pages)));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->slides, 4u);
    EXPECT_EQ(exported->text_boxes, 4u);
    const Package p(exported->bytes);
    const auto first = text_boxes(p.entry("ppt/slides/slide1.xml"));
    ASSERT_EQ(first.size(), 1u);
    // 623454 = 72 pt on the 6858000 / 792 scale; cx is Helvetica's advance of "Hello".
    EXPECT_TRUE(first[0].starts_with("623454,623454 ")) << first[0];
    EXPECT_TRUE(first[0].ends_with("x145472 sz 818")) << first[0];
    for (int n = 2; n <= 4; ++n) EXPECT_EQ(text_boxes(p.entry(fmt::format("ppt/slides/slide{}.xml", n))), first) << n;
}

// Text the page does not show (beyond its box, as when one content stream
// is cut into pages by their boxes) makes no text box.
TEST(PptxExport, TextBeyondThePageBoxMakesNoTextBox) {
    const std::vector<Page> pages = {
        {"/MediaBox [100 100 712 892]", "BT /F1 12 Tf 172 808 Td (Shown) Tj ET BT /F1 12 Tf 20 20 Td (Beyond) Tj ET",
         ""},
    };
    auto exported = pdf_pptx::export_pptx(load(document(pages)));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->text_boxes, 1u);
}

TEST(PptxExport, FiveHundredPagesAtMostRefusedBeforeAnyExtraction) {
    const std::vector<Page> pages(501, Page{"/MediaBox [0 0 612 792]", "BT /F1 12 Tf 72 700 Td (page) Tj ET", ""});
    const Document doc = load(document(pages));
    std::size_t extractions = 0;
    PptxSources counting;
    counting.blocks = [&](const Document& d, folivane_objkit::object::ObjectId id, std::uint32_t n) {
        ++extractions;
        return folivane_extract::text::extract_blocks_from_page_id(d, id, n);
    };
    counting.images = [&](const Document& d, folivane_objkit::object::ObjectId id, std::uint32_t n) {
        ++extractions;
        return folivane_extract::images::extract_images_from_page_id(d, id, n);
    };
    auto refused = pdf_pptx::export_pptx(doc, counting);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "Document too large for PPTX conversion: 501 pages (limit: 500)");
    EXPECT_EQ(refused.error().kind, pdf_pptx::error::PptxError::Kind::Other);
    EXPECT_EQ(extractions, 0u);

    auto exported = pdf_pptx::export_pptx(load(document(std::vector<Page>(pages.begin(), pages.end() - 1))), counting);
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->slides, 500u);
    EXPECT_EQ(extractions, 1000u);
}

TEST(PptxExport, TimeRunsOutOnlyBeforeAPage) {
    const Document doc = load(document(std::vector<Page>(6, Page{"/MediaBox [0 0 612 792]", "", ""})));
    struct Case {
        std::chrono::milliseconds jump;
        bool converts;
    };
    // Whole seconds count: 120.999 s is still within the limit.
    for (const Case c :
         {Case{std::chrono::milliseconds(121000), false}, Case{std::chrono::milliseconds(120999), true}}) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t pages_begun = 0;
        PptxSources sources;
        sources.now = [&] { return pages_begun < 3 ? start : start + c.jump; };
        sources.blocks = [&](const Document& d, folivane_objkit::object::ObjectId id, std::uint32_t n) {
            ++pages_begun;
            return folivane_extract::text::extract_blocks_from_page_id(d, id, n);
        };
        auto exported = pdf_pptx::export_pptx(doc, sources);
        if (c.converts) {
            ASSERT_TRUE(exported.has_value());
            EXPECT_EQ(exported->slides, 6u);
        } else {
            ASSERT_FALSE(exported.has_value());
            EXPECT_EQ(exported.error().display(), "PPTX conversion timed out");
            EXPECT_EQ(pages_begun, 3u) << "the fourth page is not begun";
        }
    }
}

TEST(PptxExport, ImagesAreNumberedOverTheDocumentAndOnlyWhenKept) {
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    const std::string jpeg = "\xFF\xD8\xFF\xE0 a JPEG file as stored";
    const std::string rgb(4 * 2 * 3, '\x40');
    // Objects 2 to 6: DCT, RGB samples, JBIG2 that does not decode, DCT
    // behind ASCII85, DCT behind a Flate stream that does not inflate.
    const std::vector<std::pair<std::string, std::string>> streams = {
        {"/Type /XObject /Subtype /Image /Width 30 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
         "/Filter /DCTDecode",
         jpeg},
        {"/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb},
        {"/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 1 "
         "/Filter /JBIG2Decode",
         "not jbig2"},
        {"/Type /XObject /Subtype /Image /Width 30 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
         "/Filter [/ASCIIHexDecode /DCTDecode]",
         "FFD8FFE0206120"
         "4A5045472066696C65206173207374 6F726564>"},
        {"/Type /XObject /Subtype /Image /Width 30 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
         "/Filter [/FlateDecode /DCTDecode]",
         "\xFF\xD8 not deflated"},
    };
    const std::vector<Page> pages = {
        {"/MediaBox [0 0 612 792]", "/A Do /B Do /C Do", "/A 2 0 R /B 3 0 R /C 4 0 R"},
        {"/MediaBox [0 0 612 792]", "/B Do /D Do /E Do", "/B 3 0 R /D 5 0 R /E 6 0 R"},
    };
    auto exported = pdf_pptx::export_pptx(load(document(pages, "", {}, streams)));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->images, 4u);
    EXPECT_EQ(exported->skipped_images, 2u);
    const Package p(exported->bytes);
    EXPECT_EQ(p.names(),
              "_rels/.rels\nppt/slideMasters/slideMaster1.xml\nppt/slideMasters/_rels/slideMaster1.xml.rels\n"
              "ppt/theme/theme1.xml\nppt/slideLayouts/slideLayout1.xml\nppt/slideLayouts/_rels/slideLayout1.xml.rels\n"
              "ppt/slides/slide1.xml\nppt/slides/_rels/slide1.xml.rels\nppt/media/image0.jpeg\nppt/media/image1.png\n"
              "ppt/slides/slide2.xml\nppt/slides/_rels/slide2.xml.rels\nppt/media/image2.png\nppt/media/image3.jpeg\n"
              "[Content_Types].xml\nppt/presentation.xml\nppt/_rels/presentation.xml.rels\n");
    EXPECT_EQ(p.entry("ppt/media/image0.jpeg"), jpeg) << "the JPEG as stored";
    EXPECT_EQ(p.entry("ppt/media/image3.jpeg"), jpeg) << "the JPEG from behind its hex filter";
    EXPECT_TRUE(p.entry("ppt/media/image1.png").starts_with("\x89PNG")) << "the samples as PNG";
    EXPECT_EQ(p.entry("ppt/media/image1.png"), p.entry("ppt/media/image2.png")) << "one image on two pages, twice";
    const std::string rels = p.entry("ppt/slides/_rels/slide2.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                        "image\" Target=\"../media/image2.png\""),
              std::string::npos)
        << rels;
}

TEST(PptxExport, PicturesStandWhereThePageDrawsTheirImages) {
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    const std::string rgb(4 * 2 * 3, '\x40');
    // Object 2 the image, object 3 a form drawing it turned a quarter left.
    const std::vector<std::pair<std::string, std::string>> streams = {
        {"/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb},
        {"/Type /XObject /Subtype /Form /BBox [-60 -10 10 110] /Resources << /XObject << /A 2 0 R >> >>",
         "q 0 100 -50 0 0 0 cm /A Do Q"},
    };
    // Drawn three times on a box from 100 100: upright, through a clip that
    // leaves its left half, and by the form.
    const std::vector<Page> pages = {
        {"/MediaBox [100 100 712 892]",
         "q 200 0 0 100 172 600 cm /A Do Q q 172 400 50 100 re W n 100 0 0 100 172 400 cm /A Do Q "
         "q 1 0 0 1 400 300 cm /F Do Q",
         "/A 2 0 R /F 3 0 R"},
    };
    auto exported = pdf_pptx::export_pptx(load(document(pages, "", {}, streams)));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->images, 1u);
    const Package p(exported->bytes);
    auto doc = folivane_support::xml::parse(p.entry("ppt/slides/slide1.xml"));
    ASSERT_TRUE(doc.has_value());
    std::vector<std::string> pictures;
    for (const auto& pic : doc->root().subtree()) {
        if (!pic.is_element() || pic.local_name() != "pic") continue;
        std::string seen;
        for (const auto& n : pic.subtree()) {
            if (!n.is_element()) continue;
            const auto value = [&](std::string_view name) { return std::string(n.attribute(name).value_or("-")); };
            if (n.local_name() == "blip") seen += value("embed") + " ";
            if (n.local_name() == "srcRect") seen += "cut r " + value("r") + " ";
            if (n.local_name() == "xfrm") seen += "rot " + value("rot") + " ";
            if (n.local_name() == "off") seen += value("x") + "," + value("y") + " ";
            if (n.local_name() == "ext") seen += value("cx") + "x" + value("cy");
        }
        pictures.push_back(seen);
    }
    // 8659.09 EMU a point, places taken from the box's corner.
    EXPECT_EQ(pictures, (std::vector<std::string>{
                            "rId2 rot - 623454,1662545 1731818x865909",
                            "rId2 cut r 50000 rot - 623454,3394363 432954x865909",
                            "rId2 rot 16200000 1948295,4476750 865909x432954",
                        }));

    // Stamped 1,001 times: the first thousand drawings become pictures.
    std::string stamps;
    for (int i = 0; i < 1001; ++i) stamps += fmt::format("q 4 0 0 2 {} {} cm /A Do Q ", 10 + i % 100, 10 + i / 100);
    auto stamped =
        pdf_pptx::export_pptx(load(document({{"/MediaBox [0 0 612 792]", stamps, "/A 2 0 R"}}, "", {}, streams)));
    ASSERT_TRUE(stamped.has_value()) << stamped.error().display();
    const std::string slide = Package(stamped->bytes).entry("ppt/slides/slide1.xml");
    std::size_t count = 0;
    for (std::size_t at = slide.find("<p:pic>"); at != std::string::npos; at = slide.find("<p:pic>", at + 1)) ++count;
    EXPECT_EQ(count, pdf_pptx::MAX_PICTURES_PER_IMAGE);
}

// A shadow's or a vignette's image painted only into a luminosity mask
// shapes what the page shows through the mask: it is no picture of its own.
TEST(PptxExport, AnImagePaintedOnlyIntoASoftMaskIsNoPicture) {
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    // Objects 2 the mask's image, 3 the picture, 4 the mask's group, 5 a
    // form setting the mask and drawing the picture under it.
    const std::vector<std::pair<std::string, std::string>> streams = {
        {"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"},
        {"/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
         std::string(4 * 2 * 3, '\x40')},
        {"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray >> "
         "/Resources << /XObject << /I 2 0 R >> >>",
         "q 612 0 0 792 0 0 cm /I Do Q"},
        {"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /ExtGState << /M << /Type /ExtGState "
         "/SMask << /S /Luminosity /G 4 0 R >> >> >> /XObject << /J 3 0 R >> >>",
         "/M gs q 100 0 0 50 72 600 cm /J Do Q"},
    };
    auto exported =
        pdf_pptx::export_pptx(load(document({{"/MediaBox [0 0 612 792]", "/F Do", "/F 5 0 R"}}, "", {}, streams)));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->images, 1u);
    EXPECT_EQ(exported->skipped_images, 0u);
    const Package p(exported->bytes);
    EXPECT_NE(p.names().find("ppt/media/image0.png\n"), std::string::npos) << p.names();
    EXPECT_EQ(p.names().find("image1"), std::string::npos) << p.names();
    const std::string slide = p.entry("ppt/slides/slide1.xml");
    EXPECT_NE(slide.find("<a:off x=\"623454\" y=\"1229590\"/>"), std::string::npos) << "the picture where drawn";
}

// An image the page draws only beyond its box is no picture; one drawn both
// on the page and beyond it is a picture where the page shows it only.
TEST(PptxExport, AnImageDrawnOnlyBeyondThePageIsNoPicture) {
    const std::string image =
        "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8";
    const std::string rgb(4 * 2 * 3, '\x40');
    const std::vector<std::pair<std::string, std::string>> streams = {{image, rgb}, {image, rgb}};
    // Objects 2 drawn above the page, 3 on it and below it.
    auto exported = pdf_pptx::export_pptx(
        load(document({{"/MediaBox [0 0 612 792]",
                        "q 100 0 0 50 72 800 cm /A Do Q q 100 0 0 50 72 600 cm /B Do Q q 100 0 0 50 72 -60 cm /B Do Q",
                        "/A 2 0 R /B 3 0 R"}},
                      "", {}, streams)));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->images, 1u);
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    const Package p(exported->bytes);
    const std::string slide = p.entry("ppt/slides/slide1.xml");
    EXPECT_EQ(slide.find("<p:pic>"), slide.rfind("<p:pic>")) << "one picture: " << slide;
}

// A picture the page paints see-through (a faded background photo) keeps
// its opacity; one painted opaque has none written.
TEST(PptxExport, APicturePaintedSeeThroughKeepsItsOpacity) {
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    // Object 2 the image, 3 a form painting it at a quarter opacity.
    const std::vector<std::pair<std::string, std::string>> streams = {
        {"/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
         std::string(4 * 2 * 3, '\x40')},
        {"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /ExtGState << /G << /ca 0.25 >> >> "
         "/XObject << /A 2 0 R >> >>",
         "q /G gs 100 0 0 50 72 600 cm /A Do Q q 100 0 0 50 72 400 cm /A Do Q"},
    };
    auto exported =
        pdf_pptx::export_pptx(load(document({{"/MediaBox [0 0 612 792]", "/F Do", "/F 3 0 R"}}, "", {}, streams)));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    const std::string slide = Package(exported->bytes).entry("ppt/slides/slide1.xml");
    const auto faded = slide.find("<a:alphaModFix amt=\"25000\"/>");
    EXPECT_NE(faded, std::string::npos) << slide;
    EXPECT_LT(slide.rfind("<a:blip r:embed=\"rId2\">", faded), faded) << "within the first picture's blip";
    EXPECT_NE(slide.find("<a:blip r:embed=\"rId2\"/>"), std::string::npos) << "the opaque drawing";
    EXPECT_EQ(slide.find("alphaModFix", faded + 4), std::string::npos) << "once";
}

TEST(PptxExport, NoPagesGiveAPackageWithoutSlides) {
    PdfBuilder b;
    const auto tree = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    auto bytes = pdf_pptx::pdf_to_pptx(load(b.build()));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_FALSE(bytes->empty());
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    const Package p(*bytes);
    EXPECT_EQ(folivane_test::run_tool("unzip -tq " + p.path(), folivane_test::Stderr::Merge).status, 0);
    EXPECT_NE(p.entry("ppt/presentation.xml").find("<p:sldIdLst>\n  </p:sldIdLst>"), std::string::npos);
}

// Word sets its list bullets and ticks in a symbolic Symbol or Wingdings
// whose ToUnicode map reads each code as U+F000 + code, which the slide's
// face draws as a box: the slide holds the character the code stands for in
// that font instead.
TEST(PptxExport, SymbolFontCodesReadAsTheirCharacters) {
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    struct Case {
        std::string_view font;
        std::string_view bullet, marks;
        std::vector<std::string> texts;
    };
    // Symbol's 0xB7 is the bullet, 0x61 alpha; Wingdings' 0xA7 the small
    // square, 0xFC the check, 0xFB the cross. Neither has a glyph for its
    // last code (0x80, 0xFF), which stays.
    const Case cases[] = {
        {"SymbolMT", "B7", "6180", {"\xE2\x80\xA2", "Including the definition", "\xCE\xB1\xEF\x82\x80"}},
        {"ABCDEE+Wingdings-Regular",
         "A7",
         "FCFBFF",
         {"\xE2\x96\xAA", "Including the definition", "\xE2\x9C\x94\xE2\x9C\x98\xEF\x83\xBF"}},
    };
    for (const Case& c : cases) {
        const std::string pdf = folivane_test::symbolic_symbol_document(
            fmt::format("BT /F2 12 Tf 72 700 Td <{}> Tj ET\n"
                        "BT /F1 12 Tf 90 700 Td (Including the definition) Tj ET\n"
                        "BT /F2 12 Tf 72 680 Td <{}> Tj ET\n",
                        c.bullet, c.marks),
            c.font);
        auto bytes = pdf_pptx::pdf_to_pptx(load(pdf));
        ASSERT_TRUE(bytes.has_value()) << bytes.error().display();
        const Package p(*bytes);
        auto slide = folivane_support::xml::parse(p.entry("ppt/slides/slide1.xml"));
        ASSERT_TRUE(slide.has_value());
        std::vector<std::string> texts;
        for (const auto& n : slide->root().subtree()) {
            if (!n.is_element() || n.local_name() != "t") continue;
            std::string text;
            for (const auto& t : n.children()) text += t.text();
            texts.push_back(text);
        }
        EXPECT_EQ(texts, c.texts) << c.font;
    }
}

// A formula as a presentation program prints it: the letters one show
// with gaps, the signs another drawn into those gaps. Each block whole in
// one box ran its letters on over the signs in the reader's spacing ("OA
// OB OC" from the first sign on); the slide holds each piece where it
// stood, no two boxes of the line over each other.
TEST(PptxExport, AFormulasLettersAndSignsDoNotOverlap) {
    if (!folivane_test::have_tool("unzip")) GTEST_SKIP() << "unzip is missing";
    // Helvetica at 18 points: "OA" and "OB" are 26.01 points wide, "OC" 27,
    // "+" 10.51; the signs start at 129 and 174, in the 18-point gaps after
    // "OA" (126.01) and "OB" (170.02).
    const std::vector<Page> pages = {{"/MediaBox [0 0 612 792]",
                                      "BT /F1 18 Tf 100 700 Td [(OA) -1000 (OB) -1000 (OC)] TJ ET\n"
                                      "BT /F1 18 Tf 129 700 Td [(+) -1916 (+)] TJ ET\n",
                                      ""}};
    auto exported = pdf_pptx::export_pptx(load(document(pages)));
    ASSERT_TRUE(exported.has_value()) << exported.error().display();
    EXPECT_EQ(exported->text_boxes, 5u);
    const Package p(exported->bytes);
    auto slide = folivane_support::xml::parse(p.entry("ppt/slides/slide1.xml"));
    ASSERT_TRUE(slide.has_value());
    std::vector<std::string> texts;
    std::vector<std::pair<long long, long long>> spans;
    for (const auto& sp : slide->root().subtree()) {
        if (!sp.is_element() || sp.local_name() != "sp") continue;
        for (const auto& n : sp.subtree()) {
            if (!n.is_element()) continue;
            if (n.local_name() == "off") spans.emplace_back(std::stoll(std::string(*n.attribute("x"))), 0);
            if (n.local_name() == "ext")
                spans.back().second = spans.back().first + std::stoll(std::string(*n.attribute("cx")));
            if (n.local_name() == "t") {
                std::string text;
                for (const auto& t : n.children()) text += t.text();
                texts.push_back(text);
            }
        }
    }
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_EQ(texts, (std::vector<std::string>{"OA", "OB", "OC", "+", "+"}));
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        EXPECT_LE(spans[i - 1].second, spans[i].first) << "box " << i << " starts inside the one before it";
}

}  // namespace pptx_driver_test
