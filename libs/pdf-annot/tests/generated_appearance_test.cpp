// Annotations without /AP drawn through the appearance writer: the page
// renderer shows them once the hook is installed, text markup quad by quad,
// hidden ones and popups not at all; with pdftoppm and mutool, where present,
// drawing the same fixture in the same places.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_annot/generated_appearance.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_render/render.hpp"
#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_annot_generated_appearance_test {
namespace {

namespace fs = std::filesystem;
namespace ft = folivane_test;

// A 200 x 100 page without content. A highlight over two lines of which the
// second is shorter, an underline, a hidden square, a popup and a link, none
// with an appearance.
std::string fixture() {
    ft::PdfBuilder b;
    const auto pages = b.reserve();
    const auto content = b.add_stream("", "");
    const auto highlight = b.add(
        "<< /Type /Annot /Subtype /Highlight /F 4 /C [1 1 0] /Rect [10 50 190 80] "
        "/QuadPoints [10 80 190 80 10 70 190 70 10 60 100 60 10 50 100 50] >>");
    const auto underline = b.add(
        "<< /Type /Annot /Subtype /Underline /F 4 /C [0 0 1] /Rect [10 14 150 30] "
        "/QuadPoints [10 30 150 30 10 16 150 16] >>");
    const auto hidden = b.add("<< /Type /Annot /Subtype /Square /F 2 /C [1 0 0] /IC [1 0 0] /Rect [160 5 195 40] >>");
    const auto popup = b.add("<< /Type /Annot /Subtype /Popup /Rect [0 0 200 100] /Open true >>");
    const auto link = b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 200 100] /Border [0 0 1] >>");
    const auto page =
        b.add("<< /Type /Page /Parent " + ft::PdfBuilder::ref(pages) + " /MediaBox [0 0 200 100] /Contents " +
              ft::PdfBuilder::ref(content) + " /Annots [" + ft::PdfBuilder::ref(highlight) + " " +
              ft::PdfBuilder::ref(underline) + " " + ft::PdfBuilder::ref(hidden) + " " + ft::PdfBuilder::ref(popup) +
              " " + ft::PdfBuilder::ref(link) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ft::PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + ft::PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + ft::PdfBuilder::ref(pages) + " >>")));
    return b.build();
}

struct Picture {
    int width = 0;
    int height = 0;
    // Red, green, blue per pixel, rows from the top.
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Picture render_ours(const std::string& file) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf) {
        ADD_FAILURE() << "the fixture does not open";
        return {};
    }
    pdf_render::glyph_cache::GlyphOutlineCache cache;
    auto pixels = pdf_render::render_with_glyph_cache(pdf->pages()[0], {}, {}, cache);
    if (!pixels) {
        ADD_FAILURE() << pixels.error().message();
        return {};
    }
    Picture p{pixels->width, pixels->height, {}};
    for (std::size_t i = 0; i < pixels->pixels.size(); i += 4)
        p.rgb.insert(p.rgb.end(), pixels->pixels.begin() + i, pixels->pixels.begin() + i + 3);
    return p;
}

// A binary PPM as pdftoppm and mutool write it.
Picture read_ppm(const fs::path& path) {
    const std::string bytes = ft::read_file(path);
    Picture p;
    std::size_t pos = 0;
    auto token = [&] {
        while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
        const std::size_t start = pos;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
        return bytes.substr(start, pos - start);
    };
    if (token() != "P6") return {};
    p.width = std::stoi(token());
    p.height = std::stoi(token());
    token();
    ++pos;
    p.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
    if (p.rgb.size() != static_cast<std::size_t>(p.width) * p.height * 3) return {};
    return p;
}

bool yellow(const std::array<int, 3>& c) { return c[0] > 200 && c[1] > 200 && c[2] < 80; }
bool white(const std::array<int, 3>& c) { return c[0] > 240 && c[1] > 240 && c[2] > 240; }
bool blue(const std::array<int, 3>& c) { return c[2] > 200 && c[0] < 180 && c[1] < 180; }

// Points of the page (x, y from the bottom) and what each must show.
struct Probe {
    const char* what;
    int x;
    int y;
    bool (*check)(const std::array<int, 3>&);
};
constexpr Probe PROBES[] = {
    {"first line of the highlight", 150, 75, yellow},
    {"second line, inside its quad", 50, 55, yellow},
    {"second line, right of its short quad", 150, 55, white},
    {"under the underline's text", 80, 40, white},
    {"the hidden square", 177, 20, white},
    {"the page outside the annotations, under the popup and the link", 100, 5, white},
};

// The underline: a coloured line near the foot of its quad, within its
// lowest three units.
bool has_underline(const Picture& p) {
    for (int y = 100 - 19; y < 100 - 15; ++y)
        if (blue(p.at(80, y))) return true;
    return false;
}

void check_probes(const Picture& p, const std::string& who) {
    ASSERT_EQ(p.width, 200) << who;
    ASSERT_EQ(p.height, 100) << who;
    for (const Probe& probe : PROBES) {
        const auto c = p.at(probe.x, 100 - probe.y);
        EXPECT_TRUE(probe.check(c)) << who << ": " << probe.what << " shows " << c[0] << "," << c[1] << "," << c[2];
    }
    EXPECT_TRUE(has_underline(p)) << who;
}

TEST(GeneratedAppearance, MarkupWithoutAppearanceIsDrawnOnceInstalled) {
    const std::string file = fixture();
    const auto before = pdf_interpret::interpret::set_missing_appearance_generator(nullptr);
    const Picture bare = render_ours(file);
    ASSERT_EQ(bare.width, 200);
    EXPECT_TRUE(white(bare.at(150, 100 - 75))) << "nothing is drawn without the hook";

    pdf_annot::generated_appearance::install();
    check_probes(render_ours(file), "ours");
    pdf_interpret::interpret::set_missing_appearance_generator(before);
}

// The page as each installed peer (pdftoppm, mutool draw) draws it at 72 dpi.
std::vector<std::pair<std::string, Picture>> peer_pictures(const std::string& file) {
    const fs::path dir = fs::temp_directory_path() / ("generated_appearance_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ft::write_file(dir / "in.pdf", file);
    std::vector<std::pair<std::string, Picture>> out;
    if (ft::have_tool("pdftoppm")) {
        ft::run_tool(
            "pdftoppm -r 72 -f 1 -l 1 -singlefile " + (dir / "in.pdf").string() + " " + (dir / "pdftoppm").string(),
            ft::Stderr::Discard);
        out.emplace_back("pdftoppm", read_ppm(dir / "pdftoppm.ppm"));
    }
    if (ft::have_tool("mutool")) {
        ft::run_tool(
            "mutool draw -q -r 72 -o " + (dir / "mutool.ppm").string() + " " + (dir / "in.pdf").string() + " 1",
            ft::Stderr::Discard);
        out.emplace_back("mutool", read_ppm(dir / "mutool.ppm"));
    }
    fs::remove_all(dir);
    return out;
}

TEST(GeneratedAppearance, PeersDrawTheFixtureAlike) {
    const auto peers = peer_pictures(fixture());
    for (const auto& [who, picture] : peers) check_probes(picture, who);
    if (peers.empty()) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
}

// Marks as pdfTeX's pdfcomment writes them: every /Rect without area, the
// geometry in /L, /QuadPoints and /Vertices; and a free-text box whose text
// takes four lines, on an orange background, in the blue of its /DA.
std::string reviewed_fixture() {
    ft::PdfBuilder b;
    const auto pages = b.reserve();
    const auto content = b.add_stream("", "");
    std::vector<std::uint32_t> annots{
        b.add("<< /Type /Annot /Subtype /Line /F 4 /Rect [100 80 100 80] /L [20 80 150 80] /C [0 0.8 0] "
              "/BS << /W 3 >> /LE [/None /ClosedArrow] /IC [0 0.8 0] >>"),
        b.add("<< /Type /Annot /Subtype /Underline /F 4 /Rect [20 60 20 60] /C [0 0 1] "
              "/QuadPoints [20 66 120 66 20 52 120 52] >>"),
        b.add("<< /Type /Annot /Subtype /PolyLine /F 4 /Rect [20 20 20 20] /C [1 0 0] /BS << /W 3 >> "
              "/Vertices [20 10 60 40 100 10] >>"),
        b.add("<< /Type /Annot /Subtype /FreeText /F 4 /Rect [130 5 198 75] /C [1 0.7 0] /BS << /W 0 >> "
              "/DA (/Helv 9 Tf 0 0 1 rg) /Contents (one two three four five six seven eight nine ten eleven twelve "
              "thirteen fourteen) >>"),
    };
    std::string refs;
    for (auto id : annots) refs += ft::PdfBuilder::ref(id) + " ";
    const auto page =
        b.add("<< /Type /Page /Parent " + ft::PdfBuilder::ref(pages) + " /MediaBox [0 0 200 100] /Contents " +
              ft::PdfBuilder::ref(content) + " /Annots [" + refs + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ft::PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + ft::PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + ft::PdfBuilder::ref(pages) + " >>")));
    return b.build();
}

bool green(const std::array<int, 3>& c) { return c[1] > 150 && c[0] < 100 && c[2] < 100; }
bool red(const std::array<int, 3>& c) { return c[0] > 180 && c[1] < 100 && c[2] < 100; }
bool orange(const std::array<int, 3>& c) { return c[0] > 220 && c[1] > 140 && c[1] < 210 && c[2] < 60; }

// Some pixel of the rows y0..y1 (page units from the bottom) between x0 and
// x1 passes the check.
bool any_in(const Picture& p, int x0, int x1, int y0, int y1, bool (*check)(const std::array<int, 3>&)) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (check(p.at(x, 100 - y))) return true;
    return false;
}

void check_reviewed(const Picture& p, const std::string& who) {
    ASSERT_EQ(p.width, 200) << who;
    ASSERT_EQ(p.height, 100) << who;
    EXPECT_TRUE(any_in(p, 60, 62, 78, 82, green)) << who << ": the line along its /L";
    EXPECT_TRUE(any_in(p, 142, 148, 74, 78, green)) << who << ": the closed arrow at the line's end reaches past it";
    EXPECT_TRUE(any_in(p, 60, 62, 50, 55, blue)) << who << ": the underline at the foot of its quadrilaterals";
    EXPECT_TRUE(white(p.at(60, 100 - 62))) << who << ": the underline's text itself stays clear";
    EXPECT_TRUE(any_in(p, 38, 42, 23, 27, red)) << who << ": the polyline through its vertices";
    EXPECT_TRUE(orange(p.at(195, 100 - 8))) << who << ": the free text's background from /C";
    EXPECT_TRUE(any_in(p, 133, 195, 40, 52, blue)) << who << ": the free text's third line";
    EXPECT_TRUE(any_in(p, 133, 195, 8, 30, blue)) << who << ": the free text's last lines";
}

TEST(GeneratedAppearance, MarksWithoutAreaAreDrawnFromTheirGeometry) {
    pdf_annot::generated_appearance::install();
    check_reviewed(render_ours(reviewed_fixture()), "ours");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(reviewed_fixture()));
    ASSERT_TRUE(pdf);
    const auto annots = pdf->pages()[0].annots();
    ASSERT_EQ(annots.size(), 4u);
    // Listed where they are drawn.
    const auto line = pdf_annot::generated_appearance::shown_box(annots[0]);
    ASSERT_TRUE(line);
    EXPECT_LT((*line)[0], 20);
    EXPECT_GT((*line)[2], 150);
    const auto underline = pdf_annot::generated_appearance::shown_box(annots[1]);
    ASSERT_TRUE(underline);
    EXPECT_NEAR((*underline)[1], 51, 0.01);
    EXPECT_NEAR((*underline)[3], 67, 0.01);
}

TEST(GeneratedAppearance, PeersDrawTheReviewedMarksAlike) {
    const auto peers = peer_pictures(reviewed_fixture());
    for (const auto& [who, picture] : peers) check_reviewed(picture, who);
    if (peers.empty()) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
}

TEST(GeneratedAppearance, KindsTheWriterDoesNotMakeGetNothing) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(fixture()));
    ASSERT_TRUE(pdf);
    const auto annots = pdf->pages()[0].annots();
    ASSERT_EQ(annots.size(), 5u);
    EXPECT_TRUE(pdf_annot::generated_appearance::appearance_for(annots[0]));
    EXPECT_TRUE(pdf_annot::generated_appearance::appearance_for(annots[1]));
    EXPECT_FALSE(pdf_annot::generated_appearance::appearance_for(annots[3])) << "popup";
    EXPECT_FALSE(pdf_annot::generated_appearance::appearance_for(annots[4])) << "link";
}

TEST(GeneratedAppearance, FreeTextTakesTheColourOfItsDefaultAppearance) {
    const auto read = [](const std::string& entries) {
        const std::string text = "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 20] " + entries + " >>";
        const auto bytes = pdf_syntax::SharedBytes::copy_of(text);
        pdf_syntax::byte_reader::Reader reader(bytes);
        auto dict = pdf_syntax::object::Dict::read(reader, pdf_syntax::reader::ReaderContext());
        EXPECT_TRUE(dict);
        return pdf_annot::generated_appearance::builder_from_read_dictionary(*dict);
    };
    const auto red = read("/DA (/Helv 12 Tf 1 0 0 rg)");
    ASSERT_TRUE(red && red->color);
    EXPECT_EQ(*red->color, (pdf_annot::appearance_writer::Rgb{1, 0, 0}));
    const auto grey = read("/DA (0.5 g /Helv 9 Tf)");
    ASSERT_TRUE(grey && grey->color);
    EXPECT_EQ(*grey->color, (pdf_annot::appearance_writer::Rgb{0.5, 0.5, 0.5}));
    // /C, when present, decides.
    const auto blue = read("/C [0 0 1] /DA (1 0 0 rg)");
    ASSERT_TRUE(blue && blue->color);
    EXPECT_EQ(*blue->color, (pdf_annot::appearance_writer::Rgb{0, 0, 1}));
    const auto none = read("/DA (/Helv 12 Tf)");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->color);
}

}  // namespace
}  // namespace pdf_annot_generated_appearance_test
