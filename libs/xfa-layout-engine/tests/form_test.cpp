/*
 * Checks the form tree's bookkeeping: ids, the key index, rolling back to an earlier length,
 * shared styles, node kinds and queries by id. Ids are positions handed out in the order of adding
 * and index nodes and metas alike, which is why the tests can write them as plain numbers and
 * expect both lists to have equal lengths.
 */
#include "xfa_layout_engine/form.hpp"

#include <gtest/gtest.h>

namespace {

using namespace xfa_layout_engine::form;

FormNodeMeta keyed(std::optional<std::string> key) {
    FormNodeMeta m;
    m.lookup_key = std::move(key);
    return m;
}

TEST(FormTree, AddNodeWithMeta) {
    FormTree tree;
    EXPECT_EQ(tree.add_node_with_meta(FormNode{}, keyed("k")), 0u);
    EXPECT_EQ(tree.add_node_with_meta(FormNode{}, keyed(std::nullopt)), 1u);
    EXPECT_EQ(tree.nodes_by_key.size(), 1u);
    // A repeated key is no error: the newest node takes over the entry, so "k" moves from 0 to 2.
    // The node without a key never enters the index.
    EXPECT_EQ(tree.add_node_with_meta(FormNode{}, keyed("k")), 2u);
    EXPECT_EQ(tree.nodes_by_key.at("k"), 2u);
    EXPECT_EQ(tree.nodes.size(), 3u);
    EXPECT_EQ(tree.metas.size(), 3u);
}

TEST(FormTree, DefaultsOfANewNode) {
    const FormNode n;
    EXPECT_FALSE(n.box_model.width);
    // An unset maximum must leave any finite size unchanged when a box is limited.
    EXPECT_EQ(n.box_model.max_width, std::numeric_limits<double>::max());
    EXPECT_EQ(n.font.size, 10.0);
    // With size 10 this gives lines of 12 points for a font without its own vertical metrics.
    EXPECT_EQ(n.font.line_height_factor, 1.2);
    EXPECT_EQ(n.font.family, xfa_layout_engine::types::FontFamily::SansSerif);
    EXPECT_EQ(n.occur, (Occur{1, 1, 1}));
    EXPECT_EQ(n.col_span, 1u);
    const FormNodeMeta m;
    EXPECT_EQ(m.style->edge_visible, (std::array<bool, 4>{true, true, true, true}));
    EXPECT_EQ(m.presence, Presence::Visible);
}

TEST(SharedStyle, AWriteNeverShowsThroughACopy) {
    // Instances of one template element share its style; a script or a test
    // that changes one node's style must leave the others as they were.
    FormNodeMeta first;
    first.style.edit().font_size = 9;
    FormNodeMeta second = first;
    // Compares addresses, not values: the copy must share the record until one side is edited.
    EXPECT_EQ(&first.style.get(), &second.style.get());
    // Here the record has two owners, so edit() has to detach second before the write; otherwise
    // first would read 12 as well.
    second.style.edit().font_size = 12;
    EXPECT_EQ(first.style->font_size, 9);
    EXPECT_EQ(second.style->font_size, 12);
    // The sole owner writes in place.
    const FormNodeStyle* own = &second.style.get();
    second.style.edit().typeface = "Courier";
    EXPECT_EQ(&second.style.get(), own);
    // The default handle reads as the default record and compares by value.
    const FormNodeMeta plain;
    EXPECT_TRUE(plain.style.is_default());
    EXPECT_EQ(plain.style, FormNodeStyle{});
    EXPECT_EQ(plain.style, SharedStyle(FormNodeStyle{}));
    EXPECT_FALSE(plain.style == first.style);
}

TEST(FormTree, TruncateRestoresAnEarlierLength) {
    FormTree tree;
    const auto root = tree.add_node_with_meta(FormNode{}, keyed("a"));
    const auto kept = tree.add_node_with_meta(FormNode{}, keyed("k"));
    tree.nodes[root].children = {kept};
    // A script run appends a clone with the same key and attaches it.
    const auto clone = tree.add_node_with_meta(FormNode{}, keyed("k"));
    const auto other = tree.add_node_with_meta(FormNode{}, keyed("new"));
    tree.nodes[root].children.push_back(clone);
    tree.nodes[clone].children = {other};
    EXPECT_EQ(tree.nodes_by_key.at("k"), clone);
    // Ids 2 and 3 go, and with them whatever refers to them: the child link from the root and the
    // index entries they hold.
    tree.truncate(2);
    EXPECT_EQ(tree.nodes.size(), 2u);
    EXPECT_EQ(tree.metas.size(), 2u);
    // A link to 2 left behind would later point at an unrelated node, because the next node added
    // gets that id again, as the last check shows.
    EXPECT_EQ(tree.nodes[root].children, std::vector<FormNodeId>{kept});
    // Dropping the clone's entry is not enough: the key must lead back to the surviving node that
    // carried it before.
    EXPECT_EQ(tree.nodes_by_key.at("k"), kept);
    EXPECT_FALSE(tree.nodes_by_key.contains("new"));
    EXPECT_EQ(tree.nodes_by_key.size(), 2u);
    tree.truncate(5);  // longer than the tree: nothing changes
    EXPECT_EQ(tree.nodes.size(), 2u);
    EXPECT_EQ(tree.add_node_with_meta(FormNode{}, keyed(std::nullopt)), 2u);
}

TEST(FormTree, KindsAndTraceNames) {
    struct Case {
        FormNodeType type;
        const char* name;
        int group;  // 0 structural, 1 container, 2 leaf
    };
    const Case cases[] = {{node_type::Root{}, "root", 0},
                          {node_type::PageSet{}, "pageSet", 0},
                          {node_type::PageArea{}, "pageArea", 0},
                          {node_type::Subform{}, "subform", 1},
                          {node_type::Area{}, "area", 1},
                          {node_type::ExclGroup{}, "exclGroup", 1},
                          {node_type::SubformSet{}, "subformSet", 1},
                          {node_type::Field{"v"}, "field", 2},
                          {node_type::Draw{DrawLine{}}, "draw", 2},
                          {node_type::Image{"h", "image/png"}, "image", 2}};
    // The one group number is compared with all three predicates, so a type that answers yes to
    // two of them, or to none, fails.
    for (const auto& c : cases) {
        EXPECT_EQ(trace_name(c.type), c.name);
        EXPECT_EQ(is_structural(c.type), c.group == 0) << c.name;
        EXPECT_EQ(is_container(c.type), c.group == 1) << c.name;
        EXPECT_EQ(is_leaf(c.type), c.group == 2) << c.name;
    }
}

TEST(FormTree, Queries) {
    FormTree tree;
    for (int i = 0; i < 6; ++i) {
        FormNode n;
        n.name = "n" + std::to_string(i);
        FormNodeMeta m;
        // Only nodes 1, 3 and 5 get a script, which makes the second entry of the script query
        // node 3.
        if (i % 2) m.event_scripts.push_back(EventScript{"x = " + std::to_string(i), "click", {}, {}, {}});
        tree.add_node_with_meta(std::move(n), std::move(m));
    }
    tree.nodes[0].children = {1, 2, 3, 4};
    tree.nodes[2].children = {5};
    const auto odd = [](FormNodeId id) { return id % 2 == 1; };
    EXPECT_EQ(children_matching(tree, 0, odd), (std::vector<FormNodeId>{1, 3}));
    // An id outside the tree yields an empty list rather than a failure.
    EXPECT_TRUE(children_matching(tree, 99, odd).empty());
    const std::vector<FormNodeId> candidates{5, 99, 1, 2};
    // 99 is odd and would pass the predicate, so its absence shows that ids without a node are
    // dropped first. The order of the candidates is kept, not sorted.
    EXPECT_EQ(candidates_matching(tree, candidates, odd), (std::vector<FormNodeId>{5, 1}));
    const std::vector<FormNodeId> from{2, 0};
    // Results follow the order of the starting nodes: 2 contributes 5 before 0 contributes its
    // four children.
    EXPECT_EQ(step_from_nodes(from, [&](FormNodeId n) { return tree.nodes[n].children; }),
              (std::vector<FormNodeId>{5, 1, 2, 3, 4}));
    const auto scripts = nodes_with_scripts(tree);
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[1].first, 3u);
    EXPECT_EQ(scripts[1].second[0].script, "x = 3");
    // The flags go by position among the children, not by id, and positions past the end of the
    // flags count as unclaimed. Node 3 at position 2 is therefore found, and each result pairs the
    // position with the id.
    EXPECT_EQ(unclaimed_children_matching(tree, 0, {false, true}, odd),
              (std::vector<std::pair<std::size_t, FormNodeId>>{{0, 1}, {2, 3}}));
}

}  // namespace
