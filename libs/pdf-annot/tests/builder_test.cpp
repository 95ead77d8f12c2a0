/*
 * Builds annotations into an in-memory document and compares the resulting dictionaries and
 * appearance streams with exact text. A test fills in an AnnotationBuilder, passes it to build()
 * and follows /AP /N from the returned annotation to the drawing. Drawings use coordinates
 * relative to the first corner of the rectangle, while the dictionary entries hold page
 * coordinates. Because comparisons cover number format, key order and object numbers, a
 * harmless-looking change in the order of writing can fail them.
 */
#include "pdf_annot/builder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "folivane_objkit/writer.hpp"

namespace pdf_annot_builder_test {
namespace {

using namespace pdf_annot::builder;
using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

std::string text_of(const Object& o) {
    const auto bytes = folivane_objkit::writer::to_bytes(o);
    return std::string(bytes.begin(), bytes.end());
}

// Gives an empty string for an object that is no stream, which looks the same as an empty drawing.
// The id itself must exist in the document.
std::string content_of(const Document& d, ObjectId id) {
    const auto* s = (*d.get_object(id))->if_stream();
    return s ? std::string(s->content.begin(), s->content.end()) : std::string();
}

const Dictionary& dict_of(const Document& d, ObjectId id) { return **d.get_dictionary(id); }

// Keeps the dictionary's own order, so comparing the result also checks the order of entries.
std::vector<std::string> keys(const Dictionary& d) {
    std::vector<std::string> out;
    for (const auto& e : d) out.push_back(e.key.str());
    return out;
}

// The flags value is what makes /F 4 appear in the dictionaries; other fields keep their defaults,
// so a test sets just what it is about.
AnnotationBuilder of(AnnotationKind kind, std::array<double, 4> rect) {
    AnnotationBuilder b;
    b.subtype = kind;
    b.rect = rect;
    b.flags = 4;
    return b;
}

// Expects /AP to be a direct dictionary and its /N an indirect reference; a step that finds
// something else has nothing to dereference.
ObjectId appearance_of(const Document& d, ObjectId annot) {
    return *dict_of(d, annot).find("AP")->if_dict()->find("N")->if_reference();
}

TEST(AnnotationBuilder, HighlightIsAMultipliedFillUnderGs0) {
    Document d;
    auto b = of(AnnotationKind::Highlight, {10, 20, 110, 32});
    b.opacity = 0.4;
    b.color = Rgb{1, 1, 0};
    // Corners are given in the order upper left, upper right, lower left, lower right. The fill
    // expected below is still one rectangle the size of /Rect, 110 - 10 by 32 - 20.
    b.quad_points = std::vector<double>{10, 32, 110, 32, 10, 20, 110, 20};
    auto id = build(std::move(b), d);
    ASSERT_TRUE(id.has_value());
    // Objects in the order ExtGState, appearance, annotation.
    EXPECT_EQ(id->number, 3u);
    EXPECT_EQ(text_of(**d.get_object({1, 0})), "<</Type/ExtGState/ca 0.4/CA 0.4/BM/Multiply>>");
    const ObjectId ap = appearance_of(d, *id);
    // The outer q and Q keep the graphics state GS0 local to this drawing; the inner pair comes
    // from the filled rectangle itself.
    EXPECT_EQ(content_of(d, ap), "q\n/GS0 gs\nq\n1.0 1.0 0.0 rg\n0.0 0.0 100.0 12.0 re\nf\nQ\nQ");
    const auto& form = (*d.get_object(ap))->if_stream()->dict;
    EXPECT_EQ(keys(form), (std::vector<std::string>{"Type", "Subtype", "BBox", "Resources", "Length"}));
    EXPECT_EQ(text_of(*form.find("Resources")), "<</ExtGState<</GS0 1 0 R>>>>");
    EXPECT_EQ(keys(dict_of(d, *id)),
              (std::vector<std::string>{"Type", "Subtype", "Rect", "F", "C", "CA", "QuadPoints", "AP"}));
    EXPECT_EQ(text_of(*dict_of(d, *id).find("CA")), "0.4");
}

TEST(AnnotationBuilder, HighlightWithoutColourIsYellowWithoutOpacityEntries) {
    Document d;
    auto id = build(of(AnnotationKind::Highlight, {0, 0, 10, 10}), d);
    ASSERT_TRUE(id.has_value());
    // With no opacity set, ca and CA are left out rather than written as 1, but the blend mode
    // stays, so a highlight needs its ExtGState either way.
    EXPECT_EQ(text_of(**d.get_object({1, 0})), "<</Type/ExtGState/BM/Multiply>>");
    EXPECT_NE(content_of(d, appearance_of(d, *id)).find("1.0 1.0 0.0 rg"), std::string::npos);
}

TEST(AnnotationBuilder, DrawsEachKind) {
    struct Case {
        const char* what;
        AnnotationBuilder b;
        std::string content;
    };
    auto line_with_points = of(AnnotationKind::Line, {100, 100, 200, 150});
    // These are page coordinates: subtracting the corner 100, 100 gives a line from 0, 0 to 100,
    // 50. Without them the line runs across the box at half its height.
    line_with_points.line = std::array<double, 4>{100, 100, 200, 150};
    line_with_points.dash_pattern = std::vector<double>{3, 2};
    // The zigzag starts at half the height and moves 4 to the right each time, between y = 2 and y
    // = 0. The last step is cut short at the width, from 8 to 10.
    auto squiggly = of(AnnotationKind::Squiggly, {0, 0, 10, 4});
    auto ink = of(AnnotationKind::Ink, {50, 50, 90, 90});
    // Numbers are taken in pairs, so the trailing 75 is dropped, and the list {1} has no complete
    // point and draws nothing.
    ink.ink_list = std::vector<std::vector<double>>{{60, 60, 70, 80, 75}, {1}};
    auto circle = of(AnnotationKind::Circle, {0, 0, 20, 10});
    circle.interior_color = Rgb{0, 1, 0};
    // The corners are not sorted before the shift: 30, 35 less the first corner 40, 40 gives -10,
    // -5.
    auto swapped = of(AnnotationKind::PolyLine, {40, 40, 0, 0});
    swapped.vertices = std::vector<double>{40, 40, 30, 35};
    auto stamp = of(AnnotationKind::Stamp, {0, 0, 100, 40});
    stamp.color = Rgb{0, 0, 1};
    // UTF-8 input whose ë must come out as the single byte EB, which is its code in the
    // WinAnsiEncoding of the Helv font.
    stamp.name = "Zoë";
    const Case cases[] = {
        {"line without /L", of(AnnotationKind::Line, {0, 0, 100, 20}),
         "q\n0.0 0.0 0.0 RG\n1.0 w\n0.0 10.0 m\n100.0 10.0 l\nS\nQ"},
        {"line with /L and dash", line_with_points,
         "q\n0.0 0.0 0.0 RG\n1.0 w\n[3.0 2.0] 0.0 d\n0.0 0.0 m\n100.0 50.0 l\nS\nQ"},
        {"squiggly", squiggly, "q\n0.0 0.0 0.0 RG\n1.0 w\n0.0 2.0 m\n4.0 0.0 l\n8.0 2.0 l\n10.0 0.0 l\nS\nQ"},
        {"strike-out", of(AnnotationKind::StrikeOut, {0, 0, 10, 4}),
         "q\n0.0 0.0 0.0 RG\n1.0 w\n0.0 2.0 m\n10.0 2.0 l\nS\nQ"},
        {"ink: odd count and a single number", ink, "q\n0.0 0.0 0.0 RG\n1.0 w\n10.0 10.0 m\n20.0 30.0 l\nS\nQ"},
        {"filled circle", circle,
         "q\n0.0 1.0 0.0 rg\n0.0 0.0 0.0 RG\n1.0 w\n20.0 5.0 m\n20.0 7.7615 15.523 10.0 10.0 10.0 c\n"
         "4.477 10.0 0.0 7.7615 0.0 5.0 c\n0.0 2.2385 4.477 0.0 10.0 0.0 c\n15.523 0.0 20.0 2.2385 20.0 5.0 c\n"
         "h\nB\nQ"},
        {"swapped corners shift by the first corner", swapped,
         "q\n0.0 0.0 0.0 RG\n1.0 w\n0.0 0.0 m\n-10.0 -5.0 l\nS\nQ"},
        {"stamp is red whatever the colour", stamp,
         "q\n1.0 0.0 0.0 RG\n2.0 w\n1.0 1.0 98.0 38.0 re\nS\nQ\nq\n1.0 0.0 0.0 rg\nBT\n/Helv 18.0 Tf\n4.0 11.0 Td\n"
         "(Zo\xEB) Tj\nET\nQ"},
        {"link draws nothing", of(AnnotationKind::Link, {0, 0, 5, 5}), ""},
    };
    for (const Case& c : cases) {
        // A new document for each case keeps its objects apart from those of the others.
        Document d;
        auto id = build(c.b, d);
        ASSERT_TRUE(id.has_value()) << c.what;
        EXPECT_EQ(content_of(d, appearance_of(d, *id)), c.content) << c.what;
    }
}

TEST(AnnotationBuilder, StickyNoteAndFreeText) {
    Document d;
    auto note = build(sticky_note({50, 700, 74, 724}, NoteIcon::NewParagraph), d);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(text_of(*dict_of(d, *note).find("Name")), "/NewParagraph");
    EXPECT_EQ(content_of(d, appearance_of(d, *note)),
              "q\n1.0 1.0 0.6 rg\n0.0 0.0 0.0 RG\n1.0 w\n0.5 0.5 23.0 23.0 re\nB\nQ");
    // Neither a border width nor a dash was set, so no /BS is written, although the drawing still
    // strokes with width 1.
    EXPECT_EQ(dict_of(d, *note).find("BS"), nullptr);

    auto ft = of(AnnotationKind::FreeText, {0, 0, 200, 40});
    ft.contents = "Zoë\nnext";
    ft.border_width = 2;
    auto id = build(std::move(ft), d);
    ASSERT_TRUE(id.has_value());
    const auto content = content_of(d, appearance_of(d, *id));
    // The newline stays a raw byte inside the one string that is shown; the text is not split into
    // lines.
    EXPECT_NE(content.find("4.0 24.0 Td\n(Zo\xEB\nnext) Tj"), std::string::npos) << content;
    EXPECT_EQ(text_of(*dict_of(d, *id).find("BS")), "<</W 2.0/S/S>>");
    // The full text stays in /Contents, as UTF-16 with its mark.
    EXPECT_EQ(text_of(*dict_of(d, *id).find("Contents")).substr(0, 5), "<FEFF");
    const auto& form = (*d.get_object(appearance_of(d, *id)))->if_stream()->dict;
    // The font is an indirect object, reached through the form's own resources under the name that
    // the Tf operator uses.
    const ObjectId font = *form.find("Resources")->if_dict()->find("Font")->if_dict()->find("Helv")->if_reference();
    EXPECT_EQ(text_of(**d.get_object(font)),
              "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
}

TEST(AnnotationBuilder, DictionaryEntriesInOrder) {
    Document d;
    // Entries are written because their field is set, not because the subtype uses them: this
    // polygon also gets /L, /InkList and /Dest. Unset fields such as quad_points leave no key.
    auto b = of(AnnotationKind::Polygon, {0, 0, 50, 50});
    b.color = Rgb{1, 0, 0};
    b.interior_color = Rgb{0, 0, 1};
    b.opacity = 0.5;
    b.contents = "note";
    b.line = std::array<double, 4>{0, 0, 1, 1};
    b.line_endings = std::pair{LineEnding::OpenArrow, LineEnding::None};
    b.ink_list = std::vector<std::vector<double>>{{1, 2}};
    b.vertices = std::vector<double>{0, 0, 50, 0, 25, 50};
    // A dash without a border width still needs a complete /BS, so the width is written as 1.0 and
    // the style becomes D.
    b.dash_pattern = std::vector<double>{3};
    b.default_appearance = "/Helv 12 Tf";
    b.quadding = 1;
    b.name = "X";
    b.uri = "https://example.org";
    b.destination = "chap1";
    auto id = build(std::move(b), d);
    ASSERT_TRUE(id.has_value());
    const auto& a = dict_of(d, *id);
    EXPECT_EQ(keys(a), (std::vector<std::string>{"Type", "Subtype", "Rect", "F", "C", "IC", "CA", "Contents", "L", "LE",
                                                 "InkList", "Vertices", "BS", "DA", "Q", "Name", "A", "Dest", "AP"}));
    EXPECT_EQ(text_of(*a.find("BS")), "<</W 1.0/S/D/D[3.0]>>");
    EXPECT_EQ(text_of(*a.find("LE")), "[/OpenArrow/None]");
    EXPECT_EQ(text_of(*a.find("A")), "<</S/URI/URI(https://example.org)>>");
}

TEST(AnnotationBuilder, RefusesARectangleWithoutAreaAndAddsNothing) {
    Document d;
    // The width is 10 - 10 = 0 while the height is 10, so one flat side is enough to be refused. A
    // highlight also needs an ExtGState, and the empty document shows that the check comes before
    // any object is added.
    auto r = build(of(AnnotationKind::Highlight, {10, 10, 10, 20}), d);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "invalid annotation rectangle: width or height is zero");
    EXPECT_EQ(d.objects.size(), 0u);
}

TEST(AnnotationBuilder, PainterReplacesTheDrawingOnce) {
    Document d;
    auto b = of(AnnotationKind::Square, {0, 0, 10, 10});
    int calls = 0;
    // Captures the counter by reference, so the painter may run only while this test's locals
    // exist.
    b.appearance_painter = [&](AppearanceStreamBuilder& ab) {
        ++calls;
        ab.move_to(1, 1);
    };
    auto first = appearance_stream(b, d);
    // The first call used up the painter, so the same builder now falls back to the standard
    // square: 10 less the default width 1 gives 9 by 9.
    auto second = appearance_stream(b, d);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(content_of(d, *first), "1.0 1.0 m");
    EXPECT_EQ(content_of(d, *second), "q\n0.0 0.0 0.0 RG\n1.0 w\n0.5 0.5 9.0 9.0 re\nS\nQ");
}

TEST(AnnotationBuilder, RefilledFromItsDictionaryDrawsTheSameAppearance) {
    Document d;
    auto ink = of(AnnotationKind::Ink, {50, 50, 90, 90});
    ink.ink_list = std::vector<std::vector<double>>{{60, 60, 70, 80}};
    ink.color = Rgb{0, 0, 1};
    ink.border_width = 3;
    auto ft = of(AnnotationKind::FreeText, {0, 0, 200, 40});
    ft.contents = "Zoë (x)";
    auto line = of(AnnotationKind::Line, {0, 0, 100, 50});
    line.line = std::array<double, 4>{0, 0, 100, 50};
    line.dash_pattern = std::vector<double>{3, 2};
    line.line_endings = std::pair{LineEnding::Circle, LineEnding::ClosedArrow};
    // Each builder goes into a dictionary, back into a builder and into a second stream. Equal
    // streams show that the dictionary holds everything these drawings depend on, including stroke
    // width, dash and the text with its non-ASCII letter.
    for (const auto& original : {ink, ft, line}) {
        auto id = build(original, d);
        ASSERT_TRUE(id.has_value());
        auto refill = builder_from_dictionary(d, dict_of(d, *id));
        ASSERT_TRUE(refill.has_value());
        EXPECT_EQ(refill->contents, original.contents);
        EXPECT_EQ(refill->line_endings, original.line_endings);
        auto again = appearance_stream(*refill, d);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(content_of(d, *again), content_of(d, appearance_of(d, *id)));
    }
    // The rectangle has an area of 1 by 1, yet a Popup dictionary yields no builder, so callers
    // have to check the result before drawing.
    Dictionary popup{{"Type", "Annot"}, {"Subtype", "Popup"}, {"Rect", Array{0, 0, 1, 1}}};
    EXPECT_FALSE(builder_from_dictionary(d, popup).has_value());
}

}  // namespace
}  // namespace pdf_annot_builder_test
