#include "xfa_layout_engine/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

// A named namespace: the test files are compiled together.
namespace layout_test {

using namespace xfa_layout_engine::layout;
using xfa_layout_engine::form::DrawLine;
using xfa_layout_engine::form::DrawText;
using xfa_layout_engine::form::Occur;
using xfa_layout_engine::form::Presence;
namespace node_type = xfa_layout_engine::form::node_type;

// Trees built in code: each helper enters a node and returns its id.
struct Tree {
    FormTree tree;

    FormNodeId add(FormNode node, FormNodeMeta meta = {}) { return tree.add_node_with_meta(std::move(node), meta); }
    FormNodeId box(double w, double h, double x = 0, double y = 0) {
        FormNode n;
        n.node_type = node_type::Draw{DrawLine{}};
        n.box_model.width = w;
        n.box_model.height = h;
        n.box_model.x = x;
        n.box_model.y = y;
        return add(std::move(n));
    }
    FormNodeId field(std::string value, std::optional<double> w = std::nullopt, std::optional<double> h = 12) {
        FormNode n;
        n.node_type = node_type::Field{std::move(value)};
        n.box_model.width = w;
        n.box_model.height = h;
        return add(std::move(n));
    }
    FormNodeId container(LayoutStrategy layout, std::vector<FormNodeId> children, Occur occur = {},
                         FormNodeMeta meta = {}) {
        FormNode n;
        n.node_type = node_type::Subform{};
        n.layout = layout;
        n.children = std::move(children);
        n.occur = occur;
        return add(std::move(n), std::move(meta));
    }
    FormNode& node(FormNodeId id) { return tree.nodes[id]; }
    FormNodeMeta& meta(FormNodeId id) { return tree.metas[id]; }
};

struct Box {
    double x, y, w, h;
};

void expect_boxes(const std::vector<LayoutNode>& nodes, const std::vector<Box>& boxes, const std::string& what) {
    ASSERT_EQ(nodes.size(), boxes.size()) << what;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_NEAR(nodes[i].x, boxes[i].x, 0.01) << what << " #" << i;
        EXPECT_NEAR(nodes[i].y, boxes[i].y, 0.01) << what << " #" << i;
        EXPECT_NEAR(nodes[i].width, boxes[i].w, 0.01) << what << " #" << i;
        EXPECT_NEAR(nodes[i].height, boxes[i].h, 0.01) << what << " #" << i;
    }
}

TEST(LayoutEngine, Switches) {
    struct Case {
        const char* text;
        bool on;
    };
    const Case cases[] = {{nullptr, true}, {" Off ", false}, {"OFF", false}, {"False", false}, {"0", false},
                          {"", false},     {"  ", false},    {"no", true},   {"1", true},      {"\xff", true}};
    for (const auto& c : cases) EXPECT_EQ(switch_value(c.text), c.on) << (c.text ? c.text : "(unset)");
    setenv("XFA_TINY_POSITIONED_PAGE_COALESCE", " Off ", 1);
    setenv("XFA_OVERFLOW_STATIC_BODY_CONTINUATION", "", 1);
    unsetenv("XFA_CONTINUATION_RUNTIME_INSTANTIATED_KEEP");
    const FormTree tree;
    const LayoutEngine engine(tree);
    unsetenv("XFA_TINY_POSITIONED_PAGE_COALESCE");
    unsetenv("XFA_OVERFLOW_STATIC_BODY_CONTINUATION");
    EXPECT_FALSE(engine.tiny_positioned_page_coalesce());
    EXPECT_FALSE(engine.overflow_static_body_continuation());
    EXPECT_TRUE(engine.continuation_runtime_instantiated_keep());
}

TEST(LayoutEngine, Errors) {
    struct Case {
        LayoutError error;
        std::string display, debug;
    };
    const Case cases[] = {
        {NoMatchingPageArea{}, "No matching page area for layout state", "NoMatchingPageArea"},
        {ContentAreaOverflow{}, "Content area overflow: cannot place content", "ContentAreaOverflow"},
        {InvalidMeasurement{"12 PT"}, "Invalid measurement: 12 PT", "InvalidMeasurement(\"12 PT\")"},
        {General{"a\"b"}, "Layout error: a\"b", "General(\"a\\\"b\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug_string(), c.debug);
    }
}

TEST(LayoutEngine, DisplayValues) {
    FormNodeMeta choice;
    choice.ui_kind = 4;
    choice.display_items = {"One", "Two"};
    choice.save_items = {"1", "2", "3"};
    FormNodeMeta date;
    date.ui_kind = 6;
    FormNodeMeta number;
    number.ui_kind = 7;
    const FormNodeMeta text;
    struct Case {
        std::string value;
        const FormNodeMeta& meta;
        std::string shown;
    };
    const Case cases[] = {
        {"2", choice, "Two"},
        {"3", choice, "3"},  // no display item at that place
        {"9", choice, "9"},
        {"", number, ""},
        {"2.50", number, "2.5"},
        {"1e3", number, "1000"},
        {"007", number, "7"},
        {"-0", number, "-0"},
        {"+1.25", number, "1.25"},
        {"1e400", number, "inf"},
        {"-Infinity", number, "-inf"},
        {"nan", number, "NaN"},
        {"0.1", number, "0.1"},
        {"1e-7", number, "0.0000001"},
        {"abc", number, "abc"},
        {"nan(1)", number, "nan(1)"},
        {" 2", number, " 2"},
        {"2024-02-30T10:00", date, "2024-02-30"},
        {"2024-2-3", date, "2024-2-3"},
        {"2024-02-3", date, "2024-02-3"},
        {"2.50", text, "2.50"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_display_value(c.value, c.meta), c.shown) << c.value;
}

TEST(LayoutEngine, OccurrenceExpansion) {
    Tree t;
    const FormNodeId empty = t.field("");
    const FormNodeId filled = t.field("x");
    const Occur surplus{std::nullopt, 0, 3};
    const FormNodeId blank_rows = t.container(LayoutStrategy::TopToBottom, {empty}, surplus);
    const FormNodeId filled_rows = t.container(LayoutStrategy::TopToBottom, {empty, filled}, surplus);
    FormNode set;
    set.node_type = node_type::SubformSet{};
    set.children = {empty};
    set.occur = surplus;
    const FormNodeId subform_set = t.add(set);
    const FormNodeId once = t.container(LayoutStrategy::TopToBottom, {empty}, Occur{1, 1, 1});
    FormNode leaf;
    leaf.node_type = node_type::Field{""};
    leaf.occur = Occur{std::nullopt, 1, 4};
    const FormNodeId repeated_leaf = t.add(leaf);
    const FormNodeId hidden = t.field("v");
    t.meta(hidden).presence = Presence::Hidden;
    const FormNodeId invisible = t.field("v");
    t.meta(invisible).presence = Presence::Invisible;
    const FormNodeId inactive = t.field("v");
    t.meta(inactive).presence = Presence::Inactive;
    // A short node starting a new content area is left out only when it is
    // a spacer: a field there (the merger marks the first child after the
    // break) keeps its place and its data.
    const FormNodeId short_break = t.field("v", 10, 49.9);
    t.meta(short_break).content_area_break = true;
    const auto spacer = [&](double h, std::vector<FormNodeId> kids) {
        const FormNodeId id = t.container(LayoutStrategy::TopToBottom, std::move(kids));
        t.node(id).box_model.height = h;
        t.meta(id).content_area_break = true;
        return id;
    };
    const FormNodeId short_spacer = spacer(49.9, {t.container(LayoutStrategy::TopToBottom, {})});
    const FormNodeId spacer_50 = spacer(50, {});
    const FormNodeId short_holder = spacer(49.9, {t.field("v")});
    const FormNodeId tall_break = t.field("v", 10, 50);
    t.meta(tall_break).content_area_break = true;
    const FormNodeId free_break = t.field("v", 10, std::nullopt);
    t.meta(free_break).content_area_break = true;
    const FormNodeId huge =
        t.container(LayoutStrategy::TopToBottom, {}, Occur{std::nullopt, 4'000'000'000u, 4'000'000'000u});
    const LayoutEngine engine(t.tree);
    struct Case {
        FormNodeId id;
        std::size_t instances;
    };
    const Case cases[] = {{blank_rows, 1}, {filled_rows, 3},  {subform_set, 0}, {once, 1},        {repeated_leaf, 1},
                          {hidden, 0},     {invisible, 0},    {inactive, 0},    {short_break, 1}, {short_spacer, 0},
                          {spacer_50, 1},  {short_holder, 1}, {tall_break, 1},  {free_break, 1},  {huge, 10'000}};
    for (const auto& c : cases) EXPECT_EQ(engine.expand_occur({c.id}).size(), c.instances) << c.id;
    EXPECT_EQ(engine.expand_occur({once, filled_rows}),
              (std::vector<FormNodeId>{once, filled_rows, filled_rows, filled_rows}));
}

TEST(LayoutEngine, ContentPredicates) {
    Tree t;
    const FormNodeId empty = t.field("");
    const FormNodeId space = t.field(" ");
    const FormNodeId value = t.field("v");
    const FormNodeId hidden_value = t.field("v");
    t.meta(hidden_value).presence = Presence::Hidden;
    const FormNodeId line = t.box(10, 10);
    const FormNodeId no_children = t.container(LayoutStrategy::TopToBottom, {});
    const FormNodeId with_hidden = t.container(LayoutStrategy::TopToBottom, {empty, hidden_value});
    FormNodeMeta bound;
    bound.bind_ref = "$.a";
    FormNodeMeta bound_none;
    bound_none.bind_ref = "$.a";
    bound_none.bind_none = true;
    const FormNodeId bound_value = t.container(LayoutStrategy::TopToBottom, {value}, {}, bound);
    const FormNodeId unbound_value = t.container(LayoutStrategy::TopToBottom, {value});
    const FormNodeId none_value = t.container(LayoutStrategy::TopToBottom, {value}, {}, bound_none);
    const FormNodeId bound_space = t.container(LayoutStrategy::TopToBottom, {space}, {}, bound);
    const FormNodeId outer = t.container(LayoutStrategy::TopToBottom, {bound_value});
    const LayoutEngine engine(t.tree);

    EXPECT_TRUE(engine.subtree_is_blank(no_children));
    EXPECT_TRUE(engine.subtree_is_blank(empty));
    EXPECT_FALSE(engine.subtree_is_blank(space));
    EXPECT_FALSE(engine.subtree_is_blank(line));
    EXPECT_FALSE(engine.subtree_is_blank(with_hidden));  // hidden values count here

    EXPECT_FALSE(engine.subtree_has_visible_body_content(hidden_value));
    EXPECT_FALSE(engine.subtree_has_visible_body_content(no_children));
    EXPECT_TRUE(engine.subtree_has_visible_body_content(with_hidden));

    EXPECT_TRUE(engine.subtree_has_data_backed_body_content(bound_value, nullptr, nullptr, false));
    EXPECT_TRUE(engine.subtree_has_data_backed_body_content(outer, nullptr, nullptr, false));
    EXPECT_FALSE(engine.subtree_has_data_backed_body_content(unbound_value, nullptr, nullptr, false));
    EXPECT_TRUE(engine.subtree_has_data_backed_body_content(unbound_value, nullptr, nullptr, true));
    EXPECT_FALSE(engine.subtree_has_data_backed_body_content(none_value, nullptr, nullptr, false));
    EXPECT_FALSE(engine.subtree_has_data_backed_body_content(bound_space, nullptr, nullptr, false));
    EXPECT_FALSE(engine.subtree_has_data_backed_body_content(hidden_value, nullptr, nullptr, true));
    // An override list replaces the children; a nested list gives a child its own.
    const std::vector<FormNodeId> only_empty{empty};
    EXPECT_FALSE(engine.subtree_has_data_backed_body_content(bound_value, &only_empty, nullptr, false));
    const std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>> nested{{bound_value, {empty}}};
    EXPECT_FALSE(engine.subtree_has_data_backed_body_content(outer, nullptr, &nested, false));

    EXPECT_TRUE(has_field_descendants(t.tree, with_hidden));
    EXPECT_FALSE(has_field_descendants(t.tree, no_children));
    LayoutNode laid;
    laid.children.push_back(LayoutNode{});
    EXPECT_FALSE(has_visible_content(laid));
    LayoutNode text;
    text.content = ContentText{"x"};
    laid.children[0].children.push_back(text);
    EXPECT_TRUE(has_visible_content(laid));
}

TEST(LayoutEngine, FlowedPlacement) {
    Tree t;
    const FormNodeId a = t.box(40, 40), b = t.box(40, 40), c = t.box(40, 40);
    std::vector<FormNodeId> w60;
    for (int i = 0; i < 3; ++i) w60.push_back(t.box(60, 10));
    std::vector<FormNodeId> w50;
    for (int i = 0; i < 5; ++i) w50.push_back(t.box(50, 10));
    const FormNodeId wide = t.box(300, 10);
    const FormNodeId tall = t.box(10, 500);
    const LayoutEngine engine(t.tree);
    struct Case {
        std::string what;
        std::vector<FormNodeId> ids;
        LayoutStrategy strategy;
        double w, h;
        std::vector<Box> boxes;
    };
    const std::vector<Case> cases = {
        {"tb 100", {a, b, c}, LayoutStrategy::TopToBottom, 100, 100, {{0, 0, 40, 40}, {0, 40, 40, 40}}},
        {"tb 79.6", {a, b, c}, LayoutStrategy::TopToBottom, 100, 79.6, {{0, 0, 40, 40}, {0, 40, 40, 40}}},
        {"tb 79.4", {a, b, c}, LayoutStrategy::TopToBottom, 100, 79.4, {{0, 0, 40, 40}}},
        {"tb first too tall", {tall, a}, LayoutStrategy::TopToBottom, 100, 100, {{0, 0, 10, 500}}},
        {"lr-tb", w60, LayoutStrategy::LeftToRightTB, 150, 100, {{0, 0, 60, 10}, {60, 0, 60, 10}, {0, 10, 60, 10}}},
        {"lr-tb wide first", {wide, a}, LayoutStrategy::LeftToRightTB, 150, 100, {{0, 0, 300, 10}, {0, 10, 40, 40}}},
        {"rl-tb",
         w50,
         LayoutStrategy::RightToLeftTB,
         200,
         100,
         {{150, 0, 50, 10}, {100, 0, 50, 10}, {50, 0, 50, 10}, {0, 0, 50, 10}, {150, 10, 50, 10}}},
        {"row", {a, wide, b}, LayoutStrategy::Row, 100, 100, {{0, 0, 40, 40}, {40, 0, 300, 10}}},
    };
    for (const auto& k : cases) {
        const auto laid = engine.layout_children(k.ids, k.strategy, k.w, k.h);
        ASSERT_TRUE(laid) << k.what;
        expect_boxes(*laid, k.boxes, k.what);
    }
}

TEST(LayoutEngine, PositionedAnchorsAndMargins) {
    Tree t;
    std::vector<FormNodeId> anchored;
    for (std::uint8_t anchor = 0; anchor < 9; ++anchor) {
        const FormNodeId id = t.box(20, 10, 100, 100);
        t.meta(id).anchor_type = anchor;
        anchored.push_back(id);
    }
    const LayoutEngine engine(t.tree);
    const auto laid = engine.layout_positioned(anchored);
    ASSERT_TRUE(laid);
    const double xs[] = {100, 90, 80}, ys[] = {100, 95, 90};
    std::vector<Box> expected;
    for (int i = 0; i < 9; ++i) expected.push_back({xs[i % 3], ys[i / 3], 20, 10});
    expect_boxes(*laid, expected, "anchors");
    EXPECT_NEAR((*laid)[8].x, 80, 0.01);
    EXPECT_NEAR((*laid)[8].y, 90, 0.01);

    // A positioned container shifts its children by its margins; a split
    // remainder is moved up to its topmost child.
    Tree m;
    const FormNodeId c1 = m.box(10, 10, 5, 30), c2 = m.box(10, 10, 0, 60);
    const FormNodeId box = m.container(LayoutStrategy::Positioned, {c1, c2});
    m.node(box).box_model.margin_left = 3;
    m.node(box).box_model.margin_top = 4;
    const LayoutEngine e2(m.tree);
    const auto whole = e2.layout_single_node_with_extent(box, m.node(box), nullptr, 0, 0, 100, 100);
    ASSERT_TRUE(whole);
    expect_boxes(whole->children, {{8, 34, 10, 10}, {3, 64, 10, 10}}, "margins");
    const std::vector<FormNodeId> rest{c2};
    const auto part = e2.layout_single_node_with_extent(box, m.node(box), &rest, 0, 0, 100, 100);
    ASSERT_TRUE(part);
    expect_boxes(part->children, {{3, 4, 10, 10}}, "remainder");
    EXPECT_EQ(e2.compute_extent_with_available_and_override(box, std::nullopt, &rest),
              (std::pair<double, double>{13, 14}));
}

TEST(LayoutEngine, Extents) {
    Tree t;
    const FormNodeId a = t.box(40, 40), b = t.box(40, 40);
    const FormNodeId grown = t.container(LayoutStrategy::TopToBottom, {a, b});
    t.node(grown).box_model.width = 100;
    t.node(grown).box_model.height = 50;
    t.node(grown).box_model.margin_top = 2;
    t.node(grown).box_model.margin_bottom = 3;
    t.node(grown).box_model.border_width = 1;
    const FormNodeId flowing = t.container(LayoutStrategy::TopToBottom, {a});
    t.node(flowing).box_model.margin_left = 5;
    t.node(flowing).box_model.margin_right = 5;
    t.node(flowing).box_model.border_width = 1;
    const FormNodeId lr = t.container(LayoutStrategy::LeftToRightTB, {a, b});
    const FormNodeId hidden = t.container(LayoutStrategy::TopToBottom, {t.box(30, 30)});
    t.meta(hidden).display_items = {"x"};
    const LayoutEngine engine(t.tree);
    // A fixed height of a flowing container with children is a minimum.
    EXPECT_EQ(engine.compute_extent_with_available_and_override(grown, std::nullopt, nullptr),
              (std::pair<double, double>{100, 87}));
    // A flowing node takes the whole available width.
    EXPECT_EQ(engine.compute_extent_with_available_and_override(flowing, 300, nullptr).first, 300);
    EXPECT_EQ(engine.compute_extent_with_available_and_override(lr, std::nullopt, nullptr),
              (std::pair<double, double>{80, 40}));
    // Hidden, invisible and inactive nodes are empty boxes of exactly the
    // box given, without their children.
    for (const Presence p : {Presence::Hidden, Presence::Invisible, Presence::Inactive}) {
        Tree h = t;
        h.meta(hidden).presence = p;
        const LayoutEngine e(h.tree);
        const auto laid = e.layout_single_node_with_extent(hidden, h.node(hidden), nullptr, 7, 8, 9, 10);
        ASSERT_TRUE(laid);
        EXPECT_TRUE(std::holds_alternative<ContentNone>(laid->content));
        EXPECT_TRUE(laid->children.empty());
        EXPECT_EQ(laid->style, FormNodeStyle{});
        EXPECT_EQ(laid->display_items, std::vector<std::string>{"x"});
        expect_boxes({*laid}, {{7, 8, 9, 10}}, "not visible");
    }
}

TEST(LayoutEngine, LeftToRightRowsWrapInsideTheWidthOffered) {
    // A left-to-right group without a width inside another, as generated
    // forms have them: boxes of 300, 180, 80 and 200 points are wider than
    // the 576 points offered, so the inner group wraps after the third
    // (560) and is as wide as the width offered; the outer group's next
    // children start a second row below it. Side by side they would run to
    // x = 760 and beyond, past the page.
    Tree t;
    const FormNodeId inner =
        t.container(LayoutStrategy::LeftToRightTB, {t.box(300, 37), t.box(180, 37), t.box(80, 47), t.box(200, 27)});
    const FormNodeId outer = t.container(LayoutStrategy::LeftToRightTB, {inner, t.box(140, 24), t.box(130, 21)});
    // With a fixed width of 150, three boxes of 60 take two rows.
    const FormNodeId fixed = t.container(LayoutStrategy::LeftToRightTB, {t.box(60, 10), t.box(60, 10), t.box(60, 10)});
    t.node(fixed).box_model.width = 150;
    const LayoutEngine engine(t.tree);
    EXPECT_EQ(engine.compute_extent_with_available_and_override(inner, 576, nullptr),
              (std::pair<double, double>{576, 74}));
    EXPECT_EQ(engine.compute_extent_with_available_and_override(outer, 576, nullptr),
              (std::pair<double, double>{576, 98}));
    EXPECT_EQ(engine.compute_extent_with_available_and_override(fixed, std::nullopt, nullptr),
              (std::pair<double, double>{150, 20}));
    // Without any width to wrap at, the row stays one row.
    EXPECT_EQ(engine.compute_extent_with_available_and_override(inner, std::nullopt, nullptr),
              (std::pair<double, double>{760, 47}));
    const auto laid = engine.layout_children({outer}, LayoutStrategy::TopToBottom, 576, 756);
    ASSERT_TRUE(laid);
    expect_boxes(*laid, {{0, 0, 576, 98}}, "outer");
    expect_boxes(laid->at(0).children, {{0, 0, 576, 74}, {0, 74, 140, 24}, {140, 74, 130, 21}}, "outer's rows");
    expect_boxes(laid->at(0).children.at(0).children,
                 {{0, 0, 300, 37}, {300, 0, 180, 37}, {480, 0, 80, 47}, {0, 47, 200, 27}}, "inner's rows");
}

TEST(LayoutEngine, RightToLeftRowsAreMeasuredAsTheyWrap) {
    // Boxes of 50 x 10, 50 x 20 and 50 x 5 in a right-to-left group 120
    // points wide: two on the first row (x 70 and 20), the third on a
    // second row at y 20, so the group is 25 tall, as pdf.js makes it. As one
    // row it measured 20 and the box after it covered the third box.
    Tree t;
    const FormNodeId rl = t.container(LayoutStrategy::RightToLeftTB, {t.box(50, 10), t.box(50, 20), t.box(50, 5)});
    t.node(rl).box_model.width = 120;
    const FormNodeId after = t.box(30, 10);
    // Flowing, it wraps at the width offered less its margins: 100 in 110.
    const FormNodeId flowing = t.container(LayoutStrategy::RightToLeftTB, {t.box(50, 10), t.box(50, 20), t.box(50, 5)});
    t.node(flowing).box_model.margin_left = 5;
    t.node(flowing).box_model.margin_right = 5;
    const LayoutEngine engine(t.tree);
    EXPECT_EQ(engine.compute_extent_with_available_and_override(rl, std::nullopt, nullptr),
              (std::pair<double, double>{120, 25}));
    EXPECT_EQ(engine.compute_extent_with_available_and_override(flowing, 110, nullptr),
              (std::pair<double, double>{110, 25}));
    // Without a width it stays one row.
    EXPECT_EQ(engine.compute_extent_with_available_and_override(flowing, std::nullopt, nullptr),
              (std::pair<double, double>{60, 20}));
    const auto laid = engine.layout_children({rl, after}, LayoutStrategy::TopToBottom, 540, 700);
    ASSERT_TRUE(laid);
    expect_boxes(*laid, {{0, 0, 120, 25}, {0, 25, 30, 10}}, "group and the box after it");
    expect_boxes(laid->at(0).children, {{70, 0, 50, 10}, {20, 0, 50, 20}, {70, 20, 50, 5}}, "rows");
}

TEST(LayoutEngine, LaidOutNodesShareEqualStyles) {
    // Every box carries its node's style; equal styles are one copy, so a
    // long table of equal rows does not copy the style for every cell.
    Tree t;
    const FormNodeId a = t.field("1", 50), b = t.field("2", 50), c = t.field("3", 50), plain = t.field("4", 50);
    for (const FormNodeId id : {a, b, c}) {
        t.meta(id).style.edit().typeface = "Courier";
        t.meta(id).style.edit().font_size = 9;
        t.meta(id).style.edit().check_on_value = "on";
    }
    t.meta(c).style.edit().font_size = 10;
    const LayoutEngine engine(t.tree);
    const auto laid = engine.layout_children({a, b, c, plain}, LayoutStrategy::TopToBottom, 200, 400);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*laid)[i].style, t.meta((*laid)[i].form_node).style) << i;
    EXPECT_EQ(&(*laid)[0].style.get(), &(*laid)[1].style.get());
    EXPECT_NE(&(*laid)[0].style.get(), &(*laid)[2].style.get());
    EXPECT_EQ((*laid)[2].style->font_size, 10);
    EXPECT_EQ((*laid)[3].style, FormNodeStyle{});
}

TEST(LayoutEngine, LeafContent) {
    Tree t;
    const FormNodeId empty = t.field("", 100);
    const FormNodeId text = t.field("hello world", 100);
    FormNode draw;
    draw.node_type = node_type::Draw{DrawText{"label"}};
    draw.box_model.width = 100;
    draw.box_model.height = 12;
    const FormNodeId label = t.add(draw);
    const FormNodeId line = t.box(10, 10);
    FormNode image;
    image.node_type = node_type::Image{"PNGDATA", "image/png"};
    const FormNodeId picture = t.add(image);
    const LayoutEngine engine(t.tree);
    const auto at = [&](FormNodeId id) {
        return engine.layout_single_node_with_extent(id, t.node(id), nullptr, 0, 0, 100, 12)->content;
    };
    EXPECT_EQ(at(empty), (LayoutContent{ContentField{"", 10, FontFamily::SansSerif, 0}}));
    const auto wrapped = std::get<ContentWrappedText>(at(text));
    EXPECT_TRUE(wrapped.is_field);
    EXPECT_EQ(wrapped.lines, std::vector<std::string>{"hello world"});
    EXPECT_FALSE(std::get<ContentWrappedText>(at(label)).is_field);
    EXPECT_EQ(at(line), (LayoutContent{ContentDraw{DrawLine{}}}));
    EXPECT_EQ(at(picture), (LayoutContent{ContentImage{"PNGDATA", "image/png"}}));
}

TEST(LayoutEngine, Tables) {
    // Column widths: the widest single-span cell starting in each column.
    Tree t;
    const auto cell = [&](double w, std::uint32_t span = 1) {
        const FormNodeId id = t.box(w, 10);
        t.node(id).col_span = span;
        return id;
    };
    const FormNodeId r1 = t.container(LayoutStrategy::Row, {cell(100), cell(150), cell(150)});
    const FormNodeId r2 = t.container(LayoutStrategy::Row, {cell(500, 2), cell(80)});
    const FormNodeId table = t.container(LayoutStrategy::Table, {r1, r2});
    const LayoutEngine engine(t.tree);
    EXPECT_EQ(engine.resolve_column_widths_with_override(table, nullptr, 1000), (std::vector<double>{100, 150, 150}));
    EXPECT_EQ(engine.resolve_column_widths_with_override(table, nullptr, 300), (std::vector<double>{75, 112.5, 112.5}));
    {
        // The cell after a span of two starts in column 2 and counts there.
        Tree u;
        const auto ucell = [&](double w, std::uint32_t span = 1) {
            const FormNodeId id = u.box(w, 10);
            u.node(id).col_span = span;
            return id;
        };
        const FormNodeId a = u.container(LayoutStrategy::Row, {ucell(100), ucell(150), ucell(150)});
        const FormNodeId b = u.container(LayoutStrategy::Row, {ucell(500, 2), ucell(220)});
        const FormNodeId ut = u.container(LayoutStrategy::Table, {a, b});
        EXPECT_EQ(LayoutEngine(u.tree).resolve_column_widths_with_override(ut, nullptr, 1000),
                  (std::vector<double>{100, 150, 220}));
    }

    // Spans in a three-column table of 100 each.
    Tree s;
    const auto scell = [&](std::uint32_t span, double h) {
        const FormNodeId id = s.box(10, h);
        s.node(id).col_span = span;
        return id;
    };
    const FormNodeId span2 = s.container(LayoutStrategy::Row, {scell(2, 10), scell(1, 30), scell(1, 5)});
    const FormNodeId span5 = s.container(LayoutStrategy::Row, {scell(1, 10), scell(5, 10), scell(1, 10)});
    const FormNodeId to_last = s.container(LayoutStrategy::Row, {scell(1, 10), scell(0xFFFFFFFFu, 20), scell(1, 10)});
    const FormNodeId empty_row = s.container(LayoutStrategy::Row, {});
    FormNode repeated = s.node(span2);
    repeated.occur = Occur{std::nullopt, 3, 3};
    const FormNodeId thrice = s.add(repeated);
    const LayoutEngine e2(s.tree);
    const auto rows = e2.layout_table_rows({span2, span5, to_last, empty_row, thrice}, {100, 100, 100}, 300);
    ASSERT_TRUE(rows);
    expect_boxes(*rows,
                 {{0, 0, 300, 30},
                  {0, 30, 300, 10},
                  {0, 40, 300, 20},
                  {0, 60, 300, 0},
                  {0, 60, 300, 30},
                  {0, 90, 300, 30},
                  {0, 120, 300, 30}},
                 "rows");
    expect_boxes((*rows)[0].children, {{0, 0, 200, 30}, {200, 0, 100, 30}}, "span 2");
    expect_boxes((*rows)[1].children, {{0, 0, 100, 10}, {100, 0, 200, 10}}, "span 5");
    expect_boxes((*rows)[2].children, {{0, 0, 100, 20}, {100, 0, 200, 20}}, "to the last column");
    EXPECT_TRUE((*rows)[3].children.empty());
    // A table without columns: every row is 0 tall, without cells.
    const auto no_columns = e2.layout_table_rows({span2, to_last}, {}, 300);
    ASSERT_TRUE(no_columns);
    expect_boxes(*no_columns, {{0, 0, 300, 0}, {0, 0, 300, 0}}, "no columns");
    for (const auto& r : *no_columns) EXPECT_TRUE(r.children.empty());
    // A span of two billion makes no table of two billion columns.
    Tree h;
    const FormNodeId big = h.box(10, 10);
    h.node(big).col_span = 2'000'000'000u;
    const FormNodeId hr = h.container(LayoutStrategy::Row, {big});
    const FormNodeId ht = h.container(LayoutStrategy::Table, {hr});
    EXPECT_EQ(LayoutEngine(h.tree).resolve_column_widths_with_override(ht, nullptr, 100).size(), 4096u);
}

TEST(LayoutEngine, TableChildrenThatAreNoRowsKeepTheirOwnLayout) {
    // A table of a left-to-right group holding a 200-point draw (a leader
    // row of the generated forms) and a row of three 150-point cells. Only
    // the row makes columns (150 each); the group is laid out across the
    // table by its own layout, its draw 200 wide, as pdf.js does. (It used
    // to count as a row, widening the first column to 200.)
    Tree t;
    const FormNodeId lead = t.container(LayoutStrategy::LeftToRightTB, {t.box(200, 12)});
    const FormNodeId row = t.container(LayoutStrategy::Row, {t.box(150, 14), t.box(150, 14), t.box(150, 14)});
    const FormNodeId table = t.container(LayoutStrategy::Table, {lead, row});
    const LayoutEngine engine(t.tree);
    EXPECT_EQ(engine.resolve_column_widths_with_override(table, nullptr, 576), (std::vector<double>{150, 150, 150}));
    const auto [w, h] = engine.compute_extent_with_available_and_override(table, 576, nullptr);
    EXPECT_EQ(w, 576);
    EXPECT_EQ(h, 26);
    const auto laid = engine.layout_single_node_with_extent(table, t.node(table), nullptr, 0, 0, w, h);
    ASSERT_TRUE(laid);
    expect_boxes(laid->children, {{0, 0, 576, 12}, {0, 12, 576, 14}}, "rows");
    expect_boxes(laid->children[0].children, {{0, 0, 200, 12}}, "the group's draw");
    expect_boxes(laid->children[1].children, {{0, 0, 150, 14}, {150, 0, 150, 14}, {300, 0, 150, 14}}, "cells");
}

TEST(LayoutEngine, TableColumnWidthsFromTheTemplate) {
    // columnWidths "100pt 180pt -1" on a table offered 576 points: the given
    // columns keep their widths whatever their cells (a 50-point cell of
    // column 0 is laid out 100 wide), the -1 column takes the rest (296),
    // a cell spanning two columns takes their sum, and a fourth column the
    // list leaves out is measured from its cells. Measured for its natural
    // size (no width offered) the -1 column is as wide as its widest cell.
    Tree t;
    const auto cell = [&](double w, double h, std::uint32_t span = 1) {
        const FormNodeId id = t.box(w, h);
        t.node(id).col_span = span;
        return id;
    };
    const FormNodeId r1 = t.container(LayoutStrategy::Row, {cell(50, 14), cell(20, 14), cell(30, 14)});
    const FormNodeId r2 = t.container(LayoutStrategy::Row, {cell(10, 20), cell(10, 20, 2), cell(40, 20)});
    const FormNodeId table = t.container(LayoutStrategy::Table, {r1, r2});
    t.node(table).column_widths = std::vector<double>{100, 180, xfa_layout_engine::form::TABLE_COLUMN_REST};
    const LayoutEngine engine(t.tree);
    EXPECT_EQ(engine.resolve_column_widths_with_override(table, nullptr, 576),
              (std::vector<double>{100, 180, 256, 40}));
    EXPECT_EQ(engine.resolve_column_widths_with_override(table, nullptr, std::numeric_limits<double>::max()),
              (std::vector<double>{100, 180, 30, 40}));
    // Given widths wider than the room are not scaled down; the -1 column
    // keeps its cells' width when nothing is left over.
    EXPECT_EQ(engine.resolve_column_widths_with_override(table, nullptr, 200), (std::vector<double>{100, 180, 30, 40}));
    const auto laid = engine.layout_single_node_with_extent(table, t.node(table), nullptr, 0, 0, 576, 34);
    ASSERT_TRUE(laid);
    expect_boxes(laid->children[0].children, {{0, 0, 100, 14}, {100, 0, 180, 14}, {280, 0, 256, 14}}, "row 1");
    expect_boxes(laid->children[1].children, {{0, 0, 100, 20}, {100, 0, 436, 20}, {536, 0, 40, 20}}, "row 2");
}

TEST(LayoutEngine, LayoutOnOnePageAndNesting) {
    Tree t;
    const FormNodeId a = t.box(40, 40), b = t.box(40, 40);
    FormNode area;
    node_type::PageArea pa;
    pa.content_areas.push_back({{}, {}, "body", 18, 20, 500, 700});
    area.node_type = pa;
    area.box_model.width = 612;
    area.box_model.height = 792;
    const FormNodeId page = t.add(area);
    FormNode set;
    set.node_type = node_type::PageSet{};
    set.children = {page};
    const FormNodeId pages = t.add(set);
    FormNode root;
    root.node_type = node_type::Root{};
    root.layout = LayoutStrategy::TopToBottom;
    root.children = {pages, a, b};
    const FormNodeId r = t.add(root);
    const LayoutEngine engine(t.tree);
    const auto laid = engine.layout_with_profile(r);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->first.pages.size(), 1u);
    expect_boxes(laid->first.pages[0].nodes, {{18, 20, 40, 40}, {18, 60, 40, 40}}, "page");
    ASSERT_EQ(laid->second.size(), 1u);
    EXPECT_EQ(laid->second[0].content_height, 700);
    EXPECT_EQ(laid->second[0].used_height, 80);
    // The same tree twice gives the same result.
    EXPECT_EQ(engine.layout_internal(r, nullptr)->pages, laid->first.pages);

    // 512 levels of nesting are laid out; 513 and more are refused.
    for (const auto& [levels, laid_out] : {std::pair{512, true}, std::pair{513, false}, std::pair{601, false}}) {
        Tree deep;
        FormNodeId inner = deep.box(1, 1);
        for (int i = 1; i < levels; ++i) inner = deep.container(LayoutStrategy::TopToBottom, {inner});
        const auto result = LayoutEngine(deep.tree).layout_internal(inner, nullptr);
        ASSERT_EQ(result.has_value(), laid_out) << levels;
        if (!laid_out) {
            EXPECT_EQ(result.error().display(), "Layout error: form nesting too deep");
        }
    }
    // A cycle, which scripts could make, is endless nesting.
    Tree loop;
    const FormNodeId x = loop.container(LayoutStrategy::TopToBottom, {});
    const FormNodeId y = loop.container(LayoutStrategy::TopToBottom, {x});
    loop.node(x).children = {y};
    EXPECT_FALSE(LayoutEngine(loop.tree).layout_internal(y, nullptr));
    EXPECT_EQ(LayoutEngine(loop.tree).parent_of(x), y);
}

}  // namespace layout_test

namespace layout_test {

// splitmix64: the same trees on every machine.
struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
};

// A random subtree: containers of every strategy (tables of rows of cells
// with spans), fixed and free leaves, margins, borders, captions, text.
FormNodeId random_node(Tree& t, Rng& rng, int depth) {
    if (depth >= 4 || rng.between(0, 2) == 0) {
        const int kind = rng.between(0, 3);
        FormNodeId id;
        if (kind == 0) {
            id = t.box(rng.between(1, 200), rng.between(1, 80), rng.between(0, 300), rng.between(0, 300));
        } else if (kind == 1) {
            id = t.field(rng.between(0, 1) ? "some words to wrap around" : "",
                         rng.between(0, 1) ? std::optional<double>(rng.between(20, 200)) : std::nullopt,
                         rng.between(0, 1) ? std::optional<double>(rng.between(8, 40)) : std::nullopt);
        } else {
            id = t.box(rng.between(1, 120), rng.between(1, 30));
        }
        t.node(id).col_span = rng.between(0, 5) == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rng.between(0, 3));
        t.meta(id).anchor_type = static_cast<std::uint8_t>(rng.between(0, 8));
        return id;
    }
    const LayoutStrategy strategies[] = {LayoutStrategy::Positioned,    LayoutStrategy::TopToBottom,
                                         LayoutStrategy::LeftToRightTB, LayoutStrategy::RightToLeftTB,
                                         LayoutStrategy::Table,         LayoutStrategy::Row};
    const LayoutStrategy s = strategies[rng.between(0, 5)];
    std::vector<FormNodeId> kids;
    const int n = rng.between(0, 5);
    for (int i = 0; i < n; ++i) {
        if (s == LayoutStrategy::Table) {
            std::vector<FormNodeId> cells;
            for (int c = rng.between(0, 4); c > 0; --c) cells.push_back(random_node(t, rng, depth + 2));
            kids.push_back(t.container(LayoutStrategy::Row, cells));
        } else {
            kids.push_back(random_node(t, rng, depth + 1));
        }
    }
    const FormNodeId id = t.container(s, kids, Occur{std::nullopt, 0, static_cast<std::uint32_t>(rng.between(0, 2))});
    auto& box = t.node(id).box_model;
    box.margin_left = rng.between(0, 5);
    box.margin_top = rng.between(0, 5);
    box.border_width = rng.between(0, 2);
    if (rng.between(0, 3) == 0) box.width = rng.between(50, 400);
    if (rng.between(0, 3) == 0) box.height = rng.between(20, 300);
    if (rng.between(0, 4) == 0)
        box.caption = xfa_layout_engine::types::Caption{
            double(rng.between(5, 30)), std::nullopt, "Label", std::nullopt,
            static_cast<xfa_layout_engine::types::CaptionPlacement>(rng.between(0, 3))};
    return id;
}

void check_sizes(const LayoutNode& n, const std::string& where) {
    for (const double v : {n.x, n.y, n.width, n.height}) ASSERT_FALSE(std::isnan(v)) << where;
    ASSERT_GE(n.width, 0) << where;
    ASSERT_GE(n.height, 0) << where;
    for (const auto& c : n.children) check_sizes(c, where + "/" + std::to_string(c.form_node));
}

// The flow rules at every depth: children of a top-to-bottom node (and the
// rows of a table) follow in y order without overlap; a child of a
// left-to-right node that does not start its row ends within the width the
// node offers its children (its inner width, at most its own width). A node
// laid out as a table's row holds its cells side by side, whatever its own
// strategy.
void check_flow(const LayoutNode& n, const FormTree& tree, bool as_row, const std::string& where) {
    const FormNode& node = tree.nodes[n.form_node];
    const bool table = node.layout == LayoutStrategy::Table;
    for (const auto& c : n.children) check_flow(c, tree, table, where + "/" + std::to_string(c.form_node));
    if (as_row) return;
    if (node.layout == LayoutStrategy::TopToBottom || table) {
        for (std::size_t i = 1; i < n.children.size(); ++i)
            ASSERT_GE(n.children[i].y, n.children[i - 1].y + n.children[i - 1].height - 1e-9)
                << where << " child " << i << " layout " << static_cast<int>(node.layout) << " kind "
                << node.node_type.index() << " h " << n.children[i - 1].height;
    }
    if (node.layout == LayoutStrategy::LeftToRightTB) {
        const auto& b = node.box_model;
        double side = 0;
        if (b.caption && (b.caption->placement == xfa_layout_engine::types::CaptionPlacement::Left ||
                          b.caption->placement == xfa_layout_engine::types::CaptionPlacement::Right))
            side = b.caption->reserve.value_or(0);
        const double inner = b.width.value_or(b.max_width) - b.margin_left - b.margin_right - 2 * b.border_width - side;
        const double offered = std::min(n.width, std::max(inner, 0.0));
        for (const auto& c : n.children)
            ASSERT_TRUE(c.x == 0 || c.x + c.width <= offered + 1e-9)
                << where << " x " << c.x << " w " << c.width << " offered " << offered;
    }
}

TEST(LayoutEngine, GeometricInvariants) {
    for (std::uint64_t seed = 1; seed <= 500; ++seed) {
        Rng rng{seed};
        Tree t;
        std::vector<FormNodeId> top;
        for (int i = rng.between(1, 6); i > 0; --i) top.push_back(random_node(t, rng, 0));
        const LayoutEngine engine(t.tree);
        const double w = rng.between(100, 600), h = rng.between(100, 800);
        const std::string where = "seed " + std::to_string(seed);
        for (const LayoutStrategy s : {LayoutStrategy::TopToBottom, LayoutStrategy::LeftToRightTB,
                                       LayoutStrategy::Table, LayoutStrategy::Positioned}) {
            const auto laid = engine.layout_children(top, s, w, h);
            ASSERT_TRUE(laid) << where;
            // The same tree laid out twice gives the same result.
            ASSERT_EQ(*laid, *engine.layout_children(top, s, w, h)) << where;
            for (const auto& n : *laid) {
                check_sizes(n, where);
                check_flow(n, t.tree, s == LayoutStrategy::Table, where);
            }
            if (s == LayoutStrategy::TopToBottom) {
                for (std::size_t i = 1; i < laid->size(); ++i)
                    ASSERT_GE((*laid)[i].y, (*laid)[i - 1].y + (*laid)[i - 1].height - 1e-9) << where;
            }
            if (s == LayoutStrategy::LeftToRightTB) {
                for (const auto& n : *laid) ASSERT_TRUE(n.x == 0 || n.x + n.width <= w + 1e-9) << where;
            }
        }
        // Every table: the cells of a row share its height, and their widths
        // add up to at most the columns'.
        for (FormNodeId id = 0; id < t.tree.size(); ++id) {
            if (t.node(id).layout != LayoutStrategy::Table) continue;
            const auto widths = engine.resolve_column_widths_with_override(id, nullptr, w);
            double total = 0;
            for (const double c : widths) total += c;
            ASSERT_LE(total, w + 1e-6) << where;
            const auto rows = engine.layout_table_rows(t.node(id).children, widths, w);
            ASSERT_TRUE(rows) << where;
            for (const auto& r : *rows) {
                double sum = 0, x = 0;
                std::size_t column = 0;
                for (const auto& c : r.children) {
                    ASSERT_EQ(c.height, r.height) << where;
                    ASSERT_NEAR(c.x, x, 1e-9) << where;
                    // As wide as the columns it spans: to the last one for
                    // the all-ones span, else its span (below 2 is 1) cut
                    // at the last column.
                    const std::uint32_t span = t.node(c.form_node).col_span;
                    const std::size_t n = widths.size();
                    const std::size_t end = span == 0xFFFFFFFFu ? n
                                            : static_cast<std::int32_t>(span) < 2
                                                ? column + 1
                                                : column + std::min<std::size_t>(span, n - column);
                    double spanned = 0;
                    for (std::size_t i = column; i < end && i < n; ++i) spanned += widths[i];
                    ASSERT_NEAR(c.width, spanned, 1e-9) << where;
                    column = end;
                    x += c.width;
                    sum += c.width;
                }
                ASSERT_LE(sum, total + 1e-6) << where;
            }
        }
    }
}

}  // namespace layout_test

namespace layout_test {

// Small forms with their boxes worked out by hand from the placement rules.
TEST(LayoutEngine, HandComputedForms) {
    using xfa_layout_engine::types::Caption;
    using xfa_layout_engine::types::CaptionPlacement;
    Tree t;
    // A flowing container with margins 5 and border 2: 40 + 10 + 4 wide,
    // 60 + 10 + 4 tall; its flowed children are not moved by the margins.
    const FormNodeId a = t.box(40, 40), b = t.box(30, 20);
    const FormNodeId framed = t.container(LayoutStrategy::TopToBottom, {a, b});
    auto& fb = t.node(framed).box_model;
    fb.margin_left = fb.margin_right = fb.margin_top = fb.margin_bottom = 5;
    fb.border_width = 2;
    // Captions on the four sides widen or heighten a positioned container by their reserve.
    std::vector<FormNodeId> captioned;
    for (const auto placement :
         {CaptionPlacement::Left, CaptionPlacement::Top, CaptionPlacement::Right, CaptionPlacement::Bottom}) {
        const FormNodeId child = t.box(30, 30, 10, 10);
        const FormNodeId id = t.container(LayoutStrategy::Positioned, {child});
        t.node(id).box_model.caption =
            Caption{placement == CaptionPlacement::Left || placement == CaptionPlacement::Right ? 20.0 : 15.0,
                    std::nullopt, "Cap", std::nullopt, placement};
        captioned.push_back(id);
    }
    // A flowing container placed at (10, 20) in a positioned one with margins 4 and 6.
    const FormNodeId leaf = t.box(40, 40);
    const FormNodeId inner = t.container(LayoutStrategy::TopToBottom, {leaf});
    t.node(inner).box_model.x = 10;
    t.node(inner).box_model.y = 20;
    const FormNodeId outer = t.container(LayoutStrategy::Positioned, {inner});
    t.node(outer).box_model.margin_left = 4;
    t.node(outer).box_model.margin_top = 6;
    // A 3 x 4 table: a span of 2 and a span to the last column.
    const auto cell = [&](double w, double h, std::uint32_t span = 1) {
        const FormNodeId id = t.box(w, h);
        t.node(id).col_span = span;
        return id;
    };
    const FormNodeId r1 = t.container(LayoutStrategy::Row, {cell(50, 10), cell(60, 12), cell(70, 10), cell(80, 10)});
    const FormNodeId r2 = t.container(LayoutStrategy::Row, {cell(10, 20, 2), cell(10, 10), cell(10, 10)});
    const FormNodeId r3 = t.container(LayoutStrategy::Row, {cell(10, 5), cell(10, 15, 0xFFFFFFFFu)});
    const FormNodeId table = t.container(LayoutStrategy::Table, {r1, r2, r3});
    const LayoutEngine engine(t.tree);

    const auto laid = [&](FormNodeId id) {
        const auto [w, h] = engine.compute_extent_with_available_and_override(id, std::nullopt, nullptr);
        auto n = engine.layout_single_node_with_extent(id, t.node(id), nullptr, 0, 0, w, h);
        EXPECT_TRUE(n);
        return *n;
    };
    const auto f = laid(framed);
    expect_boxes({f}, {{0, 0, 54, 74}}, "framed");
    expect_boxes(f.children, {{0, 0, 40, 40}, {0, 40, 30, 20}}, "framed children");
    const Box sides[] = {{0, 0, 60, 40}, {0, 0, 40, 55}, {0, 0, 60, 40}, {0, 0, 40, 55}};
    for (int i = 0; i < 4; ++i) {
        const auto c = laid(captioned[i]);
        expect_boxes({c}, {sides[i]}, "caption " + std::to_string(i));
        expect_boxes(c.children, {{10, 10, 30, 30}}, "caption child " + std::to_string(i));
    }
    const auto o = laid(outer);
    expect_boxes({o}, {{0, 0, 54, 66}}, "outer");
    expect_boxes(o.children, {{14, 26, 40, 40}}, "inner");
    expect_boxes(o.children[0].children, {{0, 0, 40, 40}}, "leaf");
    const auto tb = laid(table);
    expect_boxes({tb}, {{0, 0, 260, 47}}, "table");
    expect_boxes(tb.children, {{0, 0, 260, 12}, {0, 12, 260, 20}, {0, 32, 260, 15}}, "rows");
    expect_boxes(tb.children[0].children, {{0, 0, 50, 12}, {50, 0, 60, 12}, {110, 0, 70, 12}, {180, 0, 80, 12}},
                 "row 1");
    expect_boxes(tb.children[1].children, {{0, 0, 110, 20}, {110, 0, 70, 20}, {180, 0, 80, 20}}, "row 2");
    expect_boxes(tb.children[2].children, {{0, 0, 50, 15}, {50, 0, 210, 15}}, "row 3");
}

}  // namespace layout_test

namespace layout_test {

// A laid-out subtree as worked out by hand: the box of every node.
struct Want {
    Want(Box b, std::vector<Want> k = {}) : box(b), kids(std::move(k)) {}
    Box box;
    std::vector<Want> kids;
};

void expect_tree(const LayoutNode& n, const Want& want, const std::string& where) {
    EXPECT_NEAR(n.x, want.box.x, 0.01) << where;
    EXPECT_NEAR(n.y, want.box.y, 0.01) << where;
    EXPECT_NEAR(n.width, want.box.w, 0.01) << where;
    EXPECT_NEAR(n.height, want.box.h, 0.01) << where;
    ASSERT_EQ(n.children.size(), want.kids.size()) << where;
    for (std::size_t i = 0; i < want.kids.size(); ++i)
        expect_tree(n.children[i], want.kids[i], where + "/" + std::to_string(i));
}

// More small forms, one or more of every strategy, each node's box worked
// out by hand from the placement rules (the working is in the comments).
TEST(LayoutEngine, HandComputedFormsOfEveryStrategy) {
    using xfa_layout_engine::types::Caption;
    using xfa_layout_engine::types::CaptionPlacement;
    Tree t;
    const auto margins = [&](FormNodeId id, double l, double r, double top, double bottom, double border) {
        auto& b = t.node(id).box_model;
        b.margin_left = l;
        b.margin_right = r;
        b.margin_top = top;
        b.margin_bottom = bottom;
        b.border_width = border;
    };
    const auto caption = [&](FormNodeId id, CaptionPlacement p, double reserve) {
        t.node(id).box_model.caption = Caption{reserve, std::nullopt, "Cap", std::nullopt, p};
    };
    struct Case {
        std::string what;
        FormNodeId id;
        std::optional<double> available;  // the width offered when measured
        Want want;
    };
    std::vector<Case> cases;

    // Flowing top-to-bottom offered 200: it takes the whole width; its
    // children stack at x 0 (heights 40 + 20 + 10 = 70).
    cases.push_back({"flowing top-to-bottom",
                     t.container(LayoutStrategy::TopToBottom, {t.box(40, 40), t.box(30, 20), t.box(50, 10)}),
                     200,
                     {{0, 0, 200, 70}, {{{0, 0, 40, 40}}, {{0, 40, 30, 20}}, {{0, 60, 50, 10}}}}});
    // Fixed width 120, margins 3/7/2/4, border 1: height 2 + 10 + 15 + 4 + 2
    // = 33; flowed children are not moved by the margins.
    {
        const FormNodeId id = t.container(LayoutStrategy::TopToBottom, {t.box(50, 10), t.box(60, 15)});
        t.node(id).box_model.width = 120;
        margins(id, 3, 7, 2, 4, 1);
        cases.push_back({"top-to-bottom with margins and border",
                         id,
                         std::nullopt,
                         {{0, 0, 120, 33}, {{{0, 0, 50, 10}}, {{0, 10, 60, 15}}}}});
    }
    // Left to right in 100: 40 + 40 = 80, the third (80 + 40 > 100) opens a
    // row at y 20 (the first row's tallest), the fourth fits beside it at 40;
    // height 20 + 15.
    const auto lr_kids = [&] {
        return std::vector<FormNodeId>{t.box(40, 10), t.box(40, 20), t.box(40, 15), t.box(30, 5)};
    };
    const std::vector<Want> lr_want = {{{0, 0, 40, 10}}, {{40, 0, 40, 20}}, {{0, 20, 40, 15}}, {{40, 20, 30, 5}}};
    {
        const FormNodeId id = t.container(LayoutStrategy::LeftToRightTB, lr_kids());
        t.node(id).box_model.width = 100;
        cases.push_back({"left-to-right rows", id, std::nullopt, {{0, 0, 100, 35}, lr_want}});
    }
    // The same rows inside width 114 less margins 5 + 5 and borders 2 + 2;
    // height 35 + 1 + 2 + 4.
    {
        const FormNodeId id = t.container(LayoutStrategy::LeftToRightTB, lr_kids());
        t.node(id).box_model.width = 114;
        margins(id, 5, 5, 1, 2, 2);
        cases.push_back({"left-to-right rows with margins and border", id, std::nullopt, {{0, 0, 114, 42}, lr_want}});
    }
    // Right to left in 120: x 120 - 50 = 70, then 20; the third does not fit
    // in 20 and opens a row at y 20, at x 70; height 20 + 5.
    {
        const FormNodeId id = t.container(LayoutStrategy::RightToLeftTB, {t.box(50, 10), t.box(50, 20), t.box(50, 5)});
        t.node(id).box_model.width = 120;
        cases.push_back({"right-to-left rows",
                         id,
                         std::nullopt,
                         {{0, 0, 120, 25}, {{{70, 0, 50, 10}}, {{20, 0, 50, 20}}, {{70, 20, 50, 5}}}}});
    }
    // A row: side by side, 40 + 60 + 20 wide, as tall as its tallest.
    cases.push_back({"row",
                     t.container(LayoutStrategy::Row, {t.box(40, 10), t.box(60, 30), t.box(20, 5)}),
                     std::nullopt,
                     {{0, 0, 120, 30}, {{{0, 0, 40, 10}}, {{40, 0, 60, 30}}, {{100, 0, 20, 5}}}}});
    // Positioned with margins 4 (left) and 6 (top) and border 2: the extent
    // is the largest x + w (100 + 20) and y + h (50 + 20), plus 4 + 2 + 2
    // and 6 + 2 + 2; a middle-centre anchor moves the 20 x 20 child by
    // (-10, -10), then both children move by the margins.
    {
        const FormNodeId c1 = t.box(30, 10, 10, 20), c2 = t.box(20, 20, 100, 50);
        t.meta(c2).anchor_type = 4;
        const FormNodeId id = t.container(LayoutStrategy::Positioned, {c1, c2});
        margins(id, 4, 0, 6, 0, 2);
        cases.push_back({"positioned with an anchor, margins and border",
                         id,
                         std::nullopt,
                         {{0, 0, 128, 80}, {{{14, 26, 30, 10}}, {{94, 46, 20, 20}}}}});
    }
    // Nested margins and borders: the inner box measures 3 + 3 + 20 + 2 + 2
    // = 30 square, the outer 5 + 5 + 30 + 1 + 1 = 42; laid out, the outer
    // offers its whole width of 42, so the flowing inner one is 42 wide.
    {
        const FormNodeId inner = t.container(LayoutStrategy::TopToBottom, {t.box(20, 20)});
        margins(inner, 3, 3, 3, 3, 2);
        const FormNodeId outer = t.container(LayoutStrategy::TopToBottom, {inner});
        margins(outer, 5, 5, 5, 5, 1);
        cases.push_back({"nested margins and borders",
                         outer,
                         std::nullopt,
                         {{0, 0, 42, 42}, {{{0, 0, 42, 30}, {{{0, 0, 20, 20}}}}}}});
    }
    // Flowed containers captioned on each side: a side caption widens, a top
    // or bottom one heightens by its reserve; the child stays at (0, 0).
    for (const auto& [p, reserve, w, h] :
         {std::tuple{CaptionPlacement::Left, 20.0, 50.0, 30.0}, std::tuple{CaptionPlacement::Top, 15.0, 30.0, 45.0},
          std::tuple{CaptionPlacement::Right, 20.0, 50.0, 30.0},
          std::tuple{CaptionPlacement::Bottom, 15.0, 30.0, 45.0}}) {
        const FormNodeId id = t.container(LayoutStrategy::TopToBottom, {t.box(30, 30)});
        caption(id, p, reserve);
        cases.push_back({"flowed caption " + std::to_string(static_cast<int>(p)),
                         id,
                         std::nullopt,
                         {{0, 0, w, h}, {{{0, 0, 30, 30}}}}});
    }
    // A fixed height is a minimum for a flowing container: 30 of children and
    // a top caption of 15 need 45 > 40; with a bottom caption of 5, 35 < 40.
    for (const auto& [p, reserve, h] :
         {std::tuple{CaptionPlacement::Top, 15.0, 45.0}, std::tuple{CaptionPlacement::Bottom, 5.0, 40.0}}) {
        const FormNodeId id = t.container(LayoutStrategy::TopToBottom, {t.box(30, 30)});
        t.node(id).box_model.width = 100;
        t.node(id).box_model.height = 40;
        caption(id, p, reserve);
        cases.push_back({"fixed height, caption " + std::to_string(static_cast<int>(p)),
                         id,
                         std::nullopt,
                         {{0, 0, 100, h}, {{{0, 0, 30, 30}}}}});
    }
    // A 60-point Courier field of two 8-glyph words wraps into two lines of
    // 12 points (each word is 48 points wide), above a 10-point box.
    {
        const FormNodeId f = t.field("aaaaaaaa bbbbbbbb", 60, std::nullopt);
        t.node(f).font.family = FontFamily::Monospace;
        cases.push_back({"a wrapped field",
                         t.container(LayoutStrategy::TopToBottom, {f, t.box(50, 10)}),
                         std::nullopt,
                         {{0, 0, 60, 34}, {{{0, 0, 60, 24}}, {{0, 24, 50, 10}}}}});
    }
    // A table offered 150: columns of 100 and 100 scale to 75 each; each row
    // is as tall as its tallest cell (20, then 10) and as wide as the table.
    {
        const FormNodeId r1 = t.container(LayoutStrategy::Row, {t.box(100, 10), t.box(100, 20)});
        const FormNodeId r2 = t.container(LayoutStrategy::Row, {t.box(100, 5), t.box(100, 10)});
        cases.push_back({"a scaled table",
                         t.container(LayoutStrategy::Table, {r1, r2}),
                         150,
                         {{0, 0, 150, 30},
                          {{{0, 0, 150, 20}, {{{0, 0, 75, 20}}, {{75, 0, 75, 20}}}},
                           {{0, 20, 150, 10}, {{{0, 0, 75, 10}}, {{75, 0, 75, 10}}}}}}});
    }
    // Positioned groups at (0, 0) and (0, 50) in a container with margins of
    // 10: a left-to-right group of three 30-point boxes (one row, 90 wide)
    // and a flowed one of a 20-point box; extent 10 + 90 by 10 + 50 + 20.
    {
        const FormNodeId lr = t.container(LayoutStrategy::LeftToRightTB, {t.box(30, 10), t.box(30, 10), t.box(30, 10)});
        const FormNodeId tb = t.container(LayoutStrategy::TopToBottom, {t.box(20, 20)});
        t.node(tb).box_model.y = 50;
        const FormNodeId id = t.container(LayoutStrategy::Positioned, {lr, tb});
        margins(id, 10, 0, 10, 0, 0);
        cases.push_back({"positioned flowed groups",
                         id,
                         std::nullopt,
                         {{0, 0, 100, 80},
                          {{{10, 10, 90, 10}, {{{0, 0, 30, 10}}, {{30, 0, 30, 10}}, {{60, 0, 30, 10}}}},
                           {{10, 60, 20, 20}, {{{0, 0, 20, 20}}}}}}});
    }

    const LayoutEngine engine(t.tree);
    for (const auto& c : cases) {
        const auto [w, h] = engine.compute_extent_with_available_and_override(c.id, c.available, nullptr);
        const auto laid = engine.layout_single_node_with_extent(c.id, t.node(c.id), nullptr, 0, 0, w, h);
        ASSERT_TRUE(laid) << c.what;
        expect_tree(*laid, c.want, c.what);
    }
    // The text of the wrapped field, line by line.
    const auto& field_case = *std::ranges::find(cases, std::string("a wrapped field"), &Case::what);
    const auto laid =
        engine.layout_single_node_with_extent(field_case.id, t.node(field_case.id), nullptr, 0, 0, 60, 34);
    ASSERT_TRUE(laid);
    EXPECT_EQ(std::get<ContentWrappedText>(laid->children[0].content).lines,
              (std::vector<std::string>{"aaaaaaaa", "bbbbbbbb"}));

    // The table strategy on a plain list of rows offered 300: the widest row
    // has 3 cells, so every column is 100; the first row's two cells share
    // its height of 20.
    Tree s;
    const FormNodeId ra = s.container(LayoutStrategy::Row, {s.box(10, 10), s.box(10, 20)});
    const FormNodeId rb = s.container(LayoutStrategy::Row, {s.box(10, 5), s.box(10, 5), s.box(10, 5)});
    const auto rows = LayoutEngine(s.tree).layout_children({ra, rb}, LayoutStrategy::Table, 300, 500);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    expect_tree((*rows)[0], {{0, 0, 300, 20}, {{{0, 0, 100, 20}}, {{100, 0, 100, 20}}}}, "list row 1");
    expect_tree((*rows)[1], {{0, 20, 300, 5}, {{{0, 0, 100, 5}}, {{100, 0, 100, 5}}, {{200, 0, 100, 5}}}},
                "list row 2");
}

}  // namespace layout_test
