/*
 * Builds small form trees in code and checks the layout engine against results worked out by hand,
 * from page structure and overflow targets to tiny-page merging and node splitting. Each test
 * fills a Tree, hands its FormTree to a LayoutEngine and compares ids, names, heights or text
 * lines. The later tests split random and extreme trees, feed each continuation back into
 * split_tb_node and flatten the placed parts, so a lost, repeated or reordered leaf shows up as a
 * difference. Where a test edits the tree after using an engine, it builds another engine for the
 * next check.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "xfa_layout_engine/layout.hpp"

// A named namespace: the test files are compiled together.
namespace pages_split_test {

using namespace xfa_layout_engine::layout;
using xfa_layout_engine::form::ContentArea;
using xfa_layout_engine::form::DrawLine;
using xfa_layout_engine::form::DrawText;
using xfa_layout_engine::types::FontFamily;
namespace form = xfa_layout_engine::form;
namespace node_type = xfa_layout_engine::form::node_type;

// The largest finite double stands for a page with no bottom: a continuation laid out in it must
// come out whole, with no further rest.
constexpr double TALL = std::numeric_limits<double>::max();

// Trees built in code; text leaves use 10-point Courier (6 points a glyph,
// 12-point lines), so the wrap of every text is known by hand.
struct Tree {
    FormTree tree;

    // The returned id indexes both tree.nodes and tree.metas. A parent stores the ids of its
    // children, so children have to be added before it; inside a braced list C++ evaluates the
    // calls from left to right, so ids also rise in list order.
    FormNodeId add(FormNode node, FormNodeMeta meta = {}) { return tree.add_node_with_meta(std::move(node), meta); }
    FormNodeId add_kind(form::FormNodeType type, std::vector<FormNodeId> children = {}, std::string name = "") {
        FormNode n;
        n.node_type = std::move(type);
        n.children = std::move(children);
        n.name = std::move(name);
        return add(std::move(n));
    }
    // A leaf of fixed size with no text, so it never splits by lines and leaves() reports it by
    // its bare id. The x and y matter where the node is positioned, as in a Positioned container
    // or as a fixed node of a page.
    FormNodeId box(double w, double h, double x = 0, double y = 0, std::string name = "") {
        FormNode n;
        n.node_type = node_type::Draw{DrawLine{}};
        n.box_model.width = w;
        n.box_model.height = h;
        n.box_model.x = x;
        n.box_model.y = y;
        n.name = std::move(name);
        return add(std::move(n));
    }
    // A field of width w whose text wraps into one word per line when the
    // words are 8 glyphs (48 points) and w is 60.
    FormNodeId text(std::string value, double w = 60, bool draw = false) {
        // No height is set, so it follows from the wrap: three 8-glyph words at width 60 give
        // three lines and 36 points. The draw flag picks a text draw in place of a field, a
        // difference that counts when fixed nodes are chosen.
        FormNode n;
        if (draw)
            n.node_type = node_type::Draw{DrawText{std::move(value)}};
        else
            n.node_type = node_type::Field{std::move(value)};
        n.box_model.width = w;
        n.font.family = FontFamily::Monospace;
        return add(std::move(n));
    }
    FormNodeId container(LayoutStrategy layout, std::vector<FormNodeId> children, std::string name = "") {
        FormNode n;
        n.node_type = node_type::Subform{};
        n.layout = layout;
        n.children = std::move(children);
        n.name = std::move(name);
        return add(std::move(n));
    }
    // Without w and h the page size stays unset, and the engine then reports 612 by 792, as
    // PageAreaInfoFields checks.
    FormNodeId page_area(std::vector<ContentArea> areas, std::vector<FormNodeId> children = {},
                         std::optional<double> w = std::nullopt, std::optional<double> h = std::nullopt) {
        FormNode n;
        n.node_type = node_type::PageArea{std::move(areas)};
        n.children = std::move(children);
        n.box_model.width = w;
        n.box_model.height = h;
        return add(std::move(n));
    }
    FormNode& node(FormNodeId id) { return tree.nodes[id]; }
    FormNodeMeta& meta(FormNodeId id) { return tree.metas[id]; }
};

// Each word is one letter repeated eight times, and the letter moves on with every word, so
// words(3) is "aaaaaaaa bbbbbbbb cccccccc". A line can then be told from its neighbours, which
// makes a skipped or repeated line visible; the letters start again after 26 words. Zero gives an
// empty string.
std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += std::string(8, static_cast<char>('a' + i % 26));
    }
    return s;
}

// Takes the size first and the position second, the reverse of the order in which ContentArea
// stores them, because most tests care only about the size.
ContentArea area(double w, double h, double x = 0, double y = 0) { return ContentArea{{}, {}, "", x, y, w, h}; }

// ---- Page structure.

TEST(PageStructure, ExtractedAreasAndContent) {
    struct Case {
        const char* what;
        // A function rather than a finished tree, since ids mean something only in the Tree that
        // handed them out and each case gets a fresh one. For the same reason the content is
        // compared by name.
        std::function<FormNodeId(Tree&)> build;
        std::size_t page_areas;
        std::vector<std::string> content;  // names
    };
    const std::vector<Case> cases = {
        {"two page sets, one area each",
         [](Tree& t) {
             // The page sets stand on both sides of the body: areas are gathered from each of
             // them, and neither set turns up among the content.
             const auto s1 = t.add_kind(node_type::PageSet{}, {t.page_area({area(500, 700)})});
             const auto s2 = t.add_kind(node_type::PageSet{}, {t.page_area({area(500, 700)})});
             const auto body = t.container(LayoutStrategy::TopToBottom, {t.box(10, 10)}, "body");
             return t.add_kind(node_type::Root{}, {s1, body, s2});
         },
         2,
         {"body"}},
        {"a nested page set does not count",
         [](Tree& t) {
             // Only the area directly under the outer set counts, so the expected number is 1 and
             // not 2.
             const auto inner = t.add_kind(node_type::PageSet{}, {t.page_area({area(1, 1)})});
             const auto outer = t.add_kind(node_type::PageSet{}, {inner, t.page_area({area(500, 700)})});
             return t.add_kind(node_type::Root{}, {outer});
         },
         1,
         {}},
        {"a flowed subform holding a page area gives its other children",
         [](Tree& t) {
             // The subform is dissolved: a and b take its place in the content in their old order,
             // while "plain", which holds no page area, stays whole.
             const auto sf = t.container(LayoutStrategy::TopToBottom,
                                         {t.box(1, 1, 0, 0, "a"), t.page_area({area(1, 1)}), t.box(1, 1, 0, 0, "b")});
             const auto plain = t.container(LayoutStrategy::TopToBottom, {t.box(1, 1)}, "plain");
             return t.add_kind(node_type::Root{}, {sf, plain});
         },
         1,
         {"a", "b", "plain"}},
        {"a positioned subform hides its page area",
         [](Tree& t) {
             // With Positioned layout a direct page area does not open the subform. It stays in
             // the content as one node and yields no page area, unlike the flowed subform in the
             // case before.
             const auto sf = t.container(LayoutStrategy::Positioned, {t.page_area({area(1, 1)})}, "pos");
             return t.add_kind(node_type::Root{}, {sf});
         },
         0,
         {"pos"}},
        {"a subform holding a page set, and a subform set",
         [](Tree& t) {
             // Here the page area sits inside a page set, and that opens even a Positioned
             // subform, leaving its other child "in" as content. The subform set is likewise
             // replaced by its child x.
             const auto set = t.add_kind(node_type::PageSet{}, {t.page_area({area(1, 1)})});
             const auto sf =
                 t.container(LayoutStrategy::Positioned, {set, t.container(LayoutStrategy::Positioned, {}, "in")});
             const auto ss = t.add_kind(node_type::SubformSet{}, {t.box(1, 1, 0, 0, "x")});
             return t.add_kind(node_type::Root{}, {sf, ss});
         },
         1,
         {"in", "x"}},
    };
    for (const auto& c : cases) {
        Tree t;
        const auto root = c.build(t);
        LayoutEngine engine(t.tree);
        const auto s = engine.extract_page_structure(root);
        ASSERT_TRUE(s) << c.what;
        EXPECT_EQ(s->page_areas.size(), c.page_areas) << c.what;
        std::vector<std::string> names;
        for (const auto id : s->content) names.push_back(t.node(id).name);
        EXPECT_EQ(names, c.content) << c.what;
    }
}

TEST(PageStructure, PageAreaInfoFields) {
    Tree t;
    const auto header = t.box(100, 20, 10, 10, "header");
    const auto number = t.text("1");
    // The field is listed ahead of the draw, so the check on fixed_nodes proves a choice by node
    // kind and not by position in the child list.
    const auto plain = t.page_area({area(500, 700)}, {number, header});
    const auto sized = t.page_area({area(100, 100)}, {}, 300, 400);
    t.node(plain).name = "plain";
    t.meta(plain).lookup_key = "P1";
    t.meta(sized).runtime_instantiated = true;
    const auto root = t.add_kind(node_type::Root{}, {t.add_kind(node_type::PageSet{}, {plain, sized})});
    LayoutEngine engine(t.tree);
    const auto s = engine.extract_page_structure(root);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->page_areas.size(), 2u);
    const auto& a = s->page_areas[0];
    EXPECT_EQ(a.name, "plain");
    EXPECT_EQ(a.lookup_key, std::optional<std::string>("P1"));
    EXPECT_EQ(a.width, 612);
    EXPECT_EQ(a.height, 792);
    // Only the draw repeats on every page; the field is not drawn.
    EXPECT_EQ(a.fixed_nodes, std::vector<FormNodeId>{header});
    EXPECT_FALSE(a.runtime_instantiated);
    EXPECT_EQ(s->page_areas[1].width, 300);
    EXPECT_EQ(s->page_areas[1].height, 400);
    EXPECT_TRUE(s->page_areas[1].runtime_instantiated);
}

TEST(PageStructure, PrimaryContentArea) {
    struct Case {
        const char* what;
        std::vector<ContentArea> areas;
        std::size_t chosen;
    };
    // By product, 500x700 gives 350000 and 500x650 gives 325000, so index 0 is expected; the
    // 100x50 header has only 5000 and loses to the body behind it. Equal columns go to the earlier
    // one, and a NaN width makes the product NaN, which must not be chosen although it comes
    // first.
    const std::vector<Case> cases = {
        {"one area", {area(10, 10)}, 0},
        {"500x700 before 500x650: the first qualifies first", {area(500, 700), area(500, 650)}, 0},
        {"100x50 header before 500x700 body", {area(100, 50), area(500, 700)}, 1},
        {"two columns of one size", {area(250, 700, 0), area(250, 700, 260)}, 0},
        {"not a number is skipped", {area(std::nan(""), 10), area(500, 700)}, 1},
    };
    for (const auto& c : cases) {
        const auto [a, product] = primary_content_area(c.areas);
        EXPECT_EQ(a, c.areas[c.chosen]) << c.what;
        EXPECT_EQ(product, c.areas[c.chosen].w * c.areas[c.chosen].h) << c.what;
    }
    // Without any content area the content fills the page.
    const auto [whole, product] = primary_content_area({}, 300, 400);
    // The substitute area starts at 0, 0 and has the size passed in, so its product is 300 * 400 =
    // 120000.
    EXPECT_EQ(whole, area(300, 400));
    EXPECT_EQ(product, 120000);
}

TEST(PageStructure, OverflowTargets) {
    Tree t;
    // root { far "trailer"; sec { near "trailer"; start } } and a keyed node.
    const auto far_trailer = t.box(1, 1, 0, 0, "trailer");
    const auto start = t.box(1, 1, 0, 0, "start");
    const auto near_trailer = t.box(1, 1, 0, 0, "trailer");
    const auto sec = t.container(LayoutStrategy::TopToBottom, {start, near_trailer}, "sec");
    const auto up_only = t.box(1, 1, 0, 0, "up");
    const auto root = t.add_kind(node_type::Root{}, {far_trailer, sec, up_only});
    {
        LayoutEngine engine(t.tree);
        // The search starts among the siblings of the given node and climbs one parent at a time.
        // "trailer" is found inside sec before the one under the root is reached, while "up" is
        // missing from sec and is found one level higher. An empty or unknown name gives no
        // target.
        EXPECT_EQ(engine.lookup_overflow_target(start, "trailer"), near_trailer);
        EXPECT_EQ(engine.lookup_overflow_target(start, "up"), up_only);
        EXPECT_EQ(engine.lookup_overflow_target(start, ""), std::nullopt);
        EXPECT_EQ(engine.lookup_overflow_target(start, "nowhere"), std::nullopt);
        // At the root, its own children are searched.
        EXPECT_EQ(engine.lookup_overflow_target(root, "sec"), sec);
    }
    // The key index wins over every name.
    t.meta(far_trailer).lookup_key = "trailer";
    // The index is filled by hand beside the node's own lookup_key. From start, near_trailer is
    // still the closer match by name, so getting far_trailer shows that the key is tried first.
    t.tree.nodes_by_key["trailer"] = far_trailer;
    LayoutEngine engine(t.tree);
    EXPECT_EQ(engine.lookup_overflow_target(start, "trailer"), far_trailer);

    {
        // A node listed by two parents climbs through the first of them.
        Tree u;
        // Both containers list the shared node and each has its own "target", so the answer tells
        // which parent was followed: the one added first.
        const auto shared = u.box(1, 1, 0, 0, "shared");
        const auto first_target = u.box(1, 1, 0, 0, "target");
        const auto second_target = u.box(1, 1, 0, 0, "target");
        u.container(LayoutStrategy::TopToBottom, {shared, first_target});
        u.container(LayoutStrategy::TopToBottom, {shared, second_target});
        LayoutEngine twice(u.tree);
        EXPECT_EQ(twice.lookup_overflow_target(shared, "target"), first_target);
    }

    // The refs in force: the node's own, else its parent's, else the fallback.
    t.meta(sec).overflow_trailer = "up";
    LayoutEngine e2(t.tree);
    // start names no trailer itself, so the one set on its parent sec applies and is resolved from
    // the name "up" to a node id. The other half of the pair stays empty, as no node on the way
    // sets it.
    EXPECT_EQ(e2.resolve_active_overflow_refs(start, {}),
              std::pair(std::optional<FormNodeId>{}, std::optional(up_only)));
    t.meta(sec).overflow_trailer = "missing";
    LayoutEngine e3(t.tree);
    // A reference that resolves to no node counts as none, so the pair passed in comes back
    // unchanged. The id of start serves only as a recognisable value.
    const std::pair<std::optional<FormNodeId>, std::optional<FormNodeId>> fallback{start, std::nullopt};
    EXPECT_EQ(e3.resolve_active_overflow_refs(start, fallback), fallback);
}

TEST(PageStructure, FixedNodesGoBeneathTheContent) {
    Tree t;
    const auto header = t.box(200, 20, 30, 10, "header");
    const auto number = t.box(40, 12, 500, 760, "number");
    const auto content = t.box(10, 10);
    LayoutEngine engine(t.tree);
    LayoutPage page;
    LayoutNode body;
    body.form_node = content;
    body.x = 50;
    body.y = 60;
    page.nodes.push_back(body);
    // Fixed nodes go in front of the body in the order given, placed at the x and y of their own
    // box model. The body moves from index 0 to index 2, so an index into page.nodes taken before
    // this call no longer fits.
    ASSERT_TRUE(engine.prepend_fixed_nodes({header, number}, page));
    ASSERT_EQ(page.nodes.size(), 3u);
    EXPECT_EQ(page.nodes[0].form_node, header);
    EXPECT_EQ(page.nodes[0].x, 30);
    EXPECT_EQ(page.nodes[0].y, 10);
    EXPECT_EQ(page.nodes[1].form_node, number);
    EXPECT_EQ(page.nodes[1].y, 760);
    EXPECT_EQ(page.nodes[2].form_node, content);
    // A copy of the whole page is compared, so an empty list of fixed nodes must change nothing at
    // all.
    LayoutPage untouched = page;
    ASSERT_TRUE(engine.prepend_fixed_nodes({}, page));
    EXPECT_EQ(page, untouched);
}

// ---- Tiny positioned pages.

LayoutNode laid(FormNodeId id, double h) {
    // Sets only what the tiny-page check is tested on, the id and the height; the rest keeps its
    // defaults.
    LayoutNode n;
    n.form_node = id;
    n.height = h;
    return n;
}

LayoutPage page_of(std::vector<LayoutNode> nodes, double h = 792, bool runtime = false) {
    LayoutPage p;
    p.nodes = std::move(nodes);
    p.width = 612;
    p.height = h;
    p.runtime_instantiated = runtime;
    return p;
}

TEST(TinyPages, WhichPageIsTiny) {
    Tree t;
    const auto pos = t.container(LayoutStrategy::Positioned, {});
    const auto flowed = t.container(LayoutStrategy::TopToBottom, {});
    const auto field = t.text("x");
    const auto fixed = t.box(10, 10);
    // The limit is 0.12 * 792 = 95.04 points and is inclusive: a body of 95.04 is tiny, one of
    // 95.05 is not.
    const double h = 792, limit = 0.12 * 792;
    struct Case {
        const char* what;
        LayoutPage page;
        // The index of the single body node within page.nodes, counted with the fixed nodes, which
        // is why it is 1 when a fixed node comes first. No value means that the page is not tiny.
        std::optional<std::size_t> tiny;
    };
    const std::vector<Case> cases = {
        {"at 0.12 of the height", page_of({laid(pos, limit)}, h), 0},
        {"0.01 pt taller", page_of({laid(pos, limit + 0.01)}, h), std::nullopt},
        {"after a fixed node", page_of({laid(fixed, 10), laid(pos, 10)}, h), 1},
        {"two body nodes", page_of({laid(pos, 10), laid(pos, 10)}, h), std::nullopt},
        {"a field", page_of({laid(field, 10)}, h), std::nullopt},
        {"a flowed subform", page_of({laid(flowed, 10)}, h), std::nullopt},
        {"runtime instantiated", page_of({laid(pos, 10)}, h, true), std::nullopt},
        {"no height", page_of({laid(pos, 0)}, 0), std::nullopt},
        {"no body", page_of({laid(fixed, 10)}, h), std::nullopt},
    };
    // In the case without a height the limit would be 0.12 * 0 = 0 and a body of height 0 would
    // meet it, so a page without height has to be ruled out separately.
    for (const auto& c : cases) EXPECT_EQ(page_body_is_tiny_positioned(t.tree, c.page, {fixed}), c.tiny) << c.what;
}

TEST(TinyPages, MergedIntoTheFollowingPage) {
    Tree t;
    const auto fixed = t.box(10, 10);
    std::vector<FormNodeId> pos;
    for (int i = 0; i < 5; ++i) pos.push_back(t.container(LayoutStrategy::Positioned, {}));
    // Against the limit of 95.04 points a body of 500 is ordinary and one of 20 is tiny. The fixed
    // node on each page must not count as body.
    const auto big = [&](int i) { return page_of({laid(fixed, 10), laid(pos[i], 500)}); };
    const auto small = [&](int i) { return page_of({laid(fixed, 10), laid(pos[i], 20)}); };
    // Pages 2 and 3 of 5 are tiny, and so is the last (never merged).
    std::vector<LayoutPage> pages{big(0), small(1), small(2), big(3), small(4)};
    LayoutProfile profile(5);
    // Each entry carries its old page index, so the surviving entries show which pages they came
    // from.
    for (std::size_t i = 0; i < 5; ++i) profile[i].used_height = static_cast<double>(i);
    LayoutEngine engine(t.tree);
    // The tiny pages have to be merged from the back. If the second page went into the third
    // first, that page would hold two body nodes, would no longer count as tiny and would stay
    // behind.
    engine.coalesce_tiny_positioned_pages(pages, &profile, {fixed});
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_EQ(profile.size(), 3u);
    // The profile shrinks along with the pages: entries 1 and 2 are dropped, and the entry of the
    // page that took in the bodies, old index 3, moves to index 1.
    EXPECT_EQ(profile[1].used_height, 3);
    std::vector<FormNodeId> on_page;
    for (const auto& n : pages[1].nodes) on_page.push_back(n.form_node);
    // Its own fixed node and body, then page 3's body, then page 2's: their fixed nodes are gone.
    EXPECT_EQ(on_page, (std::vector<FormNodeId>{fixed, pos[3], pos[2], pos[1]}));
    // The last page has no page after it to go into, so it keeps its fixed node and its tiny body.
    EXPECT_EQ(pages[2].nodes.size(), 2u);

    // A lone tiny page has nowhere to go either. The null profile means that no profile is kept in
    // step.
    std::vector<LayoutPage> one{small(1)};
    engine.coalesce_tiny_positioned_pages(one, nullptr, {fixed});
    EXPECT_EQ(one.size(), 1u);

    // The variable is set only around the constructor and is gone again before the merge is
    // called, so the engine must read it while being built. Removing it at once also keeps it from
    // reaching engines built later in the same process.
    setenv("XFA_TINY_POSITIONED_PAGE_COALESCE", "off", 1);
    LayoutEngine off(t.tree);
    unsetenv("XFA_TINY_POSITIONED_PAGE_COALESCE");
    std::vector<LayoutPage> kept{big(0), small(1), big(3)};
    off.coalesce_tiny_positioned_pages(kept, nullptr, {fixed});
    EXPECT_EQ(kept.size(), 3u);
    // Confirms that the middle page does qualify as tiny, so the setting, and not the page itself,
    // kept all three pages.
    EXPECT_TRUE(page_body_is_tiny_positioned(t.tree, kept[1], {fixed}));
}

// ---- Splitting.

std::vector<std::string> lines_of(const LayoutNode& n) {
    // Content of another kind gives an empty list, so a box and a text without lines look the same
    // to callers.
    if (const auto* w = std::get_if<ContentWrappedText>(&n.content)) return w->lines;
    return {};
}

TEST(Split, TextByLines) {
    struct Case {
        const char* what;
        int words;
        double available;
        std::size_t placed;  // lines
        std::size_t rest;
    };
    // Lines are 12 points high. Three need 36, which fits 36.4, but 35.4 falls 0.6 short and takes
    // two. With room for all five the last line still goes to the rest, so a caller should split
    // only a text that does not fit. When not even the first line fits, all lines are placed at
    // once and no rest remains.
    const std::vector<Case> cases = {
        {"five lines into 36.4", 5, 36.4, 3, 2},     {"five lines into 35.4", 5, 35.4, 2, 3},
        {"all but the last fit", 5, 48.4, 4, 1},     {"all fit: the last is never counted", 5, 100, 4, 1},
        {"the first line does not fit", 5, 5, 5, 0}, {"one line", 1, 5, 1, 0},
    };
    for (const auto& c : cases) {
        Tree t;
        const auto f = t.text(words(c.words));
        // The break belongs after the last line, so the checks below expect the flag on the rest
        // of the text.
        t.meta(f).break_after = true;
        LayoutEngine engine(t.tree);
        const auto lines = engine.split_wrap_lines(f);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.words)) << c.what;
        const auto out = engine.split_text_node(f, lines, 7, c.available);
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(lines_of(out->placed).size(), c.placed) << c.what;
        EXPECT_EQ(out->placed.height, 12.0 * static_cast<double>(c.placed)) << c.what;
        EXPECT_EQ(out->placed.y, 7) << c.what;
        ASSERT_EQ(out->continuation.size(), c.rest ? 1u : 0u) << c.what;
        if (c.rest) {
            const auto& q = out->continuation.front();
            EXPECT_EQ(q.id, f);
            ASSERT_TRUE(q.remaining_lines);
            EXPECT_EQ(q.remaining_lines->size(), c.rest) << c.what;
            // The rest must start with the very line after the last one placed, here compared by
            // content and not only by count.
            EXPECT_EQ(q.remaining_lines->front(), lines[c.placed]) << c.what;
            EXPECT_TRUE(q.break_after);
            EXPECT_FALSE(q.break_before);
        }
    }
}

TEST(Split, WhichNodesSplit) {
    Tree t;
    const auto long_text = t.text(words(3));
    const auto short_text = t.text("short");
    // Three lines would be enough to split, so the refusal comes from keep_intact alone.
    const auto kept_text = t.text(words(3));
    t.meta(kept_text).keep_intact = true;
    const auto empty_field = t.text("");
    const auto empty_draw = t.text("", 60, true);
    const auto pos = t.container(LayoutStrategy::Positioned, {t.box(10, 10)});
    const auto capped = t.container(LayoutStrategy::Positioned, {t.box(10, 10)});
    // Differs from the container before it only in its maximum height, and that alone turns the
    // answer to false although the content is just 10 points high.
    t.node(capped).box_model.max_height = 300;
    const auto row = t.container(LayoutStrategy::Row, {t.box(10, 10)});
    const auto tall_fixed = t.container(LayoutStrategy::TopToBottom, {t.box(10, 100)});
    // A fixed height does not decide by itself: 100 points of content in 50 can split, while the
    // 10 points in the next container fit inside and give nothing to split.
    t.node(tall_fixed).box_model.height = 50;
    const auto roomy_fixed = t.container(LayoutStrategy::TopToBottom, {t.box(10, 10)});
    t.node(roomy_fixed).box_model.height = 50;
    const auto flowed = t.container(LayoutStrategy::TopToBottom, {t.box(10, 10)});
    const auto table = t.container(LayoutStrategy::Table, {t.box(10, 10)});
    LayoutEngine engine(t.tree);
    const std::vector<std::pair<FormNodeId, bool>> cases = {
        {long_text, true},   {short_text, false},  {kept_text, false}, {empty_field, false},
        {empty_draw, false}, {pos, true},          {capped, false},    {row, false},
        {tall_fixed, true},  {roomy_fixed, false}, {flowed, true},     {table, true},
    };
    for (const auto& [id, splits] : cases) EXPECT_EQ(engine.can_split(id), splits) << "node " << id;
}

std::vector<FormNodeId> ids_of(const std::vector<QueuedNode>& q) {
    std::vector<FormNodeId> out;
    for (const auto& e : q) out.push_back(e.id);
    return out;
}

std::vector<FormNodeId> children_of(const LayoutNode& n) {
    std::vector<FormNodeId> out;
    for (const auto& c : n.children) out.push_back(c.form_node);
    return out;
}

TEST(Split, FlowedContainerKeeps) {
    {
        // keep-intact after other children moves whole; as the first child it is placed.
        Tree t;
        const auto a = t.box(10, 40), b = t.box(10, 40);
        t.meta(b).keep_intact = true;
        const auto sf = t.container(LayoutStrategy::TopToBottom, {a, b});
        LayoutEngine engine(t.tree);
        // The three pointers describe a resumed layout: the children still to place, the remaining
        // children of nested containers, and the remaining lines of texts. Null for all of them
        // starts at the beginning. Here a and b need 80 points and the room is 60, so b moves on.
        auto out = engine.split_tb_node(sf, nullptr, nullptr, nullptr, 0, 60);
        ASSERT_TRUE(out);
        EXPECT_EQ(children_of(out->placed), std::vector<FormNodeId>{a});
        EXPECT_EQ(out->placed.height, 40);
        EXPECT_EQ(ids_of(out->continuation), std::vector<FormNodeId>{b});
        const std::vector<FormNodeId> only_b{b};
        // b needs 40 points and gets 30, but nothing stands before it. Moving it on again would
        // repeat on every page of this size, so it is placed and no rest is left.
        out = engine.split_tb_node(sf, &only_b, nullptr, nullptr, 0, 30);
        ASSERT_TRUE(out);
        EXPECT_EQ(children_of(out->placed), std::vector<FormNodeId>{b});
        EXPECT_TRUE(out->continuation.empty());
    }
    {
        // Z, A (keep next), B, C: B does not fit, so A is taken back.
        Tree t;
        const auto z = t.box(10, 20), a = t.box(10, 20), b = t.box(10, 40), c = t.box(10, 10);
        t.meta(a).keep_next = true;
        t.meta(b).break_before = true;
        const auto sf = t.container(LayoutStrategy::TopToBottom, {z, a, b, c});
        LayoutEngine engine(t.tree);
        // z and a use 40 of the 50 points and b would reach 80. Ending the page after a would part
        // it from b, so the break moves back to before a, and the height drops from 40 to 20. The
        // continuation keeps the order, and b still carries its break_before because it has not
        // been placed.
        auto out = engine.split_tb_node(sf, nullptr, nullptr, nullptr, 0, 50);
        ASSERT_TRUE(out);
        EXPECT_EQ(children_of(out->placed), std::vector<FormNodeId>{z});
        EXPECT_EQ(out->placed.height, 20);
        EXPECT_EQ(ids_of(out->continuation), (std::vector<FormNodeId>{a, b, c}));
        EXPECT_TRUE(out->continuation[1].break_before);
        // A first: no safe break before it, A stays and the rest starts at B.
        const std::vector<FormNodeId> from_a{a, b, c};
        out = engine.split_tb_node(sf, &from_a, nullptr, nullptr, 0, 50);
        ASSERT_TRUE(out);
        // Taking a back here would leave the page empty and the next one in the same state, so
        // keep_next gives way to progress.
        EXPECT_EQ(children_of(out->placed), std::vector<FormNodeId>{a});
        EXPECT_EQ(ids_of(out->continuation), (std::vector<FormNodeId>{b, c}));
    }
}

TEST(Split, PositionedContainer) {
    Tree t;
    // The bottoms lie at 50, 150 and 350. With 250 points of room the first two fit, and the
    // placed height is the lower of their bottoms, 150, not the sum of the heights.
    const auto c0 = t.box(10, 50, 0, 0), c1 = t.box(10, 50, 0, 100), c2 = t.box(10, 50, 5, 300);
    // Document order differs from the y order: the split sorts.
    const auto sf = t.container(LayoutStrategy::Positioned, {c2, c0, c1});
    t.meta(sf).break_after = true;
    LayoutEngine engine(t.tree);
    auto out = engine.split_positioned_node(sf, nullptr, 10, 250);
    ASSERT_TRUE(out);
    EXPECT_EQ(children_of(out->placed), (std::vector<FormNodeId>{c0, c1}));
    EXPECT_EQ(out->placed.height, 150);
    EXPECT_EQ(out->placed.y, 10);
    // Unlike split_tb_node, which queues each remaining child on its own, this split queues one
    // entry that holds the remaining children together and carries the container's break_after.
    ASSERT_EQ(out->continuation.size(), 1u);
    EXPECT_EQ(out->continuation[0].remaining_children, std::vector<FormNodeId>{c2});
    EXPECT_TRUE(out->continuation[0].break_after);
    // The rest moves up to the container's top margin.
    out = engine.split_positioned_node(sf, &*out->continuation[0].remaining_children, 0, 250);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->placed.children.size(), 1u);
    // The child's y of 300 becomes 0, while its x of 5 is kept: the rest shifts only vertically.
    EXPECT_EQ(out->placed.children[0].y, 0);
    EXPECT_EQ(out->placed.children[0].x, 5);
    EXPECT_TRUE(out->continuation.empty());
    // Nothing fits: the topmost goes anyway, so every page advances.
    out = engine.split_positioned_node(sf, nullptr, 0, 10);
    ASSERT_TRUE(out);
    EXPECT_EQ(children_of(out->placed), std::vector<FormNodeId>{c0});
    // The rest is in y order too, not in the document order c2, c0, c1.
    EXPECT_EQ(out->continuation[0].remaining_children, (std::vector<FormNodeId>{c1, c2}));
}

TEST(Split, NestedRests) {
    {
        // A child container that fitted completely leaves no empty rest:
        // its bottom margin made it too tall, but both children fit.
        Tree t;
        const auto inner = t.container(LayoutStrategy::TopToBottom, {t.box(10, 5), t.box(10, 5)});
        t.node(inner).box_model.margin_bottom = 20;
        const auto after = t.box(10, 100);
        const auto outer = t.container(LayoutStrategy::TopToBottom, {t.box(10, 30), inner, after});
        LayoutEngine engine(t.tree);
        // The box uses 30 points, and inner needs 5 + 5 + 20 = 30 more, 60 in all against a room
        // of 40. Its two children alone end exactly at 40, so both are placed. An entry for inner
        // without children in the continuation would bring an empty container onto the next page.
        const auto out = engine.split_tb_node(outer, nullptr, nullptr, nullptr, 0, 40);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->placed.children.size(), 2u);
        EXPECT_EQ(out->placed.children[1].children.size(), 2u);
        EXPECT_EQ(ids_of(out->continuation), std::vector<FormNodeId>{after});
    }
    {
        // A text split two container levels down resumes at its next line.
        Tree t;
        const auto text = t.text(words(6));
        const auto inner = t.container(LayoutStrategy::TopToBottom, {t.box(10, 12), text});
        const auto tail = t.box(10, 12);
        const auto outer = t.container(LayoutStrategy::TopToBottom, {inner, tail});
        LayoutEngine engine(t.tree);
        // The box in inner takes 12 of the 36.4 points. The 24.4 left hold two of the six text
        // lines, so the rest begins with the third, the one made of c, and has four lines.
        const auto out = engine.split_tb_node(outer, nullptr, nullptr, nullptr, 0, 36.4);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->continuation.size(), 2u);
        const auto& rest = out->continuation[0];
        EXPECT_EQ(rest.id, inner);
        EXPECT_EQ(rest.remaining_children, std::vector<FormNodeId>{text});
        // The lines belong to the text and not to inner, the queued node, so they travel in the
        // nested list, keyed by the id of the text.
        ASSERT_TRUE(rest.nested_remaining_lines);
        ASSERT_EQ(rest.nested_remaining_lines->size(), 1u);
        EXPECT_EQ(rest.nested_remaining_lines->front().first, text);
        EXPECT_EQ(rest.nested_remaining_lines->front().second.front(), std::string(8, 'c'));
        // Laid out again, the rest shows only the lines still to come.
        const std::vector<FormNodeId> kids{inner, tail};
        // The children still to come are known for inner itself, so they are entered under its id
        // by hand; rest_of does the same for a whole queue. Without this entry inner would show
        // its first box again.
        std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>> nested{{inner, *rest.remaining_children}};
        const auto next = engine.split_tb_node(outer, &kids, &nested, &*rest.nested_remaining_lines, 0, TALL);
        ASSERT_TRUE(next);
        ASSERT_EQ(next->placed.children.size(), 2u);
        ASSERT_EQ(next->placed.children[0].children.size(), 1u);
        EXPECT_EQ(lines_of(next->placed.children[0].children[0]).size(), 4u);
        EXPECT_EQ(lines_of(next->placed.children[0].children[0]).front(), std::string(8, 'c'));
    }
}

// ---- No loss, no duplication.

// Every text line and leaf of a laid-out subtree, in order.
void leaves(const LayoutNode& n, const FormTree& tree, std::vector<std::string>& out) {
    // A box adds its id, a text adds one "id:line" entry for each line, and a container without
    // children adds nothing. A text cut across two pages therefore gives the same sequence as the
    // uncut one, which lets the results of several pages be joined and compared with the whole
    // layout.
    if (n.children.empty() && form::is_leaf(tree.nodes[n.form_node].node_type)) {
        const auto lines = lines_of(n);
        if (lines.empty()) out.push_back(std::to_string(n.form_node));
        for (const auto& l : lines) out.push_back(std::to_string(n.form_node) + ":" + l);
        return;
    }
    for (const auto& c : n.children) leaves(c, tree, out);
}

// The page bottom of every leaf and every text line of a laid-out subtree.
void bottoms(const LayoutNode& n, double top, std::vector<double>& out) {
    // A node's y is relative to its parent, so the tops are summed on the way down. The bottom of
    // a text may repeat the end of its last line, which only repeats a check.
    const double y = top + n.y;
    if (n.children.empty()) {
        const auto lines = lines_of(n);
        for (std::size_t i = 1; i <= lines.size(); ++i) out.push_back(y + 12.0 * static_cast<double>(i));
        out.push_back(y + n.height);
        return;
    }
    for (const auto& c : n.children) bottoms(c, y, out);
}

// The nested form of a root's continuation: the root again, with the ids of
// its rest and what each still has to show.
struct Rest {
    std::vector<FormNodeId> children;
    std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>> nested;
    std::vector<std::pair<FormNodeId, std::vector<std::string>>> lines;
};
// Turns a continuation into the arguments of the next split_tb_node call on the same root. An
// entry's own remaining children or lines are filed under its id, while the nested lists already
// carry their ids and are copied as they are. For a queued container with one text left, the
// container goes into children, the pair of container and text into nested, and the text with its
// lines into lines.
Rest rest_of(const std::vector<QueuedNode>& q) {
    Rest r;
    for (const auto& e : q) {
        r.children.push_back(e.id);
        if (e.remaining_children) r.nested.emplace_back(e.id, *e.remaining_children);
        if (e.remaining_lines) r.lines.emplace_back(e.id, *e.remaining_lines);
        if (e.nested_remaining) std::ranges::copy(*e.nested_remaining, std::back_inserter(r.nested));
        if (e.nested_remaining_lines) std::ranges::copy(*e.nested_remaining_lines, std::back_inserter(r.lines));
    }
    return r;
}

FormNodeId generate(Tree& t, std::mt19937& rng, int depth) {
    std::uniform_int_distribution<int> count(1, 4), kind(0, 9), word_count(1, 9), h(5, 60);
    std::vector<FormNodeId> kids;
    // The root is always flowed, as split_tb_node is called on it; deeper down two draws in ten
    // give a positioned container. At depth 0 the test stops before drawing a number, so
    // reordering it would shift the random sequence and change every tree.
    const bool positioned = depth > 0 && kind(rng) < 2;
    double y = 0;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        const int k = kind(rng);
        FormNodeId c;
        if (positioned) {
            // Positioned children one below the other, so both layouts list
            // them alike (a text of n words at width 60 is n lines of 12).
            const int wc = word_count(rng);
            const double ch = k < 5 ? h(rng) : 12.0 * wc;
            c = k < 5 ? t.box(20, ch, 0, y) : t.text(words(wc), 60, k == 9);
            // text() takes no position, so y is set here for both kinds. The gap of 2 points below
            // each child keeps the children apart and their y order strict.
            t.node(c).box_model.y = y;
            y += ch + 2;
        } else if (depth < 3 && k < 4) {
            // Containers nest only from depths 0 to 2, which ends the recursion at depth 3; there
            // the same draws fall through to the text branch.
            c = generate(t, rng, depth + 1);
        } else if (k < 7) {
            c = t.text(words(word_count(rng)), 60, k == 6);
        } else {
            c = t.box(20, h(rng));
        }
        kids.push_back(c);
    }
    const auto c = t.container(positioned ? LayoutStrategy::Positioned : LayoutStrategy::TopToBottom, kids);
    if (!positioned) {
        // Each rule is applied about once in ten containers. With a single child, front and back
        // are the same node, which can then carry both flags.
        if (kind(rng) == 0) t.meta(kids.front()).keep_next = true;
        if (kind(rng) == 0) t.meta(kids.back()).keep_intact = true;
    }
    return c;
}

TEST(Split, NoLossNoDuplication) {
    // The fixed seed makes a failing form number repeatable. The standard fixes the output of
    // mt19937 but not that of the distributions, so another standard library may produce other
    // trees.
    std::mt19937 rng(124);
    std::size_t splits = 0;
    for (int form = 0; form < 500; ++form) {
        Tree t;
        const auto root = generate(t, rng, 0);
        LayoutEngine engine(t.tree);
        const auto [w, h] = engine.compute_extent_with_available_and_override(root, std::nullopt, nullptr);
        // The layout at the form's full computed size, with no page limit, is the reference
        // against which every split below is compared.
        const auto whole = engine.layout_single_node_with_extent(root, t.node(root), nullptr, 0, 0, w, h);
        ASSERT_TRUE(whole);
        std::vector<std::string> expected;
        leaves(*whole, t.tree, expected);
        // Split at every place a page could end: each bottom of a leaf or a
        // text line of the whole layout, and just above and below it (the
        // tolerances are 0.5 and 1); the continuation goes into a tall area.
        std::vector<double> ends;
        bottoms(*whole, 0, ends);
        for (const double end : ends) {
            // An offset of 0.6 is just beyond the half-point tolerance, so the three heights test
            // a child that misses the page, one that ends exactly on it and one that has room to
            // spare.
            for (const double page : {end - 0.6, end, end + 0.6}) {
                if (page <= 0) continue;
                const auto first = engine.split_tb_node(root, nullptr, nullptr, nullptr, 0, page);
                ASSERT_TRUE(first) << "form " << form;
                std::vector<std::string> got;
                leaves(first->placed, t.tree, got);
                if (!first->continuation.empty()) {
                    ++splits;
                    const Rest r = rest_of(first->continuation);
                    const auto rest = engine.split_tb_node(root, &r.children, &r.nested, &r.lines, 0, TALL);
                    ASSERT_TRUE(rest) << "form " << form;
                    // With unlimited room nothing may be put off again, even where a keep rule is
                    // set.
                    ASSERT_TRUE(rest->continuation.empty()) << "form " << form << " at " << page;
                    leaves(rest->placed, t.tree, got);
                }
                ASSERT_EQ(got, expected) << "form " << form << " split at " << page << " then laid out whole";
            }
        }
        // Every height from one line up to the whole form, page after page.
        for (double page = 6; page <= h + 12; page += 7) {
            std::vector<std::string> got;
            // The heights run 6, 13, 20 and so on. At 6 points no 12-point text line fits, so
            // these rounds depend on something being placed all the same; the last heights lie
            // near or above the full height of the form.
            auto out = engine.split_tb_node(root, nullptr, nullptr, nullptr, 0, page);
            int pages = 1;
            while (true) {
                ASSERT_TRUE(out) << "form " << form;
                leaves(out->placed, t.tree, got);
                if (out->continuation.empty()) break;
                ++splits;
                // Turns a continuation that never shrinks into a test failure instead of an
                // endless loop.
                ASSERT_LT(++pages, 10000) << "form " << form << " makes no progress at " << page;
                // A copy of the queue's lists, so the pointers passed below stay valid while out
                // is replaced by the result.
                const Rest r = rest_of(out->continuation);
                out = engine.split_tb_node(root, &r.children, &r.nested, &r.lines, 0, page);
            }
            if (got != expected) {
                std::size_t i = 0;
                while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
                // Reports the first differing entry, with "end" for the list that ran out, since
                // the complete lists would be long.
                FAIL() << "form " << form << " at height " << page << ": " << got.size() << " parts for "
                       << expected.size() << ", first difference at " << i << ": " << (i < got.size() ? got[i] : "end")
                       << " for " << (i < expected.size() ? expected[i] : "end");
            }
        }
    }
    // Guards against an empty success: if the forms hardly ever split, the comparisons above would
    // pass without testing any continuation.
    EXPECT_GT(splits, 1000u);
}

TEST(Split, HostileHeightsEndAndAdvance) {
    // Tiny, empty, negative and not-a-number room, and line heights of 0 and
    // below: every split returns, and a page loop over it ends with each
    // leaf shown once.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double line_height : {12.0, 0.0, -12.0}) {
        // Comparisons with NaN are false, so a fit check can go either way depending on how it is
        // written; in both cases the loop has to end.
        for (const double room : {1e-9, 0.0, -5.0, nan, 0.6}) {
            Tree t;
            const auto text = t.text(words(2000));
            t.meta(text).style.edit().line_height = line_height;
            std::vector<FormNodeId> kids{text};
            for (int i = 0; i < 50; ++i) kids.push_back(t.box(10, 30));
            const auto pos = t.container(LayoutStrategy::Positioned, {t.box(10, 30, 0, 0), t.box(10, 30, 0, 40)});
            kids.push_back(pos);
            const auto root = t.container(LayoutStrategy::TopToBottom, kids);
            LayoutEngine engine(t.tree);
            std::size_t leaves_seen = 0, lines_seen = 0;
            auto out = engine.split_tb_node(root, nullptr, nullptr, nullptr, 0, room);
            for (int page = 0;; ++page) {
                ASSERT_TRUE(out);
                // At one part a page the form needs 2000 + 50 + 2 = 2052 pages, well below the
                // limit, so reaching 5000 means that some page placed nothing.
                ASSERT_LT(page, 5000) << "no progress with room " << room << " and lines of " << line_height;
                std::vector<std::string> seen;
                leaves(out->placed, t.tree, seen);
                // Only text entries contain a colon, so this counts text lines and boxes
                // separately.
                for (const auto& s : seen) (s.find(':') == std::string::npos ? leaves_seen : lines_seen) += 1;
                if (out->continuation.empty()) break;
                const Rest r = rest_of(out->continuation);
                out = engine.split_tb_node(root, &r.children, &r.nested, &r.lines, 0, room);
            }
            // The 50 flowed boxes and the two in the positioned container make 52; the text counts
            // only through its 2000 lines.
            EXPECT_EQ(leaves_seen, 52u) << room << " " << line_height;
            EXPECT_EQ(lines_seen, 2000u) << room << " " << line_height;
        }
    }
}

}  // namespace pages_split_test
