// Annotations without /AP drawn through the appearance writer: the page
// renderer shows them once the hook is installed, text markup quad by quad,
// hidden ones and popups not at all; with pdftoppm and mutool, where present,
// drawing the same fixture in the same places.
#include <gtest/gtest.h>

#include <fmt/format.h>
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
    // The page and its tree name each other, /Parent one way and /Kids the other, so the tree's
    // number is reserved first and its body set once the page has a number. /Annots keeps the
    // order highlight, underline, square, popup, link, and KindsTheWriterDoesNotMakeGetNothing
    // indexes by it.
    ft::PdfBuilder b;
    const auto pages = b.reserve();
    const auto content = b.add_stream("", "");
    // Eight numbers make a quadrilateral, upper corners before lower ones: the first covers x 10
    // to 190 and y 70 to 80, the second x 10 to 100 and y 50 to 60. Both lie in one /Rect, so
    // filling that /Rect would colour (150, 55), which the probes want white.
    const auto highlight = b.add(
        "<< /Type /Annot /Subtype /Highlight /F 4 /C [1 1 0] /Rect [10 50 190 80] "
        "/QuadPoints [10 80 190 80 10 70 190 70 10 60 100 60 10 50 100 50] >>");
    const auto underline = b.add(
        "<< /Type /Annot /Subtype /Underline /F 4 /C [0 0 1] /Rect [10 14 150 30] "
        "/QuadPoints [10 30 150 30 10 16 150 16] >>");
    // Flag 2 is Hidden. The red interior would show at the probe (177, 20) if the flag were
    // ignored.
    const auto hidden = b.add("<< /Type /Annot /Subtype /Square /F 2 /C [1 0 0] /IC [1 0 0] /Rect [160 5 195 40] >>");
    // Popup and link span the whole page, so an appearance filling either box would colour the
    // probe at (100, 5).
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

// An empty picture, 0 by 0, stands for a rendering that failed; the size checks of the callers
// catch it before a pixel is read.
struct Picture {
    int width = 0;
    int height = 0;
    // Red, green, blue per pixel, rows from the top.
    std::vector<std::uint8_t> rgb;
    // Takes pixels counted from the top left and does not check the range, so callers compare the
    // size first. In a picture 200 wide, (150, 25) starts at byte (25 * 200 + 150) * 3 = 15450.
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The ASSERT macros leave with a bare return, which a function with a result cannot use; a failure
// is recorded with ADD_FAILURE instead and the picture comes back empty.
Picture render_ours(const std::string& file, std::size_t page = 0) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf) {
        ADD_FAILURE() << "the fixture does not open";
        return {};
    }
    pdf_render::glyph_cache::GlyphOutlineCache cache;
    // With the default settings a page unit is one pixel, which the size checks confirm and the
    // probes count on.
    auto pixels = pdf_render::render_with_glyph_cache(pdf->pages()[page], {}, {}, cache);
    if (!pixels) {
        ADD_FAILURE() << pixels.error().message();
        return {};
    }
    Picture p{pixels->width, pixels->height, {}};
    // Four bytes per pixel come in and the first three are kept, to match the three channels of a
    // PPM: the 80000 bytes of a 200 by 100 page become 60000.
    for (std::size_t i = 0; i < pixels->pixels.size(); i += 4)
        p.rgb.insert(p.rgb.end(), pixels->pixels.begin() + i, pixels->pixels.begin() + i + 3);
    return p;
}

// A binary PPM as pdftoppm and mutool write it.
Picture read_ppm(const fs::path& path) {
    ft::Pnm pnm = ft::read_pnm(path);
    // A picture with another number of channels is returned as empty and then fails the size
    // check, rather than being indexed with the wrong stride.
    if (pnm.channels != 3) return {};
    return Picture{pnm.width, pnm.height, std::vector<std::uint8_t>(pnm.pixels.begin(), pnm.pixels.end())};
}

// The bounds of these checks are loose, so that smoothed edges and slightly different shades from
// one renderer to the next still pass.
bool yellow(const std::array<int, 3>& c) { return c[0] > 200 && c[1] > 200 && c[2] < 80; }
bool white(const std::array<int, 3>& c) { return c[0] > 240 && c[1] > 240 && c[2] > 240; }
// Red and green may reach 179, so a blue line smoothed over white still counts: half coverage
// gives about (128, 128, 255).
bool blue(const std::array<int, 3>& c) { return c[2] > 200 && c[0] < 180 && c[1] < 180; }
// For details drawn on a coloured icon, whatever their own colour. /C [0 0.6 0] gives (0, 153, 0),
// which fails here, while white passes.
bool not_green(const std::array<int, 3>& c) { return !(c[1] > 120 && c[0] < 100 && c[2] < 100); }
bool not_purple(const std::array<int, 3>& c) { return !(c[0] > 120 && c[2] > 120 && c[1] < 60); }

// Points of the page (x, y from the bottom) and what each must show.
struct Probe {
    const char* what;
    int x;
    int y;
    bool (*check)(const std::array<int, 3>&);
};
// The spots keep clear of edges: (150, 75) is midway up the first line's 70 to 80, so smoothing or
// a shift by one pixel does not change the answer.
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
    // Rows 81 to 84 hold the page from y = 15 to 19. The quadrilateral's foot is at 16, and
    // renderers may differ in where and how thick they draw the line, so one blue pixel at x = 80
    // is enough.
    for (int y = 100 - 19; y < 100 - 15; ++y)
        if (blue(p.at(80, y))) return true;
    return false;
}

void check_probes(const Picture& p, const std::string& who) {
    // A failed ASSERT leaves this helper, not the calling test. It has to come before the loop,
    // since at() would read past the end of a smaller or empty picture.
    ASSERT_EQ(p.width, 200) << who;
    ASSERT_EQ(p.height, 100) << who;
    for (const Probe& probe : PROBES) {
        // Row 0 is the top of the page, so y = 75 from the bottom is row 25.
        const auto c = p.at(probe.x, 100 - probe.y);
        EXPECT_TRUE(probe.check(c)) << who << ": " << probe.what << " shows " << c[0] << "," << c[1] << "," << c[2];
    }
    EXPECT_TRUE(has_underline(p)) << who;
}

TEST(GeneratedAppearance, MarkupWithoutAppearanceIsDrawnOnceInstalled) {
    const std::string file = fixture();
    // The hook is shared by the whole process and another test may have installed it. It is
    // cleared for the first picture, and the former one is kept to be put back at the end.
    const auto before = pdf_interpret::interpret::set_missing_appearance_generator(nullptr);
    const Picture bare = render_ours(file);
    ASSERT_EQ(bare.width, 200);
    EXPECT_TRUE(white(bare.at(150, 100 - 75))) << "nothing is drawn without the hook";

    // The same bytes are drawn again, so the hook alone accounts for the difference from the bare
    // picture.
    pdf_annot::generated_appearance::install();
    check_probes(render_ours(file), "ours");
    pdf_interpret::interpret::set_missing_appearance_generator(before);
}

// The page as each installed peer (pdftoppm, mutool draw) draws it at 72 dpi.
std::vector<std::pair<std::string, Picture>> peer_pictures(const std::string& file) {
    // The process number keeps test runs going on at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("generated_appearance_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ft::write_file(dir / "in.pdf", file);
    std::vector<std::pair<std::string, Picture>> out;
    if (ft::have_tool("pdftoppm")) {
        // With -singlefile pdftoppm leaves the page number off and adds .ppm to the given root,
        // hence the name read below. At 72 dpi a pixel is a page unit, so the probes need no
        // scaling.
        ft::run_tool(
            "pdftoppm -r 72 -f 1 -l 1 -singlefile " + (dir / "in.pdf").string() + " " + (dir / "pdftoppm").string(),
            ft::Stderr::Discard);
        out.emplace_back("pdftoppm", read_ppm(dir / "pdftoppm.ppm"));
    }
    if (ft::have_tool("mutool")) {
        // mutool takes the whole output name and picks the format from its ending; the last
        // argument is the page.
        ft::run_tool(
            "mutool draw -q -r 72 -o " + (dir / "mutool.ppm").string() + " " + (dir / "in.pdf").string() + " 1",
            ft::Stderr::Discard);
        out.emplace_back("mutool", read_ppm(dir / "mutool.ppm"));
    }
    // The pictures are in memory by now, so the files can go.
    fs::remove_all(dir);
    return out;
}

// The peers know nothing of the hook and draw from the annotation dictionaries by their own rules,
// so the same probes hold our writer to what other readers show.
TEST(GeneratedAppearance, PeersDrawTheFixtureAlike) {
    const auto peers = peer_pictures(fixture());
    for (const auto& [who, picture] : peers) check_probes(picture, who);
    // Without a peer the loop had nothing to check, and the skip keeps that from counting as a
    // pass.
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
// /C [1 0.7 0] gives about (255, 179, 0). The two bounds on the green channel keep pure red and
// yellow out.
bool orange(const std::array<int, 3>& c) { return c[0] > 220 && c[1] > 140 && c[1] < 210 && c[2] < 60; }

// Some pixel of the rows y0..y1 (page units from the bottom) between x0 and
// x1 passes the check.
bool any_in(const Picture& p, int x0, int x1, int y0, int y1, bool (*check)(const std::array<int, 3>&)) {
    // Both ends count, and the search stops at the first hit. y has to lie in 1 to 100, since 100
    // - y is the row: 78 to 82 are rows 22 up to 18.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (check(p.at(x, 100 - y))) return true;
    return false;
}

void check_reviewed(const Picture& p, const std::string& who) {
    ASSERT_EQ(p.width, 200) << who;
    ASSERT_EQ(p.height, 100) << who;
    EXPECT_TRUE(any_in(p, 60, 62, 78, 82, green)) << who << ": the line along its /L";
    // The line's own stroke, 3 units wide around y = 80, ends at 78.5, so green below that can
    // come from the arrowhead alone.
    EXPECT_TRUE(any_in(p, 142, 148, 74, 78, green)) << who << ": the closed arrow at the line's end reaches past it";
    EXPECT_TRUE(any_in(p, 60, 62, 50, 55, blue)) << who << ": the underline at the foot of its quadrilaterals";
    // y = 62 lies inside the quadrilateral, which runs from 52 to 66, but above the line at its
    // foot.
    EXPECT_TRUE(white(p.at(60, 100 - 62))) << who << ": the underline's text itself stays clear";
    // From (20, 10) to (60, 40) the line climbs 3 units for every 4 across, so it passes (40, 25),
    // the middle of this region.
    EXPECT_TRUE(any_in(p, 38, 42, 23, 27, red)) << who << ": the polyline through its vertices";
    // This spot is 3 units inside the right and lower edges of the box.
    EXPECT_TRUE(orange(p.at(195, 100 - 8))) << who << ": the free text's background from /C";
    // Blue this far down shows that the text was wrapped: the box's top is at 75, and a single
    // 9-point line there would stay well above 52.
    EXPECT_TRUE(any_in(p, 133, 195, 40, 52, blue)) << who << ": the free text's third line";
    EXPECT_TRUE(any_in(p, 133, 195, 8, 30, blue)) << who << ": the free text's last lines";
}

TEST(GeneratedAppearance, MarksWithoutAreaAreDrawnFromTheirGeometry) {
    // Installed again because MarkupWithoutAppearanceIsDrawnOnceInstalled puts back the hook it
    // found, and this test must not depend on the order in which they run.
    pdf_annot::generated_appearance::install();
    check_reviewed(render_ours(reviewed_fixture()), "ours");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(reviewed_fixture()));
    ASSERT_TRUE(pdf);
    const auto annots = pdf->pages()[0].annots();
    ASSERT_EQ(annots.size(), 4u);
    // Listed where they are drawn.
    const auto line = pdf_annot::generated_appearance::shown_box(annots[0]);
    ASSERT_TRUE(line);
    // Boxes are x0, y0, x1, y1. The line's /Rect is the single point (100, 80), while /L runs from
    // x = 20 to 150; the width of the stroke and the arrowhead push the box past both ends.
    EXPECT_LT((*line)[0], 20);
    EXPECT_GT((*line)[2], 150);
    const auto underline = pdf_annot::generated_appearance::shown_box(annots[1]);
    ASSERT_TRUE(underline);
    // The quadrilateral spans y 52 to 66 and the box goes one unit further on either side, to 51
    // and 67. The /Rect, a point at y = 60, has no part in it.
    EXPECT_NEAR((*underline)[1], 51, 0.01);
    EXPECT_NEAR((*underline)[3], 67, 0.01);
}

TEST(GeneratedAppearance, PeersDrawTheReviewedMarksAlike) {
    const auto peers = peer_pictures(reviewed_fixture());
    for (const auto& [who, picture] : peers) check_reviewed(picture, who);
    if (peers.empty()) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
}

// appearance_for() is asked directly, so neither the hook nor the renderer takes part. The hidden
// square at index 2 is left out.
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
    // Reads a lone dictionary from text, with no document around it, which is enough because the
    // entries hold no references. Subtype and /Rect stay the same, so the results differ by the
    // given entries alone.
    const auto read = [](const std::string& entries) {
        const std::string text = "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 20] " + entries + " >>";
        const auto bytes = pdf_syntax::SharedBytes::copy_of(text);
        pdf_syntax::byte_reader::Reader reader(bytes);
        auto dict = pdf_syntax::object::Dict::read(reader, pdf_syntax::reader::ReaderContext());
        EXPECT_TRUE(dict);
        return pdf_annot::generated_appearance::builder_from_read_dictionary(*dict);
    };
    // Operands come before their operator in a default appearance: 1 0 0 rg sets the colour, /Helv
    // 12 Tf the font.
    const auto red = read("/DA (/Helv 12 Tf 1 0 0 rg)");
    ASSERT_TRUE(red && red->color);
    EXPECT_EQ(*red->color, (pdf_annot::appearance_writer::Rgb{1, 0, 0}));
    // The single value of g goes to all three channels. Here the colour stands before the Tf,
    // above it stood after, and both are found.
    const auto grey = read("/DA (0.5 g /Helv 9 Tf)");
    ASSERT_TRUE(grey && grey->color);
    EXPECT_EQ(*grey->color, (pdf_annot::appearance_writer::Rgb{0.5, 0.5, 0.5}));
    // /C, when present, decides.
    const auto blue = read("/C [0 0 1] /DA (1 0 0 rg)");
    ASSERT_TRUE(blue && blue->color);
    EXPECT_EQ(*blue->color, (pdf_annot::appearance_writer::Rgb{0, 0, 1}));
    // With no colour operator the builder still comes back but its colour stays unset, which keeps
    // a missing colour apart from black.
    const auto none = read("/DA (/Helv 12 Tf)");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->color);
}

// Kinds the writer does not make and line captions, one 100 x 100 page
// each, none with an appearance. Each probe is a region of the page (x0, x1,
// y0, y1 from the bottom) where some pixel passes its check, for the
// renderers it names: where a peer draws nothing (pdftoppm draws no caret
// and no redaction mark, mutool no caption) or draws its own icon size
// (mutool's icons are 18 units wide whatever the box), it is not asked.
constexpr int OURS = 1, PDFTOPPM = 2, MUTOOL = 4, ALL = 7;

// not_purple repeats these bounds in the negative, so a change to one belongs in the other. /C
// [0.6 0 0.6] gives (153, 0, 153).
bool purple(const std::array<int, 3>& c) { return c[0] > 120 && c[2] > 120 && c[1] < 60; }
bool black(const std::array<int, 3>& c) { return c[0] < 80 && c[1] < 80 && c[2] < 80; }
// Finds the gap in a broken line, whether the pixel there is white or already touched by the
// caption.
bool not_blue(const std::array<int, 3>& c) { return !blue(c); }
// A thin red line as it shows smoothed across two pixels.
bool reddish(const std::array<int, 3>& c) { return c[0] > 200 && c[1] < 150 && c[2] < 150; }

struct Region {
    // Both ends count, so 50, 50, 45, 45 names one pixel, x = 50 in row 55.
    int x0, x1, y0, y1;
    bool (*check)(const std::array<int, 3>&);
    // One bit per renderer. OURS | PDFTOPPM is 3, and MUTOOL, 4, shares no bit with it, so
    // check_unwritten() passes that region by for mutool.
    int renderers;
    const char* what;
};

struct UnwrittenCase {
    const char* name;
    // Holds just the entries that differ from case to case; unwritten_fixture() puts the brackets
    // around them and adds /Type and /F 4.
    const char* annotation;
    std::vector<Region> regions;
};

// Built once, at the first call. Case i is page i of unwritten_fixture(), and the tests pair
// pictures with cases by that position, so the order can change freely as long as both sides read
// this one list.
const std::vector<UnwrittenCase>& unwritten_cases() {
    // The regions follow from the entries. /RD of 10 shrinks the caret's box from 20..80 to
    // 30..70, leaving y = 25 and 75 outside. /CO [10 15] moves the caption's middle from (50, 50)
    // to (60, 65), hence x 53 to 67 and y 61 to 68. The turned mark's short side runs from (21.72,
    // 28.79) to (28.79, 21.72), with its middle near (25, 25).
    static const std::vector<UnwrittenCase> cases = {
        {"caret",
         "/Subtype /Caret /Rect [20 20 80 80] /C [0 0 1]",
         {{50, 50, 45, 45, blue, OURS | MUTOOL, "the caret's stem"},
          {50, 50, 25, 25, blue, OURS, "its foot, the box's full height"},
          {22, 22, 75, 75, white, ALL, "above its sides"}}},
        {"caret inside /RD",
         "/Subtype /Caret /Rect [20 20 80 80] /RD [10 10 10 10] /C [1 0 0]",
         {{50, 50, 45, 45, red, OURS | MUTOOL, "the caret"},
          {50, 50, 75, 75, white, ALL, "above the inset box"},
          {25, 75, 25, 25, white, ALL, "below the inset box"}}},
        {"file attachment push pin",
         "/Subtype /FileAttachment /FS << /Type /Filespec /F (a.txt) >> /Rect [20 20 80 80] /C [0 0.6 0] /Name "
         "/PushPin",
         {{21, 24, 50, 50, green, OURS | PDFTOPPM, "the icon fills the box"},
          {40, 60, 40, 60, not_green, OURS | PDFTOPPM, "the white pin"},
          {10, 10, 50, 50, white, ALL, "left of the box"}}},
        {"file attachment paperclip",
         "/Subtype /FileAttachment /FS << /Type /Filespec /F (a.txt) >> /Rect [20 20 80 80] /C [0 0.6 0] /Name "
         "/Paperclip",
         {{21, 24, 50, 50, green, OURS | PDFTOPPM, "the icon"},
          {40, 60, 40, 60, not_green, OURS | PDFTOPPM, "the clip"}}},
        {"file attachment graph",
         "/Subtype /FileAttachment /FS << /Type /Filespec /F (a.txt) >> /Rect [20 20 80 80] /C [0 0.6 0] /Name /Graph",
         {{21, 24, 50, 50, green, OURS | PDFTOPPM, "the icon"},
          {30, 36, 24, 36, not_green, OURS | PDFTOPPM, "the axes"}}},
        {"file attachment tag",
         "/Subtype /FileAttachment /FS << /Type /Filespec /F (a.txt) >> /Rect [20 20 80 80] /C [0 0.6 0] /Name /Tag",
         {{21, 24, 50, 50, green, OURS | PDFTOPPM, "the icon"},
          {35, 65, 45, 70, not_green, OURS | PDFTOPPM, "the tag"}}},
        {"sound speaker",
         "/Subtype /Sound /Sound 4 0 R /Rect [20 20 80 80] /C [0.6 0 0.6] /Name /Speaker",
         {{21, 24, 50, 50, purple, OURS | PDFTOPPM, "the icon"},
          {40, 45, 45, 55, not_purple, OURS | PDFTOPPM, "the speaker"}}},
        {"sound microphone",
         "/Subtype /Sound /Sound 4 0 R /Rect [20 20 80 80] /C [0.6 0 0.6] /Name /Mic",
         {{21, 24, 50, 50, purple, OURS | PDFTOPPM, "the icon"},
          {48, 52, 55, 70, not_purple, OURS | PDFTOPPM, "the microphone"}}},
        {"redaction outline",
         "/Subtype /Redact /Rect [20 20 80 80] /C [1 0 0]",
         {{19, 22, 50, 50, reddish, OURS | MUTOOL, "the outline in /C"},
          {50, 50, 50, 50, white, ALL, "an outline only"}}},
        // /IC and /OverlayText are for the area once applied: a mark not yet
        // applied shows none of them, as the peers draw it.
        {"redaction interior and overlay",
         "/Subtype /Redact /Rect [20 20 80 80] /IC [0 0 0] /OverlayText (Secret) /DA (/Helv 10 Tf 1 0 0 rg) /Q 1",
         {{19, 22, 50, 50, reddish, OURS | MUTOOL, "the outline, red without /C"},
          {70, 75, 25, 30, white, ALL, "no /IC interior before it is applied"},
          {35, 65, 46, 54, white, ALL, "no overlay text before it is applied"}}},
        // A mark turned with a slanted line (a 70 by 10 box along the
        // diagonal): outlined along its quadrilateral, listed top left, top
        // right, bottom left, bottom right; not along its upright /Rect.
        {"redaction along a turned quadrilateral",
         "/Subtype /Redact /Rect [10 10 90 90] /C [1 0 0] "
         "/QuadPoints [21.72 28.79 71.21 78.28 28.79 21.72 78.28 71.21]",
         {{24, 27, 24, 27, reddish, OURS, "the short side at the lower left"},
          {48, 52, 55, 58, reddish, OURS, "the long upper side"},
          {10, 11, 40, 60, white, OURS, "no outline along /Rect"},
          {49, 51, 49, 51, white, OURS, "nothing inside"}}},
        {"line caption inline",
         "/Subtype /Line /Rect [0 0 100 100] /L [10 50 90 50] /C [0 0 1] /Cap true /Contents (Cap)",
         {{42, 58, 46, 54, black, OURS | PDFTOPPM, "the caption on the line"},
          {20, 20, 50, 50, blue, ALL, "the line"},
          {40, 41, 50, 50, not_blue, OURS | PDFTOPPM, "the line broken before the caption"},
          {59, 60, 50, 50, not_blue, OURS | PDFTOPPM, "and after it"},
          {42, 58, 56, 62, white, OURS | PDFTOPPM, "nothing above"}}},
        {"line caption on top",
         "/Subtype /Line /Rect [0 0 100 100] /L [10 50 90 50] /C [0 0 1] /Cap true /CP /Top /Contents (Cap)",
         {{42, 58, 53, 60, black, OURS | PDFTOPPM, "the caption above the line"},
          {50, 50, 50, 50, blue, ALL, "the line whole under it"},
          {42, 58, 40, 48, white, ALL, "nothing below"}}},
        {"line caption moved by /CO",
         "/Subtype /Line /Rect [0 0 100 100] /L [10 50 90 50] /C [0 0 1] /Cap true /CO [10 15] /Contents (Cap)",
         {{53, 67, 61, 68, black, OURS | PDFTOPPM, "the caption 10 right and 15 up"},
          {42, 50, 46, 54, white, OURS | PDFTOPPM, "not where it would be"}}},
        {"line caption along a slanted line",
         "/Subtype /Line /Rect [0 0 100 100] /L [10 20 90 80] /C [0 0 1] /Cap true /Contents (Cap)",
         {{44, 56, 44, 56, black, OURS | PDFTOPPM, "the caption at the middle"},
          {20, 20, 27, 28, blue, ALL, "the line"}}},
    };
    return cases;
}

std::string unwritten_fixture() {
    ft::PdfBuilder b;
    // Numbers are given out in the order of the calls: pages 1, catalog 2, content 3, sound 4. The
    // two sound cases spell out 4 0 R, so a new object has to be added after the sound.
    const auto pages = b.reserve();
    const auto catalog = b.add("<< /Type /Catalog /Pages " + ft::PdfBuilder::ref(pages) + " >>");
    const auto content = b.add_stream("", "");
    const auto sound = b.add_stream("/Type /Sound /R 8000", "");
    EXPECT_EQ(sound, 4u) << "the cases name the sound as 4 0 R";
    std::string kids;
    for (const auto& c : unwritten_cases()) {
        const auto annot = b.add(std::string("<< /Type /Annot /F 4 ") + c.annotation + " >>");
        // The pages share one empty content stream, so whatever shows on a page comes from its
        // annotation.
        kids += ft::PdfBuilder::ref(b.add("<< /Type /Page /Parent " + ft::PdfBuilder::ref(pages) +
                                          " /MediaBox [0 0 100 100] /Contents " + ft::PdfBuilder::ref(content) +
                                          " /Annots [" + ft::PdfBuilder::ref(annot) + "] >>")) +
                " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(unwritten_cases().size()) + " >>");
    b.trailer("/Root " + ft::PdfBuilder::ref(catalog));
    return b.build();
}

void check_unwritten(const Picture& p, const UnwrittenCase& c, int renderer, const std::string& who) {
    // A wrong size ends this case, and the caller's loop goes on with the next one.
    ASSERT_EQ(p.width, 100) << who << ": " << c.name;
    ASSERT_EQ(p.height, 100) << who << ": " << c.name;
    for (const Region& r : c.regions) {
        if (!(r.renderers & renderer)) continue;
        bool found = false;
        // found stands in both loop conditions, so the first passing pixel ends the rows as well
        // as the columns.
        for (int y = r.y0; y <= r.y1 && !found; ++y)
            for (int x = r.x0; x <= r.x1 && !found; ++x) found = r.check(p.at(x, 100 - y));
        EXPECT_TRUE(found) << who << ": " << c.name << ": " << r.what;
    }
}

TEST(GeneratedAppearance, UnwrittenKindsAndLineCaptionsAreDrawn) {
    pdf_annot::generated_appearance::install();
    const std::string file = unwritten_fixture();
    // render_ours() opens the file anew for each page, so the cases share neither a document nor a
    // glyph cache.
    for (std::size_t i = 0; i < unwritten_cases().size(); ++i)
        check_unwritten(render_ours(file, i), unwritten_cases()[i], OURS, "ours");
}

// /Rect and /L both stay at y = 50, without height, so a box reaching up to 60 can only come from
// the caption.
TEST(GeneratedAppearance, ALineIsListedWhereItsCaptionReaches) {
    const std::string text =
        "<< /Type /Annot /Subtype /Line /Rect [10 50 90 50] /L [10 50 90 50] /Cap true /CP /Top /Contents (Cap) >>";
    const auto bytes = pdf_syntax::SharedBytes::copy_of(text);
    pdf_syntax::byte_reader::Reader reader(bytes);
    auto dict = pdf_syntax::object::Dict::read(reader, pdf_syntax::reader::ReaderContext());
    ASSERT_TRUE(dict);
    const auto box = pdf_annot::generated_appearance::shown_box(*dict);
    ASSERT_TRUE(box);
    // The caption's 9-point text stands above the line.
    EXPECT_GE((*box)[3], 60);
}

// A note without an appearance of its own is drawn as its icon, at most 20
// points square at the upper-left corner of its /Rect: it is listed there,
// not over the whole rectangle, so that a press beside the icon does not
// take it. A note with an appearance shows that over its /Rect.
TEST(GeneratedAppearance, ANoteIsListedWhereItsIconIsDrawn) {
    struct Case {
        const char* name;
        std::string dict;
        // Expected as x0, y0, x1, y1, with the lower left corner first even where the /Rect gives
        // its corners the other way round.
        std::array<double, 4> box;
    };
    // The icon hangs from the upper-left corner, (100, 700): 20 square gives 100, 680, 120, 700. A
    // /Rect 12 wide shrinks it to 12 square, so the bottom is 700 - 12 = 688, while one without
    // area keeps the full 20. 5 0 R names no object here; having /AP is enough for the whole /Rect
    // to count.
    const Case cases[] = {
        {"a large rectangle", "<< /Subtype /Text /Rect [100 500 300 700] >>", {100, 680, 120, 700}},
        {"corners swapped", "<< /Subtype /Text /Rect [300 700 100 500] >>", {100, 680, 120, 700}},
        {"narrower than the icon", "<< /Subtype /Text /Rect [100 500 112 700] >>", {100, 688, 112, 700}},
        {"without area", "<< /Subtype /Text /Rect [100 700 100 700] >>", {100, 680, 120, 700}},
        {"with an appearance", "<< /Subtype /Text /Rect [100 500 300 700] /AP << /N 5 0 R >> >>", {100, 500, 300, 700}},
        {"not a note", "<< /Subtype /Square /Rect [100 500 300 700] >>", {100, 500, 300, 700}},
    };
    for (const Case& c : cases) {
        const auto bytes = pdf_syntax::SharedBytes::copy_of(c.dict);
        pdf_syntax::byte_reader::Reader reader(bytes);
        auto dict = pdf_syntax::object::Dict::read(reader, pdf_syntax::reader::ReaderContext());
        ASSERT_TRUE(dict) << c.name;
        const auto box = pdf_annot::generated_appearance::shown_box(*dict);
        ASSERT_TRUE(box) << c.name;
        // Comparing doubles exactly works because the coordinates are whole numbers.
        EXPECT_EQ(*box, c.box) << c.name;
    }
}

// Unlike peer_pictures(), which draws one page, this runs each tool once over the whole document
// and then reads one file per case.
TEST(GeneratedAppearance, PeersDrawTheUnwrittenKindsAlike) {
    bool any = false;
    const fs::path dir = fs::temp_directory_path() / ("generated_unwritten_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ft::write_file(dir / "in.pdf", unwritten_fixture());
    const auto& cases = unwritten_cases();
    if (ft::have_tool("pdftoppm")) {
        any = true;
        // pdftoppm pads the page number to the digits of the page count: 15 pages give p-01.ppm to
        // p-15.ppm. With fewer than 10 pages or more than 99, the two-digit name read below would
        // no longer match.
        ft::run_tool("pdftoppm -r 72 " + (dir / "in.pdf").string() + " " + (dir / "p").string(), ft::Stderr::Discard);
        for (std::size_t i = 0; i < cases.size(); ++i)
            check_unwritten(read_ppm(dir / fmt::format("p-{:02}.ppm", i + 1)), cases[i], PDFTOPPM, "pdftoppm");
    }
    if (ft::have_tool("mutool")) {
        any = true;
        // mutool puts the page number in place of %d, without padding, so the first file is
        // m-1.ppm.
        ft::run_tool("mutool draw -q -r 72 -o " + (dir / "m-%d.ppm").string() + " " + (dir / "in.pdf").string(),
                     ft::Stderr::Discard);
        for (std::size_t i = 0; i < cases.size(); ++i)
            check_unwritten(read_ppm(dir / fmt::format("m-{}.ppm", i + 1)), cases[i], MUTOOL, "mutool");
    }
    // Removed before the skip, since GTEST_SKIP returns from the test at once.
    fs::remove_all(dir);
    if (!any) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
}

}  // namespace
}  // namespace pdf_annot_generated_appearance_test
