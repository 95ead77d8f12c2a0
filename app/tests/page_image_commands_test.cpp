// The page-image commands through the dispatcher: the records and their
// rectangles in the displayed page's space (cropped and rotated pages), the
// move's rectangle converted back, the index answers, the refusals, and a
// failed edit that leaves neither a change nor an undo step.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"
#include "pdf_substitute_fonts/substitute_fonts.hpp"

namespace page_image_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
using folivane_test::PdfBuilder;

nlohmann::json ok_json(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
}

std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

// The first page of `pdf` as pdftoppm and mutool draw it at 72 dpi in grey,
// each by its peer's name; none when either tool is missing.
std::vector<std::pair<std::string, folivane_test::Pnm>> peer_greys(const std::string& pdf, const char* work) {
    if (!folivane_test::have_tool("pdftoppm") || !folivane_test::have_tool("mutool")) return {};
    folivane_test::TempDir dir(work);
    const auto file = dir.file("in.pdf");
    folivane_test::write_file(file, pdf);
    folivane_test::run_tool(
        fmt::format("pdftoppm -r 72 -gray -singlefile '{}' '{}'", file.string(), dir.file("poppler").string()),
        folivane_test::Stderr::Discard);
    folivane_test::run_tool(
        fmt::format("mutool draw -q -r 72 -c gray -o '{}' '{}' 1", dir.file("mupdf.pgm").string(), file.string()),
        folivane_test::Stderr::Discard);
    std::vector<std::pair<std::string, folivane_test::Pnm>> drawn;
    for (const char* peer : {"poppler", "mupdf"})
        drawn.emplace_back(peer, folivane_test::read_pnm(dir.file(std::string(peer) + ".pgm")));
    return drawn;
}

// One page drawing the given content with Im0 (a 3 × 2 image) and the form
// Bad, which draws Im0 through Inner, whose content ends in bytes the
// lenient reading skips (so an edit inside it cannot be written back).
std::string document(const std::string& content, const std::string& page_extra = "") {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcdef");
    const auto inner = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]", "/Im0 Do ]");
    const auto outer = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]", "/Inner Do");
    const auto page = b.add(
        fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 600 800] {} /Resources << /XObject << /Im0 {} /Inner {} "
                    "/Bad {} >> >> /Contents {} >>",
                    PdfBuilder::ref(pages), page_extra, PdfBuilder::ref(image), PdfBuilder::ref(inner),
                    PdfBuilder::ref(outer), PdfBuilder::ref(b.add_stream("", content))));
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    return b.build();
}

struct ImageHarness : Harness {
    ImageHarness() { register_document_commands(dispatcher); }
    void open_pdf(const std::string& pdf) { open(odt::open_ok(odt::to_bytes(pdf))); }
    nlohmann::json list() { return ok_json(call("list_page_images", R"({"pageIndex":0})")); }
    nlohmann::json history() { return ok_json(call("get_document_history")); }
    std::string bytes() {
        return *state->with_document_mut([](OpenDocument& doc) -> std::expected<std::string, std::string> {
            auto b = doc.serialize_full();
            return std::string(b->begin(), b->end());
        });
    }
};

TEST(PageImageCommands, RecordsInTheDisplayedSpaceAndTheMoveConvertedBack) {
    ImageHarness h;
    // Crop box from (100, 50), turned a quarter: the displayed page is 700 × 400.
    h.open_pdf(document("q 200 0 0 100 150 600 cm /Im0 Do Q", "/CropBox [100 50 500 750] /Rotate 90"));
    EXPECT_EQ(
        h.call("list_page_images", R"({"pageIndex":0})"),
        R"(ok:[{"index":0,"name":"Im0","rect":[550.0,150.0,650.0,350.0],"pixelWidth":3,"pixelHeight":2,"inForm":false}])");
    EXPECT_EQ(h.call("move_page_image", R"({"pageIndex":0,"imageIndex":0,"rect":[100,100,300,150]})"), "ok:0");
    const auto list = h.list();
    ASSERT_EQ(list.size(), 1u);
    const std::vector<double> rect = list[0]["rect"];
    const std::vector<double> want = {100, 100, 300, 150};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(rect[k], want[k], 1e-3);
    EXPECT_EQ(h.history()["undoLabel"], "move-page-image");
}

// A picture drawn through a clip of its own smaller than itself lists the
// part seen beside its whole box, in the displayed space; moved, its clip
// goes with it, and so does the part seen.
TEST(PageImageCommands, AClippedPictureListsThePartSeen) {
    ImageHarness h;
    h.open_pdf(document("q 150 620 100 50 re W n q 200 0 0 100 150 600 cm /Im0 Do Q Q", "/CropBox [100 50 500 750]"));
    EXPECT_EQ(h.call("list_page_images", R"({"pageIndex":0})"),
              R"(ok:[{"index":0,"name":"Im0","rect":[50.0,550.0,250.0,650.0],"pixelWidth":3,"pixelHeight":2,)"
              R"("inForm":false,"visibleRect":[50.0,570.0,150.0,620.0]}])");
    EXPECT_EQ(h.call("move_page_image", R"({"pageIndex":0,"imageIndex":0,"rect":[0,100,200,200]})"), "ok:0");
    const auto list = h.list();
    ASSERT_EQ(list.size(), 1u);
    const std::vector<double> seen = list[0]["visibleRect"];
    const std::vector<double> want = {0, 120, 100, 170};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(seen[k], want[k], 1e-3);
}

// A picture drawn after text shown as a clip (Tr 7) is seen only inside the
// letters: the part listed is bounded by the boxes they lie in (the font's
// box at each glyph). "H" of 100 points at (100, 100) in Helvetica, its
// widths stated or the standard ones (also for a TrueType /Arial without
// widths), gives (83.4, 77.5)–(200, 193.1); in Liberation Sans written
// downwards (Identity-V, or an embedded identity CMap with /WMode 1; /DW
// 722 and the default /DW2: the glyph's origin at (63.9, 12), box -203 -303
// 1050 910) it gives (43.6, 0)–(168.9, 103). The engine's view reads no fonts, so the model
// lists the page. pdftoppm and mutool draw the picture in the H's left stem
// and the paper beside it, and nothing outside the part listed.
TEST(PageImageCommands, APictureUnderTextShownAsAClipListsThePartSeen) {
    const auto sans = pdf_substitute_fonts::face("LiberationSans-Regular.ttf");
    ASSERT_TRUE(sans);
    struct Case {
        const char* what;
        std::string font;  // the font's dictionary: "{}" or "{0}" the program's reference, "{1}" the CMap's
        std::string shown;
        std::array<double, 4> want;
        std::pair<int, int> stem;   // a point of the H's left stem (page space)
        std::pair<int, int> paper;  // a point of the part listed outside the letter
    };
    const std::string helvetica_descriptor =
        "/FontDescriptor << /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] "
        "/ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 >>";
    const Case cases[] = {
        {"widths stated",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 72 /Widths [722] " + helvetica_descriptor +
             " >>",
         "100 100 Td (H) Tj",
         {83.4, 77.5, 200, 193.1},
         {112, 130},
         {150, 185}},
        {"a standard font's own widths",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         "100 100 Td (H) Tj",
         {83.4, 77.5, 200, 193.1},
         {112, 130},
         {150, 185}},
        {"a TrueType font under a standard font's other name",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>",
         "100 100 Td (H) Tj",
         {83.4, 77.5, 200, 193.1},
         {112, 130},
         {150, 185}},
        {"written downwards",
         "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-V /DescendantFonts [<< "
         "/Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /DW 722 /FontDescriptor << /Type "
         "/FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-203 -303 1050 910] /ItalicAngle 0 "
         "/Ascent 905 /Descent -212 /CapHeight 1409 /StemV 80 /FontFile2 {} >> >>] >>",
         "100 100 Td <002B> Tj",
         {43.6, 0, 168.9, 103},
         {76, 50},
         {100, 70}},
        {"written downwards by an embedded CMap",
         "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding {1} /DescendantFonts [<< "
         "/Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /DW 722 /FontDescriptor << /Type "
         "/FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-203 -303 1050 910] /ItalicAngle 0 "
         "/Ascent 905 /Descent -212 /CapHeight 1409 /StemV 80 /FontFile2 {0} >> >>] >>",
         "100 100 Td <002B> Tj",
         {43.6, 0, 168.9, 103},
         {76, 50},
         {100, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder b;
        const auto pages = b.reserve();
        const auto image = b.add_stream(
            "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcdef");
        const auto program = b.add_stream("/Length1 " + std::to_string(sans->size()),
                                          std::string_view(reinterpret_cast<const char*>(sans->data()), sans->size()));
        const auto cmap = b.add_stream(
            "/Type /CMap /CMapName /Identity-V /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
            ">>",
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Identity-V def /WMode 1 def 1 "
            "begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> <FFFF> 0 endcidrange endcmap "
            "CMapName currentdict /CMap defineresource pop end end");
        const auto font = b.add(fmt::format(fmt::runtime(c.font), PdfBuilder::ref(program), PdfBuilder::ref(cmap)));
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 600 800] /Resources << /XObject << /Im0 {} >> /Font << /F1 "
            "{} >> >> /Contents {} >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(image), PdfBuilder::ref(font),
            PdfBuilder::ref(b.add_stream("", "BT /F1 100 Tf 7 Tr " + c.shown + " ET 500 0 0 400 0 0 cm /Im0 Do"))));
        b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
        b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
        const std::string pdf = b.build();

        ImageHarness h;
        h.open_pdf(pdf);
        const std::string listed = h.call("list_page_images", R"({"pageIndex":0})");
        ASSERT_TRUE(listed.starts_with("ok:")) << listed;
        const auto images = nlohmann::json::parse(listed.substr(3));
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0]["rect"].dump(), "[0.0,0.0,500.0,400.0]");
        ASSERT_TRUE(images[0].contains("visibleRect")) << listed;
        const std::vector<double> seen = images[0]["visibleRect"];
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(seen[k], c.want[k], 1e-6);
        EXPECT_TRUE(h.state
                        ->with_document([](const OpenDocument& doc) -> std::expected<bool, std::string> {
                            return doc.model_held();
                        })
                        .value_or(false));

        const auto greys = peer_greys(pdf, "text-clip");
        if (greys.empty()) GTEST_SKIP() << "pdftoppm and mutool are needed";
        for (const auto& [peer, drawn] : greys) {
            SCOPED_TRACE(peer);
            ASSERT_EQ(drawn.width, 600);
            ASSERT_EQ(drawn.height, 800);
            // Rows from the top.
            EXPECT_LT(drawn.at(c.stem.first, 800 - c.stem.second), 160);
            EXPECT_EQ(drawn.at(c.paper.first, 800 - c.paper.second), 255);
            EXPECT_EQ(drawn.at(300, 800 - 300), 255);
            // Nothing of the picture is drawn outside the part listed.
            for (int y = 800 - 400; y < 800; y += 4)
                for (int x = 0; x < 500; x += 4)
                    if (x < c.want[0] || x > c.want[2] + 1 || 800 - y < c.want[1] || 800 - y > c.want[3] + 1) {
                        ASSERT_EQ(drawn.at(x, y), 255) << x << "," << 800 - y;
                    }
        }
    }
}

// A picture drawn in a form whose /BBox cuts it: the box clips it, under
// the form's /Matrix and the matrix the form is drawn with, so the part
// seen is listed, by the engine's view of the file and by the model alike.
// pdftoppm and mutool draw the picture only inside the box.
TEST(PageImageCommands, APictureCutByItsFormsBoxListsThePartSeen) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcdef");
    // The picture fills (0, 0)–(200, 100) of the form, shown twice as large
    // from (100, 100): (100, 100)–(500, 300) on the page; its box keeps
    // (100, 100)–(300, 200).
    const auto form = b.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Matrix [2 0 0 2 0 0] /Resources << /XObject << /Im0 " +
            PdfBuilder::ref(image) + " >> >>",
        "200 0 0 100 0 0 cm /Im0 Do");
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 600 800] /Resources << /XObject << /Fm {} >> >> /Contents {} >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(form),
        PdfBuilder::ref(b.add_stream("", "q 1 0 0 1 100 100 cm /Fm Do Q"))));
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    const std::string pdf = b.build();

    ImageHarness h;
    h.open_pdf(pdf);
    const std::string listed =
        R"(ok:[{"index":0,"name":"Im0","rect":[100.0,100.0,500.0,300.0],"pixelWidth":3,"pixelHeight":2,)"
        R"("inForm":true,"visibleRect":[100.0,100.0,300.0,200.0]}])";
    EXPECT_EQ(h.call("list_page_images", R"({"pageIndex":0})"), listed);
    // Read once, the model answers the listing from then on.
    ASSERT_TRUE(h.state
                    ->with_document([](const OpenDocument& doc) -> std::expected<bool, std::string> {
                        return doc.document().get_pages().size() == 1;
                    })
                    .value_or(false));
    EXPECT_EQ(h.call("list_page_images", R"({"pageIndex":0})"), listed);

    const auto greys = peer_greys(pdf, "form-box");
    if (greys.empty()) GTEST_SKIP() << "pdftoppm and mutool are needed";
    for (const auto& [peer, drawn] : greys) {
        SCOPED_TRACE(peer);
        ASSERT_EQ(drawn.width, 600);
        ASSERT_EQ(drawn.height, 800);
        // Rows from the top: page y 150 is row 650. Inside the box the
        // picture's grey; beside it, within the picture, the paper.
        EXPECT_LT(drawn.at(200, 800 - 150), 160);
        EXPECT_LT(drawn.at(295, 800 - 195), 160);
        EXPECT_EQ(drawn.at(400, 800 - 250), 255);
        EXPECT_EQ(drawn.at(305, 800 - 150), 255);
        EXPECT_EQ(drawn.at(200, 800 - 205), 255);
    }
}

TEST(PageImageCommands, IndicesAndRefusals) {
    ImageHarness h;
    EXPECT_EQ(h.call("replace_page_image", R"({"pageIndex":0,"imageIndex":0,"imageBase64":"@@@"})").substr(0, 33),
              R"(err:"The image could not be read:)");
    h.open_pdf(document("/Im0 Do q 10 0 0 10 50 50 cm /Im0 Do Q"));
    EXPECT_EQ(h.call("list_page_images", R"({"pageIndex":1})"), err("That page does not exist"));
    EXPECT_EQ(h.call("list_page_images", R"({"pageIndex":4294967295})"), err("That page does not exist"));
    EXPECT_EQ(h.call("delete_page_image", R"({"pageIndex":0,"imageIndex":2})"),
              err("That image is no longer on the page"));
    EXPECT_EQ(h.history()["canUndo"], false);
    EXPECT_EQ(h.call("move_page_image", R"({"pageIndex":0,"imageIndex":0,"rect":[0,0,0.009,5]})"),
              err("image error: the image rectangle is empty or not finite"));
    // Index 0 twice deletes both drawings.
    EXPECT_EQ(h.call("delete_page_image", R"({"pageIndex":0,"imageIndex":0})"), "ok:null");
    EXPECT_EQ(h.list().size(), 1u);
    EXPECT_EQ(h.call("delete_page_image", R"({"pageIndex":0,"imageIndex":0})"), "ok:null");
    EXPECT_EQ(h.list().size(), 0u);
    EXPECT_EQ(h.history()["undoLabel"], "delete-page-image");
}

TEST(PageImageCommands, AFailedEditLeavesNoChangeAndNoStep) {
    ImageHarness h;
    h.open_pdf(document("/Bad Do"));
    ASSERT_EQ(h.list().size(), 1u);
    const std::string before = h.bytes();
    const std::string answer = h.call("delete_page_image", R"({"pageIndex":0,"imageIndex":0})");
    EXPECT_TRUE(answer.starts_with(R"(err:"content encode: )")) << answer;
    EXPECT_EQ(h.bytes(), before);
    EXPECT_EQ(h.history()["canUndo"], false);
    EXPECT_EQ(h.list().size(), 1u);
}

}  // namespace
}  // namespace page_image_commands_test
