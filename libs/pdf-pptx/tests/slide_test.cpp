/*
 * Turns hand-made text blocks and images into slide geometry, styles and slide XML, and compares
 * the results with fixed values. Small builders make the input; the tests then either call one
 * writer function over a table of cases, or fill a SlideData, pass it to write_slide and read the
 * part back through the XML helpers. Page coordinates are in points with y growing upwards, while
 * the slide's are in EMU (12700 to a point) with y growing downwards, so most expected numbers are
 * a flipped and scaled page position. The last test covers the extraction step that cuts text
 * blocks apart where another block's glyphs stand between theirs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_support/xml.hpp"
#include "pdf_pptx/writer.hpp"

namespace pptx_slide_test {

using pdf_pptx::writer::BlockStyle;
using pdf_pptx::writer::PptxImage;
using pdf_pptx::writer::SlideData;
using pdf_pptx::writer::TextBlock;
using pdf_pptx::writer::TextGeometry;
namespace xml = folivane_support::xml;
namespace writer = pdf_pptx::writer;

// NaN makes every ordered comparison false, so a plain minimum or clamp can let it through
// depending on the order of its operands. The cases using it pin down that it ends as a definite
// number or as no result.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The box is left, bottom, right, top, so the bottom is found by going down `size` points from
// `top`: top 720 and size 12 give 708 to 720. Both sizes are set alike; a test that needs them to
// differ changes one afterwards. "F1" is a resource key that says nothing about face, weight or
// slant.
TextBlock block(std::string text, double x, double top, double right, double size) {
    TextBlock b;
    b.text = std::move(text);
    b.bbox = {x, top - size, right, top};
    b.font_size = size;
    b.rendered_size = size;
    b.font_name = "F1";
    return b;
}

// A block on the line from `bottom` up `size` points whose glyphs span
// `glyphs` (left, right) along it, one a character (spaces included only
// when the text has as many characters as there are spans).
TextBlock drawn(std::string text, std::vector<std::pair<double, double>> glyphs, double bottom, double size) {
    // `glyphs` must not be empty, since the block's left and right edges come from its first and
    // last spans. The top is passed as bottom + size so that block() arrives back at `bottom`.
    TextBlock b = block(std::move(text), glyphs.front().first, bottom + size, glyphs.back().second, size);
    for (const auto& [left, right] : glyphs) b.char_bounds.push_back({left, bottom, right, bottom + size});
    return b;
}

// The trailing empty braces leave the image without places, which makes the writer put it at the
// slide's corner. The three bytes are no real picture; the slide part refers to its media by
// relationship id only.
PptxImage image(std::string name, std::uint32_t w, std::uint32_t h) {
    return PptxImage{{1, 2, 3}, "image/png", std::move(name), w, h, {}};
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one.
xml::Document parsed(const std::string& part) {
    auto doc = xml::parse(part);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text());
    if (doc) return std::move(*doc);
    // After a failed parse the caller still gets a document, one with a bare root, so its lookups
    // find nothing and the test fails on its comparisons instead of reading a missing value.
    return std::move(*xml::parse("<empty/>"));
}

// Compares local names, so the prefixes p: and a: play no part. The nodes come in the order the
// subtree is walked, and the tests read that order as the stacking order of the shapes. Callers
// keep the Document in a local for as long as they use the nodes.
std::vector<xml::Node> elements(const xml::Document& doc, std::string_view name) {
    std::vector<xml::Node> out;
    for (const auto& node : doc.root().subtree())
        if (node.is_element() && node.local_name() == name) out.push_back(node);
    return out;
}

// A missing attribute becomes "(none)", which keeps it apart from one that is present but empty,
// such as the name of the shape tree's head.
std::string attr(const xml::Node& node, std::string_view name) {
    const auto value = node.attribute(name);
    return value ? std::string(*value) : std::string("(none)");
}

// The scale is EMU per page point, the smaller of 9144000 / width and 6858000 / height, so that
// the whole page fits. For Letter these are about 14941 and 8659, and the height decides. A zero
// side gives an infinite ratio and a NaN side a NaN one; in both cases the other side must win.
TEST(PptxSlide, ScaleFitsThePageOnTheSlide) {
    struct Case {
        double width, height, scale;
    };
    const Case cases[] = {
        {612, 792, 6858000.0 / 792},    // Letter: the height decides
        {595, 842, 6858000.0 / 842},    // A4
        {792, 612, 6858000.0 / 612},    // landscape Letter: still the height
        {1000, 100, 9144000.0 / 1000},  // a wide strip: the width
        {0, 792, 6858000.0 / 792},      // a zero width: the other side
        {NaN, 792, 6858000.0 / 792},    // a NaN ratio is ignored
        {612, NaN, 9144000.0 / 612},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(writer::slide_scale(c.width, c.height), c.scale) << c.width << " x " << c.height;
    // These are written out as plain numbers, so they would also catch a mistake in the slide size
    // that the quotients in the table share with the code.
    EXPECT_NEAR(writer::slide_scale(612, 792), 8659.0909, 1e-4);
    EXPECT_NEAR(writer::slide_scale(595, 842), 8144.893, 1e-3);
    EXPECT_NEAR(writer::slide_scale(792, 612), 11205.88, 1e-2);
}

TEST(PptxSlide, TextBoxesSitWhereTheTextStood) {
    const double letter = writer::slide_scale(612, 792);
    TextBlock cairo = block("Drawn at 1 Tf", 72, 720, 540, 12);
    cairo.font_size = 1;  // the size is in the text matrix
    TextBlock zero_width = block("", 300, 400, 300, 10);
    // `height` is the page's height and x0, y0 the lower left corner of its box. `want` holds x,
    // y, width and height in EMU, then the font size in hundredths of a point.
    struct Case {
        const char* what;
        TextBlock b;
        double height, x0, y0;
        TextGeometry want;
    };
    // The first case in numbers, at 8659.09 EMU a point: x is 72 points, or 623454; y is 792 -
    // 720, again 72 points; the width is 468 points, or 4052454. The height is 1.4 times the 12
    // points, 145472, and the size is 103909 / 12700 = 8.18 points, written 818. Fractions are cut
    // off, not rounded. A box that starts off the page is moved to 0 but keeps its full width or
    // height.
    const Case cases[] = {
        {"12 pt at x 72, top 720", block("Hello", 72, 720, 540, 12), 792, 0, 0, {623454, 623454, 4052454, 145472, 818}},
        {"the same on a box at 100 100",
         block("Hello", 172, 820, 640, 12),
         792,
         100,
         100,
         {623454, 623454, 4052454, 145472, 818}},
        {"the size from the matrix", cairo, 792, 0, 0, {623454, 623454, 4052454, 145472, 818}},
        {"above the page's top", block("High", 72, 800, 100, 12), 792, 0, 0, {623454, 0, 242454, 145472, 818}},
        {"left of the page", block("Left", -10, 720, 50, 12), 792, 0, 0, {0, 623454, 519545, 145472, 818}},
        {"zero width, one point at least", zero_width, 792, 0, 0, {2597727, 3394363, 12700, 121227, 681}},
        // Under a point on the slide: the schema's smallest size, 1 pt.
        {"tiny text", block("tiny", 72, 720, 80, 0.5), 792, 0, 0, {623454, 623454, 69272, 12700, 100}},
        {"NaN geometry", block("?", NaN, NaN, NaN, NaN), 792, 0, 0, {0, 0, 12700, 12700, 100}},
        // Beyond every range: the schema's largest coordinate and size.
        {"infinite geometry",
         block("?", 0, -INF, INF, INF),
         792,
         0,
         0,
         {0, 27273042316900, 27273042316900, 27273042316900, 400000}},
    };
    for (const Case& c : cases) {
        // The scale is the Letter one for each case, since it is passed in and not worked out from
        // the height.
        const TextGeometry g = writer::text_geometry(c.b, c.height, letter, c.x0, c.y0);
        EXPECT_EQ(g, c.want) << c.what << ": " << g.x << " " << g.y << " " << g.cx << " " << g.cy << " " << g.sz;
    }
}

// Style is read from the base font name, or from the resource key when there is no base font. The
// bold and italic flags are set only in the case whose name gives no hint, which shows that they
// are used as a fallback.
TEST(PptxSlide, BoldAndItalicFromTheFontNameElseTheFlags) {
    struct Case {
        std::optional<std::string> base_font;
        std::string key;
        bool bold_flag, italic_flag;
        BlockStyle want;
    };
    // Parts of the name are enough, and letter case matters: "Bold" and "semibold" count as bold,
    // while "BOLD" does not. Both "Oblique" and "Italic" give italic.
    const Case cases[] = {
        {"Helvetica-BoldOblique", "F1", false, false, {true, true}},
        {"Times-Italic", "F1", false, false, {false, true}},
        {"Arial,BOLD", "F1", false, false, {false, false}},
        {"ABCDEF+Minion-semibold", "F1", false, false, {true, false}},
        {std::nullopt, "F2Bold", false, false, {true, false}},
        {std::nullopt, "F2", false, false, {false, false}},
        // A subset name that says nothing: the extraction's font flags.
        {"ABCDEF+Frutiger-65", "F1", true, true, {true, true}},
    };
    for (const Case& c : cases) {
        TextBlock b = block("x", 0, 10, 10, 10);
        b.base_font = c.base_font;
        b.font_name = c.key;
        b.bold = c.bold_flag;
        b.italic = c.italic_flag;
        EXPECT_EQ(writer::block_style(b), c.want) << c.base_font.value_or(c.key);
    }
}

// A run names its family only for the standard faces, whose stand-ins in a
// reader have their widths; other faces, Symbol and resource keys are left
// to the theme's face.
TEST(PptxSlide, RunsNameTheStandardFamiliesOnly) {
    struct Case {
        std::optional<std::string> base_font;
        std::string key;
        std::string want;
    };
    const Case cases[] = {
        {"AAKGIC+Times-Roman", "F1", "Times New Roman"},
        {"Helvetica-BoldOblique", "F1", "Arial"},
        {"ArialMT", "F1", "Arial"},
        {"Courier", "F1", "Courier New"},
        {"DejaVuSansMono", "F1", "Arial"},
        {"CMR10", "F1", ""},
        {"AALDAD+Symbol", "F1", ""},
        {"Symbol-Bold", "F1", ""},
        {"SymbolMT,Bold", "F1", ""},
        {std::nullopt, "F1", ""},
        {std::nullopt, "Times-Bold", "Times New Roman"},
    };
    // The blocks all go on one slide as well, so the same table checks both the family chosen by
    // block_typeface and what write_slide puts in each run.
    SlideData slide;
    std::vector<std::string> want;
    for (const Case& c : cases) {
        TextBlock b = block("x", 72, 700, 90, 12);
        b.base_font = c.base_font;
        b.font_name = c.key;
        EXPECT_EQ(writer::block_typeface(b), c.want) << c.base_font.value_or(c.key);
        slide.text_blocks.push_back(b);
        // An empty family must leave the element out altogether, not write one with an empty name,
        // so it is expected as "(none)".
        want.push_back(c.want.empty() ? "(none)" : c.want);
    }
    auto part = writer::write_slide(slide);
    ASSERT_TRUE(part.has_value());
    const auto doc = parsed(*part);
    std::vector<std::string> faces;
    // There is one entry per run, in order, even for runs without a latin element; skipping those
    // would shift the list against `want`.
    for (const auto& run : elements(doc, "rPr")) {
        std::string face = "(none)";
        for (const auto& node : run.subtree())
            if (node.is_element() && node.local_name() == "latin") face = attr(node, "typeface");
        faces.push_back(face);
    }
    EXPECT_EQ(faces, want);
    // Checks the exact text, indentation included. The 818 is 12 points at the Letter scale, which
    // a SlideData gets here without any page size being set.
    EXPECT_NE(part->find("<a:rPr lang=\"en-US\" sz=\"818\">\n                <a:latin typeface=\"Times New Roman\"/>\n"
                         "              </a:rPr>"),
              std::string::npos);
}

TEST(PptxSlide, ShapesAreNumberedBackToFrontInvisibleTextPicturesText) {
    SlideData slide;
    TextBlock bold = block("b", 72, 600, 90, 12);
    bold.base_font = "Helvetica-BoldOblique";
    // A scan's recognised word, shown invisibly: under the pictures.
    TextBlock recognised = block("r", 72, 400, 90, 12);
    recognised.invisible = true;
    // The invisible block is put third on purpose: the written order must come from the layers,
    // not from the position in this list. Within the visible text the order a, b, c is kept.
    slide.text_blocks = {block("a", 72, 700, 90, 12), bold, recognised, block("c", 72, 500, 90, 12)};
    slide.images = {image("image7.png", 300, 150), image("image8.png", 96, 48)};
    auto part = writer::write_slide(slide);
    ASSERT_TRUE(part.has_value());
    const auto doc = parsed(*part);
    std::vector<std::string> ids, names;
    for (const auto& node : elements(doc, "cNvPr")) {
        ids.push_back(attr(node, "id"));
        names.push_back(attr(node, "name"));
    }
    // Id 1 belongs to the shape tree's own head, so the first real shape is 2. The numbers run on
    // across text boxes and pictures, and the names repeat them.
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(names,
              (std::vector<std::string>{"", "TextBox 2", "Image 3", "Image 4", "TextBox 5", "TextBox 6", "TextBox 7"}));
    std::vector<std::string> texts;
    for (const auto& node : elements(doc, "t"))
        for (const auto& child : node.children()) texts.emplace_back(child.text());
    EXPECT_EQ(texts, (std::vector<std::string>{"r", "a", "b", "c"}));
    std::vector<std::string> embeds;
    for (const auto& node : elements(doc, "blip")) embeds.push_back(attr(node, "embed"));
    // Relationship ids count the images from rId2 by their place in the list; the numbers in the
    // file names, 7 and 8, do not matter.
    EXPECT_EQ(embeds, (std::vector<std::string>{"rId2", "rId3"}));
    // Pictures at the slide's corner at 96 pixels per inch, whatever the page.
    const auto pictures = elements(doc, "pic");
    ASSERT_EQ(pictures.size(), 2u);
    std::vector<std::string> placed;
    for (const auto& pic : pictures)
        for (const auto& node : pic.subtree())
            if (node.is_element() && (node.local_name() == "off" || node.local_name() == "ext"))
                placed.push_back(node.local_name() == "off" ? attr(node, "x") + "," + attr(node, "y")
                                                            : attr(node, "cx") + "x" + attr(node, "cy"));
    // At 96 pixels per inch a pixel is 914400 / 96 = 9525 EMU, so 300 by 150 pixels become 2857500
    // by 1428750. The page scale does not enter into it.
    EXPECT_EQ(placed, (std::vector<std::string>{"0,0", "2857500x1428750", "0,0", "914400x457200"}));
    std::vector<std::string> runs;
    for (const auto& node : elements(doc, "rPr"))
        runs.push_back(attr(node, "lang") + " " + attr(node, "sz") + " " + attr(node, "b") + " " + attr(node, "i"));
    // A run that is not bold or italic has no b or i attribute at all, rather than one set to 0.
    EXPECT_EQ(runs, (std::vector<std::string>{"en-US 818 (none) (none)", "en-US 818 (none) (none)", "en-US 818 1 1",
                                              "en-US 818 (none) (none)"}));
    // The recognised word's run is unfilled: there to select and find, not seen.
    std::vector<bool> unfilled;
    for (const auto& node : elements(doc, "rPr")) {
        bool none = false;
        // Only direct children of the run's properties are looked at. Each text box also has a
        // noFill for its shape, which says nothing about whether the letters are seen.
        for (const auto& child : node.children()) none |= child.is_element() && child.local_name() == "noFill";
        unfilled.push_back(none);
    }
    EXPECT_EQ(unfilled, (std::vector<bool>{true, false, false, false}));
    // Every text box has the same make-up.
    EXPECT_NE(part->find("<p:cNvSpPr txBox=\"1\"/>"), std::string::npos);
    EXPECT_NE(part->find("<a:prstGeom prst=\"rect\">\n            <a:avLst/>\n          </a:prstGeom>\n"
                         "          <a:noFill/>"),
              std::string::npos);
}

TEST(PptxSlide, APictureStandsWhereThePageDrawsItTurnedMirroredAndCut) {
    using writer::PicturePlace;
    using Box = std::array<double, 4>;
    // `matrix` maps the unit square to the page, `bbox` is the area that covers, and `visible` is
    // what the clips leave, if there are any. An empty `want` means that the picture has no place.
    struct Case {
        const char* what;
        std::array<double, 6> matrix;
        Box bbox;
        std::optional<Box> visible;
        std::optional<PicturePlace> want;
    };
    const Box box{72, 500, 272, 600};
    // The turn is in degrees clockwise. The crop holds fractions cut from the left, top, right and
    // bottom of the image.
    const auto place = [](double cx, double cy, double w, double h, double rotation = 0, bool flip_h = false,
                          bool flip_v = false, std::array<double, 4> crop = {0, 0, 0, 0}) {
        return PicturePlace{cx, cy, w, h, rotation, flip_h, flip_v, crop};
    };
    // Width and height are the lengths of the matrix's two columns, measured before the turn: {0,
    // 200, -100, 0, 172, 500} is 200 by 100 although it covers 100 by 200, and its centre is 172 -
    // 50 = 122, 500 + 100 = 600. In the first cut case the clip takes 20 of 200 points on the left
    // and 10 of 100 at the bottom, hence 0.1 and 0.1. Crops belong to the image's own sides, so
    // when it is upside down the cut at the page's bottom falls on the image's top.
    const Case cases[] = {
        {"upright", {200, 0, 0, 100, 72, 500}, box, std::nullopt, place(172, 550, 200, 100)},
        {"upside down", {200, 0, 0, -100, 72, 600}, box, std::nullopt, place(172, 550, 200, 100, 0, false, true)},
        {"mirrored", {-200, 0, 0, 100, 272, 500}, box, std::nullopt, place(172, 550, 200, 100, 0, true, false)},
        {"half a turn", {-200, 0, 0, -100, 272, 600}, box, std::nullopt, place(172, 550, 200, 100, 180)},
        // A quarter turn counter-clockwise on the page is three quarters clockwise on the slide.
        {"a quarter turn left",
         {0, 200, -100, 0, 172, 500},
         {72, 500, 172, 700},
         std::nullopt,
         place(122, 600, 200, 100, 270)},
        {"a quarter turn right",
         {0, -200, 100, 0, 72, 700},
         {72, 500, 172, 700},
         std::nullopt,
         place(122, 600, 200, 100, 90)},
        {"mirrored and turned",
         {0, 200, 100, 0, 72, 500},
         {72, 500, 172, 700},
         std::nullopt,
         place(122, 600, 200, 100, 270, false, true)},
        {"skewed: its bounding box",
         {200, 0, 50, 100, 72, 500},
         {72, 500, 322, 600},
         std::nullopt,
         place(197, 550, 250, 100)},
        // Clips leave its left 90 % and top 90 %: the rest is cut, the frame what is left.
        {"cut by a clip",
         {200, 0, 0, 100, 72, 500},
         box,
         Box{92, 510, 272, 600},
         place(182, 555, 180, 90, 0, false, false, {0.1, 0, 0, 0.1})},
        {"cut and upside down",
         {200, 0, 0, -100, 72, 600},
         box,
         Box{92, 510, 272, 600},
         place(182, 555, 180, 90, 0, false, true, {0.1, 0.1, 0, 0})},
        {"a clip beyond it cuts nothing",
         {200, 0, 0, 100, 72, 500},
         box,
         Box{0, 0, 612, 792},
         place(172, 550, 200, 100)},
        {"a clip leaving nothing cuts nothing",
         {200, 0, 0, 100, 72, 500},
         box,
         Box{300, 0, 400, 10},
         place(172, 550, 200, 100)},
        {"drawn flat", {200, 0, 0, 0, 72, 500}, box, std::nullopt, std::nullopt},
        {"no finite place", {NaN, 0, 0, 100, 72, 500}, box, std::nullopt, std::nullopt},
        {"no size at all", {0, 0, 0, 0, 72, 500}, box, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = writer::picture_place(c.matrix, c.bbox, c.visible);
        // Must be an ASSERT, because the lines below read both optionals. The next line then
        // leaves out the cases where neither has a place.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (!got) continue;
        // The place is computed in floating point, so turns and crop fractions may miss the
        // expected value by a last digit.
        const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
        EXPECT_TRUE(near(got->centre_x, c.want->centre_x) && near(got->centre_y, c.want->centre_y))
            << c.what << ": centre " << got->centre_x << " " << got->centre_y;
        EXPECT_TRUE(near(got->width, c.want->width) && near(got->height, c.want->height))
            << c.what << ": size " << got->width << " x " << got->height;
        EXPECT_TRUE(near(got->rotation, c.want->rotation)) << c.what << ": turn " << got->rotation;
        EXPECT_EQ(std::pair(got->flip_h, got->flip_v), std::pair(c.want->flip_h, c.want->flip_v)) << c.what;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(near(got->crop[i], c.want->crop[i])) << c.what << ": cut " << i;
    }
}

TEST(PptxSlide, EachDrawingOfAnImageIsAPictureOfTheSameMedia) {
    SlideData slide;
    slide.text_blocks = {block("a", 72, 700, 90, 12)};
    PptxImage drawn = image("image0.png", 300, 150);
    // The first place is cut at the left and bottom without a turn; the second is turned and
    // flipped but not cut. Together they show that srcRect, rot and flipV are written only where
    // they are needed.
    drawn.places = {{172, 550, 200, 100, 0, false, false, {0.1, 0, 0, 0.1}}, {300, 200, 100, 50, 270, false, true, {}}};
    slide.images = {drawn, image("image1.png", 96, 48)};
    auto part = writer::write_slide(slide);
    ASSERT_TRUE(part.has_value());
    const auto doc = parsed(*part);
    std::vector<std::string> pictures;
    for (const auto& pic : elements(doc, "pic")) {
        // The parts are joined in document order, so the string also fixes that order: the id, the
        // media, the cut, then the transform with its offset and size.
        std::string seen;
        for (const auto& node : pic.subtree()) {
            if (!node.is_element()) continue;
            const auto name = node.local_name();
            if (name == "cNvPr") seen += attr(node, "id") + " ";
            if (name == "blip") seen += attr(node, "embed") + " ";
            if (name == "srcRect")
                seen += "cut " + attr(node, "l") + "," + attr(node, "t") + "," + attr(node, "r") + "," +
                        attr(node, "b") + " ";
            if (name == "xfrm")
                seen += "turn " + attr(node, "rot") + "," + attr(node, "flipH") + "," + attr(node, "flipV") + " ";
            if (name == "off") seen += attr(node, "x") + "," + attr(node, "y") + " ";
            if (name == "ext") seen += attr(node, "cx") + "x" + attr(node, "cy");
        }
        pictures.push_back(seen);
    }
    // Letter fits the slide by its height: 6858000 / 792 EMU a point.
    EXPECT_EQ(pictures,
              (std::vector<std::string>{
                  "2 rId2 cut 10000,(none),(none),10000 turn (none),(none),(none) 623454,1662545 1731818x865909",
                  "3 rId2 turn 16200000,(none),1 2164772,4909704 865909x432954",
                  "4 rId3 turn (none),(none),(none) 0,0 914400x457200",
              }));
}

TEST(PptxSlide, TextIsEscapedAndWhatXmlCannotHoldIsDropped) {
    SlideData slide;
    // The literal is split after \x0c because a hex escape takes in every hex digit that follows,
    // and "feed" is made of nothing else. The bytes EF BF BF are U+FFFF, which XML 1.0 does not
    // allow, just as it does not allow the form feed.
    slide.text_blocks = {block("a < b & c", 72, 700, 90, 12), block("form\x0c"
                                                                    "feed\xEF\xBF\xBF end \"q\" 'a'",
                                                                    72, 600, 90, 12)};
    auto part = writer::write_slide(slide);
    ASSERT_TRUE(part.has_value());
    EXPECT_NE(part->find("<a:t>a &lt; b &amp; c</a:t>"), std::string::npos);
    EXPECT_NE(part->find("<a:t>formfeed end &quot;q&quot; &apos;a&apos;</a:t>"), std::string::npos);
    // Parsing the part again shows that the escapes turn back into the original characters and
    // that only the two forbidden ones are gone.
    const auto doc = parsed(*part);
    std::vector<std::string> texts;
    for (const auto& node : elements(doc, "t")) texts.emplace_back(node.first_child()->text());
    EXPECT_EQ(texts, (std::vector<std::string>{"a < b & c", "formfeed end \"q\" 'a'"}));
}

TEST(PptxSlide, AnEmptyPageKeepsTheShapeTreeHead) {
    auto part = writer::write_slide(SlideData{});
    ASSERT_TRUE(part.has_value());
    // Compares the whole part, so a change to the declaration, namespaces, indentation or the
    // missing final line break shows up here. The group's head stays even when it has no shapes to
    // hold.
    EXPECT_EQ(*part,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
              "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
              "  <p:cSld>\n"
              "    <p:spTree>\n"
              "      <p:nvGrpSpPr>\n"
              "        <p:cNvPr id=\"1\" name=\"\"/>\n"
              "        <p:cNvGrpSpPr/>\n"
              "        <p:nvPr/>\n"
              "      </p:nvGrpSpPr>\n"
              "      <p:grpSpPr>\n"
              "        <a:xfrm>\n"
              "          <a:off x=\"0\" y=\"0\"/>\n"
              "          <a:ext cx=\"0\" cy=\"0\"/>\n"
              "          <a:chOff x=\"0\" y=\"0\"/>\n"
              "          <a:chExt cx=\"0\" cy=\"0\"/>\n"
              "        </a:xfrm>\n"
              "      </p:grpSpPr>\n"
              "    </p:spTree>\n"
              "  </p:cSld>\n"
              "</p:sld>");
}

// A formula set as two shows, its letters with gaps where its signs are
// drawn by the other: each block comes apart at the gaps the other's glyphs
// stand in, so that no box's text runs on over the other's; blocks with
// nothing between their glyphs stay whole.
TEST(PptxSlide, BlocksComeApartWhereAnotherBlocksGlyphsStandBetween) {
    struct Case {
        const char* what;
        std::vector<TextBlock> blocks;
        // Each resulting block as its text and its left and right edges.
        std::vector<std::tuple<std::string, double, double>> expected;
    };
    // Four glyphs for five characters: the space has none and shows only as the gap from 120 to
    // 140. The sign, at 125 to 135, fits wholly inside it.
    const TextBlock letters = drawn("OA OB", {{100, 110}, {110, 120}, {140, 150}, {150, 160}}, 700, 18);
    const TextBlock sign = drawn("+", {{125, 135}}, 700, 18);
    // A cut needs a glyph that is in the gap and also shares some of the line's height: the
    // superscript at 709 to 718 does, the sign at 720 to 738 does not. The text can only be
    // divided when the glyphs match its characters, with or without the spaces; "fi B" has two
    // glyphs for three letters and stays whole. A space at the cut goes together with its glyph,
    // so "A" ends at 110 and not at 115.
    std::vector<Case> cases = {
        {"letters and the sign between them", {letters, sign}, {{"OA", 100, 120}, {"OB", 140, 160}, {"+", 125, 135}}},
        {"the sign on the line above",
         {letters, drawn("+", {{125, 135}}, 720, 18)},
         {{"OA OB", 100, 160}, {"+", 125, 135}}},
        {"a superscript in the gap",
         {letters, drawn("2", {{122, 127}}, 709, 9)},
         {{"OA", 100, 120}, {"OB", 140, 160}, {"2", 122, 127}}},
        {"a block beyond the gap",
         {letters, drawn("x", {{170, 180}}, 700, 18)},
         {{"OA OB", 100, 160}, {"x", 170, 180}}},
        {"every character with its glyph, the space's too",
         {drawn("A B", {{100, 110}, {110, 115}, {140, 150}}, 700, 18), sign},
         {{"A", 100, 110}, {"B", 140, 150}, {"+", 125, 135}}},
        {"characters that do not match the glyphs (a ligature)",
         {drawn("fi B", {{100, 110}, {140, 150}}, 700, 18), sign},
         {{"fi B", 100, 150}, {"+", 125, 135}}},
    };
    // Glyphs that do not run left to right (a line set backwards) and
    // glyphs of guessed widths (an unembedded font without widths) stay
    // whole, and a guessed glyph is no reason to cut another block.
    TextBlock backwards = letters;
    // Only the glyph list is turned round; the text and the box stay as they were, so the order of
    // the glyphs is the one thing that can prevent the cut.
    std::reverse(backwards.char_bounds.begin(), backwards.char_bounds.end());
    cases.push_back({"glyphs set right to left", {backwards, sign}, {{"OA OB", 100, 160}, {"+", 125, 135}}});
    TextBlock guessed = letters;
    guessed.widths_estimated = true;
    cases.push_back({"guessed widths", {guessed, sign}, {{"OA OB", 100, 160}, {"+", 125, 135}}});
    TextBlock guessed_sign = sign;
    guessed_sign.widths_estimated = true;
    cases.push_back({"a sign of guessed width", {letters, guessed_sign}, {{"OA OB", 100, 160}, {"+", 125, 135}}});
    // A bold made of the same line drawn again a little to the right: the
    // second stroke's glyphs overlap the first's gaps but stand on its
    // glyphs. The same goes for another layer of the page whose words stand
    // on this one's but are spaced otherwise, whose word stands in a gap
    // too. Spaces alone are kept as they were.
    const TextBlock again = drawn("OA OB", {{100.4, 110.4}, {110.4, 120.4}, {140.4, 150.4}, {150.4, 160.4}}, 700, 18);
    cases.push_back({"a stroked bold", {letters, again}, {{"OA OB", 100, 160}, {"OA OB", 100.4, 160.4}}});
    // The x stands in the gap just as the plus sign does, but the other glyphs of its block lie on
    // the letters, and that is what keeps both blocks whole.
    const TextBlock layer = drawn("OAxOB", {{100, 110}, {110, 120}, {125, 135}, {141, 151}, {151, 161}}, 700, 18);
    cases.push_back({"another layer", {letters, layer}, {{"OA OB", 100, 160}, {"OAxOB", 100, 161}}});
    cases.push_back(
        {"spaces only", {drawn("  ", {{100, 105}, {130, 135}}, 700, 18), sign}, {{"  ", 100, 135}, {"+", 125, 135}}});
    for (const Case& c : cases) {
        const auto out = folivane_extract::text::split_interleaved_blocks(c.blocks);
        std::vector<std::tuple<std::string, double, double>> got;
        // The list is compared in order: the pieces of a block take its place, from left to right,
        // ahead of the blocks that followed it.
        for (const TextBlock& b : out) got.emplace_back(b.text, b.bbox[0], b.bbox[2]);
        EXPECT_EQ(got, c.expected) << c.what;
        // A piece keeps its block's line, size and font, and only its own glyphs.
        for (const TextBlock& b : out) {
            EXPECT_EQ(b.font_name, "F1") << c.what;
            EXPECT_EQ(b.rendered_size, b.bbox[3] - b.bbox[1]) << c.what;
            ASSERT_FALSE(b.char_bounds.empty()) << c.what;
            // A different count means that something was cut, and then each box must end exactly
            // at its outer glyphs. This cannot be asked of the uncut cases: with the glyphs set
            // right to left the first one starts at 150, while the box starts at 100.
            if (out.size() != c.blocks.size()) {
                EXPECT_EQ(b.char_bounds.front()[0], b.bbox[0]) << c.what;
                EXPECT_EQ(b.char_bounds.back()[2], b.bbox[2]) << c.what;
            }
        }
    }
}

}  // namespace pptx_slide_test
