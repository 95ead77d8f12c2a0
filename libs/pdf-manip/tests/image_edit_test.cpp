/*
 * Lists the images a page draws through pdf_manip::image_edit, then moves, replaces and removes
 * them and checks the page's operators, the object table and a fresh listing. Fixture builds a
 * small PDF from content strings, listing reads the placements back, and ref_of turns one into the
 * handle an edit takes. A handle belongs to the content it was read from, because an edit changes
 * that content and with it the identities; tests that edit again therefore list again first.
 * Tables of cases drive much of it, each case with a document of its own. Where an edit is refused
 * before any work, the object table is compared whole with a copy taken earlier.
 */
#include "pdf_manip/image_edit.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "folivane_extract/png.hpp"
#include "helpers.hpp"
#include "pdf_manip/content_editor.hpp"

namespace image_edit_test {
namespace {

using namespace manip_test;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
namespace ie = pdf_manip::image_edit;
using Box = std::array<double, 4>;

// A page with the content and the named objects as XObject resources:
// "Im" names are 3 × 2 images, "Fm" names forms with their own content.
struct Fixture {
    // Collects the objects until build() writes the trailer, so everything a case needs has to be
    // added before that call.
    PdfBuilder b;
    // Reserved first because each page names this object as its /Parent before the list of kids is
    // known. It must be declared after b, whose reserve() it calls.
    std::uint32_t pages = b.reserve();
    // Pairs of name and reference gathered by image() and form(), which build() sets inside the
    // /XObject dictionary.
    std::string xobjects;
    // Further entries of the resources and of the catalog (optional content).
    std::string resources;
    // Goes inside the catalog as it stands; the layer test puts its /OCProperties here.
    std::string catalog;

    // The data is six bytes, one for each of the 3 × 2 grey pixels. An empty name adds the object
    // without a resource entry, as needed for a soft mask that only another image refers to.
    std::uint32_t image(const std::string& name, const std::string& extra = "") {
        const auto id = b.add_stream(
            "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 " +
                extra,
            "abcdef");
        if (!name.empty()) xobjects += "/" + name + " " + PdfBuilder::ref(id) + " ";
        return id;
    }
    // A form gets no /Resources unless extra brings them, so its names are looked up in the
    // page's. The default box is wide enough not to cut the 500-unit pictures that these tests
    // draw in forms.
    std::uint32_t form(const std::string& name, const std::string& content, const std::string& extra = "",
                       const std::string& bbox = "[0 0 1000 1000]") {
        const auto id = b.add_stream("/Type /XObject /Subtype /Form /BBox " + bbox + " " + extra, content);
        if (!name.empty()) xobjects += "/" + name + " " + PdfBuilder::ref(id) + " ";
        return id;
    }
    // The pages' contents; every page shares the one resource dictionary.
    Document build(const std::vector<std::string>& contents) {
        const auto res = b.add("<< /XObject << " + xobjects + " >> " + resources + " >>");
        std::string kids;
        for (const auto& c : contents)
            kids += PdfBuilder::ref(b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) +
                                          " /MediaBox [0 0 612 792] /Resources " + PdfBuilder::ref(res) +
                                          " /Contents " + PdfBuilder::ref(b.add_stream("", c)) + " >>")) +
                    " ";
        // Fills in the reserved object, now that the kids are known.
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, contents.size()));
        b.trailer("/Root " +
                  PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " " + catalog + " >>")));
        return load(b.build());
    }
};

// Pages count from 1. A failed listing is recorded as a test failure and gives an empty list, so a
// caller that goes on to index the list has to check its size first.
std::vector<ie::ImagePlacement> listing(const Document& doc, std::uint32_t page = 1) {
    auto list = ie::list_image_placements(doc, page);
    EXPECT_TRUE(list) << (list ? "" : list.error().to_string());
    return list ? *list : std::vector<ie::ImagePlacement>{};
}

// The identity goes along with the position so that an edit can tell when another drawing has
// taken that position.
ie::PlacementRef ref_of(const ie::ImagePlacement& p) { return {p.id, p.path, p.op_index}; }

// Trailing newlines are dropped, so the expected strings can end at their last operator.
std::string page_text(const Document& doc, std::uint32_t page = 1) {
    const auto bytes = doc.get_page_content(doc.get_pages().at(page));
    std::string s(bytes.begin(), bytes.end());
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The tolerance allows for matrix arithmetic and for numbers written with 32-bit precision.
void expect_box(const Box& got, const Box& want) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-4) << "coordinate " << k;
}

// ---- listing ---------------------------------------------------------------------------

TEST(ImagePlacements, PageNumbersOutsideTheDocument) {
    Fixture f;
    Document doc = f.build({"", ""});
    // The numbers just below and just above the valid pages 1 and 2.
    for (const std::uint32_t page : {0u, 3u}) {
        auto r = ie::list_image_placements(doc, page);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), fmt::format("page index {} out of range (document has 2 pages)", page));
    }
}

TEST(ImagePlacements, DirectNestedAndInline) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<Box> boxes;
    };
    // PDF paints an image into the unit square under the current matrix, so each box is that
    // square transformed. In the wrapped case 200 by 100 at (50, 600) ends at (250, 700). The
    // rotated matrix sends (x, y) to (100 - y, x), which gives 99 to 100 across and 0 to 1 up. In
    // the case drawn twice there is no q, so the second cm adds to the first state. A cm with
    // malformed operands leaves the matrix as it was.
    const Case cases[] = {
        {"wrapped", "q 200 0 0 100 50 600 cm /Im0 Do Q", {{50, 600, 250, 700}}},
        {"rotated", "0 1 -1 0 100 0 cm /Im0 Do", {{99, 0, 100, 1}}},
        {"drawn twice", "/Im0 Do 2 0 0 2 0 0 cm /Im0 Do", {{0, 0, 1, 1}, {0, 0, 2, 2}}},
        {"cm of five operands and with a name ignored, Q before q ignored",
         "Q 2 0 0 2 0 cm 2 0 /X 2 0 0 cm /Im0 Do",
         {{0, 0, 1, 1}}},
        {"a form's unbalanced q does not leak",
         "q 1 0 0 1 100 100 cm /Fm1 Do /Im0 Do Q",
         {{100, 100, 600, 600}, {100, 100, 101, 101}}},
        {"inline", "q 4 0 0 3 10 10 cm BI /W 4 /H 3 /CS /G /BPC 8 ID\nabcdefghijkl\nEI Q", {{10, 10, 14, 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto image = f.image("Im0");
        // The q is never closed. The page's own matrix must come back after the form all the same,
        // or the next drawing would be 500 units wide instead of 1.
        f.form("Fm1", "q 500 0 0 500 0 0 cm /Im0 Do");
        Document doc = f.build({c.content});
        const auto list = listing(doc);
        ASSERT_EQ(list.size(), c.boxes.size());
        // Placements come in drawing order, and the expected boxes are written in that order.
        for (std::size_t k = 0; k < list.size(); ++k) expect_box(list[k].bbox, c.boxes[k]);
        if (std::string(c.what) == "wrapped") {
            EXPECT_TRUE(list[0].path.empty());
            // Operations count from 0: q, cm, Do, so the drawing is number 2. An empty path means
            // the page draws it itself and not through a form.
            EXPECT_EQ(list[0].op_index, 2u);
            EXPECT_EQ(list[0].name, "Im0");
            EXPECT_EQ(list[0].xobject, (ObjectId{image, 0}));
            EXPECT_EQ(list[0].width, 3u);
            EXPECT_EQ(list[0].height, 2u);
        }
        if (std::string(c.what) == "drawn twice") {
            // Two drawings of one image share the object but not the identity, which is what lets
            // an edit pick one of them.
            EXPECT_NE(list[0].op_index, list[1].op_index);
            EXPECT_NE(list[0].id, list[1].id);
            EXPECT_EQ(list[0].xobject, list[1].xobject);
        }
        if (std::string(c.what) == "inline") {
            // An inline image has neither a resource name nor an object of its own, and its size
            // comes from /W and /H.
            EXPECT_TRUE(list[0].is_inline);
            EXPECT_EQ(list[0].width, 4u);
            EXPECT_EQ(list[0].height, 3u);
            EXPECT_FALSE(list[0].name);
            EXPECT_FALSE(list[0].xobject);
        }
    }
}

// A picture drawn through a clip smaller than itself shows only what the
// clip leaves: that part is listed beside its whole box, so that its
// selection frames what is seen. Clips nest, end with the Q of their q,
// reach into forms, and are turned with the matrix they are drawn under.
TEST(ImagePlacements, TheClippedPartIsListed) {
    struct Case {
        const char* what;
        std::string content;
        std::optional<Box> visible;
    };
    // The rectangle lies inside the picture, so it is the visible part itself. For the path with a
    // curve the control points count as they stand: 160 and 700 come from the curve's second
    // control point. Two clips meet the picture's box at 100 to 120 across and 650 to 700 up. In
    // the matrix case the clip is doubled, from 50 320 25 15 to (100, 640)–(150, 670), and the cm
    // of 0.5 then undoes the doubling for the picture.
    const Case cases[] = {
        {"a rectangle over part of it", "q 100 650 100 30 re W n q 200 0 0 100 50 600 cm /Im0 Do Q Q",
         Box{100, 650, 200, 680}},
        {"a path of lines and a curve",
         "q 60 610 m 150 610 l 150 690 160 700 60 690 c h W* n 200 0 0 100 50 600 cm /Im0 Do Q",
         Box{60, 610, 160, 700}},
        {"two clips: what both leave",
         "q 0 0 120 792 re W n q 100 650 200 100 re W n 200 0 0 100 50 600 cm /Im0 Do Q Q", Box{100, 650, 120, 700}},
        {"under a matrix", "q 2 0 0 2 0 0 cm 50 320 25 15 re W n 0.5 0 0 0.5 0 0 cm 200 0 0 100 50 600 cm /Im0 Do Q",
         Box{100, 640, 150, 670}},
        {"into a form", "q 0 0 100 792 re W n /Fm1 Do Q", Box{0, 0, 100, 500}},
        {"a clip that holds all of it", "q 0 0 612 792 re W n 200 0 0 100 50 600 cm /Im0 Do Q", std::nullopt},
        {"a clip ended by its Q", "q 100 650 10 10 re W n Q 200 0 0 100 50 600 cm /Im0 Do", std::nullopt},
        {"a path not made a clip", "100 650 10 10 re f 200 0 0 100 50 600 cm /Im0 Do", std::nullopt},
        {"a clip that leaves nothing of it", "q 0 0 10 10 re W n 200 0 0 100 50 600 cm /Im0 Do Q", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.image("Im0");
        f.form("Fm1", "q 500 0 0 500 0 0 cm /Im0 Do");
        Document doc = f.build({c.content});
        const auto list = listing(doc);
        ASSERT_EQ(list.size(), 1u);
        // No visible part is given when the clip cuts nothing, and also when it leaves nothing of
        // the picture; the box alone stands in both cases.
        ASSERT_EQ(list[0].visible.has_value(), c.visible.has_value());
        if (c.visible) expect_box(*list[0].visible, *c.visible);
    }
}

// A form's /BBox clips everything the form draws: under the form's matrix
// and the matrix it is drawn with, within the clip in force, and around
// the forms it draws in turn.
TEST(ImagePlacements, AFormsBoxClipsWhatItDraws) {
    struct Case {
        const char* what;
        std::string content;
        // The /BBox under test. It belongs to Fm, or to Outer when the page draws Outer.
        std::string bbox;
        std::string extra;  // more entries of the form (its /Matrix)
        std::optional<Box> visible;
    };
    // Fm draws Im0 over (0, 0)–(500, 500) of its own space.
    const Case cases[] = {
        {"a box over part of it", "/Fm Do", "[0 0 100 1000]", "", Box{0, 0, 100, 500}},
        {"its corners in another order", "/Fm Do", "[100 1000 0 0]", "", Box{0, 0, 100, 500}},
        {"under the form's matrix", "/Fm Do", "[0 0 100 100]", "/Matrix [2 0 0 2 10 20]", Box{10, 20, 210, 220}},
        {"under the matrix it is drawn with", "q 0.5 0 0 0.5 100 100 cm /Fm Do Q", "[0 0 100 100]", "",
         Box{100, 100, 150, 150}},
        {"turned by its matrix: the bounds of the turned box", "/Fm Do", "[0 0 100 100]",
         "/Matrix [0.7071 0.7071 -0.7071 0.7071 300 0]", Box{229.29, 0, 370.71, 141.42}},
        {"within a clip", "q 50 0 100 792 re W n /Fm Do Q", "[0 0 100 1000]", "", Box{50, 0, 100, 500}},
        {"around the form it draws", "/Outer Do", "[0 0 100 1000]", "", Box{0, 0, 100, 500}},
        {"a box that holds all of it", "/Fm Do", "[-10 -10 600 600]", "", std::nullopt},
        {"a box of three numbers is none", "/Fm Do", "[0 0 100]", "", std::nullopt},
        {"a box that leaves nothing of it", "/Fm Do", "[600 600 700 700]", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.image("Im0");
        // When the page draws Outer, Fm gets a wide box, so that only the outer form's box can do
        // the cutting.
        const bool outer = c.content == "/Outer Do";
        f.form("Fm", "q 500 0 0 500 0 0 cm /Im0 Do Q", c.extra, outer ? "[0 0 1000 1000]" : c.bbox);
        f.form("Outer", "/Fm Do", "", c.bbox);
        Document doc = f.build({c.content});
        const auto list = listing(doc);
        ASSERT_EQ(list.size(), 1u);
        ASSERT_EQ(list[0].visible.has_value(), c.visible.has_value());
        if (c.visible) expect_box(*list[0].visible, *c.visible);
    }
}

// The opacity a drawing is painted with: the graphics state's fill alpha,
// kept by q and Q; a form that is a transparency group is painted whole with
// the alpha in force and starts opaque inside, any other form paints with
// that alpha itself. Stroking alpha (/CA) does not fill.
TEST(ImagePlacements, TheOpacityEachDrawingIsPaintedWith) {
    struct Case {
        const char* what;
        std::string content;
        std::string form;  // Fm's content
        std::string form_extra;
        std::vector<double> alphas;
    };
    // A plain form's own alpha replaces the one in force: 0.5 outside and 0.25 inside give 0.25.
    // In a transparency group the two are multiplied: 0.5 and 0.5 give 0.25, and a group that sets
    // none gives 0.5 times 1. A value above 1 and a state that is not found leave the drawing
    // opaque.
    const Case cases[] = {
        {"opaque", "/Im0 Do", "", "", {1.0}},
        {"a state's fill alpha, then restored", "q /Half gs /Im0 Do Q /Im0 Do", "", "", {0.5, 1.0}},
        {"the later state holds", "/Half gs /Quarter gs /Im0 Do", "", "", {0.25}},
        {"a referenced number", "/Ref gs /Im0 Do", "", "", {0.4}},
        {"a stroking alpha only", "/Stroke gs /Im0 Do", "", "", {1.0}},
        {"out of range, and a state not found", "/Over gs /Im0 Do /Missing gs /Im0 Do", "", "", {1.0, 1.0}},
        {"a form paints with the alpha in force", "/Half gs /Fm Do", "/Im0 Do", "", {0.5}},
        {"a form sets its own", "/Half gs /Fm Do", "/Quarter gs /Im0 Do", "", {0.25}},
        {"a group multiplies", "/Half gs /Fm Do", "/Half gs /Im0 Do", "/Group << /S /Transparency >>", {0.25}},
        {"a group starts opaque", "/Half gs /Fm Do", "/Im0 Do", "/Group << /S /Transparency >>", {0.5}},
        {"the form's state does not outlive it", "/Fm Do /Im0 Do", "/Quarter gs /Im0 Do", "", {0.25, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto image = f.image("Im0");
        // The alpha as an object of its own, so that reading it means following a reference.
        const auto ref = f.b.add("0.4");
        const std::string states = "/ExtGState << /Half << /ca 0.5 >> /Quarter << /ca 0.25 >> /Ref << /ca " +
                                   PdfBuilder::ref(ref) + " >> /Stroke << /CA 0.3 >> /Over << /ca 7 >> >>";
        // The same states go to the page and to the form, because a form with /Resources of its
        // own does not look in the page's.
        f.resources = states;
        if (!c.form.empty())
            f.form(
                "Fm", c.form,
                c.form_extra + " /Resources << /XObject << /Im0 " + PdfBuilder::ref(image) + " >> " + states + " >>");
        Document doc = f.build({c.content});
        std::vector<double> got;
        // The whole list is compared, so the count and the order of the drawings are checked along
        // with their alphas.
        for (const auto& p : listing(doc)) got.push_back(p.alpha);
        EXPECT_EQ(got, c.alphas);
    }
}

// Text shown in a clipping mode (Tr 4 to 7) clips what is drawn after its
// ET, as a path's W does: the picture's visible part is bounded by the
// boxes its glyphs lie in (the font's /FontBBox at each glyph's place). F1
// is a simple font (A 500, B 600 wide, box 0 -200 1000 800), F0 a Type 0
// font under Identity-H (CID 1 500 wide, the others 1000, box 0 -100 1000
// 900), FV the same under Identity-V (CID 2 with /W2 w1y -500, v 100 800,
// the others by /DW2 880 -1000). Std is Helvetica, which states no widths:
// its published ones (A and B 667, W 944) and box (-166 -225 1000 931);
// StdW the same with B drawn as W and a box of its own. TT is a TrueType
// font named Arial,Bold without widths, read as Helvetica-Bold (A and B
// 722, box -170 -228 1003 962). CV, CH, CN and CS are FV's descendant under
// embedded CMaps: identity ones with /WMode 1, with /WMode 0, named
// Identity-V without a /WMode, and one whose codes name the next CID.
TEST(ImagePlacements, TextShownAsAClipClipsWhatFollows) {
    struct Case {
        const char* what;
        std::string content;
        std::optional<Box> visible;
    };
    // The picture covers (0, 0)–(500, 500), more than the text does, so the visible part is the
    // text's box alone. The leading space separates it from the operator before it.
    const std::string picture = " q 500 0 0 500 0 0 cm /Im0 Do Q";
    // With size 10, A covers 100 to 110 across and moves the pen by 5, so B covers 105 to 115. A
    // number of -1000 in TJ moves the pen 10 further, to 125 at the right. At 50 percent scale
    // with spacing 1 the step is (5 + 1) × 0.5 = 3 and a box is 5 wide, ending at 108. T* goes
    // down 12 and the rise adds 2, so the baseline is 90 and the box runs from 88 to 98. Under the
    // doubled matrix (50, 50) becomes (100, 100).
    const Case cases[] = {
        {"mode 7", "BT /F1 10 Tf 7 Tr 100 100 Td (AB) Tj ET" + picture, Box{100, 98, 115, 108}},
        {"mode 4, filled as well", "BT /F1 10 Tf 4 Tr 100 100 Td (AB) Tj ET" + picture, Box{100, 98, 115, 108}},
        {"mode 3 does not clip", "BT /F1 10 Tf 3 Tr 100 100 Td (AB) Tj ET" + picture, std::nullopt},
        {"Q ends the clip", "q BT /F1 10 Tf 7 Tr 100 100 Td (AB) Tj ET Q" + picture, std::nullopt},
        {"only from ET on", "BT /F1 10 Tf 7 Tr 100 100 Td (AB) Tj" + picture + " ET", std::nullopt},
        {"TJ's numbers move the pen", "BT /F1 10 Tf 7 Tr 100 100 Td [(A) -1000 (B)] TJ ET" + picture,
         Box{100, 98, 125, 108}},
        {"scaled, with spacing", "BT /F1 10 Tf 7 Tr 50 Tz 1 Tc 100 100 Td (AB) Tj ET" + picture,
         Box{100, 98, 108, 108}},
        {"risen, on the next line", "BT /F1 10 Tf 7 Tr 12 TL 2 Ts 100 100 Td T* (A) Tj ET" + picture,
         Box{100, 88, 110, 98}},
        {"by Tm, under the matrix",
         "2 0 0 2 0 0 cm BT /F1 10 Tf 7 Tr 1 0 0 1 50 50 Tm (AB) Tj ET 0.5 0 0 0.5 0 0 cm" + picture,
         Box{100, 96, 130, 116}},
        {"two-byte codes", "BT /F0 10 Tf 7 Tr 100 100 Td <00010002> Tj ET" + picture, Box{100, 99, 115, 109}},
        {"a standard font without widths", "BT /Std 10 Tf 7 Tr 100 100 Td (AB) Tj ET" + picture,
         Box{98.34, 97.75, 116.67, 109.31}},
        {"a standard font by its encoding, in its descriptor's box",
         "BT /StdW 10 Tf 7 Tr 100 100 Td (BA) Tj ET" + picture, Box{100, 98, 119.44, 108}},
        {"written downwards", "BT /FV 10 Tf 7 Tr 100 100 Td <00010002> Tj ET" + picture, Box{97.5, 81, 109, 100.2}},
        {"written downwards, TJ's numbers move the pen down",
         "BT /FV 10 Tf 7 Tr 100 100 Td [<0001> 500 <0002>] TJ ET" + picture, Box{97.5, 76, 109, 100.2}},
        {"written downwards, a number first", "BT /FV 10 Tf 7 Tr 100 100 Td [-1000 <0001>] TJ ET" + picture,
         Box{97.5, 100.2, 107.5, 110.2}},
        {"written downwards, a number moving the pen up",
         "BT /FV 10 Tf 7 Tr 100 100 Td [<0001> -500 <0002>] TJ ET" + picture, Box{97.5, 86, 109, 100.2}},
        {"written downwards, numbers before the clip mode",
         "BT /FV 10 Tf 100 100 Td [-1000] TJ 7 Tr <0001> Tj ET" + picture, Box{97.5, 100.2, 107.5, 110.2}},
        {"numbers before the clip mode, then another font",
         "BT /FV 10 Tf 100 100 Td [-1000] TJ /F1 10 Tf 7 Tr (A) Tj ET" + picture, Box{100, 108, 110, 118}},
        {"written across, numbers before the clip mode", "BT /F1 10 Tf 100 100 Td [-1000] TJ 7 Tr (A) Tj ET" + picture,
         Box{110, 98, 120, 108}},
        {"a TrueType font under a standard font's other name", "BT /TT 10 Tf 7 Tr 100 100 Td (AB) Tj ET" + picture,
         Box{98.3, 97.72, 117.25, 109.62}},
        {"an embedded CMap written downwards", "BT /CV 10 Tf 7 Tr 100 100 Td <00010002> Tj ET" + picture,
         Box{97.5, 81, 109, 100.2}},
        {"an embedded CMap written across", "BT /CH 10 Tf 7 Tr 100 100 Td <00010002> Tj ET" + picture,
         Box{100, 99, 115, 109}},
        {"an embedded CMap named Identity-V without /WMode 1 is written across",
         "BT /CN 10 Tf 7 Tr 100 100 Td <00010002> Tj ET" + picture, Box{100, 99, 115, 109}},
        {"an embedded CMap that maps codes to other CIDs narrows nothing",
         "BT /CS 10 Tf 7 Tr 100 100 Td <00010002> Tj ET" + picture, std::nullopt},
        {"no glyph shown narrows nothing", "BT /F1 10 Tf 7 Tr 100 100 Td () Tj ET" + picture, std::nullopt},
        {"within a W clip", "100 0 10 792 re W n BT /F1 10 Tf 7 Tr 100 100 Td (AB) Tj ET" + picture,
         Box{100, 98, 110, 108}},
        {"in a form", "/Fm Do", Box{100, 98, 115, 108}},
        {"a form takes the text state it is drawn with", "/F1 10 Tf 7 Tr /Bare Do", Box{100, 98, 115, 108}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // At size 10 this box reaches from 2 below the baseline to 8 above it, hence 98 to 108 for
        // text at y 100.
        const auto simple = f.b.add(
            "<< /Type /Font /Subtype /TrueType /BaseFont /Clip /FirstChar 65 /Widths [500 600] /FontDescriptor << "
            "/Type /FontDescriptor /FontName /Clip /Flags 32 /FontBBox [0 -200 1000 800] >> >>");
        // Codes are two bytes each: <00010002> shows CID 1, then CID 2. The first is 500 wide and
        // the box reaches from 1 below to 9 above, which gives 100 to 115 and 99 to 109.
        const auto cid = f.b.add(
            "<< /Type /Font /Subtype /Type0 /BaseFont /Clip /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
            "/Subtype /CIDFontType2 /BaseFont /Clip /DW 1000 /W [1 [500]] /FontDescriptor << /Type /FontDescriptor "
            "/FontName /Clip /Flags 32 /FontBBox [0 -100 1000 900] >> >>] >>");
        // Written downwards, a glyph hangs from the pen by its position vector. CID 1 has none of
        // its own, so half its width and 880 are used: its origin is (97.5, 91.2) and its box runs
        // from 90.2 to 100.2. The pen then drops 10 to y 90, and CID 2, with vector (100, 800),
        // has its origin at (99, 82) and its box from (99, 81) to (109, 91). The two together give
        // (97.5, 81)–(109, 100.2). A positive number in TJ lowers the pen further, a negative one
        // raises it.
        const auto vertical = f.b.add(
            "<< /Type /Font /Subtype /Type0 /BaseFont /Clip /Encoding /Identity-V /DescendantFonts [<< /Type /Font "
            "/Subtype /CIDFontType2 /BaseFont /Clip /DW 1000 /W [1 [500]] /DW2 [880 -1000] /W2 [2 [-500 100 800]] "
            "/FontDescriptor << /Type /FontDescriptor /FontName /Clip /Flags 32 /FontBBox [0 -100 1000 900] >> >>] >>");
        // There are no widths and no descriptor here, so both come from the published metrics. The
        // left side is 100 - 1.66 = 98.34, and B starts at 106.67 and ends at 116.67.
        const auto standard = f.b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        // Code 66 is B, drawn as W and 944 wide. The test shows B first, so A starts at 109.44 and
        // its box ends at 119.44.
        const auto standard_w = f.b.add(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [66 /W] >> "
            "/FontDescriptor << /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 -200 1000 800] >> "
            ">>");
        // The right side is 100 + 7.22 + 10.03 = 117.25, from the bold widths and box.
        const auto true_type = f.b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>");
        // Builds a Type 0 font whose /Encoding is a CMap stream and gives back its reference. The
        // three arguments are what the cases vary: the CMap's name, its writing mode and the CID
        // that code 0 stands for.
        const auto under_cmap = [&](std::string_view name, std::string_view mode, int first_cid) {
            // The range maps the codes 0000 to FFFF to consecutive CIDs from first_cid. With 0
            // each code is its own CID; with 1 the code 0001 means CID 2.
            const auto cmap = f.b.add_stream(
                fmt::format("/Type /CMap /CMapName /{} /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                            "/Supplement 0 >>",
                            name),
                fmt::format("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /{} def {} "
                            "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> <FFFF> {} "
                            "endcidrange endcmap CMapName currentdict /CMap defineresource pop end end",
                            name, mode, first_cid));
            return PdfBuilder::ref(f.b.add(
                "<< /Type /Font /Subtype /Type0 /BaseFont /Clip /Encoding " + PdfBuilder::ref(cmap) +
                " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Clip /DW 1000 /W [1 [500]] /DW2 "
                "[880 -1000] /W2 [2 [-500 100 800]] /FontDescriptor << /Type /FontDescriptor /FontName /Clip /Flags "
                "32 /FontBBox [0 -100 1000 900] >> >>] >>"));
        };
        // The order in which the calls among these arguments run is not fixed, so the object
        // numbers may differ between compilers. Nothing depends on them, as each call returns the
        // reference it made.
        f.resources =
            fmt::format("/Font << /F1 {} /F0 {} /FV {} /Std {} /StdW {} /TT {} /CV {} /CH {} /CN {} /CS {} >>",
                        PdfBuilder::ref(simple), PdfBuilder::ref(cid), PdfBuilder::ref(vertical),
                        PdfBuilder::ref(standard), PdfBuilder::ref(standard_w), PdfBuilder::ref(true_type),
                        under_cmap("Mine-V", "/WMode 1 def", 0), under_cmap("Mine-H", "/WMode 0 def", 0),
                        under_cmap("Identity-V", "", 0), under_cmap("Shifted-V", "/WMode 1 def", 1));
        f.image("Im0");
        // Neither form brings resources, so /F1 and /Im0 are found in the page's.
        f.form("Fm", "BT /F1 10 Tf 7 Tr 100 100 Td (AB) Tj ET" + picture);
        // Sets no font and no rendering mode. The clip appears only if the form starts with the
        // text state in force where it is drawn.
        f.form("Bare", "BT 100 100 Td (AB) Tj ET" + picture);
        Document doc = f.build({c.content});
        const auto list = listing(doc);
        ASSERT_EQ(list.size(), 1u);
        ASSERT_EQ(list[0].visible.has_value(), c.visible.has_value());
        if (c.visible) expect_box(*list[0].visible, *c.visible);
    }
}

TEST(ImagePlacements, ImagesTheLayersHideAreNotListed) {
    struct Case {
        const char* what;
        std::string content;
        // The op_index of each placement listed, in order.
        std::vector<std::size_t> listed;
    };
    // BDC is operation 0 and Do operation 1, so the drawing after EMC is number 3. Being hidden
    // carries inwards: a shown layer inside a hidden one stays hidden, and so does a form drawn
    // there.
    const Case cases[] = {
        {"in the hidden layer", "/OC /Off BDC /Im0 Do EMC", {}},
        {"in the shown layer", "/OC /On BDC /Im0 Do EMC", {1}},
        {"after the hidden layer ends", "/OC /Off BDC /Im0 Do EMC /Im0 Do", {3}},
        {"shown nested in hidden", "/OC /Off BDC /OC /On BDC /Im0 Do EMC EMC", {}},
        {"inline in the hidden layer", "/OC /Off BDC BI /W 4 /H 3 /CS /G /BPC 8 ID\nabcdefghijkl\nEI EMC", {}},
        {"its own /OC hides it", "/Own Do", {}},
        {"a form drawn in the hidden layer", "/OC /Off BDC /Fm1 Do EMC", {}},
        {"a form whose own /OC hides it", "/FmOwn Do", {}},
        {"a hidden layer inside a form", "/FmIn Do", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto off = f.b.add("<< /Type /OCG /Name (Off) >>");
        const auto on = f.b.add("<< /Type /OCG /Name (On) >>");
        // A BDC names its layer through this dictionary, so /Off and /On in the content lead to
        // the two groups.
        f.resources = fmt::format("/Properties << /Off {} /On {} >>", PdfBuilder::ref(off), PdfBuilder::ref(on));
        // Only the first group is listed under /OFF; the other keeps the default, which is on.
        f.catalog = fmt::format("/OCProperties << /OCGs [{0} {1}] /D << /OFF [{0}] >> >>", PdfBuilder::ref(off),
                                PdfBuilder::ref(on));
        f.image("Im0");
        f.image("Own", "/OC " + PdfBuilder::ref(off));
        f.form("Fm1", "/Im0 Do");
        f.form("FmOwn", "/Im0 Do", "/OC " + PdfBuilder::ref(off));
        // The form has no resources of its own, so /Off is looked up in the page's /Properties.
        f.form("FmIn", "/OC /Off BDC /Im0 Do EMC");
        Document doc = f.build({c.content});
        std::vector<std::size_t> listed;
        for (const auto& p : listing(doc)) listed.push_back(p.op_index);
        EXPECT_EQ(listed, c.listed);
    }
}

TEST(ImagePlacements, ImageInsideAForm) {
    Fixture f;
    f.image("Im0");
    // 200 by 100 halved by the form's /Matrix is 100 by 50. The page then shifts it by 100 both
    // ways, which gives (100, 100)–(200, 150).
    f.form("Fm0", "200 0 0 100 0 0 cm /Im0 Do", "/Matrix [0.5 0 0 0.5 0 0]");
    Document doc = f.build({"q 1 0 0 1 100 100 cm /Fm0 Do Q"});
    const auto list = listing(doc);
    ASSERT_EQ(list.size(), 1u);
    // The path holds the index of the Do that enters each form: here operation 2 of the page,
    // after q and cm. op_index counts inside the form, where cm is 0 and the image 1.
    EXPECT_EQ(list[0].path, (std::vector<std::size_t>{2}));
    EXPECT_EQ(list[0].op_index, 1u);
    EXPECT_EQ(list[0].form_names, (std::vector<std::string>{"Fm0"}));
    expect_box(list[0].bbox, {100, 100, 200, 150});
}

TEST(ImagePlacements, NestingCyclesAndTheFormBudget) {
    // Nine nested forms, each drawing an image and the next: the ninth's image is not listed.
    {
        Fixture f;
        f.image("Im0");
        // Each form draws its image before it enters the next, so the listing runs from the
        // outermost to the innermost. The last form names F10, which does not exist.
        for (int k = 9; k >= 1; --k) f.form(fmt::format("F{}", k), fmt::format("/Im0 Do /F{} Do", k + 1));
        Document doc = f.build({"/F1 Do"});
        const auto list = listing(doc);
        ASSERT_EQ(list.size(), 8u);
        // The last image sits eight forms deep, the deepest level that is still entered.
        EXPECT_EQ(list.back().path.size(), 8u);
    }
    // A form that draws itself, and two that draw each other.
    {
        Fixture f;
        f.image("Im0");
        f.form("Self", "/Im0 Do /Self Do");
        f.form("A", "/Im0 Do /B Do");
        f.form("B", "/A Do");
        Document doc = f.build({"/Self Do /A Do"});
        // One image from Self and one from A. A form met again while it is still being walked is
        // not entered, so the drawing of Self in itself and that of A in B add nothing.
        EXPECT_EQ(listing(doc).size(), 2u);
    }
    // 5000 drawings of a form: only the first 4096 entries are walked.
    {
        Fixture f;
        f.image("Im0");
        f.form("Fm0", "/Im0 Do");
        std::string content;
        for (int k = 0; k < 5000; ++k) content += "/Fm0 Do\n";
        Document doc = f.build({content});
        // Each form entered lists one image, so the count of images is the count of forms entered.
        EXPECT_EQ(listing(doc).size(), ie::FORM_BUDGET);
    }
}

// A form whose Flate data inflates past the decode limit, drawn a thousand
// times: refused once (the decoded forms are kept for the listing), so the
// listing ends at once and still finds the image the page draws itself.
TEST(ImagePlacements, AFlateBombFormIsDecodedOnceWithinTheLimit) {
    // Filled with spaces, which are blanks to a content stream. What matters is the length, 1024
    // bytes past the limit.
    std::vector<std::uint8_t> zeros(ie::FORM_DECODE_LIMIT + 1024, ' ');
    // The variable first holds the room available; compress2 then sets it to the size really
    // written, and the resize below cuts the buffer to it.
    uLongf packed_size = compressBound(static_cast<uLong>(zeros.size()));
    std::string packed(packed_size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, zeros.data(),
                        static_cast<uLong>(zeros.size()), 1),
              Z_OK);
    packed.resize(packed_size);
    zeros = {};
    Fixture f;
    f.image("Im0");
    f.form("Bomb", packed, "/Filter /FlateDecode");
    std::string content;
    for (int k = 0; k < 1000; ++k) content += "/Bomb Do\n";
    Document doc = f.build({content + "/Im0 Do"});
    const auto list = listing(doc);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Im0");
}

TEST(ImagePlacements, ResourcesAndDimensions) {
    PdfBuilder b;
    const auto pages = b.reserve();
    // The size entries are handed over as raw text, because their odd forms are what this test is
    // about.
    auto img = [&](const std::string& dims) {
        return b.add_stream("/Type /XObject /Subtype /Image " + dims + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                            "x");
    };
    // A real number is not taken as a width, so 100.0 is listed as 0.
    const auto a = img("/Width 100.0 /Height 2");
    // A negative width is listed as 0, and a height beyond 32 bits as the largest 32-bit value,
    // 4294967295.
    const auto c = img("/Width -5 /Height 10000000000");
    // The short keys of inline images are read on an image object too.
    const auto d = img("/W 7 /H 8");
    const auto inner = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "/A Do");
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /Contents " +
                            PdfBuilder::ref(b.add_stream("", "/A Do /C Do /D Do /Direct Do /Gone Do /Fm Do")) + " >>");
    // The page has no resources and takes these from the page tree. /Direct is a plain dictionary
    // without a stream and /Gone points at an object that is not in the file; neither is listed.
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 /Resources << /XObject << /A " +
                     PdfBuilder::ref(a) + " /C " + PdfBuilder::ref(c) + " /D " + PdfBuilder::ref(d) +
                     " /Direct << /Subtype /Image >> /Gone 99 0 R /Fm " + PdfBuilder::ref(inner) + " >> >> >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    Document doc = load(b.build());
    const auto list = listing(doc);
    ASSERT_EQ(list.size(), 4u);  // A, C, D and A again inside the form that inherits the page's resources
    EXPECT_EQ(list[0].width, 0u);
    EXPECT_EQ(list[0].height, 2u);
    EXPECT_EQ(list[1].width, 0u);
    EXPECT_EQ(list[1].height, 4294967295u);
    EXPECT_EQ(list[2].width, 7u);
    EXPECT_EQ(list[2].height, 8u);
    EXPECT_EQ(list[3].form_names, (std::vector<std::string>{"Fm"}));
}

TEST(ImagePlacements, SubtypeAndSizeWrittenAsObjectsOfTheirOwn) {
    // As the SHA-1 collision files write their image: /Subtype, /Width and
    // /Height each a reference.
    PdfBuilder b;
    const auto pages = b.reserve();
    // The name /Image is an object of its own, so the drawing is known as an image only once the
    // reference is followed.
    const auto kind = b.add("/Image");
    const auto width = b.add("30");
    const auto height = b.add("20");
    const auto image =
        b.add_stream("/Type /XObject /Subtype " + PdfBuilder::ref(kind) + " /Width " + PdfBuilder::ref(width) +
                         " /Height " + PdfBuilder::ref(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                     std::string(600, 'x'));
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /Contents " +
                            PdfBuilder::ref(b.add_stream("", "q 300 0 0 200 10 20 cm /Im Do Q")) +
                            " /Resources << /XObject << /Im " + PdfBuilder::ref(image) + " >> >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    Document doc = load(b.build());
    const auto list = listing(doc);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::pair(list[0].width, list[0].height), std::pair(30u, 20u));
    // The sums 10 + 300 and 20 + 200 are whole numbers, so the box can be compared without a
    // tolerance.
    EXPECT_EQ(list[0].bbox, (std::array<double, 4>{10, 20, 310, 220}));
}

TEST(ImagePlacements, IdentitiesFollowEveryOperation) {
    Fixture f;
    f.image("Im0");
    f.form("Fm0", "/Im0 Do");
    const std::string content = "q 10 0 0 10 0 0 cm /Im0 Do Q /Fm0 Do";
    // The second page has the same drawings and one more operation after them. The boxes therefore
    // agree, but every identity differs, since it depends on the whole content and not just on the
    // drawing.
    Document doc = f.build({content, content + " 0 g"});
    const auto first = listing(doc, 1);
    ASSERT_EQ(first.size(), 2u);
    // Listing the same content twice gives equal results, without which a handle could not be used
    // after a second listing.
    EXPECT_EQ(listing(doc, 1), first);
    const auto changed = listing(doc, 2);
    ASSERT_EQ(changed.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_NE(changed[k].id, first[k].id);
        EXPECT_EQ(changed[k].bbox, first[k].bbox);
    }
}

// ---- editing ---------------------------------------------------------------------------

std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h) {
    // Three bytes for each RGB pixel. Widening w first makes the product a size_t, so it cannot
    // overflow in 32 bits.
    auto png = folivane_extract::png::encode_png(std::vector<std::uint8_t>(std::size_t{w} * h * 3, 77), w, h,
                                                 folivane_extract::png::PngColor::Rgb);
    EXPECT_TRUE(png.has_value());
    return png ? *png : std::vector<std::uint8_t>{};
}

TEST(PlacementEdits, MoveFoldsIntoTheWrapperOrWrapsABareDo) {
    struct Case {
        const char* what;
        std::string content;
        Box rect;
        // Operators that an edit writes get reals such as 200.0, while those it leaves alone keep
        // their digits, so the text also shows which operations were touched.
        std::string expected;
        // The index of the Do after the edit. A bare Do goes from 0 to 2, as q and cm now stand
        // before it.
        std::size_t index;
    };
    // The new cm is the width, 0, 0, the height and the lower left corner: {100, 100, 300, 200}
    // gives 200 by 100 at (100, 100). Corners given the other way round are put in order first and
    // yield the same text. In the rounding case the sum 1e-1 + 1 must come out as 1.1, without the
    // further digits a double might show.
    const Case cases[] = {
        {"wrapper",
         "q 200 0 0 100 50 600 cm /Im0 Do Q",
         {100, 100, 300, 200},
         "q\n200.0 0.0 0.0 100.0 100.0 100.0 cm\n/Im0 Do\nQ",
         2},
        {"swapped corners",
         "q 200 0 0 100 50 600 cm /Im0 Do Q",
         {300, 200, 100, 100},
         "q\n200.0 0.0 0.0 100.0 100.0 100.0 cm\n/Im0 Do\nQ",
         2},
        {"bare", "/Im0 Do", {0, 0, 10, 20}, "q\n10.0 0.0 0.0 20.0 0.0 0.0 cm\n/Im0 Do\nQ", 2},
        {"rounded to 32 bits", "/Im0 Do", {0, 0, 0.1, 1e-1 + 1}, "q\n0.1 0.0 0.0 1.1 0.0 0.0 cm\n/Im0 Do\nQ", 2},
        // A picture inside a clip of its own, as office programs write them:
        // the clip moves with it (one cm after the group's q), or the moved
        // picture would be clipped away.
        {"own clip",
         "q 50 600 200 100 re W n q 200 0 0 100 50 600 cm /Im0 Do Q Q",
         {100, 100, 300, 200},
         "q\n1.0 0.0 0.0 1.0 50.0 -500.0 cm\n50 600 200 100 re\nW\nn\nq\n200 0 0 100 50 600 cm\n/Im0 Do\nQ\nQ",
         7},
        {"own clip moved again folds into its cm",
         "q 1 0 0 1 50 -500 cm 50 600 200 100 re W* n q 200 0 0 100 50 600 cm /Im0 Do Q Q",
         {0, 0, 100, 50},
         "q\n0.5 0.0 0.0 0.5 -25.0 -300.0 cm\n50 600 200 100 re\nW*\nn\nq\n200 0 0 100 50 600 cm\n/Im0 Do\nQ\nQ",
         7},
        // A clip shared with other drawing is not the picture's own: only the
        // picture moves.
        {"shared clip",
         "q 0 0 612 792 re W n q 200 0 0 100 50 600 cm /Im0 Do Q 0 0 m 10 10 l S Q",
         {100, 100, 300, 200},
         "q\n0 0 612 792 re\nW\nn\nq\n200.0 0.0 0.0 100.0 100.0 100.0 cm\n/Im0 Do\nQ\n0 0 m\n10 10 l\nS\nQ",
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.image("Im0");
        Document doc = f.build({c.content});
        const auto before = listing(doc);
        ASSERT_EQ(before.size(), 1u);
        auto moved = ie::set_placement_rect(doc, 1, ref_of(before[0]), c.rect);
        ASSERT_TRUE(moved) << moved.error().to_string();
        // For the picture with its own clip the move goes from (50, 600) to (100, 100), hence a
        // shift of 50 and -500 with the size unchanged. Moved again to 100 by 50 at the origin,
        // the scale is 0.5, and the shifts are -(0.5 × 50) = -25 and -(0.5 × 600) = -300. The
        // existing cm is rewritten, so repeated moves do not pile up operators.
        EXPECT_EQ(page_text(doc), c.expected);
        EXPECT_EQ(moved->op_index, c.index);
        const auto after = listing(doc);
        ASSERT_EQ(after.size(), 1u);
        // The handle returned by the edit matches a fresh listing, so a caller can go on editing
        // with it.
        EXPECT_EQ(after[0].id, moved->id);
        // The expected box has its corners in order, whichever way round the rectangle was given.
        expect_box(after[0].bbox, {std::min(c.rect[0], c.rect[2]), std::min(c.rect[1], c.rect[3]),
                                   std::max(c.rect[0], c.rect[2]), std::max(c.rect[1], c.rect[3])});
    }
}

TEST(PlacementEdits, RefusalsChangeNothing) {
    const double nan = std::nan("");
    const double inf = INFINITY;
    struct Case {
        const char* what;
        std::string content;
        Box rect;
        std::string error;
    };
    // NaN needs a case of its own because any ordered comparison with it is false, so a plain test
    // for too small a width would not catch it. The flat placement has a matrix of height 0, which
    // has no inverse and cannot be carried over to another rectangle; it is listed all the same.
    const Case cases[] = {
        {"too narrow",
         "q 200 0 0 100 50 600 cm /Im0 Do Q",
         {0, 0, 0.009, 10},
         "image error: the image rectangle is empty or not finite"},
        {"nan",
         "q 200 0 0 100 50 600 cm /Im0 Do Q",
         {0, 0, nan, 10},
         "image error: the image rectangle is empty or not finite"},
        {"infinite",
         "q 200 0 0 100 50 600 cm /Im0 Do Q",
         {0, 0, 10, inf},
         "image error: the image rectangle is empty or not finite"},
        {"flat placement",
         "q 200 0 0 0 50 600 cm /Im0 Do Q",
         {0, 0, 10, 10},
         "image error: the image placement has no area on the page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.image("Im0");
        Document doc = f.build({c.content});
        // A copy of all objects, so a change anywhere in the document shows, not just one in the
        // page's content.
        const auto before = doc.objects;
        const auto list = listing(doc);
        ASSERT_EQ(list.size(), 1u);
        auto r = ie::set_placement_rect(doc, 1, ref_of(list[0]), c.rect);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), c.error);
        EXPECT_EQ(doc.objects, before);
    }
}

TEST(PlacementEdits, StaleHandlesAreRefused) {
    Fixture f;
    f.image("Im0");
    Document doc = f.build({"/Im0 Do /Im0 Do"});
    const auto list = listing(doc);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(ie::remove_placement(doc, 1, ref_of(list[0])));
    // Taken after the removal that succeeds, as the starting point for the two that must fail: one
    // handle names index 1, which no longer exists, the other names index 0 with the identity of
    // the drawing that was removed.
    const auto before = doc.objects;
    // The second drawing now stands at index 0 with another identity.
    for (const auto& stale : {ref_of(list[1]), ie::PlacementRef{list[0].id, {}, 0}}) {
        auto r = ie::remove_placement(doc, 1, stale);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), std::string(ie::STALE_TEXT));
        EXPECT_EQ(doc.objects, before);
    }
}

TEST(PlacementEdits, ReplaceFitsAndReleasesTheOldImage) {
    Fixture f;
    // The empty name keeps the mask out of the resources, so only the /SMask of the old image
    // leads to it.
    const auto mask = f.image("");
    const auto old = f.image("Im0", fmt::format("/SMask {} 0 R", mask));
    Document doc = f.build({"q 200 0 0 100 50 600 cm /Im0 Do Q"});
    auto r = ie::replace_placement_image(doc, 1, ref_of(listing(doc)[0]), png_of(100, 100));
    ASSERT_TRUE(r) << r.error().to_string();
    // The new picture keeps its proportions inside the old box of 200 by 100: the square becomes
    // 100 by 100 and is centred, so its left side is 50 + (200 - 100) / 2 = 100.
    EXPECT_EQ(page_text(doc), "q\n100.0 0.0 0.0 100.0 100.0 600.0 cm\n/FolivaneIm1 Do\nQ");
    EXPECT_FALSE(doc.objects.contains({old, 0}));
    // The mask has to go with the image, as nothing else refers to it.
    EXPECT_FALSE(doc.objects.contains({mask, 0}));
    const auto list = listing(doc);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].width, 100u);
    EXPECT_EQ(list[0].id, r->id);
}

TEST(PlacementEdits, ReplaceKeepsWhatIsStillUsedAndPicksAFreeName) {
    Fixture f;
    const auto old = f.image("Im0");
    // Takes the first name the edit would choose, so the new image has to be called FolivaneIm2.
    f.image("FolivaneIm1");
    Document doc = f.build({"q 200 0 0 100 50 600 cm /Im0 Do Q /Im0 Do"});
    auto r = ie::replace_placement_image(doc, 1, ref_of(listing(doc)[0]), png_of(4, 4));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(page_text(doc).find("/FolivaneIm2 Do") != std::string::npos);
    // The second drawing on the page still uses the old image.
    EXPECT_TRUE(doc.objects.contains({old, 0}));
}

TEST(PlacementEdits, ReplaceRefusesDataOfOtherFormats) {
    struct Case {
        std::vector<std::uint8_t> data;
        std::string error;
    };
    // Two bytes of a JPEG start are too few to be recognised and give the general message. With
    // the third byte the data counts as a JPEG and fails later, as one that cannot be read.
    const Case cases[] = {
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "image error: unsupported image data: expected JPEG or PNG"},
        {{0xFF, 0xD8}, "image error: unsupported image data: expected JPEG or PNG"},
        {{0xFF, 0xD8, 0xFF}, "image error: not a valid JPEG"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.image("Im0");
        Document doc = f.build({"/Im0 Do"});
        const auto before = doc.objects;
        auto r = ie::replace_placement_image(doc, 1, ref_of(listing(doc)[0]), c.data);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), c.error);
        EXPECT_EQ(doc.objects, before);
    }
}

TEST(PlacementEdits, RemoveDeletesTheWrapperOrTheOperation) {
    struct Case {
        const char* what;
        std::string content;
        // Index into the listing, not into the page's operations.
        std::size_t which;
        std::string expected;
        bool image_stays;
    };
    // With a wrapper, everything from q to Q goes, the cm included; a bare drawing loses only its
    // Do, and the colour operators around it stay. In the last case the inline image is the first
    // placement, so Im0 is still drawn afterwards and its object stays.
    const Case cases[] = {
        {"wrapper", "q 200 0 0 100 50 600 cm /Im0 Do Q 0 g", 0, "0 g", false},
        {"bare", "1 g /Im0 Do 0 g", 0, "1 g\n0 g", false},
        {"still drawn", "/Im0 Do /Im0 Do", 0, "/Im0 Do", true},
        {"inline", "BI /W 1 /H 1 /CS /G /BPC 8 ID\na\nEI /Im0 Do", 0, "/Im0 Do", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto image = f.image("Im0");
        Document doc = f.build({c.content});
        ASSERT_TRUE(ie::remove_placement(doc, 1, ref_of(listing(doc)[c.which])));
        EXPECT_EQ(page_text(doc), c.expected);
        EXPECT_EQ(doc.objects.contains({image, 0}), c.image_stays);
    }
}

TEST(PlacementEdits, SharedFormsAreCopiedForTheEditedDrawing) {
    Fixture f;
    f.image("Im0");
    const auto form = f.form("Fm0", "q 200 0 0 100 0 0 cm /Im0 Do Q");
    Document doc = f.build({"/Fm0 Do", "/Fm0 Do"});
    // A copy by value, so the later comparison is with the form as it was before the edit.
    const auto form_before = **(*doc.get_object({form, 0}))->as_stream();
    auto moved = ie::set_placement_rect(doc, 1, ref_of(listing(doc, 1)[0]), {10, 10, 110, 60});
    ASSERT_TRUE(moved) << moved.error().to_string();
    // Page 2 draws the same form, so changing it in place would move the picture there too. Page 1
    // is given a copy under a new name instead.
    EXPECT_EQ(page_text(doc, 1), "/FolivaneFm1 Do");
    EXPECT_EQ(page_text(doc, 2), "/Fm0 Do");
    EXPECT_EQ(**(*doc.get_object({form, 0}))->as_stream(), form_before);
    expect_box(listing(doc, 1)[0].bbox, {10, 10, 110, 60});
    // 200 by 100 at the origin, as the original form draws it.
    expect_box(listing(doc, 2)[0].bbox, {0, 0, 200, 100});

    // Edited again: a new copy FolivaneFm2, and the first copy, now unused, is gone.
    const auto first_copy = *(*doc.get_dictionary(doc.get_pages().at(1)))
                                 ->find("Resources")
                                 ->if_dict()
                                 ->find("XObject")
                                 ->if_dict()
                                 ->find("FolivaneFm1")
                                 ->if_reference();
    // Listed again first, since the earlier edit changed both the content and the identity.
    ASSERT_TRUE(ie::set_placement_rect(doc, 1, ref_of(listing(doc, 1)[0]), {20, 20, 120, 70}));
    EXPECT_EQ(page_text(doc, 1), "/FolivaneFm2 Do");
    EXPECT_FALSE(doc.objects.contains(first_copy));
    // The original stays because page 2 still draws it.
    EXPECT_TRUE(doc.objects.contains({form, 0}));
}

TEST(PlacementEdits, AFormDrawnTwiceKeepsItsSecondDrawing) {
    Fixture f;
    f.image("Im0");
    const auto form = f.form("Fm0", "q 200 0 0 100 0 0 cm /Im0 Do Q");
    Document doc = f.build({"/Fm0 Do 1 0 0 1 300 300 cm /Fm0 Do"});
    // The first placement is the image inside the first drawing of the form. The form itself must
    // not lose it, as the second drawing shows the same object.
    ASSERT_TRUE(ie::remove_placement(doc, 1, ref_of(listing(doc)[0])));
    const auto list = listing(doc);
    ASSERT_EQ(list.size(), 1u);
    // The second drawing stands where it did: the shift of 300 plus 200 by 100.
    expect_box(list[0].bbox, {300, 300, 500, 400});
    // It still goes by the original name; only the edited drawing was given another.
    EXPECT_EQ(list[0].form_names, (std::vector<std::string>{"Fm0"}));
    EXPECT_TRUE(doc.objects.contains({form, 0}));
}

TEST(PlacementEdits, NamesAFormWithoutResourcesStillUsesStay) {
    // Page draws Im0 once directly and once through forms without resources
    // of their own; removing the direct drawing keeps Im0. Nine such forms
    // deep, the search gives up and counts the name as used.
    for (const int depth : {1, 9}) {
        SCOPED_TRACE(depth);
        Fixture f;
        const auto image = f.image("Im0");
        // At depth 9 this makes a chain in which each form draws the next and the last one is
        // empty. At depth 1 it makes only an empty G1, which the page does not draw.
        for (int k = depth; k >= 1; --k) f.form(fmt::format("G{}", k), k == depth ? "" : fmt::format("/G{} Do", k + 1));
        // The innermost form of the one-deep case draws the image.
        if (depth == 1) f.form("G1b", "/Im0 Do");
        // At depth 9 none of the forms draws Im0, so the name stays only because the search stops
        // before it reaches the end of the chain.
        Document doc = f.build({depth == 1 ? "/Im0 Do /G1b Do" : "/Im0 Do /G1 Do"});
        ASSERT_TRUE(ie::remove_placement(doc, 1, ref_of(listing(doc)[0])));
        EXPECT_TRUE(doc.objects.contains({image, 0}));
        // The object alone is not enough: the form finds the image by name in the page's
        // resources, so the entry has to stay as well.
        const Dictionary res = ie::direct_xobjects(doc, ie::inherited_resources(doc, doc.get_pages().at(1)));
        EXPECT_TRUE(res.find("XObject")->if_dict()->has("Im0"));
    }
}

// A failure after the first change (the inner form's content has bytes the
// lenient reading skipped, so it cannot be written back): the error comes
// back; undoing what was done is the caller's (the open document's edit step).
TEST(PlacementEdits, AFailureAfterPartialWorkIsReported) {
    Fixture f;
    f.image("Im0");
    // The stray bracket is passed over when the content is read, so the image is listed as usual
    // and the trouble appears only on writing.
    f.form("Inner", "/Im0 Do ]");
    f.form("Outer", "/Inner Do");
    Document doc = f.build({"/Outer Do"});
    const auto list = listing(doc);
    ASSERT_EQ(list.size(), 1u);
    // Two forms deep, so the edit has to deal with both Outer and Inner.
    ASSERT_EQ(list[0].path.size(), 2u);
    auto r = ie::remove_placement(doc, 1, ref_of(list[0]));
    ASSERT_FALSE(r);
    // The object table is not compared here, unlike in the other refusals, because part of the
    // work may already be done when this error appears.
    EXPECT_TRUE(r.error().to_string().starts_with("content encode: ")) << r.error().to_string();
}

}  // namespace
}  // namespace image_edit_test
