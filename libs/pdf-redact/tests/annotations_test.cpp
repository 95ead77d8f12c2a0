/*
 * Runs redact_annotations over small PDFs built in memory and checks both the ids it returns and
 * the objects it leaves in the document. make_doc fixes the object numbers, redact applies one
 * rectangle to page 1, and dict reads an object back afterwards. The tests cover annotations that
 * are removed or lose their texts, form fields whose values go while their widgets stay, and
 * appearance streams that are filtered, blanked or refused. The returned ids name removed
 * annotations as well as appearance streams that were replaced.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/redact.hpp"

namespace {

namespace af = pdf_redact::area_filter;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;
using pdf_redact::redact::RedactionArea;

// Objects 1 catalog, 2 pages, 3 page, then `objects` from 4 on; the page's
// /Annots is `annots`.
Document make_doc(const std::vector<std::string>& objects, std::string_view annots,
                  const std::vector<std::pair<std::string, std::string>>& streams = {}) {
    PdfBuilder b;
    // These three are reserved before anything is added, which makes the page object 3, as PAGE
    // expects.
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto page = b.reserve();
    for (const auto& o : objects) b.add(o);
    // Streams are numbered on from the last object: after three objects (4 to 6) the first stream
    // is 7. The tests write these numbers into their references by hand.
    for (const auto& [dict, data] : streams) b.add_stream(dict, data);
    b.set(page, fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Annots {} >>", PdfBuilder::ref(pages),
                            annots));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return redact_test::load(b.build());
}

constexpr ObjectId PAGE{3, 0};

// The list points at a local area, which is enough as it is needed only during the call. The
// document is changed in place, so a second call works on the result of the first.
std::expected<std::vector<ObjectId>, pdf_redact::RedactError> redact(Document& doc, af::Rect rect) {
    const RedactionArea area{1, rect, {0, 0, 0}, std::nullopt, std::nullopt};
    const RedactionArea* list[] = {&area};
    return af::redact_annotations(doc, 1, PAGE, list);
}

// Only for ids that are known to name a dictionary: a failed lookup is not handled here.
const Dictionary& dict(const Document& doc, ObjectId id) { return **doc.get_dictionary(id); }

TEST(Annotations, TextsGoAndWhollyCoveredAnnotationsLeaveWithTheirPopups) {
    Document doc = make_doc({"<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (secret) /T (Ann) "
                             "/Subj (s) /RC (r) /Popup 5 0 R >>",
                             "<< /Type /Annot /Subtype /Popup /Rect [100 100 200 150] /Parent 4 0 R >>",
                             "<< /Type /Annot /Subtype /Square /Rect [150 150 300 300] /Contents (edge) >>",
                             "<< /Type /Annot /Subtype /Square /Rect [100 100 120] /Contents (kept) >>",
                             "<< /Type /Annot /Subtype /Square /Rect [400 400 500 500] /Contents (far) >>"},
                            "[4 0 R 5 0 R 6 0 R 7 0 R 8 0 R << /Subtype /Text /Rect [0 0 1 1] >>]");
    // The area holds all of 4 (100 to 120 both ways). The popup 5 reaches x = 200, past the area's
    // edge at 150, so it is not covered itself and leaves only because it belongs to 4.
    auto result = redact(doc, {90, 90, 150, 160});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (std::vector<ObjectId>{{4, 0}, {5, 0}}));
    const auto* annots = dict(doc, PAGE).find("Annots")->if_array();
    ASSERT_NE(annots, nullptr);
    ASSERT_EQ(annots->size(), 3u);  // the direct dictionary is not carried over
    // 6 begins at x = 150, exactly where the area ends.
    EXPECT_EQ(*(*annots)[0].if_reference(), (ObjectId{6, 0}));
    // Only touching along an edge: judged, its text goes, it stays.
    EXPECT_FALSE(dict(doc, {6, 0}).has("Contents"));
    // A /Rect of three numbers and an annotation far away: untouched.
    EXPECT_TRUE(dict(doc, {7, 0}).has("Contents"));
    EXPECT_TRUE(dict(doc, {8, 0}).has("Contents"));
}

// Field 5 is the parent of widget 4, and 5 and 6 name each other as /Parent, so the walk up the
// tree has to notice a cycle to end.
TEST(Annotations, WidgetsStayAndLoseTheirValuesUpTheFieldTree) {
    Document doc =
        make_doc({"<< /Type /Annot /Subtype /Widget /Rect [100 100 120 120] /V (w) /DV (d) /Parent 5 0 R >>",
                  "<< /T (child) /V (c) /RV (r) /Parent 6 0 R >>", "<< /T (top) /V (t) /DV (u) /Parent 5 0 R >>",
                  "<< /Type /Annot /Subtype /Widget /FT /Tx /T (own) /Rect [200 200 220 220] /V (x) /Contents (c) >>"},
                 "[4 0 R 7 0 R]");
    // The area is the whole page, so both widgets are wholly covered; other annotations would be
    // removed for that.
    auto result = redact(doc, {0, 0, 612, 792});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->empty());
    ASSERT_EQ(dict(doc, PAGE).find("Annots")->if_array()->size(), 2u);
    // 5 and 6 are not in /Annots and have no /Rect: they can be reached only through the /Parent
    // of widget 4.
    for (const ObjectId id : {ObjectId{4, 0}, ObjectId{5, 0}, ObjectId{6, 0}, ObjectId{7, 0}}) {
        for (const char* key : {"V", "DV", "RV"}) EXPECT_FALSE(dict(doc, id).has(key)) << id.number << " " << key;
    }
    EXPECT_TRUE(dict(doc, {6, 0}).has("T"));
    // A field that is its own widget keeps its name, which the form knows
    // it by (it lost it, and readers then listed no field); its note goes.
    ASSERT_NE(dict(doc, {7, 0}).find("T"), nullptr);
    EXPECT_EQ(dict(doc, {7, 0}).find("T")->if_string()->bytes, "own");
    EXPECT_FALSE(dict(doc, {7, 0}).has("Contents"));
}

TEST(Annotations, AppearancesAreFilteredBlankedOrRefused) {
    // The FreeText draws a token in its appearance; the area covers its
    // left half (the token), the right half keeps its rule.
    const std::string ap = "BT /F1 12 Tf 2 4 Td (TOKEN) Tj ET 60 2 m 95 2 l S";
    // The annotations are 4 and 5, the font is 6, and the two appearance streams that follow are 7
    // and 8.
    Document doc =
        make_doc({"<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 120] /AP << /N 7 0 R >> >>",
                  "<< /Type /Annot /Subtype /Square /Rect [300 300 320 320] /AP << /N 8 0 R >> >>",
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                 "[4 0 R 5 0 R]",
                 {{"/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 6 0 R >> >>", ap},
                  {"/Type /XObject /Subtype /Form", "0 0 20 20 re f"}});
    // The area covers x from 90 to 150 of a /Rect from 100 to 200, so the annotation stays and its
    // appearance is filtered. /BBox and /Rect have the same size, which makes the placement a
    // shift by 100: the area ends at x = 50 in the appearance, and the rule starts at 60.
    auto result = redact(doc, {90, 90, 150, 130});
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_EQ(*result, (std::vector<ObjectId>{{7, 0}}));
    const ObjectId* copy = dict(doc, {4, 0}).find("AP")->if_dict()->find("N")->if_reference();
    ASSERT_NE(copy, nullptr);
    // /N must name a new object: the filtered stream is a copy, and the id returned above is that
    // of the stream it replaces.
    EXPECT_NE(*copy, (ObjectId{7, 0}));
    auto bytes = af::content_bytes(doc, *(*doc.get_object(*copy))->if_stream());
    ASSERT_TRUE(bytes.has_value());
    const std::string text(bytes->begin(), bytes->end());
    EXPECT_EQ(text.find("TOKEN"), std::string::npos) << text;
    EXPECT_NE(text.find("60 2 m"), std::string::npos) << text;

    // Without /BBox the appearance cannot be placed: it is blanked.
    auto blank = redact(doc, {290, 290, 310, 310});
    ASSERT_TRUE(blank.has_value());
    // Only the Square's stream is listed: the FreeText ends at 200 120, well clear of this area.
    EXPECT_EQ(*blank, (std::vector<ObjectId>{{8, 0}}));
    const ObjectId* blanked = dict(doc, {5, 0}).find("AP")->if_dict()->find("N")->if_reference();
    auto empty = af::content_bytes(doc, *(*doc.get_object(*blanked))->if_stream());
    ASSERT_TRUE(empty.has_value());
    // /N still leads to a stream, but one that draws nothing.
    EXPECT_TRUE(empty->empty());

    // The /Matrix has five numbers. The area used below covers only a quarter of the annotation,
    // so it is not simply removed and its appearance has to be placed.
    Document bad = make_doc({"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 5 0 R >> >>"}, "[4 0 R]",
                            {{"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 0]", ""}});
    auto refused = redact(bad, {0, 0, 5, 5});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "area redaction refused: an appearance /Matrix that is not six numbers");
}

}  // namespace
