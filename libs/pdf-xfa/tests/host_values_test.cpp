#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "form_builder.hpp"
#include "pdf_xfa/js_runtime/host/resolve.hpp"
#include "pdf_xfa/js_runtime/host/state.hpp"
#include "pdf_xfa/merger/form_merger.hpp"

namespace host_values_test {

using namespace pdf_xfa::js_runtime::host;
namespace form = xfa_layout_engine::form;
using Ids = std::vector<form::FormNodeId>;

const char* const TEMPLATE = R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">
<subform name="form1" layout="tb">
  <subform name="order" layout="tb">
    <field name="header"/>
    <subform name="Row"><occur min="1" max="5"/><bind match="dataRef" ref="$.Row[*]"/>
      <field name="Qty"/><field name="Price"/></subform>
    <field name="note"/>
  </subform>
  <exclGroup name="choice">
    <field name="a"><ui><checkButton/></ui><items><text>A</text></items></field>
    <field name="b"><ui><checkButton/></ui><items><text>B</text></items></field>
  </exclGroup>
  <field name="country"><ui><choiceList/></ui><items><text>France</text><text>Spain</text></items>
    <items save="1"><text>FR</text><text>ES</text></items></field>
  <subform name="open"><occur min="0" max="300"/><field name="x"/></subform>
  <subform name="free"><occur min="0" max="-1"/><field name="y"/></subform>
</subform></template>)";

const char* const DATA = R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>
<order><header>H</header><Row><Qty>1</Qty><Price>2</Price></Row><Row><Qty>3</Qty><Price>4</Price></Row>
<Row><Qty>5</Qty><Price>6</Price></Row><note>N</note></order><choice>B</choice><country>FR</country>
<open><x>1</x></open><free><y>1</y></free>
<items><item>i</item><item>i</item></items></form1></xfa:data></xfa:datasets>)";

class HostValuesTest : public ::testing::Test {
protected:
    std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data;
    pdf_xfa::merger::MergedForm merged;
    HostBindings h;
    form::FormTree& tree() { return merged.tree; }

    void SetUp() override {
        auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(DATA);
        ASSERT_TRUE(dom);
        data = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>(std::move(*dom));
        auto result = pdf_xfa::merger::FormMerger(data).merge(TEMPLATE);
        ASSERT_TRUE(result);
        merged = std::move(*result);
        // The merger gives the instances it expands the occurrence 1/1/1 in
        // their nodes and keeps the template's rule in their meta, which the
        // instance manager reads its limits from.
        std::vector<form::FormNodeId> all;
        collect_descendants(tree(), merged.root, all);
        for (const auto id : all) {
            const auto& node = tree().nodes[id];
            const auto& rule = tree().metas[id].template_occur;
            if (node.name == "Row") {
                EXPECT_EQ(rule, (form::Occur{5, 1, 1}));
            }
            if (node.name == "open") {
                EXPECT_EQ(rule, (form::Occur{300, 0, 0}));
            }
            if (node.name == "free") {
                EXPECT_EQ(rule, (form::Occur{std::nullopt, 0, 0}));
            }
            if (rule) {
                EXPECT_EQ(node.occur, form::Occur{});
            }
        }
        h.reset_per_document();
        h.set_form_handle(&tree(), merged.root);
        h.data_dom = data.get();
        h.reset_per_script(merged.root, "initialize");
    }
    form::FormNodeId named(std::string_view name, std::size_t nth = 0) {
        std::vector<form::FormNodeId> all;
        collect_descendants(tree(), merged.root, all);
        for (const auto id : all)
            if (tree().nodes[id].name == name && nth-- == 0) return id;
        ADD_FAILURE() << "no " << name;
        return 0;
    }
    std::string value(form::FormNodeId id) {
        return std::get<form::node_type::Field>(tree().nodes[id].node_type).value;
    }
    std::uint64_t g() const { return h.generation; }
};

TEST_F(HostValuesTest, RawValuesAndTheirGates) {
    const auto qty = named("Qty");
    EXPECT_EQ(h.get_raw_value(qty, g()), "1");
    EXPECT_EQ(h.get_raw_value(qty, g() + 1), std::nullopt);
    EXPECT_EQ(h.get_raw_value(named("choice"), g()), std::nullopt);  // a group outside interactive runs
    EXPECT_TRUE(h.set_raw_value(qty, "7", g()));
    EXPECT_TRUE(h.set_raw_value(qty, "7", g()));  // the same value is a write too
    EXPECT_EQ(h.form_writes, 2u);
    EXPECT_EQ(h.metadata.js_mutations, 2u);
    const auto errors = h.metadata.js_binding_errors;
    EXPECT_FALSE(h.set_raw_value(named("order"), "x", g()));  // a subform
    EXPECT_FALSE(h.set_raw_value(qty, "x", g() - 1));         // a stale handle
    h.reset_per_script(qty, "click");
    EXPECT_FALSE(h.set_raw_value(qty, "x", g()));  // a user event outside interactive runs
    h.interactive = true;
    EXPECT_TRUE(h.set_raw_value(qty, "8", g()));
    EXPECT_EQ(h.get_raw_value(named("choice"), g()), "B");
    h.reset_per_script(qty, std::nullopt);
    EXPECT_FALSE(h.set_raw_value(qty, "x", g()));
    EXPECT_EQ(h.metadata.js_binding_errors, errors + 4);
    EXPECT_EQ(value(qty), "8");
}

TEST_F(HostValuesTest, TheDocumentsWriteBudget) {
    const auto qty = named("Qty");
    for (std::uint64_t i = 0; i < FORM_WRITES_LIMIT; ++i) ASSERT_TRUE(h.set_raw_value(qty, "v", g())) << i;
    EXPECT_FALSE(h.set_raw_value(qty, "w", g()));
    h.reset_per_script(qty, "calculate");  // a new script does not restore it
    EXPECT_FALSE(h.set_raw_value(qty, "w", g()));
    h.reset_per_document();
    h.set_form_handle(&tree(), merged.root);
    h.reset_per_script(qty, "calculate");
    EXPECT_TRUE(h.set_raw_value(qty, "w", g()));
}

TEST_F(HostValuesTest, PresenceOnlyInInteractiveRuns) {
    const auto note = named("note");
    tree().metas[note].presence = form::Presence::Hidden;
    EXPECT_EQ(h.get_presence(note, g()), "visible");
    EXPECT_FALSE(h.set_presence(note, "visible", g()));
    EXPECT_EQ(h.metadata.js_host_calls, 0u);
    h.interactive = true;
    EXPECT_EQ(h.get_presence(note, g()), "hidden");
    EXPECT_FALSE(h.set_presence(note, "hidden", g()));  // unchanged: no write
    EXPECT_EQ(h.form_writes, 0u);
    EXPECT_TRUE(h.set_presence(note, " OPEN ", g()));
    EXPECT_EQ(tree().metas[note].presence, form::Presence::Visible);
    const auto errors = h.metadata.js_binding_errors;
    EXPECT_FALSE(h.set_presence(note, "collapsed", g()));
    EXPECT_EQ(h.metadata.js_binding_errors, errors + 1);
    EXPECT_TRUE(h.set_presence(note, "Inactive", g()));
    EXPECT_EQ(h.form_writes, 2u);
}

TEST_F(HostValuesTest, ListItems) {
    const auto country = named("country");
    EXPECT_EQ(h.get_display_items(country, g()), (std::vector<std::string>{"France", "Spain"}));
    EXPECT_EQ(h.bound_item_for_handle(country, g(), "Spain"), "ES");
    EXPECT_EQ(h.bound_item_for_handle(country, g(), "Italy"), "Italy");
    EXPECT_TRUE(h.list_clear_inner(country, g()));
    EXPECT_TRUE(h.list_add_inner(country, g(), "Portugal", std::nullopt));
    EXPECT_EQ(h.get_display_items(country, g()), (std::vector<std::string>{"Portugal"}));
    EXPECT_EQ(h.bound_item_for_handle(country, g(), "Portugal"), "Portugal");
    EXPECT_TRUE(h.list_add_inner(country, std::nullopt, "Italy", "IT"));
    EXPECT_EQ(h.bound_item_for_handle(country, g(), "Italy"), "IT");
    EXPECT_TRUE(h.list_clear_inner(country, g()));
    EXPECT_EQ(h.get_display_items(country, g()), (std::vector<std::string>{"France", "Spain"}));
    EXPECT_FALSE(h.list_add_inner(named("order"), g(), "x", std::nullopt));
    EXPECT_EQ(h.metadata.js_list_writes, 4u);
}

TEST_F(HostValuesTest, DataReads) {
    const auto rows = h.data_resolve_nodes("$data.form1.order.Row[*]");
    ASSERT_EQ(rows.size(), 3u);
    const auto qty = h.data_child_by_name(rows[1], "Qty");
    ASSERT_TRUE(qty);
    EXPECT_EQ(h.data_value(*qty), "3");
    EXPECT_EQ(h.data_value(rows[1]), std::nullopt);  // a group
    EXPECT_EQ(h.data_child_by_name(rows[1], " Qty"), std::nullopt);
    EXPECT_EQ(h.data_value(999999), std::nullopt);
    EXPECT_EQ(h.data_resolve_node("$data.form1.nothing"), std::nullopt);
    EXPECT_EQ(h.metadata.js_data_reads, 2u);
}

TEST(HostDataReads, CappedAt256) {
    std::string data = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><r>";
    for (int i = 0; i < 300; ++i) data += "<v>" + std::to_string(i) + "</v>";
    data += "</r></xfa:data></xfa:datasets>";
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(data);
    ASSERT_TRUE(dom);
    HostBindings h;
    h.data_dom = &*dom;
    EXPECT_EQ(h.data_resolve_nodes("$data.r.v[*]").size(), MAX_RESULTS);
}

TEST_F(HostValuesTest, InstanceAddRemoveAndZeroRuns) {
    const auto order = named("order");
    const auto row0 = named("Row");
    auto run = h.read_instance_run(row0, g());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->ids.size(), 3u);
    EXPECT_EQ(run->positions, (std::vector<std::size_t>{1, 2, 3}));
    // The added instance goes after the last one, before "note"; it carries the
    // first instance's presence, but not its values (it starts empty, as the
    // template makes a row) nor its data binding.
    ASSERT_TRUE(h.set_raw_value(named("Qty"), "42", g()));
    tree().metas[row0].presence = form::Presence::Hidden;
    const std::size_t before = tree().size();
    const auto added = h.instance_add_inner(row0, g());
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, tree().size() - 1);  // the copy's top node is the last id
    EXPECT_EQ(tree().size() - before, 3u);
    EXPECT_EQ(tree().nodes[order].children[4], *added);
    EXPECT_EQ(tree().nodes[tree().nodes[order].children[5]].name, "note");
    EXPECT_EQ(tree().metas[*added].presence, form::Presence::Hidden);
    EXPECT_FALSE(tree().metas[*added].bound_data_node);
    EXPECT_TRUE(tree().metas[row0].bound_data_node);
    EXPECT_EQ(value(tree().nodes[*added].children[0]), "");
    EXPECT_FALSE(tree().metas[tree().nodes[*added].children[0]].bound_data_node);
    // The name searches and the parent map see the new instance.
    EXPECT_EQ(h.resolve_child_candidates(std::vector{order}, "Row").size(), 4u);
    EXPECT_EQ(h.parent_of_node(*added, g()), order);
    EXPECT_EQ(h.parent_of_node(tree().nodes[*added].children[1], g()), *added);
    // Maximum 5.
    EXPECT_TRUE(h.instance_add_inner(row0, g()));
    EXPECT_FALSE(h.instance_add_inner(row0, g()));
    // Removal stops at the minimum of 1.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(h.instance_remove_inner(row0, g(), 1)) << i;
    EXPECT_EQ(h.parent_of_node(*added, g()), std::nullopt);  // removed: detached
    EXPECT_FALSE(h.instance_remove_inner(row0, g(), 0));
    // A run with minimum 0 removed down to none.
    const auto open = named("open");
    EXPECT_FALSE(h.has_zero_instance_run(merged.root, g(), "open"));
    EXPECT_TRUE(h.instance_remove_inner(open, g(), 0));
    EXPECT_TRUE(h.has_zero_instance_run(tree().nodes[merged.root].children[0], g(), " open "));
    EXPECT_FALSE(h.instance_remove_inner(open, g(), 0));  // detached now: no run
    EXPECT_EQ(h.instance_writes.size(), 0u);
}

TEST_F(HostValuesTest, InstanceLimitsAndSetKeepsExistingRows) {
    // setInstances with the current count keeps every row as it is.
    h.reset_per_script(merged.root, "initialize");
    const auto row0 = named("Row");
    const auto row2 = named("Row", 2);
    ASSERT_TRUE(h.set_raw_value(tree().nodes[row2].children[0], "user entry", g()));
    const auto writes = h.metadata.js_instance_writes;
    EXPECT_EQ(h.instance_set_inner(row0, g(), 3), 3u);
    EXPECT_EQ(h.metadata.js_instance_writes, writes);
    EXPECT_EQ(named("Row", 2), row2);
    EXPECT_EQ(value(tree().nodes[row2].children[0]), "user entry");
    // Up to four: one new row added after the three, empty; the third row stays.
    EXPECT_EQ(h.instance_set_inner(row0, g(), 4), 4u);
    EXPECT_EQ(named("Row", 2), row2);
    EXPECT_EQ(value(tree().nodes[named("Row", 3)].children[0]), "");
    EXPECT_EQ(h.instance_set_inner(row0, g(), 10), 5u);  // maximum 5
    EXPECT_EQ(h.instance_set_inner(row0, g(), 0), 1u);   // minimum 1
    EXPECT_EQ(named("Row", 0), row0);
    EXPECT_EQ(h.metadata.js_instance_writes, writes + 3);
}

TEST_F(HostValuesTest, OccurCaptureAndWritesOutsideTheGate) {
    const auto row0 = named("Row");
    EXPECT_TRUE(h.occur_capture(row0, g(), "initial", 3));
    EXPECT_TRUE(h.occur_capture(row0, g(), "max", 4));
    EXPECT_EQ(h.metadata.occur_property_writes, 2u);
    EXPECT_EQ(h.metadata.occur_mutations_captured, 2u);
    EXPECT_EQ(h.metadata.occur_max_writes, 1u);
    EXPECT_EQ(h.take_occur_mutations(), (std::vector<pdf_xfa::js_runtime::OccurMutation>{{"max", row0, 4}}));
    h.reset_per_script(row0, "click");
    EXPECT_FALSE(h.instance_add_inner(row0, g()));
    EXPECT_FALSE(h.instance_set_inner(row0, g(), 2));
    EXPECT_FALSE(h.instance_remove_inner(row0, g(), 0));
    EXPECT_EQ(h.metadata.js_binding_errors, 3u);
}

// Host memory stays bounded whatever a script asks: a text of 1 MiB at most,
// 16 MiB of written text a document, and clones of at most four times the
// form (and 100,000 nodes) a document.
TEST_F(HostValuesTest, HostMemoryCaps) {
    const auto qty = named("Qty");
    EXPECT_FALSE(h.set_raw_value(qty, std::string(MAX_SCRIPT_VALUE_BYTES + 1, 'x'), g()));
    EXPECT_TRUE(h.set_raw_value(qty, std::string(MAX_SCRIPT_VALUE_BYTES, 'x'), g()));
    int accepted = 1;
    while (h.set_raw_value(qty, std::string(MAX_SCRIPT_VALUE_BYTES, 'y'), g())) ++accepted;
    EXPECT_EQ(accepted, 16);
    EXPECT_TRUE(h.set_raw_value(qty, "", g()));  // small writes still fit
    h.reset_per_document();
    h.set_form_handle(&tree(), merged.root);
    h.reset_per_script(qty, "initialize");
    EXPECT_TRUE(h.set_raw_value(qty, std::string(MAX_SCRIPT_VALUE_BYTES, 'z'), g()));
    // List items: a display and a save text of 1 MB each count 2 MB.
    const auto country = named("country");
    int items = 0;
    while (h.list_add_inner(country, g(), std::string(1000000, 'i'), std::nullopt)) ++items;
    EXPECT_EQ(items, 7);  // 1 MiB already written, then 7 x 2 MB within 16 MiB
    EXPECT_FALSE(h.list_add_inner(country, g(), std::string(MAX_SCRIPT_VALUE_BYTES + 1, 'i'), std::string("s")));

    // Cloning: the row is 3 nodes of a form of n; at most 4n new nodes.
    const std::size_t allowed = CLONE_FACTOR * tree().size();
    const auto free = named("free");
    const auto made = h.instance_set_inner(free, g(), 256);  // 255 copies of 2 nodes
    const std::size_t copies = 255 * 2;
    if (copies <= allowed)
        EXPECT_EQ(made, 256u);
    else
        EXPECT_FALSE(made);
    EXPECT_LE(h.cloned_nodes, allowed);
}

TEST(HostClone, DeepSubtreesAndTheCloneBudget) {
    pdf_xfa_test::FormBuilder b;
    const auto root = b.root("r");
    const auto holder = b.subform("holder", root);
    const auto row = b.subform("row", holder);
    form::FormNodeId at = row;
    for (int i = 0; i < 10000; ++i) at = b.subform("s", at);
    b.field("leaf", at, "v");
    b.tree.nodes[row].occur.max = std::nullopt;
    HostBindings h;
    h.reset_per_document();
    h.set_form_handle(&b.tree, root);
    h.reset_per_script(row, "initialize");
    // A copy of 10,002 nodes, post-order: the top last.
    const auto copy = h.clone_subtree(row);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, b.tree.size() - 1);
    EXPECT_EQ(h.cloned_nodes, 10002u);
    // 255 more copies would be 2.5 million nodes: refused before any is made.
    const std::size_t size = b.tree.size();
    EXPECT_FALSE(h.instance_set_inner(row, h.generation, 255));
    EXPECT_EQ(b.tree.size(), size);
    EXPECT_EQ(h.instance_set_inner(row, h.generation, 4), 4u);  // 3 copies fit in 4 x 10,005
    EXPECT_FALSE(h.instance_add_inner(row, h.generation));
    EXPECT_LE(h.cloned_nodes, CLONE_FACTOR * 10005);
    // A child list that loops back is refused, not followed.
    b.tree.nodes[at].children.push_back(row);
    h.reset_per_document();
    h.set_form_handle(&b.tree, root);
    EXPECT_FALSE(h.clone_subtree(row));
}

TEST(HostInstances, RunsStopAt256) {
    pdf_xfa_test::FormBuilder b;
    const auto root = b.root("r");
    for (int i = 0; i < 200; ++i) b.field("filler", root);
    const auto open = b.subform("open", root);
    const auto free = b.subform("free", root);
    b.tree.nodes[open].occur = form::Occur{300, 0, 1};
    b.tree.nodes[free].occur = form::Occur{std::nullopt, 0, 1};
    HostBindings h;
    h.set_form_handle(&b.tree, root);
    h.reset_per_script(root, "initialize");
    for (int i = 1; i < 256; ++i) ASSERT_TRUE(h.instance_add_inner(open, h.generation)) << i;
    EXPECT_FALSE(h.instance_add_inner(open, h.generation));  // maximum 300 stops at 256
    h.reset_per_script(root, "initialize");
    EXPECT_EQ(h.instance_set_inner(free, h.generation, 1000), 256u);  // no maximum: 256
    EXPECT_FALSE(h.instance_add_inner(free, h.generation));
}

TEST(HostInstances, InterleavedRunInsertsAfterItsLastInstance) {
    pdf_xfa_test::FormBuilder b;
    const auto root = b.root("r");
    const auto parent = b.subform("p", root);
    const auto row0 = b.subform("Row", parent);
    b.field("x", parent);
    const auto row1 = b.subform("Row", parent);
    b.field("y", parent);
    b.tree.nodes[row0].occur.max = 5;
    HostBindings h;
    h.set_form_handle(&b.tree, root);
    h.reset_per_script(row0, "initialize");
    const auto added = h.instance_add_inner(row1, h.generation);
    ASSERT_TRUE(added);
    EXPECT_EQ(b.tree.nodes[parent].children, (Ids{row0, 3, row1, *added, 5}));
    EXPECT_EQ(h.read_instance_run(root, h.generation)->ids, Ids{root});
}

}  // namespace host_values_test

#include "pdf_xfa/extract.hpp"
#include "xfa_fixtures.hpp"

namespace host_values_test {

// The merged invoice fixture: ten rows expanded from data under the rule
// min 1, max unlimited. The instance manager reads that rule, not the 1/1/1
// each expanded row carries, so rows can be added and set past one.
TEST(HostInstancesOnAMergedForm, LimitsComeFromTheTemplateRule) {
    auto packets = pdf_xfa::extract::parse_xfa_xml(pdf_xfa_test::fixture("invoice-calculate.xdp"));
    ASSERT_TRUE(packets.template_packet() && packets.datasets_packet());
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(packets.datasets_packet()->content);
    ASSERT_TRUE(dom);
    auto data = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>(std::move(*dom));
    auto merged = pdf_xfa::merger::FormMerger(data).merge(packets.template_packet()->content);
    ASSERT_TRUE(merged);
    auto& tree = merged->tree;
    std::vector<form::FormNodeId> all;
    collect_descendants(tree, merged->root, all);
    std::vector<form::FormNodeId> rows;
    for (const auto id : all)
        if (tree.nodes[id].name == "Row") rows.push_back(id);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(tree.nodes[rows[0]].occur, form::Occur{});
    EXPECT_EQ(tree.metas[rows[0]].template_occur, (form::Occur{std::nullopt, 1, 1}));
    HostBindings h;
    h.reset_per_document();
    h.set_form_handle(&tree, merged->root);
    h.data_dom = data.get();
    h.reset_per_script(merged->root, "initialize");
    ASSERT_TRUE(h.instance_add_inner(rows[0], h.generation));
    EXPECT_EQ(h.read_instance_run(rows[0], h.generation)->ids.size(), 11u);
    EXPECT_EQ(h.instance_set_inner(rows[0], h.generation, 14), 14u);
    // The copies keep the rule, so a run whose first row is a copy reads it too.
    const auto run = h.read_instance_run(rows[0], h.generation);
    ASSERT_TRUE(run);
    EXPECT_EQ(tree.metas[run->ids.back()].template_occur, (form::Occur{std::nullopt, 1, 1}));
    EXPECT_EQ(h.instance_set_inner(rows[0], h.generation, 0), 1u);  // minimum 1
    // The values the merger wrote for each row are as they were.
    EXPECT_EQ(tree.nodes[rows[0]].occur, form::Occur{});
}

}  // namespace host_values_test
