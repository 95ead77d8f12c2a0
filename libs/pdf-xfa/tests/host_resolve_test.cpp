/*
 * Resolves names and paths against small hand-built forms through HostBindings and checks the
 * found nodes, their order and the diagnostic counters. A typical test attaches a form with
 * set_form_handle(), names the running script's node with reset_per_script() and then searches by
 * path, from a node outwards, or along a chain of names. Lookups draw on a budget per script and
 * node handles on a generation per document, so the order of the reset calls matters. Later tests
 * compare the index with plain tree walks on random trees, and the implicit search with a Python
 * reference on generated forms.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "form_builder.hpp"
#include "pdf_xfa/js_runtime/host/resolve.hpp"
#include "pdf_xfa/js_runtime/host/state.hpp"

namespace {

using namespace pdf_xfa::js_runtime::host;
using pdf_xfa_test::FormBuilder;
namespace form = xfa_layout_engine::form;
using Ids = std::vector<form::FormNodeId>;

// form1
//   page (subform)
//     a (field), b (field)
//     group (subform, 2 children: x, y)   <- same-named subforms with different
//     group (subform, 3 children: x, y, z)   child counts
//     dup (field) and dup (subform with child q): a field and a subform of one name
//   many: 40 children named r; 300 fields named n below it
struct HostForm {
    FormBuilder b;
    form::FormNodeId root, page, a, bf, g1, g2, dup_field, dup_sub, many;
    HostForm() {
        root = b.root("form1");
        page = b.subform("page", root);
        a = b.field("a", page, "1");
        bf = b.field("b", page, "2");
        g1 = b.subform("group", page);
        b.field("x", g1);
        b.field("y", g1);
        g2 = b.subform("group", page);
        b.field("x", g2);
        b.field("y", g2);
        b.field("z", g2);
        // The subform dup comes before the field dup in document order, so an answer with the
        // field first cannot be mere tree order.
        dup_sub = b.subform("dup", page);
        b.field("q", dup_sub);
        dup_field = b.field("dup", page);
        many = b.subform("many", root);
        // The 40 subforms come first, so children[40] of many is the first field n. Both counts
        // are large enough to reach MAX_CANDIDATES and MAX_RESULTS.
        for (int i = 0; i < 40; ++i) b.subform("r", many);
        for (int i = 0; i < 300; ++i) b.field("n", many);
    }
};

class HostResolveTest : public ::testing::Test {
protected:
    // Declared before h, because h keeps a pointer to this form's tree and is destroyed first.
    HostForm f;
    HostBindings h;
    void SetUp() override {
        h.reset_per_document();
        h.set_form_handle(&f.b.tree, f.root);
        h.reset_per_script(f.a, "calculate");
    }
};

TEST_F(HostResolveTest, PathsFromTheScriptsNode) {
    struct Case {
        std::string path;
        std::optional<Ids> nodes;  // none: binding error; empty: no match
    };
    const std::string seventeen = "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q";
    // Sixteen segments are the limit: a to p is searched and finds nothing, a to q is refused. A
    // trailing rawValue is left out of the match, yet it counts, so a to p with rawValue is
    // seventeen segments and a binding error. With no data attached, $data.x is a plain miss.
    const Case cases[] = {
        {"this", Ids{f.a}},
        {" this ", Ids{f.a}},
        {"this.rawValue", Ids{f.a}},
        {"$.rawValue", Ids{f.a}},
        {"this.b", Ids{}},
        {"b", Ids{f.bf}},
        {"$form.form1.page.group[1]", Ids{f.g2}},
        {"group[*].x", Ids{f.b.tree.nodes[f.g1].children[0], f.b.tree.nodes[f.g2].children[0]}},
        {"nothing", Ids{}},
        {"$data.x", Ids{}},
        {"", std::nullopt},
        {"a[", std::nullopt},
        {seventeen, std::nullopt},
        {"a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.rawValue", std::nullopt},
        {"a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p", Ids{}},
    };
    for (const Case& c : cases) {
        const auto got = h.resolve_path(c.path);
        if (!c.nodes) {
            ASSERT_FALSE(got) << c.path;
            EXPECT_EQ(got.error(), ResolveError::BindingError) << c.path;
        } else if (c.nodes->empty()) {
            ASSERT_FALSE(got) << c.path;
            EXPECT_EQ(got.error(), ResolveError::NoMatch) << c.path;
        } else {
            ASSERT_TRUE(got) << c.path;
            EXPECT_EQ(*got, *c.nodes) << c.path;
        }
    }
    // Each of the 15 paths costs one operation, including those refused as malformed.
    EXPECT_EQ(h.script_ops, std::size(cases));
}

TEST_F(HostResolveTest, WrappersCountAndAnswerFieldsOnly) {
    EXPECT_EQ(h.resolve_node("b"), f.bf);
    EXPECT_EQ(h.resolve_node("$form.form1.page"), std::nullopt);  // a subform only: NoField
    EXPECT_EQ(h.resolve_node("occur.min"), std::nullopt);         // NoMatch of an occur path
    EXPECT_EQ(h.resolve_node("a["), std::nullopt);                // BindingError
    // The four calls split as follows: b is found; page is found but is no field, so it counts as
    // a lookup success and as a resolve failure; occur.min is a lookup failure and a resolve
    // failure; a[ is refused and does not count as a lookup.
    const auto& m = h.metadata;
    EXPECT_EQ(m.js_host_calls, 4u);
    EXPECT_EQ(m.som_lookups_total, 3u);
    EXPECT_EQ(m.som_lookup_successes, 2u);
    EXPECT_EQ(m.som_lookup_failures, 1u);
    EXPECT_EQ(m.js_resolve_failures, 2u);
    EXPECT_EQ(m.som_occur_path_refs, 1u);
    EXPECT_EQ(m.js_binding_errors, 1u);

    // With many as the script's node, n[*] reaches its 300 fields and the list is cut at
    // MAX_RESULTS.
    h.reset_per_script(f.many, "calculate");
    const Ids fields = h.resolve_nodes("n[*]");
    ASSERT_EQ(fields.size(), MAX_RESULTS);
    EXPECT_EQ(fields.front(), f.b.tree.nodes[f.many].children[40]);
    EXPECT_TRUE(h.resolve_nodes("r[*]").empty());  // subforms only
    EXPECT_EQ(h.resolve_child_candidates(std::vector{f.many}, "r").size(), MAX_CANDIDATES);
}

TEST_F(HostResolveTest, ImplicitSearchPhases) {
    // Phase 1: same-named subforms with content, the one with more children first.
    EXPECT_EQ(h.resolve_implicit_candidates(f.a, "group"), (Ids{f.g2, f.g1}));
    // A field of the name among them passes phase 1 over; phase 3 answers, field first.
    EXPECT_EQ(h.resolve_implicit_candidates(f.a, "dup"), (Ids{f.dup_field, f.dup_sub}));
    // Phase 2: the name of the scope or an enclosing node.
    EXPECT_EQ(h.resolve_implicit_candidates(f.a, "page"), (Ids{f.page}));
    EXPECT_EQ(h.resolve_implicit_candidates(f.a, "form1"), (Ids{f.root}));
    EXPECT_EQ(h.resolve_implicit(f.a, "b"), f.bf);
    EXPECT_EQ(h.resolve_implicit(f.a, "nowhere"), std::nullopt);
    // Blank names cost no budget and count a binding error.
    const auto ops = h.script_ops;
    const auto errors = h.metadata.js_binding_errors;
    EXPECT_TRUE(h.resolve_implicit_candidates(f.a, "  ").empty());
    EXPECT_TRUE(h.resolve_child_candidates(std::vector{f.page}, "").empty());
    EXPECT_TRUE(h.resolve_scoped_candidates(std::vector{f.page}, " ").empty());
    EXPECT_TRUE(h.resolve_implicit_candidates_hinted(f.a, "", "x").empty());
    EXPECT_EQ(h.script_ops, ops);
    EXPECT_EQ(h.metadata.js_binding_errors, errors + 4);
}

TEST_F(HostResolveTest, HintsNarrowCandidates) {
    EXPECT_EQ(h.resolve_implicit_candidates_hinted(f.a, "group", "z"), (Ids{f.g2}));
    // A hint that fits no candidate is ignored and leaves the list as it was, rather than emptying
    // it.
    EXPECT_EQ(h.resolve_implicit_candidates_hinted(f.a, "group", "nothing"), (Ids{f.g2, f.g1}));
    EXPECT_EQ(h.resolve_child_candidates_hinted(std::vector{f.page}, "group", "z"), (Ids{f.g2}));
    // The child search keeps tree order, g1 before g2, where the implicit search above puts the
    // one with more children first.
    EXPECT_EQ(h.resolve_child_candidates_hinted(std::vector{f.page}, "group", ""), (Ids{f.g1, f.g2}));
    // Two scopes are given, yet each group appears once in the answer.
    EXPECT_EQ(h.resolve_scoped_candidates(std::vector{f.a, f.many}, "group"), (Ids{f.g2, f.g1}));
}

TEST_F(HostResolveTest, FullChains) {
    const std::vector<std::string> chain{"group", "z"};
    const std::vector<std::string> missing{"group", "nothing"};
    // The last argument selects strict matching. Here group gives g1 and g2, and of these only g2
    // has a z, its third child.
    EXPECT_EQ(h.resolve_with_full_chain_impl(std::vector{f.page}, chain, std::nullopt, true),
              (Ids{f.b.tree.nodes[f.g2].children[2]}));
    EXPECT_TRUE(h.resolve_with_full_chain_impl(std::vector{f.page}, missing, std::nullopt, true).empty());
    // Without strict matching the chain stops at the last name that matched, so the two groups
    // found for the first segment are returned.
    EXPECT_EQ(h.resolve_with_full_chain_impl(std::vector{f.page}, missing, std::nullopt, false), (Ids{f.g1, f.g2}));
    EXPECT_TRUE(h.resolve_with_full_chain_impl({}, {}, std::nullopt, false).empty());
    // An empty chain has no step to take, so the scopes themselves are the answer.
    EXPECT_EQ(h.resolve_with_full_chain_impl(std::vector{f.page, f.many}, {}, std::nullopt, false),
              (Ids{f.page, f.many}));
    // No scopes: the implicit search from the fallback.
    EXPECT_EQ(h.resolve_with_full_chain_impl({}, chain, f.a, true), (Ids{f.b.tree.nodes[f.g2].children[2]}));
    // The next three calls are each refused with one binding error: a fallback id that is not in
    // the tree, a blank segment, and a chain of 17 names. The last is refused even without strict
    // matching.
    const auto errors = h.metadata.js_binding_errors;
    EXPECT_TRUE(h.resolve_with_full_chain_impl({}, chain, form::FormNodeId{999999}, true).empty());
    EXPECT_TRUE(
        h.resolve_with_full_chain_impl(std::vector{f.page}, std::vector<std::string>{"group", " "}, std::nullopt, true)
            .empty());
    EXPECT_TRUE(
        h.resolve_with_full_chain_impl(std::vector{f.page}, std::vector<std::string>(17, "group"), std::nullopt, false)
            .empty());
    EXPECT_EQ(h.metadata.js_binding_errors, errors + 3);
    EXPECT_EQ(h.metadata.som_lookups_total, 0u);
}

TEST_F(HostResolveTest, PerScriptBudget) {
    // Each lookup takes one operation, so the loop uses up the budget exactly and its last call
    // still succeeds.
    for (std::uint32_t i = 0; i < SCRIPT_OPS_LIMIT; ++i) ASSERT_EQ(h.resolve_implicit(f.a, "b"), f.bf) << i;
    const auto errors = h.metadata.js_binding_errors;
    EXPECT_EQ(h.resolve_implicit(f.a, "b"), std::nullopt);
    EXPECT_FALSE(h.resolve_path("b"));
    // An empty chain would return its scope f.page, as in FullChains; with the budget gone it
    // returns nothing.
    EXPECT_TRUE(h.resolve_with_full_chain_impl(std::vector{f.page}, {}, std::nullopt, false).empty());
    EXPECT_EQ(h.metadata.js_binding_errors, errors + 2);
    // parent_of_node is not budgeted.
    EXPECT_EQ(h.parent_of_node(f.a, h.generation), f.page);
    h.reset_per_script(f.a, "calculate");
    EXPECT_EQ(h.script_ops, 0u);
    EXPECT_EQ(h.resolve_implicit(f.a, "b"), f.bf);
}

TEST_F(HostResolveTest, GenerationsAndDocumentReset) {
    const auto old_generation = h.generation;
    EXPECT_EQ(h.parent_of_node(f.a, old_generation), f.page);
    EXPECT_EQ(h.parent_of_node(f.root, old_generation), std::nullopt);
    EXPECT_EQ(h.parent_of_node(999999, old_generation), std::nullopt);
    h.reset_per_document();
    EXPECT_EQ(h.generation, old_generation + 1);
    EXPECT_EQ(h.form, nullptr);
    h.set_form_handle(&f.b.tree, f.root);
    // The same tree is attached again and the id is still valid, but the old generation alone is
    // enough for a refusal.
    EXPECT_EQ(h.parent_of_node(f.a, old_generation), std::nullopt);
    EXPECT_EQ(h.parent_of_node(f.a, h.generation), f.page);
    EXPECT_EQ(h.script_counter, 0u);
    h.reset_per_script(f.a, "initialize");
    // script_index takes the counter's value before the increment, so the first script after a
    // document reset is 0 and the second 1, with the counter at 2.
    EXPECT_EQ(h.script_index, 0u);
    h.reset_per_script(f.a, "initialize");
    EXPECT_EQ(h.script_index, 1u);
    // Detaching the form clears the script's state, but the counter stays at 2, since no document
    // reset took place.
    h.set_form_handle(nullptr, f.root);
    EXPECT_FALSE(h.current_node);
    EXPECT_FALSE(h.activity);
    EXPECT_EQ(h.script_index, 0u);
    EXPECT_EQ(h.script_counter, 2u);
}

TEST(HostBindingsGate, WriteActivities) {
    struct Case {
        std::optional<std::string> activity;
        bool interactive, presave, allowed;
    };
    // The columns are activity, interactive, presave_open and the expected answer. calculate and
    // the four after it need no flag; click, exit, enter and change are allowed in an interactive
    // session; preSave needs presave_open, and interactive does not replace it. No activity is
    // refused even with both flags set, and names are compared with their case, so Calculate is
    // refused.
    const Case cases[] = {
        {std::nullopt, true, true, false}, {"calculate", false, false, true}, {"initialize", false, false, true},
        {"validate", false, false, true},  {"docReady", false, false, true},  {"layoutReady", false, false, true},
        {"click", false, false, false},    {"click", true, false, true},      {"exit", true, false, true},
        {"enter", true, false, true},      {"change", true, false, true},     {"preSave", false, false, false},
        {"preSave", false, true, true},    {"preSave", true, false, false},   {"Calculate", true, true, false},
    };
    for (const Case& c : cases) {
        HostBindings h;
        h.activity = c.activity;
        h.interactive = c.interactive;
        h.presave_open = c.presave;
        EXPECT_EQ(h.write_activity_allowed(), c.allowed) << c.activity.value_or("<none>");
    }
}

TEST(HostBindingsMiss, DebugLineOnlyForExactlyOne) {
    HostBindings h;
    struct Case {
        const char* value;
        bool printed;
    };
    // The same h sees four values in turn, so the variable has to be read at each call; a value
    // read once and cached would fail here.
    for (const Case c : {Case{"1", true}, Case{"true", false}, Case{"1 ", false}, Case{"", false}}) {
        ::setenv("XFA_JS_DEBUG", c.value, 1);
        ::testing::internal::CaptureStderr();
        h.debug_log_resolve_miss("resolve_node:NoMatch", "a\"b\n");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.printed ? "XFA_JS_DEBUG resolve_node:NoMatch path=\"a\\\"b\\n\"\n" : "") << c.value;
    }
    ::unsetenv("XFA_JS_DEBUG");
}

TEST(HostBindingsMiss, DiagnosticEntriesCappedAt200) {
    HostBindings h;
    // Set before reset_per_script(), which copies the counter into script_index; the 7 in the
    // expected entry below comes from here.
    h.script_counter = 7;
    h.reset_per_script(0, std::string("calculate"));
    h.debug_log_resolve_miss("resolve_node:NoMatch", "before");
    EXPECT_TRUE(h.som_failures.empty());
    ::setenv("XFA_RUNTIME_DIAG", "1", 1);
    // With a cap of 200 the first entries win: x0 to x199 are kept and x200 is dropped.
    for (int i = 0; i < 201; ++i) h.debug_log_resolve_miss("resolve_child:NoMatch", "x" + std::to_string(i));
    ::unsetenv("XFA_RUNTIME_DIAG");
    ASSERT_EQ(h.som_failures.size(), 200u);
    EXPECT_EQ(h.som_failures.front(), (pdf_xfa::dynamic::SomFailEntry{"x0", "resolve_child:NoMatch", "calculate", 7}));
    EXPECT_EQ(h.som_failures.back().path, "x199");
    h.reset_per_document();
    EXPECT_EQ(h.som_failures.size(), 200u);  // kept until taken
    const auto logs = h.take_diag_logs();
    EXPECT_EQ(logs.som_failures.size(), 200u);
    EXPECT_TRUE(h.som_failures.empty());
}

// A scope more than 16 levels deep: phase 1 runs out of scopes before phase 2
// could find the root by its name.
TEST(HostResolveDepth, DeepScopesAreBindingErrors) {
    FormBuilder b;
    const auto root = b.root("top");
    form::FormNodeId at = root;
    std::vector<form::FormNodeId> chain{root};
    // chain[0] is the root and chain[i + 1] is level i, so chain[16] is level15, sixteen levels
    // below the root.
    for (int i = 0; i < 20; ++i) chain.push_back(at = b.subform("level" + std::to_string(i), at));
    const auto leaf = b.field("leaf", at);
    HostBindings h;
    h.set_form_handle(&b.tree, root);
    h.reset_per_script(leaf, "calculate");
    EXPECT_EQ(resolve_implicit_candidates_in_scope(b.tree, h.parent_map(), leaf, "top").error(),
              ResolveError::BindingError);
    // The member function turns the error into an empty list and counts it; the free function
    // above returned it and counted nothing.
    EXPECT_EQ(h.resolve_implicit_candidates(leaf, "top"), Ids{});
    EXPECT_EQ(h.metadata.js_binding_errors, 1u);
    // An enclosing container with content fifteen levels up is still reached;
    // one that only phase 2 would find beyond the bound is not.
    EXPECT_EQ(h.resolve_implicit_candidates(leaf, "level6"), Ids{chain[7]});
    EXPECT_EQ(h.resolve_implicit_candidates(leaf, "level4"), Ids{});
    EXPECT_EQ(h.resolve_implicit_candidates(chain[16], "top"), Ids{root});
    // Named descendants reach 16 levels down.
    EXPECT_EQ(collect_named_descendant_candidates(b.tree, root, "level15"), Ids{chain[16]});
    EXPECT_EQ(collect_named_descendant_candidates(b.tree, root, "level16"), Ids{});
    EXPECT_TRUE(subtree_contains_name_inner(b.tree, root, "level15", 0));
    EXPECT_FALSE(subtree_contains_name_inner(b.tree, root, "level16", 0));
    // The last argument is the depth already used: level14 lies 15 levels down, and 2 + 15 = 17
    // exceeds 16.
    EXPECT_FALSE(subtree_contains_name_inner(b.tree, root, "level14", 2));
}

// The cached parent map and index follow the tree: a node appended and
// attached after the first lookup is found by the next.
TEST(HostResolveCache, AnswersFollowTheCurrentTree) {
    FormBuilder b;
    const auto root = b.root("top");
    const auto sub = b.subform("s", root);
    HostBindings h;
    h.set_form_handle(&b.tree, root);
    h.reset_per_script(sub, "calculate");
    // This miss comes first so that the lookup has already run once on the old tree before the
    // tree changes.
    EXPECT_EQ(h.resolve_implicit(sub, "late"), std::nullopt);
    const auto late = b.field("late", sub);
    EXPECT_EQ(h.resolve_implicit(sub, "late"), late);
    // The field moves by a direct edit of the child lists, with no node added; structure_changed()
    // tells h that its cached view is out of date.
    b.tree.nodes[sub].children.clear();
    b.tree.nodes[root].children.push_back(late);
    h.structure_changed();
    EXPECT_EQ(h.parent_of_node(late, h.generation), root);
}

// The index answers the depth-bounded searches exactly as the walks do, on
// random trees with few names.
TEST(HostResolveIndex, AgreesWithTheWalks) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        FormBuilder b;
        const auto root = b.root("r");
        std::vector<form::FormNodeId> nodes{root};
        const int count = 1 + static_cast<int>(rng() % 120);
        for (int i = 0; i < count; ++i) {
            // Mostly deep chains, so the 16-level bound matters.
            const auto parent = (rng() % 4 != 0) ? nodes.back() : nodes[rng() % nodes.size()];
            // Three names for up to 120 nodes make equal names within one subtree common.
            const std::string name(1, static_cast<char>('a' + rng() % 3));
            nodes.push_back(rng() % 3 == 0 ? b.field(name, parent) : b.subform(name, parent));
        }
        const SubtreeIndex index = SubtreeIndex::build(b.tree, root);
        ASSERT_TRUE(index.proper());
        for (const auto node : nodes) {
            for (const std::string name : {"a", "b", "c", "r"}) {
                EXPECT_EQ(indexed_named_descendants(index, node, name),
                          collect_named_descendant_candidates(b.tree, node, name));
                EXPECT_EQ(indexed_subtree_contains_name(index, node, name),
                          subtree_contains_name_inner(b.tree, node, name, 0));
            }
        }
    }
}

#ifndef NDEBUG
TEST(HostBindingsBorrow, NestedBorrowStopsADebugBuild) {
    HostBindings h;
    // outer lives to the end of the test, so inner is a second borrow. EXPECT_DEATH runs its
    // statement in a child process, which leaves this process running.
    HostBindings::Borrow outer(h);
    EXPECT_DEATH({ HostBindings::Borrow inner(h); }, "borrowed twice");
}
#endif

}  // namespace

#include <map>
#include <regex>
#include <sstream>

#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_generator.hpp"
#include "pdf_xfa/merger/form_merger.hpp"

namespace {

// On 200 generated forms (their <occur> elements removed, so that template
// and form line up one to one), every name of the form (fields, containers,
// page areas) looked up from the node of every JavaScript script: our implicit search answers the node a Python
// reading of the template with lxml finds by the same three phases.
TEST(HostResolveAgainstLxml, ImplicitSearchOnGeneratedForms) {
    // Without python3 and lxml there is no second answer to compare with, so the test is skipped,
    // not failed.
    if (folivane_test::run_tool("/usr/bin/python3 -c 'import lxml'", folivane_test::Stderr::Discard).status != 0)
        GTEST_SKIP() << "python3-lxml is not installed";
    folivane_test::TempDir dir("host-resolve");
    const std::regex occur(R"(<occur\b[^>]*/>)");
    std::map<std::string, std::string> ours;  // "form owner name" -> answer
    std::size_t forms = 0, uneven = 0;
    const folivane_test::xfa::Mix mixes[] = {folivane_test::xfa::Mix::Scripts, folivane_test::xfa::Mix::Dynamic,
                                             folivane_test::xfa::Mix::Merge, folivane_test::xfa::Mix::Static,
                                             folivane_test::xfa::Mix::Layout};
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        folivane_test::xfa::GeneratorOptions options;
        options.mix = mixes[seed % 5];
        const auto generated = folivane_test::xfa::generate(seed, options);
        const std::string flat = std::regex_replace(generated.template_packet, occur, "");
        auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(generated.datasets_packet);
        ASSERT_TRUE(dom) << seed;
        auto data = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>(std::move(*dom));
        auto merged = pdf_xfa::merger::FormMerger(data).merge(flat);
        ASSERT_TRUE(merged) << seed;
        auto& tree = merged->tree;
        std::vector<form::FormNodeId> all;
        pdf_xfa::dynamic::collect_descendants(tree, merged->root, all);
        std::vector<std::string> names;
        std::size_t merged_fields = 0;
        for (const auto id : all) {
            if (std::holds_alternative<form::node_type::Field>(tree.nodes[id].node_type)) ++merged_fields;
            if (!tree.nodes[id].name.empty()) names.push_back(tree.nodes[id].name);
        }
        std::size_t template_fields = 0;
        for (std::size_t at = 0; (at = flat.find("<field ", at)) != std::string::npos; ++at) ++template_fields;
        if (merged_fields != template_fields) {
            ++uneven;  // a subform set the merger chose from: not one to one
            continue;
        }
        ++forms;
        const std::string form_name = fmt::format("{:04}", seed);
        folivane_test::write_file(dir.file(form_name + ".xml"), flat);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        HostBindings h;
        h.reset_per_document();
        h.set_form_handle(&tree, merged->root);
        const auto parents = pdf_xfa::dynamic::build_parent_map(tree, merged->root);
        const pdf_xfa::dynamic::SomWalk walk(tree, parents, nullptr, merged->root, merged->root);
        for (const auto id : all) {
            const auto& scripts = tree.metas[id].event_scripts;
            if (std::none_of(scripts.begin(), scripts.end(),
                             [](const auto& s) { return s.language == form::ScriptLanguage::JavaScript; }))
                continue;
            // Called once for each owner, so its lookups for all names draw on a single script
            // budget; once that ran out, the remaining answers would be none.
            h.reset_per_script(id, "calculate");
            for (const auto& name : names) {
                const auto answer = h.resolve_implicit(id, name);
                // Node ids mean nothing outside this tree, so owner and answer are written as SOM
                // expressions. For seed 7 the key starts with 0007, then come the owner and the
                // name, split by tabs.
                ours[form_name + "\t" + walk.som_expression_of(id) + "\t" + name] =
                    answer ? walk.som_expression_of(*answer) : "none";
            }
        }
    }
    // The script is given the directory with the templates written above and prints one line per
    // lookup; its error output is merged in so that a failure can show it.
    const auto reference =
        folivane_test::run_tool("/usr/bin/python3 " + std::string(FOLIVANE_SOURCE_DIR) +
                                    "/libs/pdf-xfa/tests/host_resolve_reference.py " + dir.path().string(),
                                folivane_test::Stderr::Merge);
    ASSERT_EQ(reference.status, 0) << reference.output;
    std::istringstream lines(reference.output);
    std::size_t compared = 0, disagreements = 0, answered = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto last = line.rfind('\t');
        const std::string key = line.substr(0, last), answer = line.substr(last + 1);
        const auto found = ours.find(key);
        ++compared;
        if (answer != "none") ++answered;
        // A key absent from ours means the reference found a script or name that this side did not
        // look up.
        if (found == ours.end() || found->second != answer) {
            ++disagreements;
            ADD_FAILURE() << key << ": ours " << (found == ours.end() ? "<no script here>" : found->second) << ", lxml "
                          << answer;
        }
    }
    // The loop checks the reference's lines against ours; equal counts show that none of our
    // lookups lacks a line.
    EXPECT_EQ(compared, ours.size());
    EXPECT_GT(compared, 1000u);
    std::cout << compared << " lookups (" << answered << " answered) on " << forms << " forms (" << uneven
              << " not one to one), " << disagreements << " disagreements\n";
}

}  // namespace
