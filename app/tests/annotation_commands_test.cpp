// The annotation listing, text markup and comment editing through the
// dispatcher: ids, records, undo steps, refusals, and the displayed page's
// space on cropped and rotated pages.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/annot_write.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_annotations.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"

namespace annotation_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace df = doc_fixtures;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_test::PdfBuilder;

// The substring from offset 3 drops the prefix, so "ok:null" parses to a JSON null. An answer
// without the prefix records a non-fatal failure that prints the whole answer, and a null value
// comes back instead of a parse exception.
nlohmann::json ok_json(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
}

// The text goes through the JSON serializer, so the expected answer carries quotes and escapes as
// JSON text does: err("Page 7 not found") gives err:"Page 7 not found" with the quotes included.
std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

// Comparing serialized PDF text also pins the kind of number: a real comes out as 72.0 and an
// integer as 4, so an entry that changed from one to the other fails the comparison.
std::string text_of(const Object& o) {
    const auto bytes = folivane_objkit::writer::to_bytes(o);
    return std::string(bytes.begin(), bytes.end());
}

// One page with /MediaBox [0 0 600 800] and the extra page entries; its
// text "Word" is drawn at user (150, 300) in 20-point Helvetica.
std::string one_page(const std::string& page_entries, const std::string& annots = "") {
    // The page needs its parent's reference and the page tree needs the page's, so the tree's
    // number is reserved first and its body is set once the page exists.
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto content = b.add_stream("", "BT /F1 20 Tf 150 300 Td (Word) Tj ET");
    std::string annot_refs;
    // With no annotation text the /Annots entry is left out altogether rather than written as an
    // empty array.
    if (!annots.empty()) annot_refs = " /Annots [" + b.ref(b.add(annots)) + "]";
    const auto page =
        b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 600 800] /Resources << /Font << /F1 " +
              b.ref(font) + " >> >> /Contents " + b.ref(content) + " " + page_entries + annot_refs + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    return b.build();
}

// Combines the dispatcher with direct reads of the document model, so a test can compare what a
// command answers with what was really stored.
struct AnnotHarness : Harness {
    AnnotHarness() {
        register_document_commands(dispatcher);
        register_history_commands(dispatcher);
    }
    void open_bytes(const std::string& pdf) { open(odt::open_ok(odt::to_bytes(pdf))); }
    // Without a page the argument object is empty and the listing covers the whole document. The
    // doubled braces are fmt escapes: page 1 becomes {"pageIndex":1}, counted from 0.
    nlohmann::json annotations(std::optional<std::uint32_t> page = std::nullopt) {
        return ok_json(call("get_annotations", page ? fmt::format(R"({{"pageIndex":{}}})", *page) : "{}"));
    }
    // The page's first annotation dictionary in the writable model.
    Dictionary annotation(std::size_t index = 0) {
        // The dictionary is returned by value, so it stays usable after the callback ends and does
        // not follow later edits. Call this again after a command to see its effect.
        return state
            ->with_document([&](const OpenDocument& doc) -> std::expected<Dictionary, std::string> {
                const auto& d = doc.document();
                // The page map is keyed from 1, so this is the page that commands call pageIndex
                // 0. Annotations on other pages have to be read separately.
                const auto& page = **d.get_dictionary(d.get_pages().at(1));
                // Nothing is checked on this path: the page must have a direct /Annots array whose
                // elements are references, and the index must be within it.
                const auto& annots = *page.find("Annots")->if_array();
                return **d.get_dictionary(*annots.at(index).if_reference());
            })
            .value();
    }
    // Counts the objects held by the model, whether or not a page refers to them, so an object
    // left behind by a refused command shows up here.
    std::size_t object_count() {
        return *state->with_document([](const OpenDocument& doc) -> std::expected<std::size_t, std::string> {
            return doc.document().objects.size();
        });
    }
    // A complete serialization serves as a fingerprint of the document: two equal results mean
    // that nothing which gets written has changed. The refusal test also relies on this access
    // recording no undo step.
    std::string bytes() {
        return *state->with_document_mut([](OpenDocument& doc) -> std::expected<std::string, std::string> {
            auto b = doc.serialize_full();
            return std::string(b->begin(), b->end());
        });
    }
    nlohmann::json history() { return ok_json(call("get_document_history")); }
};

// A redaction mark lists the fill it leaves once applied (/IC) beside its
// outline's colour, which our own marks leave unset.
TEST(AnnotationCommands, RedactionMarkListsItsInteriorColour) {
    AnnotHarness h;
    h.open_bytes(df::text_document({"One"}));
    ASSERT_EQ(h.call("add_redaction_annotation", R"({"pageIndex":0,"rect":[72,700,150,712]})"), "ok:null");
    const auto listed = h.annotations();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["annotation_type"], "redaction");
    EXPECT_EQ(listed[0]["interior_color"], (nlohmann::json{0.0, 0.0, 0.0}));
    // The listing is const, and operator[] on a const json value does not insert a key that is
    // absent. The entry therefore has to be present with the value null.
    EXPECT_EQ(listed[0]["color"], nullptr);
}

TEST(AnnotationCommands, HighlightTwoRectanglesThenUndo) {
    AnnotHarness h;
    h.open_bytes(df::text_document({"One", "Two"}));
    EXPECT_EQ(h.annotations(), nlohmann::json::array());
    // Both rectangles go into one annotation. The second is given with its x and y corners
    // swapped, [300,690,100,680], and has to be put in order before it is stored.
    EXPECT_EQ(h.call("add_highlight_annotation",
                     R"({"pageIndex":1,"rects":[[72,700,300,712],[300,690,100,680]],"color":[1,1,0]})"),
              "ok:null");
    const auto listed = h.annotations();
    ASSERT_EQ(listed.size(), 1u);
    // The id is made of the page index and the position in that page's /Annots, both counted from
    // 0, so this is the first annotation of the second page.
    EXPECT_EQ(listed[0]["id"], "annot-p1-0");
    EXPECT_EQ(listed[0]["page_index"], 1);
    EXPECT_EQ(listed[0]["annotation_type"], "highlight");
    // The listed box is the union of both rectangles: x runs from 72 to 300, which is 228 wide,
    // and y from 680 to 712, which is 32 high.
    EXPECT_EQ(listed[0]["rect"], (nlohmann::json{{"x", 72.0}, {"y", 680.0}, {"width", 228.0}, {"height", 32.0}}));
    EXPECT_EQ(listed[0]["color"], (nlohmann::json{1.0, 1.0, 0.0}));
    EXPECT_EQ(listed[0]["interior_color"], nullptr);
    EXPECT_EQ(listed[0]["contents"], nullptr);
    EXPECT_EQ(h.annotations(1), listed);
    EXPECT_EQ(h.annotations(0), nlohmann::json::array());
    // A page index past the end lists nothing and is not refused, unlike the commands that add an
    // annotation.
    EXPECT_EQ(h.annotations(9), nlohmann::json::array());
    EXPECT_EQ(h.history()["undoLabel"], "add-highlight");
    const Dictionary a = *h.state->with_document([](const OpenDocument& doc) -> std::expected<Dictionary, std::string> {
        const auto& d = doc.document();
        // Key 2 is the page with index 1. The harness helper reads the first page, so the lookup
        // is spelled out here.
        const auto& page = **d.get_dictionary(d.get_pages().at(2));
        return **d.get_dictionary(*page.find("Annots")->if_array()->at(0).if_reference());
    });
    // Eight numbers describe a rectangle, in the order upper left, upper right, lower left, lower
    // right. The second group starts at 100 690, which shows the swapped corners in order.
    EXPECT_EQ(text_of(*a.find("QuadPoints")),
              "[72.0 712.0 300.0 712.0 72.0 700.0 300.0 700.0 100.0 690.0 300.0 690.0 100.0 680.0 300.0 680.0]");
    EXPECT_EQ(text_of(*a.find("Rect")), "[72.0 680.0 300.0 712.0]");
    // The highlight is stored partly transparent so that the text under it stays readable.
    EXPECT_EQ(text_of(*a.find("CA")), "0.4");
    EXPECT_EQ(text_of(*a.find("F")), "4");
    ASSERT_TRUE(ok_json(h.call("undo_document"))["applied"].get<bool>());
    EXPECT_EQ(h.annotations(), nlohmann::json::array());
}

TEST(AnnotationCommands, UnderlineAndStrikeOutAreOpaque) {
    AnnotHarness h;
    h.open_bytes(df::text_document({"One"}));
    EXPECT_EQ(h.call("add_underline_annotation", R"({"pageIndex":0,"rects":[[72,700,300,712]],"color":[0,0,1]})"),
              "ok:null");
    EXPECT_EQ(h.call("add_strikeout_annotation", R"({"pageIndex":0,"rects":[[72,700,300,712]],"color":[1,0,0]})"),
              "ok:null");
    const auto listed = h.annotations();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["annotation_type"], "underline");
    EXPECT_EQ(listed[1]["annotation_type"], "strikeout");
    // PDF takes a missing /CA as 1, so leaving the entry out is what makes the line opaque.
    EXPECT_EQ(h.annotation(0).find("CA"), nullptr);
    EXPECT_EQ(h.history()["undoLabel"], "add-strikeout");
}

TEST(AnnotationCommands, RefusalsChangeNothing) {
    AnnotHarness h;
    h.open_bytes(df::text_document({"One", "Two", "Three"}));
    const auto before = h.bytes();
    // Messages of the adding commands count pages from 1, so pageIndex 3 is reported as page 4 of
    // 3, while the id-based edits repeat the index from the id. The id cases fail in turn on the
    // prefix, the page number, the index, the page lookup and the page without annotations.
    const struct {
        const char* command;
        const char* args;
        std::string answer;
    } cases[] = {
        {"add_highlight_annotation", R"({"pageIndex":0,"rects":[],"color":[1,1,0]})",
         err("At least one rectangle is required")},
        {"add_underline_annotation", R"({"pageIndex":3,"rects":[[1,1,5,5]],"color":[1,1,0]})",
         err("Failed to add annotation to page: page 4 out of range (document has 3 pages)")},
        {"add_strikeout_annotation", R"({"pageIndex":0,"rects":[[1,1,1,5]],"color":[1,1,0]})",
         err("Failed to build strikeout annotation: invalid annotation rectangle: width or height is zero")},
        {"update_annotation_contents", R"({"annotationId":"note-1","contents":"x"})",
         err("Invalid annotation id: note-1")},
        {"update_annotation_contents", R"({"annotationId":"annot-px-1","contents":"x"})",
         err("Invalid page in annotation id: annot-px-1")},
        {"update_annotation_contents", R"({"annotationId":"annot-p0-","contents":"x"})",
         err("Invalid index in annotation id: annot-p0-")},
        {"update_annotation_contents", R"({"annotationId":"annot-p7-0","contents":"x"})", err("Page 7 not found")},
        {"update_annotation_contents", R"({"annotationId":"annot-p0-0","contents":"x"})",
         err("Page 0 has no /Annots array")},
    };
    // The cases share one open document and one reference copy, so a change that slips through
    // fails its own case and the ones after it.
    for (const auto& c : cases) {
        EXPECT_EQ(h.call(c.command, c.args), c.answer) << c.command << " " << c.args;
        EXPECT_EQ(h.bytes(), before) << c.args;
        EXPECT_FALSE(h.history()["canUndo"].get<bool>()) << c.args;
    }
    // Inside a group whose step is recorded, a refused page adds no object.
    ASSERT_EQ(h.call("begin_edit_group", R"({"label":"marks"})"), "ok:null");
    ASSERT_EQ(h.call("add_highlight_annotation", R"({"pageIndex":0,"rects":[[1,1,5,5]],"color":[1,1,0]})"), "ok:null");
    // The count is taken after an accepted highlight, so it already includes that annotation. The
    // refusal that follows must not add even an object that no page refers to.
    const auto objects = h.object_count();
    EXPECT_EQ(h.call("add_highlight_annotation", R"({"pageIndex":5,"rects":[[1,1,5,5]],"color":[1,1,0]})"),
              err("Failed to add annotation to page: page 6 out of range (document has 3 pages)"));
    EXPECT_EQ(h.object_count(), objects);
}

TEST(AnnotationCommands, EditsTheTextOfAFreeTextAndRedrawsIt) {
    AnnotHarness h;
    df::TextDocOptions options;
    // The three kinds react differently to an edit of their text: the free text is redrawn, the
    // sticky note is not, and the square brings the array to the length 3 named in the refusal.
    options.first_page_annots = {
        "<< /Type /Annot /Subtype /FreeText /Rect [100 100 300 140] /Contents (Old) /T (Ann) /DA (/Helv 12 Tf) >>",
        "<< /Type /Annot /Subtype /Text /Rect [10 10 34 34] /Contents (Note) /Name /Comment /C [1 0 0] >>",
        "<< /Type /Annot /Subtype /Square /Rect [10 50 34 74] >>"};
    h.open_bytes(df::text_document({"One"}, options));
    const auto listed = h.annotations();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["author"], "Ann");
    EXPECT_EQ(listed[1]["name"], "Comment");
    EXPECT_EQ(h.call("update_annotation_contents", R"({"annotationId":"annot-p0-7","contents":"x"})"),
              err("Annotation index 7 out of bounds (len 3)"));
    // The raw string needs the delimiter j because the JSON contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(h.call("update_annotation_contents", R"j({"annotationId":"annot-p0-0","contents":"Ünïcode (test)"})j"),
              "ok:null");
    EXPECT_EQ(h.annotations()[0]["contents"], "Ünïcode (test)");
    EXPECT_EQ(h.history()["undoLabel"], "edit-comment");
    const Dictionary a = h.annotation(0);
    // The source annotation has no /AP, so this reference exists only because the edit drew an
    // appearance.
    const auto ap = *a.find("AP")->if_dict()->find("N")->if_reference();
    const std::string content =
        *h.state->with_document([&](const OpenDocument& doc) -> std::expected<std::string, std::string> {
            const auto* s = (*doc.document().get_object(ap))->if_stream();
            return std::string(s->content.begin(), s->content.end());
        });
    // WinAnsi bytes in the drawn string, the parentheses balanced as written.
    EXPECT_NE(content.find("(\xDCn\xEF"
                           "code (test)) Tj"),
              std::string::npos)
        << content;
    // A sticky note keeps its appearance.
    EXPECT_EQ(h.call("update_annotation_contents", R"({"annotationId":"annot-p0-1","contents":"José"})"), "ok:null");
    EXPECT_EQ(h.annotation(1).find("AP"), nullptr);
    EXPECT_EQ(h.annotations()[1]["contents"], "José");
    // The two text edits are separate steps. The first undo takes back the sticky note's text and
    // the second the free text's, so the old contents return only after both.
    ASSERT_TRUE(ok_json(h.call("undo_document"))["applied"].get<bool>());
    ASSERT_TRUE(ok_json(h.call("undo_document"))["applied"].get<bool>());
    EXPECT_EQ(h.annotations()[0]["contents"], "Old");
}

// A note without an appearance is drawn as its icon at the upper-left
// corner of its /Rect: it is listed there, so that its hover and a press on
// it are where the icon is, and a press beside the icon falls through to
// the page. A note with an appearance of its own is listed over its /Rect.
TEST(AnnotationCommands, ANoteIsListedWhereItsIconIsDrawn) {
    AnnotHarness h;
    df::TextDocOptions options;
    options.first_page_annots = {"<< /Type /Annot /Subtype /Text /Rect [100 500 300 700] /Contents (Icon) >>",
                                 "<< /Type /Annot /Subtype /Text /Rect [100 100 300 300] /Contents (Drawn) /AP << /N "
                                 "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >> >> >>"};
    h.open_bytes(df::text_document({"One"}, options));
    const auto listed = h.annotations(0);
    ASSERT_EQ(listed.size(), 2u);
    // The icon is 20 by 20 and hangs from the top left corner of [100 500 300 700]: x stays 100
    // and y is 700 - 20 = 680. Integers compare equal to the listing's floats by value.
    EXPECT_EQ(listed[0]["rect"], (nlohmann::json{{"x", 100}, {"y", 680}, {"width", 20}, {"height", 20}}));
    EXPECT_EQ(listed[1]["rect"], (nlohmann::json{{"x", 100}, {"y", 100}, {"width", 200}, {"height", 200}}));
}

TEST(AnnotationCommands, DisplayedSpaceOnCroppedAndRotatedPages) {
    // With the crop box, displayed space starts at (100, 100), so (150, 300) is shown at (50,
    // 200). With the rotation and a width of 600, corner (150, 300) goes to (300, 450) and (200,
    // 320) to (320, 400), which gives [300, 400, 320, 450] once ordered.
    const struct {
        const char* what;
        std::string page;
        // The word's box as the displayed space shows it, and the user box under it.
        std::array<float, 4> shown;
        std::array<double, 4> user;
    } cases[] = {
        {"crop box", "/CropBox [100 100 500 700]", {50, 200, 100, 220}, {150, 300, 200, 320}},
        // Rotate 90: displayed (x, y) = (y, width - x) of user space.
        {"rotate 90", "/Rotate 90", {300, 400, 320, 450}, {150, 300, 200, 320}},
    };
    for (const auto& c : cases) {
        AnnotHarness h;
        h.open_bytes(one_page(c.page,
                              "<< /Type /Annot /Subtype /Link /Rect [150 300 200 320] /A << /S /URI /URI "
                              "(https://example.org) >> >>"));
        // The link listing gives its box as four corner coordinates, whereas the annotation
        // listing below gives a corner with width and height. Both have to describe the same
        // displayed box.
        const auto links = ok_json(h.call("get_link_annotations"));
        ASSERT_EQ(links.size(), 1u) << c.what;
        EXPECT_EQ(links[0]["rect"], (nlohmann::json{c.shown[0], c.shown[1], c.shown[2], c.shown[3]})) << c.what;
        const auto listed = h.annotations(0);
        EXPECT_EQ(listed[0]["rect"], (nlohmann::json{{"x", c.shown[0]},
                                                     {"y", c.shown[1]},
                                                     {"width", c.shown[2] - c.shown[0]},
                                                     {"height", c.shown[3] - c.shown[1]}}))
            << c.what;
        // This closes the round trip: the box goes in as displayed coordinates and must be stored
        // in user space. The braces become a JSON object because each inner pair starts with a
        // string.
        EXPECT_EQ(h.call("add_highlight_annotation",
                         nlohmann::json{{"pageIndex", 0},
                                        {"rects", {{c.shown[0], c.shown[1], c.shown[2], c.shown[3]}}},
                                        {"color", {1, 1, 0}}}
                             .dump()),
                  "ok:null");
        // Index 1 is the new highlight, since the link already holds index 0.
        EXPECT_EQ(text_of(*h.annotation(1).find("Rect")),
                  fmt::format("[{:.1f} {:.1f} {:.1f} {:.1f}]", c.user[0], c.user[1], c.user[2], c.user[3]))
            << c.what;
        // The highlight was laid exactly over the link, so converting its stored box back must
        // give the same listing.
        EXPECT_EQ(h.annotations(0)[1]["rect"], listed[0]["rect"]) << c.what;
    }
}

TEST(AnnotationCommands, ParsesIds) {
    using folivane_lib::pdf_session::parse_annotation_id;
    EXPECT_EQ(parse_annotation_id("annot-p0-2"), (std::pair<std::uint32_t, std::size_t>{0, 2}));
    EXPECT_EQ(parse_annotation_id("annot-p12-0"), (std::pair<std::uint32_t, std::size_t>{12, 0}));
    // An id that ends before the page and index parts is refused as a whole, not for its page.
    EXPECT_EQ(parse_annotation_id("annot-p"), std::unexpected(std::string("Invalid annotation id: annot-p")));
    // 4294967296 is 2 to the power 32, one more than a 32-bit page number can hold. It must be
    // refused and not wrap round to page 0.
    EXPECT_EQ(parse_annotation_id("annot-p4294967296-0"),
              std::unexpected(std::string("Invalid page in annotation id: annot-p4294967296-0")));
    EXPECT_EQ(parse_annotation_id("annot-p1-x"),
              std::unexpected(std::string("Invalid index in annotation id: annot-p1-x")));
}

TEST(AnnotWrite, RemapAndFormXObject) {
    using folivane_lib::annot_write::remap;
    // Coordinates are taken as x, y pairs. In the first case x is scaled by 50/100 and y by
    // 100/100, so (10, 10) becomes (200 + 5, 200 + 10). A last x without its y is left as it is,
    // which is why 20 survives in the second case.
    const struct {
        std::vector<float> coords;
        std::array<float, 4> from, to;
        std::vector<float> expected;
    } cases[] = {
        {{10, 10, 20, 30}, {0, 0, 100, 100}, {200, 200, 250, 300}, {205, 210, 210, 230}},
        {{10, 10, 20}, {0, 0, 100, 100}, {200, 200, 250, 300}, {205, 210, 20}},
        // A source without width keeps the scale 1 along x.
        {{5, 10, 5, 30}, {5, 0, 5, 100}, {50, 0, 60, 50}, {50, 5, 50, 15}},
        {{}, {0, 0, 1, 1}, {2, 2, 3, 3}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(remap(c.coords, c.from, c.to), c.expected);

    folivane_objkit::document::Document d;
    // New objects are numbered from max_id, so the form below must become object 8 although the
    // document holds no objects.
    d.max_id = 7;
    const auto id =
        folivane_lib::annot_write::form_xobject(d, Dictionary{{"ProcSet", "PDF"}}, {'q', ' ', 'Q'}, 120, 40);
    EXPECT_EQ(id.number, 8u);
    // The width and height become a /BBox that starts at the origin, and /Length counts the three
    // content bytes "q Q" without the line break before endstream.
    EXPECT_EQ(text_of(**d.get_object(id)),
              "<</Type/XObject/Subtype/Form/BBox[0.0 0.0 120.0 40.0]/Resources<</ProcSet/PDF>>/Length 3>>stream\nq "
              "Q\nendstream");
}

}  // namespace

}  // namespace annotation_commands_test
