/*
 * Checks the building blocks of area redaction one at a time: rectangle and matrix geometry,
 * graphics state defaults, refusal messages and the resource bookkeeping of a container. The
 * geometry cases use plain numbers, so products and corners are compared exactly. The container
 * cases share one path: names are added, redirected or marked as removed, then finish receives the
 * remaining operations and drops only what these no longer use. Since finish is called on a moved
 * container, it comes last in each case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/redact.hpp"

namespace {

namespace af = pdf_redact::area_filter;
using folivane_objkit::content::Operation;
using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;
using redact_test::load;

TEST(Areas, NormalisedAndTouchedOnEdgesAndCorners) {
    pdf_redact::redact::RedactionArea swapped{1, {200, 300, 100, 100}, {0, 0, 0}, std::nullopt, std::nullopt};
    // A NaN loses to the other coordinate of its axis: x folds NAN and 20 to a lower bound of 20,
    // y folds 10 and NAN to 10.
    pdf_redact::redact::RedactionArea with_nan{1, {NAN, 10, 20, NAN}, {0, 0, 0}, std::nullopt, std::nullopt};
    const pdf_redact::redact::RedactionArea* list[] = {&swapped, &with_nan};
    const auto areas = af::Areas::from(list);
    ASSERT_EQ(areas.rects.size(), 2u);
    EXPECT_EQ(areas.rects[0], (af::Rect{100, 100, 200, 300}));
    EXPECT_EQ(areas.rects[1][0], 20);
    EXPECT_EQ(areas.rects[1][1], 10);

    const af::Areas one{{{100, 100, 200, 300}}};
    const struct {
        af::Rect box;
        bool touches;
    } cases[] = {
        {{150, 150, 160, 160}, true},   // inside
        {{200, 300, 250, 350}, true},   // a shared corner
        {{50, 100, 100, 200}, true},    // a shared edge
        {{201, 100, 250, 200}, false},  // beside
        {{0, 0, 50, 50}, false},
    };
    // The identity matrix leaves the box as it is, so each case tests the overlap alone. Bounds
    // are inclusive: x from 201 misses an area that ends at 200.
    for (const auto& c : cases) EXPECT_EQ(one.touches(af::quad({1, 0, 0, 1, 0, 0}, c.box)), c.touches);
    EXPECT_FALSE(af::Areas{}.touches(af::quad({1, 0, 0, 1, 0, 0}, {0, 0, 1, 1})));
    // NaN coordinates are skipped when the box is folded.
    std::array<af::Point, 4> partly_nan{{{150, NAN}, {NAN, 150}, {160, 160}, {150, 150}}};
    // The usable numbers span 150 to 160 on both axes, which lies inside the area.
    EXPECT_TRUE(one.touches(partly_nan));
}

TEST(FilterGeometry, OperandsAndMatrices) {
    const std::vector<Object> seven = {
        Object(std::int64_t{9}), Object(std::int64_t{1}), Object(0.0), Object(0.0), Object(std::int64_t{1}),
        Object(std::int64_t{5}), Object(std::int64_t{6})};
    // The last six operands count, so the leading 9 is ignored.
    EXPECT_EQ(af::matrix_operands(seven), (af::Matrix{1, 0, 0, 1, 5, 6}));
    const std::vector<Object> named = {Object(std::int64_t{1}), Object(0.0), Object::name("x"),
                                       Object(std::int64_t{1}), Object(0.0), Object(0.0)};
    EXPECT_FALSE(af::matrix_operands(named));
    EXPECT_FALSE(af::matrix_operands(std::span(seven).first(5)));
    // One operand that is not a number voids the whole list here, while path_points below drops
    // the name and keeps the other five numbers.
    EXPECT_FALSE(af::nums(named));
    EXPECT_EQ(af::nums(std::span(seven).first(2)), (std::vector<double>{9, 1}));
    EXPECT_EQ(af::Filter::path_points(named), (std::vector<double>{1, 0, 1, 0, 0}));
    // Scale, then move: M applied first.
    EXPECT_EQ(af::mul({2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 10, 20}), (af::Matrix{2, 0, 0, 2, 10, 20}));
    EXPECT_EQ(af::mul({1, 0, 0, 1, 10, 20}, {2, 0, 0, 2, 0, 0}), (af::Matrix{2, 0, 0, 2, 20, 40}));
    // The matrix maps (x, y) to (100 - y, x), so (10, 20) lands on (80, 10). The corners come in
    // order around the box, starting at its lower left.
    const auto corners = af::quad({0, 1, -1, 0, 100, 0}, {0, 0, 10, 20});
    EXPECT_EQ(corners[0], (af::Point{100, 0}));
    EXPECT_EQ(corners[1], (af::Point{100, 10}));
    EXPECT_EQ(corners[2], (af::Point{80, 10}));
    EXPECT_EQ(corners[3], (af::Point{80, 0}));
}

TEST(FilterState, DefaultsAndRefusals) {
    const af::GState state;
    EXPECT_FALSE(state.clip);
    EXPECT_EQ(state.ctm, (af::Matrix{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(state.line_width, 1.0);
    EXPECT_EQ(state.horizontal_scaling, 1.0);
    EXPECT_EQ(state.font->fallback_width, 1200.0);
    const af::GState copy = state;
    EXPECT_EQ(copy.font, state.font);
    // Exactly two owners: a copied state shares its font, and a default state holds one that
    // nothing else owns.
    EXPECT_EQ(state.font.use_count(), 2);

    af::Filter filter;
    filter.context = "page 2";
    EXPECT_EQ(filter.refuse("X").to_string(), "area redaction refused: X (page 2)");
    filter.context = "page 1";
    // The context is read when refuse is called, so it must be set before the page's operators are
    // handled.
    EXPECT_EQ(filter.refuse("a cm operator without six numbers").to_string(),
              "area redaction refused: a cm operator without six numbers (page 1)");
    EXPECT_EQ(af::refuse("plain").to_string(), "area redaction refused: plain");
}

Operation op(std::string_view name, std::vector<Object> operands) { return Operation(name, std::move(operands)); }

TEST(Container, ReplacementNamesAndFinish) {
    PdfBuilder b;
    const auto shared = b.add("<< /Fm0 20 0 R /Im1 21 0 R /Im1_R1 22 0 R /Im1_R2 23 0 R >>");
    b.trailer("/Root 1 0 R");
    auto doc = load(b.build());
    Dictionary resources;
    // The XObject entry is a reference, so several pages could use the same dictionary and changes
    // must go to a copy.
    resources.set("XObject", Object(ObjectId{shared, 0}));
    af::Container page(doc, resources, ObjectId{3, 0});
    // The names Im1_R1 and Im1_R2 are taken, so the suffix counts on to the first free one.
    EXPECT_EQ(page.add_xobject("Im1", {30, 0}), "Im1_R3");

    // Fm0 drawn over an area and redirected; Im1 redirected but still drawn elsewhere.
    const auto fm0 = page.add_xobject("Fm0", {31, 0});
    EXPECT_EQ(fm0, "Fm0_R1");
    page.redirected = {"Fm0", "Im1"};
    const std::vector<Operation> ops = {op("Do", {Object::name(fm0)}), op("Do", {Object::name("Im1")})};
    auto done = std::move(page).finish(doc, ops);
    ASSERT_TRUE(done.resources.has_value());
    const Dictionary* xobjects = done.resources->find("XObject")->if_dict();
    ASSERT_NE(xobjects, nullptr);
    EXPECT_FALSE(xobjects->has("Fm0"));
    EXPECT_TRUE(xobjects->has("Fm0_R1"));
    EXPECT_TRUE(xobjects->has("Im1"));
    // The shared dictionary is untouched.
    EXPECT_TRUE((*doc.get_dictionary({shared, 0}))->has("Fm0"));
    EXPECT_TRUE(done.shadings.empty());
}

TEST(Container, RemovedShadingsAndNothingChanged) {
    Document doc;
    Dictionary shadings;
    shadings.set("Sh1", Object(ObjectId{20, 0}));
    shadings.set("Sh2", Object(ObjectId{21, 0}));
    Dictionary resources;
    resources.set("Shading", Object(shadings));
    af::Container c(doc, resources, std::nullopt);
    // Both names are marked, but the remaining sh operator still paints Sh2. Only Sh1 leaves the
    // resources, and only its object, 20, is reported.
    c.removed_shadings = {"Sh1", "Sh2"};
    const std::vector<Operation> ops = {op("sh", {Object::name("Sh2")})};
    auto done = std::move(c).finish(doc, ops);
    ASSERT_TRUE(done.resources.has_value());
    EXPECT_EQ(done.shadings, (std::vector<ObjectId>{{20, 0}}));
    const Dictionary* left = done.resources->find("Shading")->if_dict();
    EXPECT_FALSE(left->has("Sh1"));
    EXPECT_TRUE(left->has("Sh2"));

    af::Container untouched(doc, resources, std::nullopt);
    // With nothing added or removed, the result carries no resources at all, which tells a caller
    // that the old ones still hold.
    EXPECT_FALSE(std::move(untouched).finish(doc, ops).resources.has_value());
}

TEST(Container, FormBBox) {
    Document doc;
    // Each call replaces the captured doc, and the dictionary under test is its object 1.
    auto bbox = [&](const std::string& array) {
        PdfBuilder b;
        b.add("<< /BBox " + array + " >>");
        b.trailer("/Root 1 0 R");
        doc = load(b.build());
        return af::form_bbox(doc, **doc.get_dictionary({1, 0}));
    };
    EXPECT_EQ(bbox("[100 100 0 0]"), (af::Rect{0, 0, 100, 100}));
    EXPECT_EQ(bbox("[0 0 100.5 50]"), (af::Rect{0, 0, 100.5, 50}));
    EXPECT_FALSE(bbox("[0 0 100]"));
    EXPECT_FALSE(bbox("[0 0 /x 100]"));
    EXPECT_FALSE(af::form_bbox(doc, Dictionary()));
}

}  // namespace
