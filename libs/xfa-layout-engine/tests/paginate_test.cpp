#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>

#include "xfa_layout_engine/layout.hpp"

// A named namespace: the test files are compiled together.
namespace paginate_test {

using namespace xfa_layout_engine::layout;
using xfa_layout_engine::form::ContentArea;
using xfa_layout_engine::form::DrawLine;
using xfa_layout_engine::types::FontFamily;
namespace form = xfa_layout_engine::form;
namespace node_type = xfa_layout_engine::form::node_type;

// Trees built in code. Boxes are line draws (visible, never split); text
// leaves use 10-point Courier (6 points a glyph, 12-point lines).
struct Tree {
    FormTree tree;

    FormNodeId add(FormNode node, FormNodeMeta meta = {}) { return tree.add_node_with_meta(std::move(node), meta); }
    FormNodeId box(double h, std::string name = "", double w = 50, double x = 0, double y = 0) {
        FormNode n;
        n.node_type = node_type::Draw{DrawLine{}};
        n.box_model.width = w;
        n.box_model.height = h;
        n.box_model.x = x;
        n.box_model.y = y;
        n.name = std::move(name);
        return add(std::move(n));
    }
    FormNodeId text(std::string value, double w = 60) {
        FormNode n;
        n.node_type = node_type::Field{std::move(value)};
        n.box_model.width = w;
        n.font.family = FontFamily::Monospace;
        return add(std::move(n));
    }
    FormNodeId bound_field(double h, std::string value = "x") {
        const auto id = text(std::move(value), 50);
        node(id).box_model.height = h;
        meta(id).bind_ref = "$.row";
        return id;
    }
    FormNodeId container(LayoutStrategy layout, std::vector<FormNodeId> children, std::string name = "") {
        FormNode n;
        n.node_type = node_type::Subform{};
        n.layout = layout;
        n.children = std::move(children);
        n.name = std::move(name);
        return add(std::move(n));
    }
    FormNodeId page_area(std::string name, double ca_h, std::vector<FormNodeId> fixed = {}, double ca_y = 0) {
        FormNode n;
        node_type::PageArea pa;
        pa.content_areas.push_back(ContentArea{{}, {}, "body", 0, ca_y, 400, ca_h});
        n.node_type = pa;
        n.children = std::move(fixed);
        n.name = std::move(name);
        // The page ends well below the area, so the area is never stretched.
        n.box_model.width = 400;
        n.box_model.height = ca_y + ca_h + 100;
        return add(std::move(n));
    }
    FormNodeId root(std::vector<FormNodeId> page_areas, std::vector<FormNodeId> content, std::string name = "form1") {
        std::vector<FormNodeId> kids;
        if (!page_areas.empty()) {
            FormNode set;
            set.node_type = node_type::PageSet{};
            set.children = std::move(page_areas);
            kids.push_back(add(std::move(set)));
        }
        kids.insert(kids.end(), content.begin(), content.end());
        FormNode r;
        r.node_type = node_type::Root{};
        r.layout = LayoutStrategy::TopToBottom;
        r.children = std::move(kids);
        r.name = std::move(name);
        return add(std::move(r));
    }
    FormNode& node(FormNodeId id) { return tree.nodes[id]; }
    FormNodeMeta& meta(FormNodeId id) { return tree.metas[id]; }
};

// Environment switches set for one scope.
struct ScopedEnv {
    std::string name;
    ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    ~ScopedEnv() { unsetenv(name.c_str()); }
};

std::vector<std::string> body_names(const LayoutPage& page) {
    std::vector<std::string> out;
    for (const auto& n : page.nodes) out.push_back(n.name);
    return out;
}

std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += std::string(8, static_cast<char>('a' + i % 26));
    }
    return s;
}

// ---- The ways pages are made.

TEST(Paginate, SweepThenOverflowOnOnePageArea) {
    // Content four times the area's height: the first page from the sweep,
    // the rest from the overflow loop on the same page area.
    Tree t;
    std::vector<FormNodeId> rows;
    for (int i = 0; i < 8; ++i) rows.push_back(t.box(50, "r" + std::to_string(i)));
    const auto r = t.root({t.page_area("only", 100)}, rows);
    const auto laid = LayoutEngine(t.tree).layout_with_profile(r);
    ASSERT_TRUE(laid);
    const auto& pages = laid->first.pages;
    ASSERT_EQ(pages.size(), 4u);
    for (std::size_t p = 0; p < 4; ++p) {
        EXPECT_EQ(body_names(pages[p]),
                  (std::vector<std::string>{"r" + std::to_string(2 * p), "r" + std::to_string(2 * p + 1)}));
        EXPECT_EQ(pages[p].page_area, "only");
        EXPECT_EQ(pages[p].nodes[1].y, 50);
    }
    EXPECT_FALSE(laid->first.truncated);
    ASSERT_EQ(laid->second.size(), 4u);
    EXPECT_TRUE(laid->second[0].continues);
    EXPECT_EQ(laid->second[0].next_entry, "draw#r2 (h=50.0)");
    EXPECT_FALSE(laid->second[3].continues);
    EXPECT_EQ(laid->second[3].used_height, 100);
}

TEST(Paginate, PageCapsAndTheirWarnings) {
    // Every row breaks before itself, so each takes a page while the height
    // estimate stays small: the cap of the overflow loop stops it.
    struct Case {
        const char* what;
        int rows;
        double row_h;
        std::size_t cap;  // pages made: the sweep's one plus the overflow cap
    };
    const std::vector<Case> cases = {
        {"estimated at 3 pages: the floor of 10", 30, 10, 1 + 10},
        {"estimated at 300 pages: 500 more", 600, 50, 1 + 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        std::vector<FormNodeId> rows;
        for (int i = 0; i < c.rows; ++i) {
            rows.push_back(t.box(c.row_h));
            t.meta(rows.back()).break_before = true;
        }
        const auto r = t.root({t.page_area("p", 100)}, rows, "big");
        testing::internal::CaptureStderr();
        const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(laid);
        EXPECT_EQ(laid->pages.size(), c.cap);
        EXPECT_EQ(err, fmt::format("WARNING: Page limit ({}) reached, truncating layout overflow for big\n", c.cap));
        ASSERT_TRUE(laid->truncated);
        EXPECT_EQ(laid->truncated->reason, LayoutTruncation::Reason::PageCap);
        EXPECT_EQ(laid->truncated->cap, c.cap);
        EXPECT_EQ(laid->truncated->dropped_entries, c.rows - c.cap);
        EXPECT_EQ(laid->truncated->dropped_visible, c.rows - c.cap);
    }
}

TEST(Paginate, FirstPageAndFollowOnPageAreas) {
    // Rows of bound fields holding data, so the continuation guard keeps them.
    Tree t;
    std::vector<FormNodeId> rows;
    for (int i = 0; i < 10; ++i) rows.push_back(t.bound_field(50));
    const auto r = t.root({t.page_area("first", 100), t.page_area("rest", 150)}, rows);
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    std::vector<std::string> areas;
    std::vector<std::size_t> counts;
    for (const auto& p : laid->pages) {
        areas.push_back(p.page_area);
        counts.push_back(p.nodes.size());
    }
    EXPECT_EQ(areas, (std::vector<std::string>{"first", "rest", "rest", "rest"}));
    EXPECT_EQ(counts, (std::vector<std::size_t>{2, 3, 3, 2}));
}

TEST(Paginate, SmallPositionedSubformsShareOnePage) {
    const auto build = [](Tree& t, double tall) {
        std::vector<FormNodeId> subs;
        for (int i = 0; i < 3; ++i) {
            const auto s =
                t.container(LayoutStrategy::Positioned, {t.box(i == 2 ? tall : 30)}, "s" + std::to_string(i));
            t.node(s).box_model.x = 10.0 * i;
            t.node(s).box_model.y = 40.0 * i;
            subs.push_back(s);
        }
        return t.root({t.page_area("p", 200, {}, 20)}, subs);
    };
    {
        Tree t;
        const auto r = build(t, 30);
        const auto laid = LayoutEngine(t.tree).layout_with_profile(r);
        ASSERT_TRUE(laid);
        ASSERT_EQ(laid->first.pages.size(), 1u);
        const auto& nodes = laid->first.pages[0].nodes;
        ASSERT_EQ(nodes.size(), 3u);
        // Each at its own place, the content area's origin added.
        EXPECT_EQ(nodes[2].x, 20);
        EXPECT_EQ(nodes[2].y, 100);
        EXPECT_EQ(laid->second[0].used_height, 110);
    }
    {
        // One taller than half the area: the sweep stacks them.
        Tree t;
        const auto r = build(t, 101);
        const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
        ASSERT_TRUE(laid);
        ASSERT_GE(laid->pages.size(), 1u);
        const auto& nodes = laid->pages[0].nodes;
        ASSERT_GE(nodes.size(), 2u);
        EXPECT_EQ(nodes[0].x, 0);
        EXPECT_EQ(nodes[0].y, 20);
        EXPECT_EQ(nodes[1].y, 50);
    }
}

TEST(Paginate, FieldsOfAPositionedBodyKeepTheirPlaces) {
    // A static form: the body subform is positioned and holds its page set
    // and the fields themselves; each field lands at its own coordinates,
    // the content area's origin added, even one taller than half the area.
    Tree t;
    const auto a = t.box(30, "a", 50, 100, 10);
    const auto b = t.box(150, "b", 40, 20, 40);
    FormNode set;
    set.node_type = node_type::PageSet{};
    set.children = {t.page_area("Page1", 200, {}, 18)};
    const auto pages = t.add(std::move(set));
    const auto body = t.container(LayoutStrategy::Positioned, {pages, a, b}, "form1");
    const auto r = t.root({}, {body});
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->pages.size(), 1u);
    const auto& nodes = laid->pages[0].nodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(std::pair(nodes[0].x, nodes[0].y), std::pair(100.0, 28.0));
    EXPECT_EQ(std::pair(nodes[1].x, nodes[1].y), std::pair(20.0, 58.0));
}

TEST(Paginate, BreakOnlyFittingMakesNoPage) {
    // The fitting meets a break after consuming only an entry it does not lay out.
    Tree t;
    const auto hidden = t.box(10, "hidden");
    t.meta(hidden).presence = form::Presence::Hidden;
    const auto next = t.box(10, "next");
    t.meta(next).break_before = true;
    const LayoutEngine engine(t.tree);
    std::vector<QueuedNode> queue(2);
    queue[0].id = hidden;
    queue[1].id = next;
    queue[1].break_before = true;
    const auto fit = engine.layout_content_fitting(ContentArea{{}, {}, "", 0, 0, 400, 100}, queue, true, 400, 300);
    ASSERT_TRUE(fit);
    EXPECT_TRUE(fit->consumed_break_only);
    EXPECT_TRUE(fit->page.nodes.empty());
    ASSERT_EQ(fit->remaining.size(), 1u);
    EXPECT_EQ(fit->remaining[0].id, next);
    ASSERT_TRUE(fit->profile);
    EXPECT_FALSE(fit->profile->continues);
    EXPECT_FALSE(fit->profile->next_entry);
    // A break-before entry first in the call does not break.
    const auto first = engine.layout_content_fitting(ContentArea{{}, {}, "", 0, 0, 400, 100},
                                                     std::span(queue).subspan(1), false, 400, 300);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->page.nodes.size(), 1u);
    EXPECT_FALSE(first->profile);
}

TEST(Paginate, ContinuationGuardAndItsSwitches) {
    // Two page areas; three positioned subforms of 60 in areas of 100 (each
    // taller than half, so not one positioned page). After the first page
    // only trivial entries remain.
    struct Case {
        const char* what;
        const char* static_body;
        const char* runtime_keep;
        bool runtime;
        std::size_t pages;
        std::optional<LayoutTruncation::Reason> reason;
        std::size_t dropped;
    };
    const std::vector<Case> cases = {
        {"static body keeps tall visible subforms", nullptr, nullptr, false, 3, std::nullopt, 0},
        {"static body off: the guard drops them", "0", nullptr, false, 1, LayoutTruncation::Reason::ContinuationGuard,
         2},
        {"runtime pages keep them, then the rest is dropped", "off", nullptr, true, 2,
         LayoutTruncation::Reason::RuntimeInstantiated, 1},
        {"runtime keep switched off", "off", "false", true, 1, LayoutTruncation::Reason::ContinuationGuard, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnv a("XFA_OVERFLOW_STATIC_BODY_CONTINUATION", c.static_body);
        const ScopedEnv b("XFA_CONTINUATION_RUNTIME_INSTANTIATED_KEEP", c.runtime_keep);
        Tree t;
        std::vector<FormNodeId> subs;
        for (int i = 0; i < 3; ++i) subs.push_back(t.container(LayoutStrategy::Positioned, {t.box(60)}));
        const auto p1 = t.page_area("one", 100), p2 = t.page_area("two", 100);
        t.meta(p1).runtime_instantiated = t.meta(p2).runtime_instantiated = c.runtime;
        const auto r = t.root({p1, p2}, subs);
        const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
        ASSERT_TRUE(laid);
        EXPECT_EQ(laid->pages.size(), c.pages);
        ASSERT_EQ(laid->truncated.has_value(), c.reason.has_value());
        if (c.reason) {
            EXPECT_EQ(laid->truncated->reason, *c.reason);
            EXPECT_EQ(laid->truncated->dropped_entries, c.dropped);
            EXPECT_EQ(laid->truncated->dropped_visible, c.dropped);
        }
    }
    // One page area and no data-backed content: the guard never applies.
    const ScopedEnv off("XFA_OVERFLOW_STATIC_BODY_CONTINUATION", "0");
    Tree t;
    std::vector<FormNodeId> subs;
    for (int i = 0; i < 3; ++i) subs.push_back(t.container(LayoutStrategy::Positioned, {t.box(60)}));
    const auto r = t.root({t.page_area("one", 100)}, subs);
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    EXPECT_EQ(laid->pages.size(), 3u);
    EXPECT_FALSE(laid->truncated);
}

TEST(Paginate, ForcedPlacementOncePerPage) {
    // Positioned rows taller than any page: their split is refused, the
    // fitting places nothing, and the loop puts each alone on a page.
    Tree t;
    std::vector<FormNodeId> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back(t.container(LayoutStrategy::Positioned, {t.box(300, "", 50, 0, 0)}, "tall" + std::to_string(i)));
    const auto r = t.root({t.page_area("p", 100)}, rows);
    const auto laid = LayoutEngine(t.tree).layout_with_profile(r);
    ASSERT_TRUE(laid);
    // The sweep's page discards the empty fitting; then one forced page each.
    ASSERT_EQ(laid->first.pages.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(laid->first.pages[i].nodes.size(), 1u);
        EXPECT_EQ(laid->first.pages[i].nodes[0].name, "tall" + std::to_string(i));
        EXPECT_EQ(laid->first.pages[i].nodes[0].height, 300);
    }
    ASSERT_EQ(laid->second.size(), 5u);
    EXPECT_EQ(laid->second[0].used_height, 100);  // clamped to the area
    EXPECT_EQ(laid->second[4].continues, false);
    EXPECT_FALSE(laid->first.truncated);
}

TEST(Paginate, ForcedPlacementWithAnOverflowLeader) {
    // An overflow leader is a node on every overflow page: a fitting that
    // consumed nothing still made a page with a node. The entry is placed
    // alone all the same, instead of the loop waiting forever for an empty
    // page (an invisible leader's pages were discarded without progress).
    for (const bool visible_leader : {false, true}) {
        SCOPED_TRACE(visible_leader);
        Tree t;
        std::vector<FormNodeId> rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back(t.container(LayoutStrategy::Positioned, {t.box(300)}, "tall" + std::to_string(i)));
        const auto lead = visible_leader ? t.box(10, "lead") : t.container(LayoutStrategy::TopToBottom, {}, "lead");
        rows.push_back(lead);
        const auto r = t.root({t.page_area("p", 100)}, rows);
        t.meta(r).overflow_leader = "lead";
        const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
        ASSERT_TRUE(laid);
        ASSERT_EQ(laid->pages.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(laid->pages[i].nodes.back().name, "tall" + std::to_string(i));
        EXPECT_FALSE(laid->truncated);
    }
}

TEST(Paginate, FlowedRootWithBookends) {
    // No page area: 100 x 100 pages; 14 rows of 50 need 7 page heights, cap 14.
    const auto build = [](Tree& t, int rows, double trailer_h) {
        std::vector<FormNodeId> content;
        for (int i = 0; i < rows; ++i) content.push_back(t.box(50, "r" + std::to_string(i)));
        const auto lead = t.box(10, "lead");
        const auto trail = t.box(trailer_h, "trail");
        content.push_back(lead);
        content.push_back(trail);
        const auto r = t.root({}, content);
        t.node(r).box_model.width = 100;
        t.node(r).box_model.height = 100;
        t.meta(r).bookend_leader = "lead";
        t.meta(r).bookend_trailer = "trail";
        return r;
    };
    {
        // The leader takes 10 points of page 1 only; the last page holds one
        // row, so the trailer ends it.
        Tree t;
        const auto r = build(t, 14, 10);
        const auto laid = LayoutEngine(t.tree).layout_with_profile(r);
        ASSERT_TRUE(laid);
        const auto& pages = laid->first.pages;
        ASSERT_EQ(pages.size(), 8u);
        EXPECT_EQ(body_names(pages[0]), (std::vector<std::string>{"lead", "r0"}));
        EXPECT_EQ(body_names(pages[1]), (std::vector<std::string>{"r1", "r2"}));
        EXPECT_EQ(body_names(pages[7]), (std::vector<std::string>{"trail", "r13"}));
        EXPECT_EQ(pages[7].nodes[0].y, 90);
        EXPECT_EQ(laid->second.size(), 8u);
    }
    {
        // The last page is full: the trailer gets a page of its own, without profile entry.
        Tree t;
        const auto r = build(t, 15, 10);
        const auto laid = LayoutEngine(t.tree).layout_with_profile(r);
        ASSERT_TRUE(laid);
        const auto& pages = laid->first.pages;
        ASSERT_EQ(pages.size(), 9u);
        EXPECT_EQ(body_names(pages[8]), (std::vector<std::string>{"trail"}));
        EXPECT_EQ(laid->second.size(), 8u);
    }
    {
        // Rows of 5 that all break: estimated at one page, the cap of 10
        // stops them with the warning.
        Tree t;
        const auto r = build(t, 20, 10);
        for (FormNodeId id = 0; id < t.tree.size(); ++id)
            if (t.node(id).name.starts_with("r")) {
                t.meta(id).break_before = true;
                t.node(id).box_model.height = 5;
            }
        testing::internal::CaptureStderr();
        const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(laid);
        EXPECT_EQ(laid->pages.size(), 10u);  // at the cap the trailer page is not made
        EXPECT_EQ(err, "WARNING: Page limit (10) reached, truncating layout for form1\n");
        ASSERT_TRUE(laid->truncated);
        EXPECT_EQ(laid->truncated->dropped_entries, 10u);
        EXPECT_EQ(laid->truncated->cap, 10u);
    }
}

// ---- Content fitting.

TEST(Fitting, PageBottomStretch) {
    Tree t;
    const auto tall = t.box(300);
    const auto trailer = t.box(10);
    const LayoutEngine engine(t.tree);
    std::vector<QueuedNode> queue(1);
    queue[0].id = tall;
    struct Case {
        double area_h;
        std::optional<FormNodeId> trailer;
        double content_height;
    };
    // Page 200 high, area at y 0: 35.9 points above the bottom stretches to
    // the bottom, 36 does not; with a trailer the area keeps its height.
    for (const auto& c :
         std::vector<Case>{{164.1, std::nullopt, 200}, {164, std::nullopt, 164}, {164.1, trailer, 154.1}}) {
        SCOPED_TRACE(c.area_h);
        const auto fit =
            engine.layout_content_fitting(ContentArea{{}, c.trailer, "", 0, 0, 400, c.area_h}, queue, true, 400, 200);
        ASSERT_TRUE(fit);
        EXPECT_NEAR(fit->profile->content_height, c.content_height, 1e-9);
        if (c.trailer) {
            // The trailer at the area's own bottom, before the body.
            EXPECT_EQ(fit->page.nodes[0].form_node, trailer);
            EXPECT_NEAR(fit->page.nodes[0].y, 154.1, 1e-9);
        }
    }
}

TEST(Fitting, EntryEndingOnTheBottomFitsAndEmptyQueue) {
    Tree t;
    const auto a = t.box(60), b = t.box(40), lead = t.box(5), trail = t.box(5);
    const LayoutEngine engine(t.tree);
    std::vector<QueuedNode> queue(2);
    queue[0].id = a;
    queue[1].id = b;
    const auto fit = engine.layout_content_fitting(ContentArea{{}, {}, "", 0, 0, 400, 100}, queue, true, 400, 500);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->page.nodes.size(), 2u);
    EXPECT_TRUE(fit->remaining.empty());
    EXPECT_EQ(fit->profile->used_height, 100);
    // No entries: the page holds the leader and trailer only.
    const auto empty = engine.layout_content_fitting(ContentArea{lead, trail, "", 0, 0, 400, 100}, {}, true, 400, 500);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->page.nodes.size(), 2u);
    EXPECT_TRUE(empty->remaining.empty());
    EXPECT_FALSE(empty->profile->continues);
}

TEST(Fitting, KeepNextLookAhead) {
    struct Case {
        const char* what;
        std::vector<double> heights;
        std::vector<bool> keep_next;
        std::size_t placed;  // entries on the page
    };
    // Area of 100.
    const std::vector<Case> cases = {
        {"a chain of two that fits a fresh page moves on", {50, 30, 30}, {false, true, false}, 1},
        {"the same rows without keep", {50, 30, 30}, {false, false, false}, 2},
        {"a chain taller than the area does not fire", {50, 30, 30, 30, 30}, {false, true, true, true, false}, 2},
        {"the first entry never fires", {30, 80}, {true, false}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        std::vector<QueuedNode> queue;
        for (std::size_t i = 0; i < c.heights.size(); ++i) {
            QueuedNode q;
            q.id = t.box(c.heights[i]);
            t.meta(q.id).keep_next = c.keep_next[i];
            queue.push_back(q);
        }
        const auto fit = LayoutEngine(t.tree).layout_content_fitting(ContentArea{{}, {}, "", 0, 0, 400, 100}, queue,
                                                                     false, 400, 500);
        ASSERT_TRUE(fit);
        EXPECT_EQ(fit->page.nodes.size(), c.placed);
    }
    // A chain of one splittable entry never fires: the text splits instead.
    Tree t;
    std::vector<QueuedNode> queue(2);
    queue[0].id = t.box(70);
    queue[1].id = t.text(words(6));  // 6 lines of 12 points
    const auto fit =
        LayoutEngine(t.tree).layout_content_fitting(ContentArea{{}, {}, "", 0, 0, 400, 100}, queue, false, 400, 500);
    ASSERT_TRUE(fit);
    ASSERT_EQ(fit->page.nodes.size(), 2u);
    EXPECT_EQ(std::get<ContentWrappedText>(fit->page.nodes[1].content).lines.size(), 2u);
    ASSERT_EQ(fit->remaining.size(), 1u);
    EXPECT_EQ(fit->remaining[0].remaining_lines->size(), 4u);
}

TEST(Fitting, LongKeepChainIsNotMeasuredPastTheArea) {
    // 4,000 rows all kept together: the look-ahead stops once the chain is
    // taller than the area, so filling the pages stays linear.
    Tree t;
    std::vector<FormNodeId> rows;
    for (int i = 0; i < 4000; ++i) {
        rows.push_back(t.box(10));
        t.meta(rows.back()).keep_next = true;
    }
    const auto r = t.root({t.page_area("p", 100)}, rows);
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    EXPECT_EQ(laid->pages.size(), 400u);
    EXPECT_FALSE(laid->truncated);
}

TEST(Paginate, HiddenNodesAndShortSpacersAreNeverQueued) {
    Tree t;
    const auto hidden = t.box(10, "hidden");
    t.meta(hidden).presence = form::Presence::Hidden;
    // A short empty subform that starts a new content area is a spacer;
    // a short line there is content and stays.
    const auto spacer = t.container(LayoutStrategy::TopToBottom, {}, "spacer");
    t.node(spacer).box_model.height = 40;
    t.meta(spacer).content_area_break = true;
    const auto brk40 = t.box(40, "brk40");
    t.meta(brk40).content_area_break = true;
    const auto brk50 = t.box(50, "brk50");
    t.meta(brk50).content_area_break = true;
    const auto shown = t.box(10, "shown");
    const auto r = t.root({t.page_area("p", 500)}, {hidden, spacer, brk40, brk50, shown});
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->pages.size(), 1u);
    EXPECT_EQ(body_names(laid->pages[0]), (std::vector<std::string>{"brk40", "brk50", "shown"}));
}

TEST(Paginate, BoundFieldAfterAContentAreaBreakKeepsItsPlace) {
    // <subform name="sec"><breakBefore targetType="contentArea"/><field
    // name="after" h="20pt"/>...: the merger marks both the subform and its
    // first child as starting a new content area. The 20-point field with
    // its data is laid out, as pdf.js lays it out (sec 80 points tall).
    Tree t;
    const auto first = t.bound_field(20, "v1");
    t.node(first).name = "first";
    const auto after = t.bound_field(20, "v2");
    t.node(after).name = "after";
    t.meta(after).content_area_break = true;
    const auto tall = t.bound_field(60, "v3");
    const auto sec = t.container(LayoutStrategy::TopToBottom, {after, tall}, "sec");
    t.meta(sec).content_area_break = true;
    const auto r = t.root({t.page_area("p", 500)}, {first, sec});
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->pages.size(), 1u);
    const auto& nodes = laid->pages[0].nodes;
    EXPECT_EQ(body_names(laid->pages[0]), (std::vector<std::string>{"first", "sec"}));
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].y, 20);
    EXPECT_EQ(nodes[1].height, 80);
    ASSERT_EQ(nodes[1].children.size(), 2u);
    EXPECT_EQ(nodes[1].children[0].form_node, after);
    EXPECT_EQ(nodes[1].children[0].y, 0);
    EXPECT_EQ(nodes[1].children[1].y, 20);
    const auto* shown = std::get_if<ContentWrappedText>(&nodes[1].children[0].content);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->lines, std::vector<std::string>{"v2"});
}

TEST(Paginate, AllHiddenGivesNoPages) {
    Tree t;
    const auto a = t.box(10);
    t.meta(a).presence = form::Presence::Invisible;
    const auto r = t.root({t.page_area("p", 500)}, {a});
    const auto laid = LayoutEngine(t.tree).layout_with_profile(r);
    ASSERT_TRUE(laid);
    EXPECT_TRUE(laid->first.pages.empty());
    EXPECT_TRUE(laid->second.empty());
}

TEST(Paginate, TextSplitTwoLevelsDownResumes) {
    // A long text inside two flowed containers: each page resumes at the
    // next line; no line repeats, none is lost.
    Tree t;
    const auto txt = t.text(words(30));
    const auto inner = t.container(LayoutStrategy::TopToBottom, {t.box(20, "head"), txt}, "inner");
    const auto outer = t.container(LayoutStrategy::TopToBottom, {t.box(10, "top"), inner}, "outer");
    const auto r = t.root({t.page_area("p", 100)}, {outer});
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    std::vector<std::string> lines;
    std::function<void(const LayoutNode&)> walk = [&](const LayoutNode& n) {
        if (n.form_node == txt)
            for (const auto& l : std::get<ContentWrappedText>(n.content).lines) lines.push_back(l);
        for (const auto& c : n.children) walk(c);
    };
    for (const auto& p : laid->pages)
        for (const auto& n : p.nodes) walk(n);
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) expected.push_back(std::string(8, static_cast<char>('a' + i % 26)));
    EXPECT_EQ(lines, expected);
    EXPECT_GE(laid->pages.size(), 4u);
}

// ---- Page areas worked out by hand.

struct PageBox {
    std::string name;
    double x, y, w, h;
};

void expect_page(const LayoutPage& page, const std::vector<PageBox>& want, const std::string& what) {
    ASSERT_EQ(page.nodes.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(page.nodes[i].name, want[i].name) << what << " #" << i;
        EXPECT_NEAR(page.nodes[i].x, want[i].x, 0.01) << what << " #" << i;
        EXPECT_NEAR(page.nodes[i].y, want[i].y, 0.01) << what << " #" << i;
        EXPECT_NEAR(page.nodes[i].width, want[i].w, 0.01) << what << " #" << i;
        EXPECT_NEAR(page.nodes[i].height, want[i].h, 0.01) << what << " #" << i;
    }
}

TEST(HandComputedPages, ContentFlowsIntoEachContentAreaOfAPageInTurn) {
    // Two columns of 250 x 300 at x 36 and 326, y 40 (the page bottom, 792,
    // is 452 below them, so they are not stretched). Rows of 100 fill the
    // left column, then the right one, then the next page's left column, in
    // document order: the second area is no longer left empty. A page break
    // before a row ends the page even with room left in the right column; a
    // row taller than the right column is not forced into it but waits for
    // the next page's left column, which does take it whole.
    struct Case {
        std::string what;
        std::vector<double> heights;
        std::optional<std::size_t> break_before;
        double right_h;
        std::vector<std::vector<PageBox>> pages;
    };
    const auto L = [](std::string n, double y, double h = 100) { return PageBox{std::move(n), 36, y, 200, h}; };
    const auto R = [](std::string n, double y, double h = 100) { return PageBox{std::move(n), 326, y, 200, h}; };
    const std::vector<Case> cases = {
        {"seven rows",
         {100, 100, 100, 100, 100, 100, 100},
         std::nullopt,
         300,
         {{L("r0", 40), L("r1", 140), L("r2", 240), R("r3", 40), R("r4", 140), R("r5", 240)}, {L("r6", 40)}}},
        {"break before r4",
         {100, 100, 100, 100, 100},
         4,
         300,
         {{L("r0", 40), L("r1", 140), L("r2", 240), R("r3", 40)}, {L("r4", 40)}}},
        {"break before the right column's first row",
         {100, 100, 100, 100},
         3,
         300,
         {{L("r0", 40), L("r1", 140), L("r2", 240)}, {L("r3", 40)}}},
        {"too tall for the short right column",
         {100, 100, 100, 250, 100},
         std::nullopt,
         200,
         {{L("r0", 40), L("r1", 140), L("r2", 240)}, {L("r3", 40, 250), R("r4", 40)}}},
    };
    for (const auto& c : cases) {
        Tree t;
        FormNode n;
        node_type::PageArea pa;
        pa.content_areas.push_back(ContentArea{{}, {}, "left", 36, 40, 250, 300});
        pa.content_areas.push_back(ContentArea{{}, {}, "right", 326, 40, 250, c.right_h});
        n.node_type = pa;
        n.name = "columns";
        n.box_model.width = 612;
        n.box_model.height = 792;
        const auto area = t.add(std::move(n));
        std::vector<FormNodeId> rows;
        for (std::size_t i = 0; i < c.heights.size(); ++i) {
            rows.push_back(t.box(c.heights[i], "r" + std::to_string(i), 200));
            if (c.break_before == i) t.meta(rows.back()).break_before = true;
        }
        const auto root = t.root({area}, rows);
        const auto laid = LayoutEngine(t.tree).layout_internal(root, nullptr);
        ASSERT_TRUE(laid) << c.what;
        ASSERT_EQ(laid->pages.size(), c.pages.size()) << c.what;
        for (std::size_t p = 0; p < c.pages.size(); ++p) {
            expect_page(laid->pages[p], c.pages[p], c.what + ", page " + std::to_string(p + 1));
            EXPECT_EQ(laid->pages[p].width, 612);
            EXPECT_EQ(laid->pages[p].height, 792);
        }
    }
}

TEST(HandComputedPages, ATableSplitOverPagesKeepsItsColumns) {
    // A table with columnWidths 120 and 200 holding five rows of two cells
    // 40 tall, in an area 100 tall: each page takes two rows and the rest
    // goes on as the table, so every part lays its rows out in the same
    // columns (cells at x 0 and 120 of their row, 120 and 200 wide) instead
    // of as rows of their own at the cells' natural widths.
    Tree t;
    std::vector<FormNodeId> rows;
    for (int i = 0; i < 5; ++i) {
        const auto a = t.box(40, "a" + std::to_string(i), 30), b = t.box(40, "b" + std::to_string(i), 30);
        rows.push_back(t.container(LayoutStrategy::Row, {a, b}, "row"));
    }
    const auto table = t.container(LayoutStrategy::Table, rows, "table");
    t.node(table).column_widths = std::vector<double>{120, 200};
    const auto root = t.root({t.page_area("page", 100)}, {table});
    const auto laid = LayoutEngine(t.tree).layout_internal(root, nullptr);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->pages.size(), 3u);
    const std::vector<std::size_t> per_page = {2, 2, 1};
    int row = 0;
    for (std::size_t p = 0; p < per_page.size(); ++p) {
        const auto& nodes = laid->pages[p].nodes;
        ASSERT_EQ(nodes.size(), 1u) << p;
        EXPECT_EQ(nodes[0].name, "table") << p;
        ASSERT_EQ(nodes[0].children.size(), per_page[p]) << p;
        for (std::size_t r = 0; r < per_page[p]; ++r, ++row) {
            const auto& cells = nodes[0].children[r].children;
            EXPECT_NEAR(nodes[0].children[r].y, 40.0 * static_cast<double>(r), 0.01) << p;
            expect_page(LayoutPage{cells, 0, 0, false, ""},
                        {{"a" + std::to_string(row), 0, 0, 120, 40}, {"b" + std::to_string(row), 120, 0, 200, 40}},
                        fmt::format("page {} row {}", p + 1, r));
        }
    }
}

TEST(HandComputedPages, RepeatedChildrenOfASplitContainerAppearOncePerInstance) {
    // A child repeated five times (its own occurrence count, as a template
    // repeat without a name keeps it), 40 tall, in a container split over
    // areas 100 tall: two instances a page, five in all. The rest a page
    // break leaves is a list of instances; expanded again when it was laid
    // out, each instance came back five times, on every page after.
    for (const auto layout : {LayoutStrategy::TopToBottom, LayoutStrategy::Table}) {
        SCOPED_TRACE(static_cast<int>(layout));
        Tree t;
        const auto cell = t.box(40, "cell", 30);
        const auto row = layout == LayoutStrategy::Table ? t.container(LayoutStrategy::Row, {cell}, "row") : cell;
        t.node(row).occur = {std::nullopt, 5, 5};
        const auto body = t.container(layout, {row}, "body");
        const auto root = t.root({t.page_area("page", 100)}, {body});
        const auto laid = LayoutEngine(t.tree).layout_internal(root, nullptr);
        ASSERT_TRUE(laid);
        EXPECT_FALSE(laid->truncated);
        std::vector<std::size_t> per_page;
        for (const auto& page : laid->pages) {
            std::size_t cells = 0;
            std::function<void(const LayoutNode&)> walk = [&](const LayoutNode& n) {
                cells += n.form_node == cell;
                for (const auto& c : n.children) walk(c);
            };
            for (const auto& n : page.nodes) walk(n);
            per_page.push_back(cells);
        }
        EXPECT_EQ(per_page, (std::vector<std::size_t>{2, 2, 1}));
    }
}

TEST(HandComputedPages, FixedNodesOfThePageAreaOnEveryPage) {
    // A header draw at (36, 10) and a positioned footer subform at (500,
    // 760) holding the page-number field, both children of the page area,
    // are laid out on every page beneath the content, at their own page
    // coordinates; a field that is a direct child of the page area is not
    // drawn. Five rows of 120 in an area of 300 at y 40: 2, 2 and 1 rows.
    Tree t;
    const auto header = t.box(20, "header", 200, 36, 10);
    const auto number = t.text("1", 40);
    t.node(number).name = "pageNo";
    t.node(number).box_model.height = 12;
    const auto footer = t.container(LayoutStrategy::Positioned, {number}, "footer");
    t.node(footer).box_model.x = 500;
    t.node(footer).box_model.y = 760;
    const auto stray = t.text("stray", 40);
    t.node(stray).name = "stray";
    FormNode n;
    node_type::PageArea pa;
    pa.content_areas.push_back(ContentArea{{}, {}, "body", 36, 40, 540, 300});
    n.node_type = pa;
    n.name = "page";
    n.children = {header, stray, footer};
    n.box_model.width = 612;
    n.box_model.height = 792;
    const auto area = t.add(std::move(n));
    std::vector<FormNodeId> rows;
    for (int i = 0; i < 5; ++i) rows.push_back(t.box(120, "r" + std::to_string(i), 300));
    const auto root = t.root({area}, rows);
    const auto laid = LayoutEngine(t.tree).layout_internal(root, nullptr);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->pages.size(), 3u);
    const PageBox head{"header", 36, 10, 200, 20}, foot{"footer", 500, 760, 40, 12};
    expect_page(laid->pages[0], {head, foot, {"r0", 36, 40, 300, 120}, {"r1", 36, 160, 300, 120}}, "page 1");
    expect_page(laid->pages[1], {head, foot, {"r2", 36, 40, 300, 120}, {"r3", 36, 160, 300, 120}}, "page 2");
    expect_page(laid->pages[2], {head, foot, {"r4", 36, 40, 300, 120}}, "page 3");
    for (const auto& p : laid->pages) {
        ASSERT_EQ(p.nodes[1].children.size(), 1u);
        EXPECT_EQ(p.nodes[1].children[0].name, "pageNo");
        EXPECT_EQ(p.nodes[1].children[0].x, 0);
        EXPECT_EQ(p.nodes[1].children[0].y, 0);
    }
}

TEST(HandComputedPages, OverflowTrailerByIdAndByName) {
    // A section of five rows of 40 names its overflow trailer, a 10-point
    // draw; the trailer is no content of its own. The area is 400 x 100 at
    // (0, 0) on pages 200 tall. Page 1 comes from the page-area sweep, whose
    // area has no trailer: the section is split after r0 and r1 (80; r2
    // would end at 120). The rows left are queued by themselves, and the
    // overflow pages resolve the trailer for the first of them through its
    // parent, the section: the trailer stands at the area's bottom (y 90)
    // and leaves 90 points, so r2 and r3 (80) fit and r4 (120) waits for
    // page 3. By id, the name is a key of the form's key index and the
    // trailer's own name differs; by name, a sibling of the section carries
    // it.
    for (const bool by_id : {true, false}) {
        SCOPED_TRACE(by_id ? "by id" : "by name");
        Tree t;
        std::vector<FormNodeId> rows;
        for (int i = 0; i < 5; ++i) rows.push_back(t.box(40, "r" + std::to_string(i), 100));
        const auto sec = t.container(LayoutStrategy::TopToBottom, rows, "sec");
        const auto trail = t.box(10, by_id ? "footnote" : "trail", 200);
        t.meta(sec).overflow_trailer = by_id ? "T9" : "trail";
        if (by_id) {
            t.meta(trail).lookup_key = "T9";
            t.tree.nodes_by_key["T9"] = trail;
        }
        const std::string trail_name = by_id ? "footnote" : "trail";
        const auto root = t.root({t.page_area("p", 100)}, {sec, trail});
        const auto laid = LayoutEngine(t.tree).layout_internal(root, nullptr);
        ASSERT_TRUE(laid);
        ASSERT_EQ(laid->pages.size(), 3u);
        expect_page(laid->pages[0], {{"sec", 0, 0, 100, 80}}, "page 1");
        ASSERT_EQ(laid->pages[0].nodes[0].children.size(), 2u);
        EXPECT_EQ(laid->pages[0].nodes[0].children[1].name, "r1");
        expect_page(laid->pages[1], {{trail_name, 0, 90, 200, 10}, {"r2", 0, 0, 100, 40}, {"r3", 0, 40, 100, 40}},
                    "page 2");
        expect_page(laid->pages[2], {{trail_name, 0, 90, 200, 10}, {"r4", 0, 0, 100, 40}}, "page 3");
    }
}

TEST(Pagination, TextTallerThanTheRoomLeftSplitsByLines) {
    // A 20-point title, then a growable Courier text of 40 short lines (12
    // points each, 480 in all) in an area of 300. The rules split the text
    // by lines: page 1 takes the lines whose bottoms lie within the 280
    // left (+ 0.5): 23 lines, 276 points; page 2 the other 17 (204). pdf.js
    // splits no text: its page 1 holds the title alone, its page 2 the whole
    // text, 480 points, running 180 past the area (xfa_text_split_peer.py).
    Tree t;
    const auto title = t.bound_field(20, "title");
    t.node(title).name = "title";
    std::string value;
    for (int i = 0; i < 40; ++i) value += fmt::format("{}line {:02}", i ? "\n" : "", i);
    const auto txt = t.text(value, 400);
    t.node(txt).name = "note";
    const auto r = t.root({t.page_area("p", 300)}, {title, txt});
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->pages.size(), 2u);
    expect_page(laid->pages[0], {{"title", 0, 0, 50, 20}, {"note", 0, 20, 400, 276}}, "page 1");
    expect_page(laid->pages[1], {{"note", 0, 0, 400, 204}}, "page 2");
    const auto& first = std::get<ContentWrappedText>(laid->pages[0].nodes[1].content).lines;
    const auto& rest = std::get<ContentWrappedText>(laid->pages[1].nodes[0].content).lines;
    ASSERT_EQ(first.size(), 23u);
    ASSERT_EQ(rest.size(), 17u);
    EXPECT_EQ(first.back(), "line 22");
    EXPECT_EQ(rest.front(), "line 23");
    EXPECT_EQ(rest.back(), "line 39");
}

// ---- Where the pdf.js peer paginates otherwise: these cases, computed by
// hand from the rules, show what the layout gives.

TEST(Pagination, FixedHeightTextSplitsOnlyWhenItsTextOverflows) {
    // A field of fixed height 150 (one 8-letter word a 12-point line) below
    // other content. Its ten lines (120) fit its box and a fresh page of
    // 200: it moves on whole and keeps its height. Fifteen lines (180)
    // overflow the box: they split at the line that ends within the 100
    // points left (8 lines, 96). In an area of 100 the ten lines are taller
    // than any page: they split too (5 lines in the 60 left), so that no
    // line runs past a page's bottom.
    struct Case {
        const char* what;
        double area, above;
        int words;
        std::vector<double> heights;  // of the field's part on each page
    };
    const std::vector<Case> cases = {
        {"text fits its box", 200, 100, 10, {150}},
        {"text overflows its box", 200, 100, 15, {96, 84}},
        {"text taller than a page", 100, 40, 10, {60, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        const auto txt = t.text(words(c.words));
        t.node(txt).box_model.height = 150;
        t.meta(txt).bind_ref = "$.note";
        const auto r = t.root({t.page_area("p", c.area)}, {t.box(c.above, "above"), txt});
        const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
        ASSERT_TRUE(laid);
        std::vector<double> heights;
        std::vector<std::string> lines;
        for (const auto& page : laid->pages)
            for (const auto& n : page.nodes)
                if (n.form_node == txt) {
                    heights.push_back(n.height);
                    for (const auto& l : std::get<ContentWrappedText>(n.content).lines) lines.push_back(l);
                }
        EXPECT_EQ(heights, c.heights);
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.words));
        EXPECT_EQ(laid->pages.size(), c.heights.size() == 1 ? 2u : c.heights.size());
    }
}

TEST(PeerDifferences, BreakCopiedOntoTheFirstChildBreaksOnce) {
    // The merger puts a subform's break-before on its first child too. That
    // copy is the break the section already starts its page with: the
    // section is placed whole and what follows it goes on below on the same
    // page, as the peer lays it out. A break on a later child still sends the
    // container through the splitter, and the page ends after it.
    struct Case {
        const char* what;
        bool section_breaks;  // the section's own break, copied to "head"
        bool row_breaks;      // a break on the section's second child
        std::vector<std::vector<std::string>> pages;
    };
    const std::vector<Case> cases = {
        {"copy on the first child", true, false, {{"before"}, {"section", "after"}}},
        {"break on a later child", false, true, {{"before", "section"}, {"after"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        const auto head = t.box(20, "head");
        const auto row = t.box(20, "row");
        t.meta(head).break_before = c.section_breaks;
        t.meta(row).break_before = c.row_breaks;
        const auto section = t.container(LayoutStrategy::TopToBottom, {head, row}, "section");
        t.meta(section).break_before = c.section_breaks;
        const auto r = t.root({t.page_area("p", 500)}, {t.box(20, "before"), section, t.box(20, "after")});
        const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
        ASSERT_TRUE(laid);
        ASSERT_EQ(laid->pages.size(), c.pages.size());
        for (std::size_t p = 0; p < c.pages.size(); ++p) EXPECT_EQ(body_names(laid->pages[p]), c.pages[p]);
    }
}

TEST(Pagination, BreakAfterASplitContainerIsKept) {
    // A section of five 30-point rows with a break after it, in an area of
    // 100: rows 1 to 3 fill page 1 (90), rows 4 and 5 go on as entries of
    // their own to page 2, and the break after the section comes after
    // row 5, so "after" starts page 3. Unsplit (rows of 15) the break ends
    // page 1 after the section.
    struct Case {
        double row;
        std::vector<std::vector<std::string>> pages;
    };
    const std::vector<Case> cases = {
        {30, {{"section"}, {"r", "r"}, {"after"}}},
        {15, {{"section"}, {"after"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        Tree t;
        std::vector<FormNodeId> rows;
        for (int i = 0; i < 5; ++i) rows.push_back(t.box(c.row, "r"));
        const auto section = t.container(LayoutStrategy::TopToBottom, rows, "section");
        t.meta(section).break_after = true;
        const auto r = t.root({t.page_area("p", 100)}, {section, t.box(20, "after")});
        const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
        ASSERT_TRUE(laid);
        ASSERT_EQ(laid->pages.size(), c.pages.size());
        for (std::size_t p = 0; p < c.pages.size(); ++p) EXPECT_EQ(body_names(laid->pages[p]), c.pages[p]);
    }
}

TEST(Pagination, KeptRowsTallerThanAPageAreNotTakenBack) {
    // A section of a 20-point head and 30-point rows in an area of 100;
    // row 3 does not fit below head, r1 and r2 (110 > 100.5).
    // All rows kept with the next: the run from the safe break after head
    // (150) is taller than any page, so taking r1 and r2 back would leave
    // page 1 with the head alone and the rows cut on page 2 all the same.
    // They stay; page 2 takes r3 to r5 (the chain r4, r5 fits what is left).
    // Only r2 kept with r3: the run r2, r3 (60) fits a fresh page, so r2
    // is taken back to the break after r1 and goes on with r3 (page 2: r2
    // to r4, 90; r5 on page 3).
    struct Case {
        const char* what;
        std::vector<int> kept;  // rows that keep with the next
        std::vector<std::string> first_page_section;
        std::vector<std::vector<std::string>> pages;
    };
    const std::vector<Case> cases = {
        {"chain taller than a page", {1, 2, 3, 4, 5}, {"head", "r1", "r2"}, {{"section"}, {"r3", "r4", "r5"}}},
        {"chain that fits a page", {2}, {"head", "r1"}, {{"section"}, {"r2", "r3", "r4"}, {"r5"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        std::vector<FormNodeId> kids{t.box(20, "head")};
        for (int i = 1; i <= 5; ++i) {
            kids.push_back(t.box(30, "r" + std::to_string(i)));
            t.meta(kids.back()).keep_next = std::ranges::find(c.kept, i) != c.kept.end();
        }
        const auto section = t.container(LayoutStrategy::TopToBottom, kids, "section");
        const auto r = t.root({t.page_area("p", 100)}, {section});
        const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
        ASSERT_TRUE(laid);
        ASSERT_EQ(laid->pages.size(), c.pages.size());
        for (std::size_t p = 0; p < c.pages.size(); ++p) EXPECT_EQ(body_names(laid->pages[p]), c.pages[p]);
        std::vector<std::string> first;
        for (const auto& n : laid->pages[0].nodes.at(0).children) first.push_back(n.name);
        EXPECT_EQ(first, c.first_page_section);
    }
}

TEST(PeerDifferences, EveryBreakToThePageAreaInUseBreaks) {
    // One page area "p"; "second" and "third" each ask for a page break to
    // "p", the page area already in use. The layout's breaks carry no
    // "start new only when elsewhere" rule: every break before starts a new
    // page, so each goes to a page of its own. The peer keeps only the
    // first break to a page area: it puts "third" below "second" on page 2.
    Tree t;
    const auto second = t.box(20, "second");
    const auto third = t.box(20, "third");
    for (const auto id : {second, third}) {
        t.meta(id).break_before = true;
        t.meta(id).break_target = "#p";
    }
    const auto r = t.root({t.page_area("p", 500)}, {t.box(20, "first"), second, third});
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->pages.size(), 3u);
    EXPECT_EQ(body_names(laid->pages[0]), (std::vector<std::string>{"first"}));
    EXPECT_EQ(body_names(laid->pages[1]), (std::vector<std::string>{"second"}));
    EXPECT_EQ(body_names(laid->pages[2]), (std::vector<std::string>{"third"}));
}

TEST(PeerDifferences, KeptRowsLeaveTheFirstRowAlone) {
    // Four 30-point rows all kept with the next, in an area of 100. The
    // look-ahead never looks at a page's first entry: row 1 is placed, then
    // rows 2 to 4 (90 points, more than the 70 left but within a fresh
    // page) move on together. The peer keeps no rows with the next: it
    // fills the page with rows 1 to 3.
    Tree t;
    std::vector<FormNodeId> rows;
    for (int i = 1; i <= 4; ++i) {
        rows.push_back(t.bound_field(30, "r" + std::to_string(i)));
        t.node(rows.back()).name = "r" + std::to_string(i);
        t.meta(rows.back()).keep_next = true;
    }
    const auto r = t.root({t.page_area("p", 100)}, rows);
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->pages.size(), 2u);
    EXPECT_EQ(body_names(laid->pages[0]), (std::vector<std::string>{"r1"}));
    EXPECT_EQ(body_names(laid->pages[1]), (std::vector<std::string>{"r2", "r3", "r4"}));
}

TEST(PeerDifferences, RepeatedRowWithoutDataTakesNoRoom) {
    // A repeated row (min 0) with no data record: the merger keeps one
    // instance for scripts, hidden, and a hidden node takes no room. In an
    // area of 100, "above" (50), the section's head (20) and "after" (30)
    // fill page 1 exactly. The peer lays the row out empty (40 here), so
    // "after" goes to page 2 there.
    Tree t;
    const auto row = t.container(LayoutStrategy::LeftToRightTB, {t.bound_field(40, "")}, "row");
    t.meta(row).presence = form::Presence::Hidden;
    const auto section = t.container(LayoutStrategy::TopToBottom, {t.box(20, "head"), row}, "section");
    const auto r = t.root({t.page_area("p", 100)}, {t.box(50, "above"), section, t.box(30, "after")});
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->pages.size(), 1u);
    EXPECT_EQ(body_names(laid->pages[0]), (std::vector<std::string>{"above", "section", "after"}));
    EXPECT_EQ(laid->pages[0].nodes[1].height, 20);
}

TEST(PeerDifferences, NoOverrunPastTheAreaBottom) {
    // The peer lets a row run up to about 2 points past the area's bottom.
    // The fitting's test has no tolerance, and a container's children may
    // run past by half a point at most.
    struct Case {
        const char* what;
        bool in_container;
        double last;
        std::size_t on_first_page;  // rows on page 1
    };
    const std::vector<Case> cases = {
        {"top level, 2 points over", false, 6, 4},
        {"top level, exactly at the bottom", false, 4, 5},
        {"in a container, 0.4 over", true, 4.4, 5},
        {"in a container, 0.6 over", true, 4.6, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        std::vector<FormNodeId> rows;
        for (int i = 0; i < 4; ++i) rows.push_back(t.box(24));
        rows.push_back(t.box(c.last, "last"));
        std::vector<FormNodeId> content = rows;
        if (c.in_container) content = {t.container(LayoutStrategy::TopToBottom, rows, "section")};
        const auto r = t.root({t.page_area("p", 100)}, content);
        const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
        ASSERT_TRUE(laid);
        ASSERT_FALSE(laid->pages.empty());
        const auto& first = laid->pages[0].nodes;
        EXPECT_EQ(c.in_container ? first.at(0).children.size() : first.size(), c.on_first_page);
        EXPECT_EQ(laid->pages.size(), c.on_first_page == 5 ? 1u : 2u);
    }
}

// ---- Traces.

TEST(Traces, SwitchesAndLineFormats) {
    Tree t;
    const auto row = t.box(10);  // unnamed: shown by its index
    const auto r = t.root({t.page_area("p", 100)}, {row});
    const LayoutEngine engine(t.tree);
    const auto run = [&] {
        testing::internal::CaptureStderr();
        const auto laid = engine.layout_internal(r, nullptr);
        EXPECT_TRUE(laid);
        return testing::internal::GetCapturedStderr();
    };
    {
        const ScopedEnv doc("XFA_TRACE_DOC", "");
        const ScopedEnv of("XFA_OF_TRACE", nullptr);
        EXPECT_EQ(run(), "");
    }
    std::string out;
    {
        const ScopedEnv doc("XFA_TRACE_DOC", "0");
        const ScopedEnv of("XFA_OF_TRACE", nullptr);
        out = run();
    }
    std::smatch m;
    const std::regex enter(
        R"(^paginate\.cpp:\d+ fn=layout_internal current_y=0\.000 remaining_space=- triggering_element_id=form1 node_type=root node_name=form1 enter collect_profile=false\n)");
    EXPECT_TRUE(std::regex_search(out, m, enter)) << out;
    EXPECT_NE(out.find(fmt::format(" fn=queue_content current_y=0.000 remaining_space=- triggering_element_id={0} "
                                   "node_type=draw node_name={0} copy FormNodeMeta -> QueuedNode break_before=false "
                                   "break_after=false break_target=none event_type=copy_merge\n",
                                   row)),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" fn=layout_content_fitting current_y=0.000 remaining_space=100.000 triggering_element_id=" +
                       std::to_string(row) + " node_type=draw node_name=" + std::to_string(row) +
                       " enter page_width=400.000 page_height=200.000 content_area=body content_nodes=1 "
                       "leader_height=0.000 trailer_height=0.000 effective_ca_height=100.000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" return remaining_nodes=0 consumed_break_only=false first_remaining=none\n"),
              std::string::npos);
    const auto record = ground_truth_trace_record();
    ASSERT_TRUE(record);
    EXPECT_TRUE(std::regex_match(
        *record, std::regex(R"(paginate\.cpp:\d+ break_before=false placed_count=0 header_node_count=0)")))
        << *record;
    {
        const ScopedEnv doc("XFA_TRACE_DOC", nullptr);
        const ScopedEnv of("XFA_OF_TRACE", "");
        out = run();
    }
    EXPECT_EQ(out, fmt::format("XFA_OF_TRACE page_areas=1 content_queued=1 ca_h=Some(100.0) multi_pos=false "
                               "single_deleg=false all_pos=false nodes=[Positioned h=10 bb=false]\n"
                               "XFA_OF_TRACE page[0] nodes=1 h=200 span=10 rt_inst=false tiny_body=false [#{}:10@0]\n",
                               row));
    // Neither set: nothing, and the same layout.
    const ScopedEnv doc("XFA_TRACE_DOC", nullptr);
    const ScopedEnv of("XFA_OF_TRACE", nullptr);
    EXPECT_EQ(run(), "");
    EXPECT_EQ(trace_path_segment(t.tree, row), fmt::format("draw#{}", row));
    EXPECT_EQ(engine.trace_node_path(row), fmt::format("root#form1/draw#{}", row));
}

TEST(Traces, PageCommitLine) {
    Tree t;
    const auto a = t.box(10, "a");
    const auto b = t.box(10, "b");
    t.meta(b).break_before = true;
    const auto r = t.root({t.page_area("p", 100)}, {a, b});
    const ScopedEnv doc("XFA_TRACE_DOC", "1");
    testing::internal::CaptureStderr();
    const auto laid = LayoutEngine(t.tree).layout_internal(r, nullptr);
    const std::string out = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(laid);
    EXPECT_EQ(laid->pages.size(), 2u);
    const std::regex commit(
        R"(paginate\.cpp:\d+ fn=layout_internal current_y=- remaining_space=- triggering_element_id=b node_type=draw node_name=b event_type=page_commit COMMIT page_boundary page=0 -> page=1 break_before=true preceding_break_read="paginate\.cpp:\d+ break_before=true placed_count=1 header_node_count=0" subform_path=root#form1/draw#b\n)");
    EXPECT_TRUE(std::regex_search(out, commit)) << out;
}

// ---- Invariants over generated forms.

struct GenForm {
    Tree t;
    FormNodeId root = 0;
    std::vector<FormNodeId> texts;  // text fields with their full lines
    std::map<FormNodeId, std::vector<std::string>> lines;
    std::vector<FormNodeId> boxes;  // leaf boxes
};

void generate(GenForm& g, std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::function<FormNodeId(int)> make = [&](int depth) -> FormNodeId {
        const int kind = depth >= 3 ? pick(0, 1) : pick(0, 3);
        if (kind == 0) {
            const auto b = g.t.box(pick(5, 60));
            g.boxes.push_back(b);
            return b;
        }
        if (kind == 1) {
            const int n = pick(1, 40);
            const auto id = g.t.text(words(n));
            if (pick(0, 2)) g.t.meta(id).bind_ref = "$.text";
            g.texts.push_back(id);
            for (int i = 0; i < n; ++i) g.lines[id].push_back(std::string(8, static_cast<char>('a' + i % 26)));
            return id;
        }
        std::vector<FormNodeId> kids;
        for (int i = pick(1, 4); i > 0; --i) kids.push_back(make(depth + 1));
        const auto c = g.t.container(LayoutStrategy::TopToBottom, kids);
        if (pick(0, 5) == 0) g.t.meta(c).keep_next = true;
        if (pick(0, 7) == 0) g.t.meta(c).break_before = true;
        return c;
    };
    std::vector<FormNodeId> content;
    for (int i = pick(1, 12); i > 0; --i) content.push_back(make(0));
    std::vector<FormNodeId> areas{g.t.page_area("first", pick(80, 300))};
    if (pick(0, 1)) areas.push_back(g.t.page_area("next", pick(80, 300)));
    g.root = g.t.root(areas, content);
}

// ---- Bounded work on trees that multiply.

std::string budget_text(const FormTree& tree, bool boxes) {
    const std::uint64_t n = tree.size();
    return boxes ? fmt::format("Layout error: form too large to lay out: more than {} boxes",
                               MAX_LAYOUT_BOXES_BASE + MAX_LAYOUT_BOXES_PER_NODE * n)
                 : fmt::format("Layout error: form too large to lay out: more than {} measuring steps",
                               MAX_LAYOUT_STEPS_BASE + MAX_LAYOUT_STEPS_PER_NODE * n);
}

TEST(Paginate, TreesThatMultiplyAreRefusedWithinTheirBudget) {
    // Each level repeats the one below: as instances (occur), or by listing
    // it several times (a node that several parents share, as a hostile or
    // script-grown tree may hold). The boxes to lay out grow as a power of
    // the levels, and boxes of no height all fit the first page, before any
    // page cap: each is refused by the box budget, in about a second.
    struct Case {
        const char* what;
        int levels;
        std::uint32_t initial;
        int listed;
        LayoutStrategy layout;
        double box_h;
    };
    const std::vector<Case> cases = {
        {"repeated 100 times, 4 levels, flowed, no height", 4, 100, 1, LayoutStrategy::TopToBottom, 0},
        {"repeated 100 times, 4 levels, positioned", 4, 100, 1, LayoutStrategy::Positioned, 10},
        {"listed 4 times and repeated 4 times, 12 levels", 12, 4, 4, LayoutStrategy::TopToBottom, 0},
        {"listed twice, 60 levels", 60, 1, 2, LayoutStrategy::TopToBottom, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        FormNodeId below = t.box(c.box_h, "leaf");
        for (int l = 0; l < c.levels; ++l) {
            const FormNodeId level = t.container(c.layout, std::vector<FormNodeId>(c.listed, below));
            t.node(level).occur = {std::nullopt, c.initial, c.initial};
            below = level;
        }
        const auto r = t.root({t.page_area("p", 700)}, {below});
        const LayoutEngine engine(t.tree);
        const auto laid = engine.layout_internal(r, nullptr);
        ASSERT_FALSE(laid);
        EXPECT_EQ(laid.error().display(), budget_text(t.tree, true));
        // The predicates the pagination asks of its queue ask each shared
        // node once, not once per path to it.
        EXPECT_FALSE(engine.subtree_has_data_backed_body_content(below, nullptr, nullptr, false));
        EXPECT_TRUE(engine.subtree_has_visible_body_content(below));
    }
}

TEST(Paginate, MeasuringASharedSubtreeAtManyWidthsIsRefused) {
    // Each level's node sits in three left-to-right rows of different fixed
    // widths, each of which offers it its own width: measured at three
    // widths in turn, each level measures the one below anew, three times
    // per level. The step budget ends it.
    Tree t;
    FormNodeId below = t.text(words(4), 300);
    t.node(below).box_model.width.reset();
    for (int l = 0; l < 40; ++l) {
        std::vector<FormNodeId> rows;
        for (const double w : {90.0, 70.0, 50.0}) {
            rows.push_back(t.container(LayoutStrategy::LeftToRightTB, {below}));
            t.node(rows.back()).box_model.width = w;
        }
        below = t.container(LayoutStrategy::TopToBottom, rows);
    }
    const auto r = t.root({t.page_area("p", 700)}, {below});
    const LayoutEngine engine(t.tree);
    const auto laid = engine.layout_internal(r, nullptr);
    ASSERT_FALSE(laid);
    EXPECT_EQ(laid.error().display(), budget_text(t.tree, false));
}

TEST(Paginate, PageAreasOfASharedSubformAreTakenOnce) {
    // A page area inside a flowed subform that 40 levels each list twice:
    // found once, not once per path (2^40).
    Tree t;
    const FormNodeId pa = t.page_area("p", 700);
    FormNode set;
    set.node_type = node_type::PageSet{};
    set.children = {pa};
    const FormNodeId page_set = t.add(std::move(set));
    FormNodeId below = t.container(LayoutStrategy::TopToBottom, {page_set, t.box(10, "row")});
    for (int l = 0; l < 40; ++l) below = t.container(LayoutStrategy::TopToBottom, {below, below});
    const auto r = t.root({}, {below});
    const LayoutEngine engine(t.tree);
    const auto structure = engine.extract_page_structure(r);
    ASSERT_TRUE(structure);
    EXPECT_EQ(structure->page_areas.size(), 1u);
    EXPECT_EQ(structure->content.size(), 1u);
}

TEST(Paginate, InvariantsOverGeneratedForms) {
    std::mt19937 rng(125);
    for (int f = 0; f < 300; ++f) {
        SCOPED_TRACE(f);
        GenForm g;
        generate(g, rng);
        const LayoutEngine engine(g.t.tree);
        const auto laid = engine.layout_with_profile(g.root);
        ASSERT_TRUE(laid);
        const auto& pages = laid->first.pages;
        ASSERT_EQ(pages.size(), laid->second.size());
        // With two page areas, trailing content without data is dropped by
        // the continuation guard; the result says so.
        const bool truncated = laid->first.truncated.has_value();
        if (truncated) {
            EXPECT_EQ(laid->first.truncated->reason, LayoutTruncation::Reason::ContinuationGuard);
            EXPECT_GT(laid->first.truncated->dropped_entries, 0u);
        }
        std::map<FormNodeId, std::vector<std::string>> seen_lines;
        std::map<FormNodeId, std::vector<std::size_t>> box_pages;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const auto& page = pages[p];
            const auto& prof = laid->second[p];
            EXPECT_LE(prof.used_height, prof.content_height);
            const double area_h = page.height - 100;
            double last_bottom = 0;
            for (const auto& n : page.nodes) {
                ASSERT_FALSE(std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.width) || std::isnan(n.height));
                // Inside the area, unless forced alone onto the page.
                if (page.nodes.size() > 1) {
                    EXPECT_LE(n.y + n.height, area_h + 1.0 + 1e-9);
                }
                EXPECT_GE(n.y, last_bottom - 1e-9);  // no overlap, in order
                last_bottom = n.y + n.height;
            }
            std::function<void(const LayoutNode&)> walk = [&](const LayoutNode& n) {
                if (g.lines.contains(n.form_node))
                    for (const auto& l : std::get<ContentWrappedText>(n.content).lines)
                        seen_lines[n.form_node].push_back(l);
                if (n.children.empty() && std::holds_alternative<ContentDraw>(n.content))
                    box_pages[n.form_node].push_back(p);
                for (const auto& c : n.children) walk(c);
            };
            for (const auto& n : page.nodes) walk(n);
        }
        for (const auto& [id, want] : g.lines) {
            const auto& got = seen_lines[id];
            if (truncated && got.size() < want.size())
                EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "text " << id;
            else
                EXPECT_EQ(got, want) << "text " << id;
        }
        for (const auto b : g.boxes)
            EXPECT_EQ(box_pages[b].size(), truncated ? box_pages[b].size() > 0 : 1u) << "box " << b;
        // The same tree twice gives the same pages.
        EXPECT_EQ(engine.layout_internal(g.root, nullptr)->pages, pages);
    }
}

}  // namespace paginate_test
