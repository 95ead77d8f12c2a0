// A form that leaves drawing its values to the reader (/NeedAppearances, no
// appearance streams): the page renderer draws each text, combo and list
// value once the forms library's writer is installed behind the
// interpreter's hook, in the field's box, turned with a turned field, and
// nothing for a hidden one; pdftoppm and mutool, where present, draw the
// same fixture in the same boxes.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "folivane_forms/appearance.hpp"
#include "folivane_forms/missing_appearance.hpp"
#include "folivane_forms/model.hpp"
#include "folivane_forms/parse.hpp"
#include "folivane_forms/writeback.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_render/render.hpp"
#include "pdf_syntax/pdf.hpp"

namespace folivane_forms_missing_appearance_test {
namespace {

namespace fs = std::filesystem;
namespace ft = folivane_test;

// One field of the fixture and what a renderer must do with it. The name only labels failures. At
// 72 dpi a point is a pixel, so the rectangle serves both as the /Rect and as the area to search
// for ink.
struct Box {
    const char* name;
    std::array<int, 4> rect;  // x0, y0, x1, y1 in points, y up
    bool drawn;
};

// A 300 x 300 page: a text value on the widget, one inherited from its
// parent field (with the parent's /DA), a combo box, a list box with its
// second row selected, a field turned by /MK /R 90, a hidden one, and a
// value with a character no face has.
constexpr Box BOXES[] = {
    {"own value", {20, 260, 180, 280}, true},       {"inherited value", {20, 230, 180, 250}, true},
    {"combo", {20, 200, 180, 220}, true},           {"list", {20, 110, 180, 190}, true},
    {"turned", {250, 100, 270, 280}, true},         {"hidden", {20, 20, 180, 40}, false},
    {"beyond every face", {20, 60, 180, 80}, true},
};

// Writes the rectangle as a PDF array, so the fixture and the pixel checks take their coordinates
// from the same table.
std::string rect_of(const Box& b) {
    return "[" + std::to_string(b.rect[0]) + " " + std::to_string(b.rect[1]) + " " + std::to_string(b.rect[2]) + " " +
           std::to_string(b.rect[3]) + "]";
}

// Builds the page that BOXES describes. The annotations are added in the order of that table,
// because rectangles and, further down, field references are picked by index; a new box needs its
// entry at the same place in both.
std::string fixture() {
    ft::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto content = b.add_stream("", "");
    // Shared start of the visible widgets. Flag 4 is Print; the hidden field is written out
    // separately because it needs flag 2, Hidden, instead.
    const std::string widget = "/Type /Annot /Subtype /Widget /F 4 /P " + ft::PdfBuilder::ref(page) + " ";
    std::vector<std::uint32_t> annots{
        b.add("<< " + widget + "/FT /Tx /T (own) /DA (/Helv 12 Tf 0 g) /V (52000) /Rect " + rect_of(BOXES[0]) + " >>"),
    };
    // The number is reserved because the widget names its parent and the parent lists the widget.
    const auto parent = b.reserve();
    annots.push_back(
        b.add("<< " + widget + "/Parent " + ft::PdfBuilder::ref(parent) + " /Rect " + rect_of(BOXES[1]) + " >>"));
    // Type, value and /DA stand on the parent alone, so the widget shows 12950 only if all three
    // are looked up through /Parent.
    b.set(parent, "<< /FT /Tx /T (parent) /DA (/Helv 10 Tf 0 g) /V (12950) /Kids [" +
                      ft::PdfBuilder::ref(annots.back()) + "] >>");
    // 131072 is bit 18 of /Ff, which makes a choice field a combo box. The field has no /DA of its
    // own, so it depends on the form's, whose font size 0 asks for automatic sizing.
    annots.push_back(b.add("<< " + widget + "/FT /Ch /Ff 131072 /T (combo) /Opt [(Alaska) (Arizona)] /V (Arizona) " +
                           "/Rect " + rect_of(BOXES[2]) + " >>"));
    // The same field type without the combo bit is a list box, so its rows are drawn and not just
    // the value.
    annots.push_back(b.add("<< " + widget + "/FT /Ch /T (list) /DA (/Helv 12 Tf 0 g) /Opt [(Alabama) (Alaska) " +
                           "(Arizona)] /V (Alaska) /Rect " + rect_of(BOXES[3]) + " >>"));
    annots.push_back(b.add("<< " + widget + "/FT /Tx /T (turned) /DA (/Helv 12 Tf 0 g) /V (270) /MK << /R 90 >> " +
                           "/Rect " + rect_of(BOXES[4]) + " >>"));
    annots.push_back(b.add("<< /Type /Annot /Subtype /Widget /F 2 /FT /Tx /T (hidden) /DA (/Helv 12 Tf 0 g) " +
                           std::string("/V (secret) /Rect ") + rect_of(BOXES[5]) + " >>"));
    // "Approved ✓": no face here has the tick, the rest still shows.
    annots.push_back(b.add("<< " + widget + "/FT /Tx /T (tick) /DA (/Helv 12 Tf 0 g) " +
                           "/V <FEFF0041007000700072006F007600650064002027130020> /Rect " + rect_of(BOXES[6]) + " >>"));
    std::string refs;
    for (auto id : annots) refs += ft::PdfBuilder::ref(id) + " ";
    const auto helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.set(page, "<< /Type /Page /Parent " + ft::PdfBuilder::ref(pages) + " /MediaBox [0 0 300 300] /Contents " +
                    ft::PdfBuilder::ref(content) + " /Annots [" + refs + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ft::PdfBuilder::ref(page) + "] /Count 1 >>");
    // The second entry is the parent and not annots[1]: that annotation is only a widget, and its
    // field is reached through the parent's /Kids.
    const std::string fields = ft::PdfBuilder::ref(annots[0]) + " " + ft::PdfBuilder::ref(parent) + " " +
                               ft::PdfBuilder::ref(annots[2]) + " " + ft::PdfBuilder::ref(annots[3]) + " " +
                               ft::PdfBuilder::ref(annots[4]) + " " + ft::PdfBuilder::ref(annots[5]) + " " +
                               ft::PdfBuilder::ref(annots[6]);
    // /Helv resolves through this /DR, as no field here carries resources of its own.
    const auto form =
        b.add("<< /Fields [" + fields + "] /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " +
              ft::PdfBuilder::ref(helv) + " >> >> >>");
    b.trailer("/Root " + ft::PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + ft::PdfBuilder::ref(pages) +
                                                   " /AcroForm " + ft::PdfBuilder::ref(form) + " >>")));
    return b.build();
}

// Gray levels per pixel, rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    // One value from 0 to 255 per pixel, row after row, so pixel (x, y) is at y * width + x.
    std::vector<int> gray;
    // Dark pixels inside the box, `inset` pixels in from its edges.
    int dark_in(const std::array<int, 4>& r, int inset = 2) const {
        int n = 0;
        // The rectangle has y going up while rows count down, so the top edge r[3] gives the first
        // row. For the box from y 260 to 280 on a 300-pixel page that is rows 20 to 40, or 22 to
        // 38 with the inset of 2. The bounds are clamped to the picture.
        for (int y = std::max(height - r[3] + inset, 0); y < std::min(height - r[1] - inset, height); ++y)
            for (int x = std::max(r[0] + inset, 0); x < std::min(r[2] - inset, width); ++x)
                if (gray[static_cast<std::size_t>(y) * width + x] < 128) ++n;
        return n;
    }
    // Dark pixels anywhere.
    int dark() const { return dark_in({0, 0, width, height}, 0); }
    // Dark pixels' extent (columns, rows) inside the box.
    std::pair<int, int> extent_in(const std::array<int, 4>& r) const {
        // The bounds start inside out, so the first dark pixel sets all four. If there is none, a
        // 300-pixel picture gives -1 - 300 + 1 = -300 for both, which fails the shape comparisons
        // of both callers. The box is not clamped here and has to lie within the picture.
        int x0 = width, x1 = -1, y0 = height, y1 = -1;
        for (int y = height - r[3]; y < height - r[1]; ++y)
            for (int x = r[0]; x < r[2]; ++x)
                if (gray[static_cast<std::size_t>(y) * width + x] < 128) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        // Both bounds are inclusive, hence the 1: a single dark pixel is 1 by 1.
        return {x1 - x0 + 1, y1 - y0 + 1};
    }
};

// Renders the first page with the default settings, which give one pixel per point. What appears
// for fields without appearances depends on the generator installed at the time of the call, so
// callers set that first. Trouble is recorded with ADD_FAILURE, because the ASSERT macros cannot
// be used in a function that returns a value.
Picture render_ours(const std::string& file) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf) {
        ADD_FAILURE() << "the fixture does not open";
        return {};
    }
    // A new cache for each rendering, so no glyph outline is carried over from an earlier one.
    pdf_render::glyph_cache::GlyphOutlineCache cache;
    auto pixels = pdf_render::render_with_glyph_cache(pdf->pages()[0], {}, {}, cache);
    if (!pixels) {
        ADD_FAILURE() << pixels.error().message();
        return {};
    }
    Picture p{pixels->width, pixels->height, {}};
    // Four bytes per pixel, of which the fourth is left out of the mean. Pure red or blue gives
    // 255 / 3 = 85 and counts as dark; the backgrounds (255, 255, 153) and (204, 204, 255) both
    // give 221 and do not.
    for (std::size_t i = 0; i + 3 < pixels->pixels.size(); i += 4)
        p.gray.push_back((pixels->pixels[i] + pixels->pixels[i + 1] + pixels->pixels[i + 2]) / 3);
    return p;
}

// A grey picture as pdftoppm -gray and mutool -c gray write it.
Picture read_pgm(const fs::path& path) {
    const ft::Pnm pnm = ft::read_pnm(path);
    Picture p{pnm.width, pnm.height, {}};
    if (pnm.channels != 1) return p;
    // Plain char may be signed, and a level of 200 would then read as -56 and pass for dark.
    for (const char c : pnm.pixels) p.gray.push_back(static_cast<unsigned char>(c));
    return p;
}

// Applied alike to our own picture and to those of the other tools; `who` tells them apart in
// failures. The size is asserted first because the boxes can be used as pixel coordinates only at
// 300 by 300.
void check_boxes(const Picture& p, const std::string& who) {
    ASSERT_EQ(p.width, 300) << who;
    ASSERT_EQ(p.height, 300) << who;
    // Dark pixels in all boxes taken to their full edges. The boxes do not overlap, so no pixel is
    // counted twice and the difference from the whole page is exactly the ink outside them.
    int inside = 0;
    for (const Box& box : BOXES) {
        // The inset of 2 keeps ink on a box's very edge from passing for a value.
        const int dark = p.dark_in(box.rect);
        inside += p.dark_in(box.rect, 0);
        if (box.drawn)
            EXPECT_GT(dark, 20) << who << ": " << box.name << " shows its value";
        else
            EXPECT_EQ(dark, 0) << who << ": " << box.name << " is not drawn";
    }
    // The values stay inside their boxes.
    EXPECT_EQ(p.dark() - inside, 0) << who << ": dark pixels outside the field boxes";
    // The turned field's "270" runs up the page: taller than it is wide.
    const auto [w, h] = p.extent_in(BOXES[4].rect);
    // A failed or empty extent fails here too, since the comparison is strict.
    EXPECT_GT(h, w) << who << ": the turned value is " << w << " wide and " << h << " high";
}

// The page draws a value left to the reader in the face a fill saves it in:
// that of the font the /DA names in the field's own /DR, else the form's,
// not the one its resource name suggests; a symbol font so named draws its
// own codes.
TEST(MissingWidgetAppearance, TheFontTheDefaultAppearanceNamesGivesTheFace) {
    // An empty font string means no /DR at that level. `base` is the /BaseFont expected in the
    // generated stream. The field's entry wins over the form's in the second case, and with
    // neither the face is Helvetica.
    struct Case {
        const char* form_font;
        const char* field_font;
        const char* base;
    } cases[] = {
        {"/Courier", "", "Courier"},
        {"/Helvetica", "/Times-Roman", "Times-Roman"},
        {"/ZapfDingbats", "", "ZapfDingbats"},
        {"", "", "Helvetica"},
    };
    for (const auto& c : cases) {
        ft::PdfBuilder b;
        const auto pages = b.reserve();
        const auto page = b.reserve();
        // Adds a font object to the document and returns a /Font dictionary that calls it F1. The
        // name is the same in every case and says nothing of the face, so the result can only
        // follow from /BaseFont.
        const auto font = [&](const char* base) {
            return std::string("<< /F1 ") +
                   ft::PdfBuilder::ref(b.add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont ") + base + " >>")) +
                   " >>";
        };
        // Without a font the whole /DR key is left out, which tests a missing dictionary and not
        // an empty one.
        const std::string own = *c.field_font ? " /DR << /Font " + font(c.field_font) + " >>" : "";
        const auto field = b.add("<< /Type /Annot /Subtype /Widget /F 4 /P " + ft::PdfBuilder::ref(page) +
                                 " /FT /Tx /T (f) /DA (/F1 10 Tf 0 g) /V (4) /Rect [20 20 180 40]" + own + " >>");
        b.set(page, "<< /Type /Page /Parent " + ft::PdfBuilder::ref(pages) + " /MediaBox [0 0 300 300] /Annots [" +
                        ft::PdfBuilder::ref(field) + "] >>");
        b.set(pages, "<< /Type /Pages /Kids [" + ft::PdfBuilder::ref(page) + "] /Count 1 >>");
        const std::string dr = *c.form_font ? " /DR << /Font " + font(c.form_font) + " >>" : "";
        const auto form = b.add("<< /Fields [" + ft::PdfBuilder::ref(field) + "] /NeedAppearances true" + dr + " >>");
        b.trailer("/Root " + ft::PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + ft::PdfBuilder::ref(pages) +
                                                       " /AcroForm " + ft::PdfBuilder::ref(form) + " >>")));
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
        ASSERT_TRUE(pdf);
        // The builder's numbers are unsigned and the reader's identifiers signed, hence the cast.
        // The objects are of generation 0.
        const auto widget = pdf->xref().get<pdf_syntax::object::Dict>(
            pdf_syntax::object::ObjectIdentifier{static_cast<std::int32_t>(field), 0});
        ASSERT_TRUE(widget);
        // The writer is called directly on the widget, so this test neither needs nor changes the
        // interpreter's hook.
        const auto stream = folivane_forms::missing_appearance::widget_appearance(*widget);
        ASSERT_TRUE(stream) << c.form_font << " " << c.field_font;
        const auto resources = stream->dict().get<pdf_syntax::object::Dict>("Resources");
        // A level that is missing passes an empty optional on to the next, so one assertion on the
        // font covers the whole path. The generated resources must keep the name F1 that the /DA
        // uses.
        const auto fonts = resources ? resources->get<pdf_syntax::object::Dict>("Font") : std::nullopt;
        const auto f1 = fonts ? fonts->get<pdf_syntax::object::Dict>("F1") : std::nullopt;
        ASSERT_TRUE(f1) << c.form_font << " " << c.field_font;
        const auto base = f1->get<pdf_syntax::object::Name>("BaseFont");
        ASSERT_TRUE(base);
        EXPECT_EQ(base->as_str(), c.base) << c.form_font << " " << c.field_font;
    }
}

TEST(MissingWidgetAppearance, FormValuesAreDrawnOnceInstalled) {
    const std::string file = fixture();
    // The setter returns the generator it replaces. The hook outlives the test, so the old one is
    // kept and put back at the end. An ASSERT that fails inside check_boxes leaves only that
    // function, so the restoring line is still reached.
    const auto before = pdf_interpret::interpret::set_missing_widget_appearance_generator(nullptr);
    // Shows that the page's own content is blank, so any ink found after the installation comes
    // from the hook.
    EXPECT_EQ(render_ours(file).dark(), 0) << "nothing is drawn without the hook";
    folivane_forms::missing_appearance::install();
    check_boxes(render_ours(file), "ours");
    pdf_interpret::interpret::set_missing_widget_appearance_generator(before);
}

TEST(MissingWidgetAppearance, PeersDrawTheValuesInTheSameBoxes) {
    // The process id keeps test runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("missing_widget_appearance_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ft::write_file(dir / "in.pdf", fixture());
    // Counts the tools that were found; with none the test is reported as skipped instead of
    // passed.
    int peers = 0;
    if (ft::have_tool("pdftoppm")) {
        // 72 dpi turns the 300-point page into 300 pixels, as check_boxes requires. With
        // -singlefile no page number is added to the name, so the result is exactly pdftoppm.pgm.
        ft::run_tool("pdftoppm -r 72 -gray -f 1 -l 1 -singlefile " + (dir / "in.pdf").string() + " " +
                         (dir / "pdftoppm").string(),
                     ft::Stderr::Discard);
        check_boxes(read_pgm(dir / "pdftoppm.pgm"), "pdftoppm");
        ++peers;
    }
    if (ft::have_tool("mutool")) {
        // The 1 at the end is the page to draw; the resolution and grey output match the other
        // tool's, so the same checks apply.
        ft::run_tool(
            "mutool draw -q -r 72 -c gray -o " + (dir / "mutool.pgm").string() + " " + (dir / "in.pdf").string() + " 1",
            ft::Stderr::Discard);
        check_boxes(read_pgm(dir / "mutool.pgm"), "mutool");
        ++peers;
    }
    // Done before the skip, because GTEST_SKIP returns from the test and would leave the directory
    // behind.
    fs::remove_all(dir);
    if (peers == 0) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
}

// Check boxes, radio buttons and an empty text field without appearance
// streams, on a 300 x 300 page: the marks of the boxes that are on (their
// /MK /CA in ZapfDingbats, in the /DA colour), nothing in those that are
// off, and the /MK background of the empty field. pdftoppm and mutool draw
// the same marks and background; mutool also draws the /MK borders, which
// pdftoppm leaves out.
struct ButtonBox {
    const char* name;
    std::array<int, 4> rect;
    bool marked;
};
// buttons_fixture takes its rectangles from here by index, so the order has to match the order in
// which it builds the buttons.
constexpr ButtonBox BUTTONS[] = {
    {"checked box", {20, 240, 50, 270}, true},
    {"unchecked box", {70, 240, 100, 270}, false},
    {"radio off", {20, 180, 50, 210}, false},
    {"radio on", {70, 180, 100, 210}, true},
    {"checked box, no /MK", {200, 240, 230, 270}, true},
};
// Kept apart from BUTTONS because it is tested for its background and not for a mark.
constexpr std::array<int, 4> EMPTY_TEXT = {20, 120, 180, 150};

// Builds a form without /NeedAppearances: the marks and backgrounds are expected simply because
// the widgets have no appearance streams.
std::string buttons_fixture() {
    ft::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto content = b.add_stream("", "");
    const std::string widget = "/Type /Annot /Subtype /Widget /F 4 /P " + ft::PdfBuilder::ref(page) + " ";
    const auto rect = [](const std::array<int, 4>& r) {
        return "/Rect [" + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " +
               std::to_string(r[3]) + "] ";
    };
    // A value drawn first, in Helvetica: the marks after it are still
    // drawn in ZapfDingbats.
    const auto typed =
        b.add("<< " + widget + "/FT /Tx /T (typed) /V (Typed) /DA (/Helv 10 Tf 0 g) /Rect [20 20 180 40] >>");
    // The red mark averages 85 and counts as dark, while the yellow background averages 221 and
    // does not, so only the mark and the border are counted.
    const auto checked = b.add("<< " + widget + "/FT /Btn /T (checked) /V /Yes /AS /Yes /DA (/ZaDb 0 Tf 1 0 0 rg) " +
                               "/MK << /BC [0 0 1] /BG [1 1 0.6] /CA (4) >> " + rect(BUTTONS[0].rect) + ">>");
    // Has the same /CA as the checked box, so a renderer that draws the caption without looking at
    // the state fails on it.
    const auto unchecked = b.add("<< " + widget + "/FT /Btn /T (unchecked) /V /Off /AS /Off /DA (/ZaDb 0 Tf 0 g) " +
                                 "/MK << /BC [0 0 1] /CA (4) >> " + rect(BUTTONS[1].rect) + ">>");
    const auto group = b.reserve();
    const std::string kid = widget + "/Parent " + ft::PdfBuilder::ref(group) + " /MK << /BC [0 0 0] /CA (l) >> ";
    const auto off = b.add("<< " + kid + "/AS /Off " + rect(BUTTONS[2].rect) + ">>");
    // /AS /B agrees with the group's /V /B, while the other button's /AS is /Off. Type, value and
    // /DA are on the group only.
    const auto on = b.add("<< " + kid + "/AS /B " + rect(BUTTONS[3].rect) + ">>");
    // 49152 is 32768 + 16384, the radio flag and the flag that keeps one button of the group on.
    b.set(group, "<< /FT /Btn /Ff 49152 /T (radio) /V /B /DA (/ZaDb 0 Tf 0 0 1 rg) /Kids [" + ft::PdfBuilder::ref(off) +
                     " " + ft::PdfBuilder::ref(on) + "] >>");
    // No /MK and no /DA: neither the caption nor the font is given by the field, yet a mark is
    // expected.
    const auto bare = b.add("<< " + widget + "/FT /Btn /T (bare) /V /Yes /AS /Yes " + rect(BUTTONS[4].rect) + ">>");
    // No /V, so nothing but the frame and the background may appear. The background averages 221,
    // inside the range that light_in counts.
    const auto empty = b.add("<< " + widget + "/FT /Tx /T (empty) /DA (/Helv 12 Tf 0 g) " +
                             "/MK << /BC [1 0 0] /BG [0.8 0.8 1] >> " + rect(EMPTY_TEXT) + ">>");
    // Page order is drawing order, so the typed value has to stay first for the fonts of the marks
    // after it to be tested.
    const std::string refs = ft::PdfBuilder::ref(typed) + " " + ft::PdfBuilder::ref(checked) + " " +
                             ft::PdfBuilder::ref(unchecked) + " " + ft::PdfBuilder::ref(off) + " " +
                             ft::PdfBuilder::ref(on) + " " + ft::PdfBuilder::ref(bare) + " " +
                             ft::PdfBuilder::ref(empty);
    b.set(page, "<< /Type /Page /Parent " + ft::PdfBuilder::ref(pages) + " /MediaBox [0 0 300 300] /Contents " +
                    ft::PdfBuilder::ref(content) + " /Annots [" + refs + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ft::PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto zadb = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    // Lists the group in place of its two buttons, which belong to the form only as the group's
    // kids.
    const std::string fields = ft::PdfBuilder::ref(typed) + " " + ft::PdfBuilder::ref(checked) + " " +
                               ft::PdfBuilder::ref(unchecked) + " " + ft::PdfBuilder::ref(group) + " " +
                               ft::PdfBuilder::ref(bare) + " " + ft::PdfBuilder::ref(empty);
    const auto form = b.add("<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " +
                            ft::PdfBuilder::ref(helv) + " /ZaDb " + ft::PdfBuilder::ref(zadb) + " >> >> >>");
    b.trailer("/Root " + ft::PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + ft::PdfBuilder::ref(pages) +
                                                   " /AcroForm " + ft::PdfBuilder::ref(form) + " >>")));
    return b.build();
}

// Pixels inside the box, `inset` in from its edges, that are neither white
// nor dark: a light background.
int light_in(const Picture& p, const std::array<int, 4>& r, int inset) {
    int n = 0;
    for (int y = p.height - r[3] + inset; y < p.height - r[1] - inset; ++y)
        for (int x = r[0] + inset; x < r[2] - inset; ++x) {
            // 128 is where dark_in stops counting, so no pixel is both dark and light; the limit
            // of 245 leaves out white and almost white.
            const int g = p.gray[static_cast<std::size_t>(y) * p.width + x];
            if (g >= 128 && g < 245) ++n;
        }
    return n;
}

void check_buttons(const Picture& p, const std::string& who) {
    ASSERT_EQ(p.width, 300) << who;
    ASSERT_EQ(p.height, 300) << who;
    for (const ButtonBox& box : BUTTONS) {
        // The middle of the box, clear of any border or ring.
        const int mark = p.dark_in(box.rect, 6);
        // An inset of 6 leaves the middle 18 by 18 pixels of a 30-point box, and more than 20 of
        // them must be dark.
        if (box.marked) {
            EXPECT_GT(mark, 20) << who << ": " << box.name << " shows its mark";
            // The check and the filled circle are about as wide as they are
            // tall, unlike a "4" or an "l" drawn in another font.
            const std::array<int, 4> middle{box.rect[0] + 4, box.rect[1] + 4, box.rect[2] - 4, box.rect[3] - 4};
            const auto [w, h] = p.extent_in(middle);
            // Asks for a width above three quarters of the height, without division: 15 by 18
            // passes with 60 > 54, and 10 by 18 fails with 40 against 54.
            EXPECT_GT(w * 4, h * 3) << who << ": " << box.name << " is a mark " << w << " wide and " << h << " high";
        } else
            EXPECT_EQ(mark, 0) << who << ": " << box.name << " shows no mark";
    }
    // The inset of 4 on each side leaves (160 - 8) * (30 - 8) = 3344 pixels. Nine tenths of that
    // is 3009, so a few pixels may differ but a missing background fails.
    const int inner = (EMPTY_TEXT[2] - EMPTY_TEXT[0] - 8) * (EMPTY_TEXT[3] - EMPTY_TEXT[1] - 8);
    EXPECT_GT(light_in(p, EMPTY_TEXT, 4), inner * 9 / 10) << who << ": the empty field shows its background";
}

TEST(MissingWidgetAppearance, ButtonMarksAndEmptyFieldBackgroundsAreDrawn) {
    const std::string file = buttons_fixture();
    // Saves the current generator for the last line of the test; install then puts the forms
    // library's own in its place.
    const auto before = pdf_interpret::interpret::set_missing_widget_appearance_generator(nullptr);
    folivane_forms::missing_appearance::install();
    // Rendered once and kept, because the border checks below apply to our picture only.
    const Picture ours = render_ours(file);
    check_buttons(ours, "ours");
    // The /MK borders: the unchecked box's blue square, the empty field's
    // red frame, dark at the edges only.
    EXPECT_GT(ours.dark_in(BUTTONS[1].rect, 0), 100) << "the unchecked box shows its border";
    // A frame one pixel wide round 160 by 30 has 2 * 160 + 2 * 28 = 376 pixels, and round the 30
    // by 30 box above 116, so both limits ask for nearly the whole frame.
    EXPECT_GT(ours.dark_in(EMPTY_TEXT, 0), 300) << "the empty field shows its border";
    // An inset of 3 steps over the frame, so any dark pixel left would be text.
    EXPECT_EQ(ours.dark_in(EMPTY_TEXT, 3), 0) << "the empty field shows no text";
    pdf_interpret::interpret::set_missing_widget_appearance_generator(before);
}

TEST(MissingWidgetAppearance, PeersDrawTheSameMarks) {
    // A different name from the other peer test's directory, so the two can run in one process
    // without sharing files.
    const fs::path dir = fs::temp_directory_path() / ("missing_button_appearance_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ft::write_file(dir / "in.pdf", buttons_fixture());
    int peers = 0;
    if (ft::have_tool("pdftoppm")) {
        ft::run_tool("pdftoppm -r 72 -gray -f 1 -l 1 -singlefile " + (dir / "in.pdf").string() + " " +
                         (dir / "pdftoppm").string(),
                     ft::Stderr::Discard);
        check_buttons(read_pgm(dir / "pdftoppm.pgm"), "pdftoppm");
        ++peers;
    }
    if (ft::have_tool("mutool")) {
        ft::run_tool(
            "mutool draw -q -r 72 -c gray -o " + (dir / "mutool.pgm").string() + " " + (dir / "in.pdf").string() + " 1",
            ft::Stderr::Discard);
        check_buttons(read_pgm(dir / "mutool.pgm"), "mutool");
        ++peers;
    }
    fs::remove_all(dir);
    if (peers == 0) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
}

// A radio group of three buttons without appearances whose value /2 names
// the third by its position (the buttons say nothing: no /AP, /AS /Off).
constexpr std::array<std::array<int, 4>, 3> RADIOS = {{{20, 20, 50, 50}, {70, 20, 100, 50}, {120, 20, 150, 50}}};

// Builds the group with nothing that names a button's state: there is no /AP, and every /AS is
// /Off. The value can therefore be matched to a button by position alone.
std::string radio_fixture() {
    ft::PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto group = b.reserve();
    const auto content = b.add_stream("", "");
    // The same list serves as the group's /Kids and the page's /Annots, so index i in RADIOS is
    // also the position in the group.
    std::string kids;
    for (const auto& r : RADIOS)
        kids += ft::PdfBuilder::ref(b.add("<< /Type /Annot /Subtype /Widget /F 4 /P " + ft::PdfBuilder::ref(page) +
                                          " /Parent " + ft::PdfBuilder::ref(group) + " /AS /Off /Rect [" +
                                          std::to_string(r[0]) + " " + std::to_string(r[1]) + " " +
                                          std::to_string(r[2]) + " " + std::to_string(r[3]) + "] >>")) +
                " ";
    // /V /2 counts from 0 and so means the third button. The /DA stands here because this form has
    // none.
    b.set(group, "<< /FT /Btn /Ff 49152 /T (choice) /V /2 /DA (/ZaDb 0 Tf 0 g) /Kids [" + kids + "] >>");
    b.set(page, "<< /Type /Page /Parent " + ft::PdfBuilder::ref(pages) + " /MediaBox [0 0 300 300] /Contents " +
                    ft::PdfBuilder::ref(content) + " /Annots [" + kids + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ft::PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto zadb = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    const auto form = b.add("<< /Fields [" + ft::PdfBuilder::ref(group) + "] /DR << /Font << /ZaDb " +
                            ft::PdfBuilder::ref(zadb) + " >> >> >>");
    b.trailer("/Root " + ft::PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + ft::PdfBuilder::ref(pages) +
                                                   " /AcroForm " + ft::PdfBuilder::ref(form) + " >>")));
    return b.build();
}

// Only the button at `chosen` shows its mark.
void check_radios(const Picture& p, std::size_t chosen, const std::string& who) {
    // Only the width is asserted, and it has to come first, as the boxes are used as pixel
    // coordinates.
    ASSERT_EQ(p.width, 300) << who;
    for (std::size_t i = 0; i < RADIOS.size(); ++i) {
        // The chosen button is measured 4 pixels in and must show a solid mark. The others are
        // searched to their edges and must hold no ink at all; that works because the fixture has
        // no /MK and hence no borders.
        if (i == chosen)
            EXPECT_GT(p.dark_in(RADIOS[i], 4), 40) << who << ": button " << i << " shows its mark";
        else
            EXPECT_EQ(p.dark_in(RADIOS[i], 0), 0) << who << ": button " << i << " is off";
    }
}

// Writes the document to memory and copies it to a string, the form in which the fixtures, the
// renderer and the file writer exchange documents.
std::string saved(folivane_objkit::document::Document& doc) {
    std::vector<std::uint8_t> bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    EXPECT_TRUE(doc.save_internal(sink));
    return std::string(bytes.begin(), bytes.end());
}

folivane_objkit::document::Document writable(const std::string& file) {
    auto doc = folivane_objkit::document::Document::load_mem(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    EXPECT_TRUE(doc.has_value());
    return std::move(*doc);
}

// The field model of the file: the group's states and value.
std::pair<std::vector<std::string>, std::optional<std::string>> radio_model(const std::string& file) {
    // Failure at any step returns an empty pair, which cannot equal the three options the callers
    // expect, so it shows up as a mismatch there.
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    const auto tree = pdf ? folivane_forms::parse::parse_acroform(*pdf) : std::nullopt;
    if (!tree) return {};
    const auto m = folivane_forms::model::build_form_model(*tree);
    // The three buttons must come out as one field. The std::get below throws if that field is not
    // a radio group.
    if (m.size() != 1) return {};
    return {std::get<folivane_forms::model::RadioGroupKind>(m[0].kind).options, m[0].value};
}

TEST(MissingWidgetAppearance, RadioButtonsWithoutAppearancesShowTheChosenOne) {
    const std::string file = radio_fixture();
    // Without appearances to name them, the states are the positions "0", "1" and "2", and the
    // value is the last of them.
    EXPECT_EQ(radio_model(file),
              (std::pair<std::vector<std::string>, std::optional<std::string>>{{"0", "1", "2"}, "2"}));
    const auto before = pdf_interpret::interpret::set_missing_widget_appearance_generator(nullptr);
    folivane_forms::missing_appearance::install();
    check_radios(render_ours(file), 2, "ours, as read");
    // Put back before the file is written to, since the steps that follow work on the document and
    // not on the hook.
    pdf_interpret::interpret::set_missing_widget_appearance_generator(before);

    // Drawn into the file, the third button is on and the others off.
    auto doc = writable(file);
    const auto drawn = folivane_forms::appearance::generate_missing_appearances(doc);
    ASSERT_TRUE(drawn);
    // The two buttons that are off get an appearance as well, so the count is three and not one.
    EXPECT_EQ(drawn->appearances_generated, 3u);
    const std::string third = saved(doc);

    // The first one picked, then drawn: it is the one on.
    auto picked = writable(file);
    // Picks the first button in a second copy loaded from the same bytes, so the document drawn
    // above does not affect it. The value "0" is a position, as in the model.
    ASSERT_TRUE(folivane_forms::writeback::apply_field_value(picked, "choice",
                                                             folivane_forms::writeback::FieldWriteValue::radio("0")));
    {
        // Before any appearance is drawn, the page shows the pick too.
        const std::string written = saved(picked);
        // The hook is installed again just for this rendering and the previous generator restored
        // after it.
        const auto kept = pdf_interpret::interpret::set_missing_widget_appearance_generator(nullptr);
        folivane_forms::missing_appearance::install();
        check_radios(render_ours(written), 0, "ours, picked");
        pdf_interpret::interpret::set_missing_widget_appearance_generator(kept);
    }
    ASSERT_TRUE(folivane_forms::appearance::generate_missing_appearances(picked));
    const std::string first = saved(picked);
    // The options must read the same once the buttons have appearances, now with the picked value.
    EXPECT_EQ(radio_model(first),
              (std::pair<std::vector<std::string>, std::optional<std::string>>{{"0", "1", "2"}, "0"}));

    const fs::path dir = fs::temp_directory_path() / ("radio_appearance_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int peers = 0;
    if (ft::have_tool("qpdf") && ft::have_tool("python3")) {
        // Each button's /AS and the states of its normal appearance, and the
        // group's /V, as qpdf reads the saved file.
        ft::write_file(dir / "first.pdf", first);
        // Prints a line for each widget, with its /AS and its sorted appearance states, and one
        // for the group with its /V. The states are sorted so that the expected text does not
        // depend on key order.
        const std::string script =
            "import json,sys\n"
            "o=json.load(sys.stdin)['qpdf'][1]\n"
            "for k,v in o.items():\n"
            "  d=v.get('value',{})\n"
            "  if not isinstance(d,dict): continue\n"
            "  if d.get('/Subtype')=='/Widget': print(d['/AS'],' '.join(sorted(d['/AP']['/N'])))\n"
            "  elif '/Kids' in d and '/FT' in d: print('V',d['/V'])\n";
        ft::write_file(dir / "read.py", script);
        // The error output is merged in, so a missing /AS or /AP, which makes the script stop with
        // an error, shows up in the comparison.
        const auto r = ft::run_tool("qpdf --json=2 --json-key=qpdf " + (dir / "first.pdf").string() + " | python3 " +
                                        (dir / "read.py").string(),
                                    ft::Stderr::Merge);
        // The picked button has /AS /0 and the states /0 and /Off; the others stay /Off but keep
        // their own on states /1 and /2, so a viewer can still switch to them.
        EXPECT_EQ(r.output, "V /0\n/0 /0 /Off\n/Off /1 /Off\n/Off /2 /Off\n");
        ++peers;
    }
    // Pairs each saved file with the button that must be on. No hook is involved here: the tools
    // get the appearances written into the file.
    for (const auto& [name, bytes, chosen] :
         {std::tuple{"third", third, std::size_t{2}}, std::tuple{"first", first, std::size_t{0}}}) {
        const fs::path in = dir / (std::string(name) + ".pdf");
        ft::write_file(in, bytes);
        if (ft::have_tool("pdftoppm")) {
            ft::run_tool("pdftoppm -r 72 -gray -singlefile " + in.string() + " " + (dir / name).string(),
                         ft::Stderr::Discard);
            check_radios(read_pgm(dir / (std::string(name) + ".pgm")), chosen, std::string("pdftoppm, ") + name);
            ++peers;
        }
        if (ft::have_tool("mutool")) {
            // The suffix keeps this picture apart from the one pdftoppm writes under the bare
            // name.
            const fs::path out = dir / (std::string(name) + "-mutool.pgm");
            ft::run_tool("mutool draw -q -r 72 -c gray -o " + out.string() + " " + in.string() + " 1",
                         ft::Stderr::Discard);
            check_radios(read_pgm(out), chosen, std::string("mutool, ") + name);
            ++peers;
        }
    }
    fs::remove_all(dir);
    // The checks on our own rendering and on the model have run by now; the skip reports only that
    // no other tool could confirm them.
    if (peers == 0) GTEST_SKIP() << "none of qpdf, pdftoppm and mutool is installed";
}

}  // namespace
}  // namespace folivane_forms_missing_appearance_test
