// The image listing (what the office exports and "extract images" take)
// leaves out images that the document's default configuration of optional
// content hides, as the renderer does: an image drawn only inside a layer
// that is switched off, one whose own /OC is off, and those of forms and
// widgets that are hidden.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_extract/images.hpp"
#include "folivane_test/peer_tools.hpp"
#include "helpers.hpp"

namespace image_layers_test {

namespace {

using namespace extract_test;
using namespace folivane_extract::images;

// Group 60 is off, 61 on.
const std::string OC_PROPERTIES = "/OCProperties << /OCGs [60 0 R 61 0 R] /D << /OFF [60 0 R] >> >>";

// A 1x1 dark grey image, with `oc` among its entries.
std::string image(std::string_view oc = "") {
    return fmt::format(
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 {} "
        "/Length 1 >>\nstream\n0\nendstream",
        oc);
}

std::string form(std::string_view entries, std::string_view content) {
    return fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] {} /Length {} >>\nstream\n{}\nendstream",
                       entries, content.size(), content);
}

struct Case {
    const char* name;
    std::string content;  // drawn into a 20 pt square of its own
    std::vector<std::uint32_t> listed;
    // A widget annotation's dictionary entries besides /Rect, drawn onto
    // the same square.
    std::string widget = "";
    // Whether pdftoppm's page shows the square dark exactly when an image
    // is listed: a soft mask's images only shape what the mask lets through,
    // and after a form that leaves a sequence open poppler hides later
    // layers that are on (mutool keeps the form's layer open instead).
    bool rendered = true;
};

std::vector<Case> cases() {
    return {
        {"in a layer that is off", "/OC /Off BDC /I80 Do EMC", {}},
        {"drawn outside any layer", "/I81 Do", {81}},
        {"in a layer that is on", "/OC /On BDC /I82 Do EMC", {82}},
        {"its own /OC names a group that is off", "/I83 Do", {}},
        {"its own /OC names a group that is on", "/I84 Do", {84}},
        {"its own membership dictionary hides it", "/I85 Do", {}},
        {"a shown layer inside one that is off", "/OC /Off BDC /OC /On BDC /I86 Do EMC EMC", {}},
        {"a plain sequence closed inside the layer", "/OC /Off BDC /Tag BMC EMC /I87 Do EMC", {}},
        {"a form whose own /OC is off", "/F70 Do", {}},
        {"a form drawn in a layer that is off", "/OC /Off BDC /F71 Do EMC", {}},
        {"a form's stray EMC does not end its caller's layer", "/OC /Off BDC /F72 Do /I90 Do EMC", {}},
        {"a layer a form leaves open ends with the form", "/F73 Do /I92 Do", {92}, "", false},
        {"drawn in a layer that is off, then outside it", "/OC /Off BDC /I93 Do EMC /I93 Do", {93}},
        {"a widget whose own /OC is off", "", {}, "/OC 60 0 R /AP << /N 74 0 R >>"},
        {"a soft mask group paints it in a layer that is off", "/M gs 0 0 1 1 re f", {}, "", false},
    };
}

const std::string RESOURCES =
    "/Properties << /Off 60 0 R /On 61 0 R >> /ExtGState << /M 76 0 R >> /XObject << /I80 80 0 R /I81 81 0 R /I82 "
    "82 0 R /I83 83 0 R /I84 84 0 R /I85 85 0 R /I86 86 0 R /I87 87 0 R /I90 90 0 R /I92 92 0 R /I93 93 0 R /F70 "
    "70 0 R /F71 71 0 R /F72 72 0 R /F73 73 0 R /I88 88 0 R /I89 89 0 R /I91 91 0 R /I94 94 0 R /I96 96 0 R >>";

// Where case `i` draws: a 20 pt square's lower left corner.
std::pair<int, int> spot(std::size_t i) {
    return {20 + static_cast<int>(i % 8) * 60, 700 - static_cast<int>(i / 8) * 60};
}

// One page drawing the given cases (by their index into `cases()`), each in
// its square, over the shared objects.
std::string document(const std::vector<std::size_t>& chosen) {
    const std::vector<Case> all = cases();
    PdfBuilder b;
    const auto pages = b.reserve();
    std::string content;
    std::string annots;
    for (std::size_t i : chosen) {
        const auto [x, y] = spot(i);
        if (!all[i].content.empty()) content += fmt::format("q 20 0 0 20 {} {} cm {} Q\n", x, y, all[i].content);
        if (!all[i].widget.empty())
            annots += PdfBuilder::ref(b.add(fmt::format("<< /Type /Annot /Subtype /Widget /Rect [{} {} {} {}] {} >>", x,
                                                        y, x + 20, y + 20, all[i].widget))) +
                      " ";
    }
    const auto c = b.add_stream("", content);
    const auto p = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << {} >> /Annots [{}] >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(c), RESOURCES, annots));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(p)));
    b.set(60, "<< /Type /OCG /Name (Off) >>");
    b.set(61, "<< /Type /OCG /Name (On) >>");
    b.set(70, form("/OC 60 0 R", "/I88 Do"));
    b.set(71, form("", "/I89 Do"));
    b.set(72, form("", "EMC /I94 Do"));
    b.set(73, form("", "/OC /Off BDC /I91 Do"));
    b.set(74, form("/Resources << /XObject << /I 95 0 R >> >>", "/I Do"));
    b.set(75, form("/Group << /S /Transparency /CS /DeviceGray >>", "/OC /Off BDC /I96 Do EMC"));
    b.set(76, "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 75 0 R >> >>");
    for (std::uint32_t n : {80, 81, 82, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96}) b.set(n, image());
    b.set(83, image("/OC 60 0 R"));
    b.set(84, image("/OC 61 0 R"));
    b.set(85, image("/OC << /Type /OCMD /OCGs [61 0 R] /P /AnyOff >>"));
    const auto root = b.add(fmt::format("<< /Type /Catalog /Pages {} {} >>", PdfBuilder::ref(pages), OC_PROPERTIES));
    b.trailer("/Root " + PdfBuilder::ref(root));
    return b.build();
}

std::vector<std::uint32_t> listed(const std::string& pdf) {
    std::vector<std::uint32_t> ids;
    auto images = extract_page_images(load(pdf), 1);
    EXPECT_TRUE(images.has_value());
    if (images)
        for (const auto& img : *images) ids.push_back(img.object_id.number);
    return ids;
}

TEST(ImageLayers, ImagesDrawnOnlyInHiddenLayersAreLeftOut) {
    const std::vector<Case> all = cases();
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        EXPECT_EQ(listed(document({i})), all[i].listed);
    }
}

// pdftoppm's page shows a case's square dark exactly where the listing
// names one of its images.
TEST(ImageLayers, ListingMatchesWhatPdftoppmShows) {
    if (!folivane_test::have_tool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    const std::vector<Case> all = cases();
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].rendered) chosen.push_back(i);
    const std::string pdf = document(chosen);
    folivane_test::TempDir dir("image-layers");
    folivane_test::write_file(dir.file("in.pdf"), pdf);
    const auto run = folivane_test::run_tool(
        fmt::format("pdftoppm -r 36 -gray -singlefile {} {}", dir.file("in.pdf").string(), dir.file("out").string()),
        folivane_test::Stderr::Discard);
    ASSERT_EQ(run.status, 0);
    const folivane_test::Pnm page = folivane_test::read_pnm(dir.file("out.pgm"));
    ASSERT_EQ(page.width, 306);
    for (std::size_t i : chosen) {
        SCOPED_TRACE(all[i].name);
        const auto [x, y] = spot(i);
        const bool dark = page.at((x + 10) / 2, (792 - y - 10) / 2) < 128;
        EXPECT_EQ(dark, !listed(document({i})).empty());
    }
}

// pdfimages walks the page as poppler draws it: the images it lists, by
// object number, are the ones the listing gives.
TEST(ImageLayers, ListingMatchesPdfimages) {
    if (!folivane_test::have_tool("pdfimages")) GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
    const std::vector<Case> all = cases();
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].rendered) chosen.push_back(i);
    const std::string pdf = document(chosen);
    folivane_test::TempDir dir("image-layers");
    folivane_test::write_file(dir.file("in.pdf"), pdf);
    const auto run = folivane_test::run_tool(fmt::format("pdfimages -list {}", dir.file("in.pdf").string()),
                                             folivane_test::Stderr::Discard);
    ASSERT_EQ(run.status, 0);
    // Two heading lines, then one line per image; its object number is the
    // eleventh column.
    std::vector<std::uint32_t> peer;
    std::istringstream lines(run.output);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2) continue;
        std::istringstream in(line);
        std::vector<std::string> columns{std::istream_iterator<std::string>(in), {}};
        ASSERT_GT(columns.size(), 10u) << line;
        peer.push_back(static_cast<std::uint32_t>(std::stoul(columns[10])));
    }
    EXPECT_EQ(listed(pdf), peer);
    EXPECT_EQ(peer, (std::vector<std::uint32_t>{81, 82, 84, 93}));
}

}  // namespace

}  // namespace image_layers_test
