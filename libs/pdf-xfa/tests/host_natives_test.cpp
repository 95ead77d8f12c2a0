/*
 * Calls the natives returned by host_natives() by name with hand-made argument lists and compares
 * the returned Ret values, the form tree and the counters in HostBindings. The fixture builds a
 * small form, binds it to one shared HostBindings and files the natives in a map that call()
 * searches. Natives and tests work on that same state, so a value written through one native is
 * seen by the next and by direct reads of the tree. Two tests do without the form: one feeds the
 * id-list and chain parsers, the other reads children from a data DOM.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "form_builder.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/host_natives.hpp"

namespace host_natives_test {

using namespace pdf_xfa::js_runtime;
using namespace pdf_xfa::js_runtime::sandbox_backend;
using xfa_js_sandboxed::engine::Arg;
using xfa_js_sandboxed::engine::RetNone;
namespace form = xfa_layout_engine::form;
using IntList = std::vector<std::int32_t>;
using StrList = std::vector<std::string>;

// The position counts as well as the name: SetUp() compares entry i with list[i], and the data
// test at the end fetches dataChildren by its index 43. A native added in the middle shifts both.
const char* const NAMES[] = {"resolveNodeId",
                             "resolveNodeIds",
                             "generation",
                             "currentNodeId",
                             "resolveImplicitNodeId",
                             "resolveImplicitNodeIds",
                             "resolveImplicitNodeIdsQuiet",
                             "resolveChildNodeId",
                             "resolveChildNodeIds",
                             "resolveChildNodeIdsQuiet",
                             "resolveImplicitNodeIdsHinted",
                             "resolveChildNodeIdsHinted",
                             "resolveScopedNodeIds",
                             "resolveWithFullChain",
                             "resolveWithFullChainStrict",
                             "getRawValue",
                             "setRawValue",
                             "getPresence",
                             "setPresence",
                             "isInteractive",
                             "instanceCount",
                             "hasZeroInstanceRun",
                             "nodeIndex",
                             "nodeName",
                             "occurResolve",
                             "occurRead",
                             "occurCapture",
                             "nodeIsContainer",
                             "parentOfNode",
                             "instanceSet",
                             "instanceAdd",
                             "instanceRemove",
                             "listClear",
                             "listAdd",
                             "boundItem",
                             "getDisplayItems",
                             "numPages",
                             "bindingError",
                             "resolveFailure",
                             "somDataRootHit",
                             "somItemsPathHit",
                             "unsupportedHostCall",
                             "probeSkip",
                             "dataChildren",
                             "dataValue",
                             "dataChildByName",
                             "dataBoundRecord",
                             "dataResolveNode",
                             "isDeclaredAbsentNode",
                             "dataResolveNodes"};

// The node ids follow the order of creation: form1 0, s 1, f 2, d 3, pageSet 4, Page1 5, t 6, x 7.
// ChildSearchesBelowTheParsedParents writes 3 as a plain number, so a node inserted before the
// draw would change what it tests.
struct NativesFixture : ::testing::Test {
    pdf_xfa_test::FormBuilder b;
    form::FormNodeId root, sub, field, deep;
    std::shared_ptr<host::HostBindings> h = std::make_shared<host::HostBindings>();
    std::map<std::string, NativeFn> natives;

    void SetUp() override {
        root = b.root("form1");
        sub = b.subform("s", root);
        field = b.field("f", sub, "old");
        b.add(form::node_type::Draw{}, "d", root);
        b.add(form::node_type::PageSet{}, "pageSet", root);
        b.add(form::node_type::PageArea{}, "Page1", root);
        deep = b.field("x", b.subform("t", sub));
        // The order matters: the document reset drops the form pointer, so the form is attached
        // after it, and attaching a form clears the current node and the activity, so
        // reset_per_script() comes last.
        h->reset_per_document();
        h->set_form_handle(&b.tree, root);
        h->reset_per_script(field, "calculate");
        const auto list = host_natives(h);
        // An ASSERT, because the loop below indexes NAMES, which has 50 entries, by a position in
        // list.
        ASSERT_EQ(list.size(), 50u);
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].first, NAMES[i]) << i;
            natives[list[i].first] = list[i].second;
        }
    }
    Ret call(const std::string& name, Args args) { return natives.at(name)(args); }
    static Arg number(double x) { return Arg{fmt::format("{}", x), x, true}; }
    // The numeric half is NaN, so a native that wants a number gets none from such an argument.
    static Arg text(std::string t) { return Arg{t, std::nan(""), true}; }
    std::int64_t g() const { return static_cast<std::int64_t>(h->generation); }
};

// Every native with no, NaN, huge, negative, out-of-range and junk
// arguments gives its default answer and never fails.
TEST_F(NativesFixture, BadArgumentsGiveTheDefaults) {
    const double nan = std::nan("");
    // The sets are numbered 0 to 6, and the exceptions in the loop below refer to those numbers:
    // no arguments, NaN, huge, hugely negative, an id beyond the tree, an id list with junk, and
    // arguments marked as not present.
    const std::vector<Args> bad = {
        {},
        Args(4, Arg{"NaN", nan, true}),
        Args(4, Arg{"1e+300", 1e300, true}),
        Args(4, Arg{"-1e+300", -1e300, true}),
        Args(4, Arg{"999999", 999999, true}),
        Args(4, Arg{" 3,x,4 ,-1", nan, true}),
        Args(4, Arg{"", 0, false}),
    };
    // Holds 46 of the 50 names. The other four, generation, currentNodeId, boundItem and
    // occurCapture, answer from state or from the arguments and have their own branches below. A
    // new native needs an entry here or a branch, or defaults.at() throws.
    const std::map<std::string, Ret> defaults = {
        {"resolveNodeId", std::int64_t{-1}},
        {"resolveNodeIds", IntList{}},
        {"resolveImplicitNodeId", std::int64_t{-1}},
        {"resolveImplicitNodeIds", IntList{}},
        {"resolveImplicitNodeIdsQuiet", IntList{}},
        {"resolveChildNodeId", std::int64_t{-1}},
        {"resolveChildNodeIds", IntList{}},
        {"resolveChildNodeIdsQuiet", IntList{}},
        {"resolveImplicitNodeIdsHinted", IntList{}},
        {"resolveChildNodeIdsHinted", IntList{}},
        {"resolveScopedNodeIds", IntList{}},
        {"resolveWithFullChain", IntList{}},
        {"resolveWithFullChainStrict", IntList{}},
        {"getRawValue", RetNone{}},
        {"setRawValue", false},
        {"getPresence", std::string("visible")},
        {"setPresence", false},
        {"isInteractive", false},
        {"instanceCount", std::int64_t{0}},
        {"hasZeroInstanceRun", false},
        {"nodeIndex", std::int64_t{0}},
        {"nodeName", std::string()},
        {"occurResolve", false},
        {"occurRead", std::int64_t{-1}},
        {"nodeIsContainer", false},
        {"parentOfNode", std::int64_t{-1}},
        {"instanceSet", std::int64_t{-1}},
        {"instanceAdd", std::int64_t{-1}},
        {"instanceRemove", false},
        {"listClear", false},
        {"listAdd", false},
        {"getDisplayItems", StrList{}},
        {"numPages", std::int64_t{0}},
        {"bindingError", RetNone{}},
        {"resolveFailure", RetNone{}},
        {"somDataRootHit", RetNone{}},
        {"somItemsPathHit", RetNone{}},
        {"unsupportedHostCall", RetNone{}},
        {"probeSkip", RetNone{}},
        {"dataChildren", IntList{}},
        {"dataValue", RetNone{}},
        {"dataChildByName", std::int64_t{-1}},
        {"dataBoundRecord", std::int64_t{-1}},
        {"dataResolveNode", std::int64_t{-1}},
        {"isDeclaredAbsentNode", false},
        {"dataResolveNodes", IntList{}},
    };
    for (std::size_t set = 0; set < bad.size(); ++set) {
        for (const char* name : NAMES) {
            const Ret got = call(name, bad[set]);
            const std::string n = name;
            if (n == "generation") {
                EXPECT_EQ(got, Ret(g()));
            } else if (n == "currentNodeId") {
                EXPECT_EQ(got, Ret(static_cast<std::int64_t>(field)));
            } else if (n == "boundItem") {
                // Testing set first keeps bad[0][2] from being read, as set 0 has no elements. Set
                // 4 gives back "999999", while set 6 has a third argument that is not present and
                // gives "undefined".
                const bool has = set != 0 && bad[set][2].present;
                EXPECT_EQ(got, Ret(has ? bad[set][2].text : std::string("undefined"))) << set;
            } else if (n == "occurCapture") {
                // No node or generation check: a handle that converts is captured.
                const bool handle = set == 1 || set == 2 || set == 4 || set == 5;
                // Sets 0 and 6 offer no handle and set 3 is negative, so these three give false.
                // NaN and 1e300 do convert.
                EXPECT_EQ(got, Ret(handle)) << set;
            } else {
                EXPECT_EQ(got, defaults.at(n)) << name << " with argument set " << set;
            }
        }
    }
    // The bad calls included seven of setRawValue, and none may have touched the field's value.
    EXPECT_EQ(std::get<form::node_type::Field>(b.tree.nodes[field].node_type).value, "old");
}

TEST_F(NativesFixture, ArgumentConversionsAndCounting) {
    // Two arguments: the value is the text "undefined".
    EXPECT_EQ(call("setRawValue", {number(static_cast<double>(field)), number(static_cast<double>(g()))}), Ret(true));
    EXPECT_EQ(std::get<form::node_type::Field>(b.tree.nodes[field].node_type).value, "undefined");
    EXPECT_EQ(call("getRawValue", {number(static_cast<double>(field)), number(static_cast<double>(g()))}),
              Ret(std::string("undefined")));
    // A generation one behind the current one makes the node unknown: the same id gives an empty
    // name here and "s" in the next check.
    EXPECT_EQ(call("nodeName", {number(static_cast<double>(sub)), number(static_cast<double>(g() - 1))}),
              Ret(std::string()));
    EXPECT_EQ(call("nodeName", {number(static_cast<double>(sub)), number(static_cast<double>(g()))}),
              Ret(std::string("s")));
    // occurRead: max without a maximum is -1, "Min" is no property.
    b.tree.nodes[sub].occur = form::Occur{std::nullopt, 2, 3};
    const Arg node = number(static_cast<double>(sub)), gen = number(static_cast<double>(g()));
    // -1 has two meanings for the caller: no maximum here, and an unknown property name two checks
    // further on.
    EXPECT_EQ(call("occurRead", {node, gen, text("max")}), Ret(std::int64_t{-1}));
    EXPECT_EQ(call("occurRead", {node, gen, text("min")}), Ret(std::int64_t{2}));
    EXPECT_EQ(call("occurRead", {node, gen, text("Min")}), Ret(std::int64_t{-1}));
    EXPECT_EQ(call("occurRead", {node, gen, text("initial")}), Ret(std::int64_t{3}));
    // Containers only.
    for (form::FormNodeId id = 0; id < b.tree.size(); ++id)
        EXPECT_EQ(call("nodeIsContainer", {number(static_cast<double>(id)), gen}),
                  Ret(id == root || id == sub || b.tree.nodes[id].name == "t"))
            << id;
    // probeSkip counts no host call, numPages does.
    const auto calls = h->metadata.js_host_calls;
    call("probeSkip", {});
    EXPECT_EQ(h->metadata.js_host_calls, calls);
    EXPECT_EQ(h->metadata.js_probe_skips, 1u);
    h->static_page_count = 7;
    EXPECT_EQ(call("numPages", {}), Ret(std::int64_t{7}));
    EXPECT_EQ(h->metadata.js_host_calls, calls + 1);
    // The quiet searches count one host call and no resolve failure.
    const auto failures = h->metadata.js_resolve_failures;
    EXPECT_EQ(call("resolveImplicitNodeIdsQuiet", {number(static_cast<double>(field)), text("nothing")}),
              Ret(IntList{}));
    EXPECT_EQ(h->metadata.js_resolve_failures, failures);
    // x is no sibling of f: it lies inside t, a child of the same subform s, so the search has to
    // go down a level to find it.
    EXPECT_EQ(call("resolveImplicitNodeIdsQuiet", {number(static_cast<double>(field)), text("x")}),
              Ret(IntList{static_cast<std::int32_t>(deep)}));
    h->declared_subform_names = {"ghost"};
    EXPECT_EQ(call("isDeclaredAbsentNode", {text("ghost")}), Ret(true));
    EXPECT_EQ(call("isDeclaredAbsentNode", {text("Ghost")}), Ret(false));
}

TEST(HostNativesLists, IdTextsAndChains) {
    EXPECT_EQ(parse_node_id_csv(" 3,x,4 ,-1"), (std::vector<form::FormNodeId>{3, 4}));
    // A leading plus sign and 2^64 - 1 are accepted, while 2^64 does not fit and is dropped, as is
    // the empty entry. The others keep their order.
    EXPECT_EQ(parse_node_id_csv("+5,,18446744073709551615,18446744073709551616, 7"),
              (std::vector<form::FormNodeId>{5, 18446744073709551615ull, 7}));
    EXPECT_TRUE(parse_node_id_csv("").empty());
    // Unlike the id list, a chain keeps an empty segment as "", which is what lets
    // resolveWithFullChain refuse "s,,t" below. Even empty text gives one empty segment.
    EXPECT_EQ(chain_of(" a , b,,c "), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(chain_of(""), (std::vector<std::string>{""}));
}

TEST_F(NativesFixture, ChildSearchesBelowTheParsedParents) {
    // " 3,x,4 ,-1": parents 3 and 4 only (ids of the draw and the page set here).
    pdf_xfa_test::FormBuilder& fb = b;
    // The builder hangs k below the draw with id 3; node 4 has no k and contributes nothing.
    const auto under3 = fb.field("k", 3);
    EXPECT_EQ(call("resolveChildNodeIds", {text(" 3,x,4 ,-1"), text("k")}),
              Ret(IntList{static_cast<std::int32_t>(under3)}));
    // Chains are trimmed; an empty segment is refused.
    EXPECT_EQ(
        call("resolveWithFullChain", {text(std::to_string(root)), number(static_cast<double>(field)), text(" s , t ")}),
        Ret(IntList{static_cast<std::int32_t>(b.tree.nodes[sub].children[1])}));
    // s and t match in the check above, so the empty segment between them is the reason for the
    // empty list.
    EXPECT_EQ(call("resolveWithFullChain", {text(std::to_string(root)), number(-1), text("s,,t")}), Ret(IntList{}));
}

TEST(HostNativesData, DataChildrenCappedAt256) {
    std::string data = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><r>";
    for (int i = 0; i < 300; ++i) data += "<v>" + std::to_string(i) + "</v>";
    data += "</r></xfa:data></xfa:datasets>";
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(data);
    ASSERT_TRUE(dom);
    auto h = std::make_shared<host::HostBindings>();
    // HostBindings gets the address of the DOM inside the optional, so dom has to stay in place
    // while data_children is used.
    h->data_dom = &*dom;
    const auto natives = host_natives(h);
    const auto& data_children = natives[43].second;
    const auto group = dom->children_by_name(*dom->root, "r");
    ASSERT_EQ(group.size(), 1u);
    // The text is empty, so the handle is taken from the number.
    const Ret got = data_children({Arg{"", static_cast<double>(group[0]), true}});
    EXPECT_EQ(std::get<IntList>(got).size(), 256u);
    // One read is counted for the call, not one for each child returned.
    EXPECT_EQ(h->metadata.js_data_reads, 1u);
}

}  // namespace host_natives_test
