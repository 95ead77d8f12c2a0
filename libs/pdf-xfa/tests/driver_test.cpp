// The script driver over small forms built in code: modes, the FormCalc
// phases, rollback, occurrence application and the switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "form_builder.hpp"
#include "pdf_xfa/dynamic/driver.hpp"
#include "pdf_xfa/dynamic/interactive.hpp"
#include "pdf_xfa/dynamic/report.hpp"
#include "pdf_xfa/flatten_trace.hpp"
#include "pdf_xfa/js_runtime/null.hpp"

namespace {

using namespace pdf_xfa::dynamic;
namespace js = pdf_xfa::js_runtime;
namespace form = xfa_layout_engine::form;
using form::Presence;
using form::ScriptLanguage;
using pdf_xfa_test::FormBuilder;

// Sets an environment variable for one test and puts the old state back.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

form::EventScript script(std::string body, std::string activity, ScriptLanguage language = ScriptLanguage::FormCalc) {
    form::EventScript s;
    s.script = std::move(body);
    s.activity = std::move(activity);
    s.language = language;
    return s;
}

void add_script(FormBuilder& b, form::FormNodeId node, form::EventScript s) {
    b.tree.metas[node].event_scripts.push_back(std::move(s));
}

// A runtime that answers scripts as told, records what the driver handed it
// and can capture occurrence writes.
class ScriptedRuntime final : public js::XfaJsRuntime {
public:
    js::Result<void> init() override { return {}; }
    js::Result<void> reset_for_new_document() override { return {}; }
    js::Result<void> set_form_handle(form::FormTree* f, form::FormNodeId) override {
        attached = f;
        return {};
    }
    void set_data_handle(const xfa_dom_resolver::data_dom::DataDom* d) override {
        if (d) data_seen = d;
    }
    void set_declared_subform_names(std::unordered_set<std::string>) override {}
    js::Result<void> reset_per_script(form::FormNodeId node, std::optional<std::string>) override {
        ran_on.push_back(node);
        return {};
    }
    js::Result<void> set_static_page_count(std::uint32_t count) override {
        pages = count;
        return {};
    }
    void set_presave_gate(bool) override {}
    void set_interactive(bool) override {}
    js::Result<js::ScriptOutcome> execute_script(std::optional<std::string_view> activity,
                                                 std::string_view body) override {
        ran.emplace_back(activity.value_or(""));
        if (body == "throw") {
            js::bump(metadata.js_runtime_errors);
            return std::unexpected(js::SandboxError(js::sandbox_error::ScriptError{"boom"}));
        }
        if (body == "addrow" && attached) {
            form::FormTree* const tree = attached;
            // Adds a copy of node `clone_of` and its children under
            // `clone_parent`, as an instance add does.
            form::FormNode copy = tree->nodes[clone_of];
            copy.children.clear();
            for (const auto child : tree->nodes[clone_of].children) {
                form::FormNode c = tree->nodes[child];
                copy.children.push_back(tree->add_node_with_meta(std::move(c), tree->metas[child]));
            }
            const auto id = tree->add_node_with_meta(std::move(copy), tree->metas[clone_of]);
            tree->nodes[clone_parent].children.push_back(id);
            js::bump(metadata.js_instance_writes);
        }
        if (body == "removerow" && attached) {
            // Detaches the last instance under `clone_parent`, as an
            // instance removal does; its nodes stay in the arena.
            attached->nodes[clone_parent].children.pop_back();
            js::bump(metadata.js_instance_writes);
        }
        js::bump(metadata.js_executed);
        return js::ScriptOutcome{};
    }
    js::RuntimeMetadata take_metadata() override { return metadata.take(); }
    std::vector<js::OccurMutation> take_occur_mutations() override { return std::move(occur); }
    js::RuntimeDiagLogs take_diag_logs() override { return {}; }

    form::FormTree* attached = nullptr;
    std::vector<std::string> ran;
    std::vector<form::FormNodeId> ran_on;
    std::vector<js::OccurMutation> occur;
    js::RuntimeMetadata metadata;
    const xfa_dom_resolver::data_dom::DataDom* data_seen = nullptr;
    std::optional<std::uint32_t> pages;
    form::FormNodeId clone_of = 0, clone_parent = 0;
};

TEST(ScriptDriver, ExactRefusesJavaScriptAndLeavesTheFormAlone) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto a = b.field("A", root, "1");
    add_script(b, a, script("A + 1", "calculate"));
    add_script(b, a, script("app.alert(1)", "click", ScriptLanguage::JavaScript));
    const form::FormTree before = b.tree;
    js::null::NullRuntime runtime;
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::Exact, runtime);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().display(), "unsupported feature: javascript");
    EXPECT_EQ(b.tree.nodes, before.nodes);
    EXPECT_EQ(b.tree.metas, before.metas);
}

TEST(ScriptDriver, BestEffortSkipsJavaScript) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto a = b.field("A", root, "x");
    add_script(b, a, script("this.rawValue = 2", "initialize", ScriptLanguage::JavaScript));
    add_script(b, root, script("xfa.host.messageBox(1)", "docReady", ScriptLanguage::JavaScript));
    const form::FormTree before = b.tree;
    js::null::NullRuntime runtime;
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::BestEffort, runtime);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->js_skipped, 2u);
    EXPECT_TRUE(out->js_present);
    EXPECT_EQ(out->output_quality, ScriptExecutionMode::BestEffort);
    EXPECT_EQ(b.tree.nodes, before.nodes);
}

TEST(ScriptDriver, FormCalcOnlyIsExactAndACalculateChainStopsAfterThreePasses) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto total = b.field("Total", root);
    const auto a = b.field("A", root, "2");
    const auto bb = b.field("B", root, "3");
    add_script(b, total, script("A + B", "calculate"));
    // Counter grows by one in every pass and never settles.
    const auto counter = b.field("Counter", root, "0");
    add_script(b, counter, script("Counter + 1", "calculate"));
    js::null::NullRuntime runtime;
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::BestEffort, runtime);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->output_quality, ScriptExecutionMode::Exact);
    EXPECT_FALSE(out->js_present);
    EXPECT_EQ(b.value(total), "5");
    EXPECT_EQ(b.value(counter), "3");
    EXPECT_EQ(out->formcalc_run, 6u);
    EXPECT_EQ(out->formcalc_errors, 0u);
    (void)a;
    (void)bb;
}

TEST(ScriptDriver, HiddenSubformBlocksCalculateButAHiddenFieldRuns) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto hidden = b.subform("Hidden", root);
    b.tree.metas[hidden].presence = Presence::Hidden;
    const auto inside = b.field("Inside", hidden);
    add_script(b, inside, script("7", "calculate"));
    const auto hidden_field = b.field("HiddenField", root);
    b.tree.metas[hidden_field].presence = Presence::Hidden;
    add_script(b, hidden_field, script("8", "calculate"));
    js::null::NullRuntime runtime;
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::BestEffort, runtime);
    ASSERT_TRUE(out);
    EXPECT_EQ(b.value(inside), "");
    EXPECT_EQ(b.value(hidden_field), "8");
}

// Four filled fields; scripts blank `blanked` of them.
struct BlankCase {
    int blanked;
    bool rolled_back;
};

class BlankingRollback : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankingRollback, MoreThanHalfBlankedIsUndone) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto rows = b.subform("Rows", root);
    std::vector<form::FormNodeId> fields;
    for (int i = 0; i < 4; ++i) fields.push_back(b.field(fmt::format("F{}", i), rows, fmt::format("v{}", i)));
    const auto item_holder = b.field("List", root);
    for (int i = 0; i < GetParam().blanked; ++i) add_script(b, fields[i], script("\"\"", "calculate"));
    const auto changer = b.field("Changer", root);
    add_script(b, changer, script("List.presence = \"hidden\"\n1", "calculate"));
    const form::FormTree before = b.tree;
    ScriptedRuntime runtime;
    runtime.clone_of = fields[0];
    runtime.clone_parent = rows;
    add_script(b, root, script("addrow", "initialize", ScriptLanguage::JavaScript));
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::Sandboxed, runtime);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->rolled_back, GetParam().rolled_back);
    if (GetParam().rolled_back) {
        EXPECT_EQ(out->changes, 0u);
        EXPECT_EQ(b.tree.size(), before.size());
        for (std::size_t id = 0; id < before.size(); ++id) {
            EXPECT_EQ(b.tree.nodes[id].children, before.nodes[id].children) << id;
            EXPECT_EQ(b.tree.metas[id].presence, before.metas[id].presence) << id;
        }
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b.value(fields[i]), fmt::format("v{}", i));
    } else {
        EXPECT_GT(out->changes, 0u);
        EXPECT_EQ(b.tree.size(), before.size() + 1);
        EXPECT_EQ(b.tree.metas[item_holder].presence, Presence::Hidden);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlankingRollback, ::testing::Values(BlankCase{3, true}, BlankCase{2, false}));

TEST(ScriptDriver, RollbackRestoresScriptItemsAScriptChanged) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto list = b.field("List", root, "a");
    b.tree.metas[list].script_items = {{"One", "1"}};
    class ItemsRuntime final : public js::XfaJsRuntime {
    public:
        js::Result<void> init() override { return {}; }
        js::Result<void> reset_for_new_document() override { return {}; }
        js::Result<void> set_form_handle(form::FormTree* f, form::FormNodeId) override {
            if (f) attached = f;
            return {};
        }
        void set_data_handle(const xfa_dom_resolver::data_dom::DataDom*) override {}
        void set_declared_subform_names(std::unordered_set<std::string>) override {}
        js::Result<void> reset_per_script(form::FormNodeId, std::optional<std::string>) override { return {}; }
        js::Result<void> set_static_page_count(std::uint32_t) override { return {}; }
        void set_presave_gate(bool) override {}
        void set_interactive(bool) override {}
        js::Result<js::ScriptOutcome> execute_script(std::optional<std::string_view>, std::string_view) override {
            // Adds an item, then fails: the run is undone.
            attached->metas[1].script_items.emplace_back("Two", "2");
            js::bump(metadata.js_runtime_errors);
            return std::unexpected(js::SandboxError(js::sandbox_error::ScriptError{"after addItem"}));
        }
        js::RuntimeMetadata take_metadata() override { return metadata.take(); }
        std::vector<js::OccurMutation> take_occur_mutations() override { return {}; }
        js::RuntimeDiagLogs take_diag_logs() override { return {}; }
        form::FormTree* attached = nullptr;
        js::RuntimeMetadata metadata;
    } runtime;
    add_script(b, list, script("List.addItem('Two','2'); throw 1", "initialize", ScriptLanguage::JavaScript));
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::Sandboxed, runtime);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->rolled_back);
    EXPECT_EQ(out->js_skipped, 1u);
    EXPECT_EQ(b.tree.metas[list].script_items, (std::vector<std::pair<std::string, std::string>>{{"One", "1"}}));
}

TEST(ScriptDriver, TraceOffKeepsNoLifecycleAndNoSkipCounts) {
    FormBuilder b;
    const auto root = b.root("form1");
    add_script(b, root, script("x", "initialize", ScriptLanguage::JavaScript));
    add_script(b, root, script("x", "click", ScriptLanguage::JavaScript));
    add_script(b, root, script("x", "initialize", ScriptLanguage::Other));
    for (const char* value : {static_cast<const char*>(nullptr), "0", ""}) {
        EnvGuard trace("XFA_FLATTEN_TRACE", value);
        EXPECT_FALSE(pdf_xfa::flatten_trace::enabled());
        FormBuilder copy = b;
        js::null::NullRuntime runtime;
        auto out = apply_dynamic_scripts_with_runtime(copy.tree, root, ScriptExecutionMode::BestEffort, runtime);
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->lifecycle.empty());
        EXPECT_EQ(out->skipped_activities, SkippedActivities{});
        EXPECT_EQ(out->js_skipped, 2u);
        EXPECT_EQ(out->other_skipped, 1u);
    }
    EnvGuard trace("XFA_FLATTEN_TRACE", "yes");
    js::null::NullRuntime runtime;
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::BestEffort, runtime);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->lifecycle.size(), 3u);
    EXPECT_EQ(out->lifecycle[0], (ScriptLifecycleEntry{"form1", "initialize", "javascript", "skipped_mode", 0, root}));
    EXPECT_EQ(out->lifecycle[2].lang, "other");
    EXPECT_EQ(out->lifecycle[2].script_idx, 2u);
    EXPECT_EQ(out->skipped_activities.initialize, 1u);
    EXPECT_EQ(out->skipped_activities.click, 1u);
}

TEST(ScriptDriver, SandboxedThrowAloneRollsBack) {
    FormBuilder b;
    const auto root = b.root("form1");
    add_script(b, root, script("throw", "initialize", ScriptLanguage::JavaScript));
    ScriptedRuntime runtime;
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::Sandboxed, runtime);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->rolled_back);
    EXPECT_EQ(out->output_quality, ScriptExecutionMode::BestEffort);
}

// A captured min of 3 on a subform with max 2, initial 1.
TEST(ScriptDriver, CapturedMinimumAppliedOnlyWithTheSwitch) {
    for (const bool on : {true, false}) {
        EnvGuard apply("XFA_OCCUR_APPLY", on ? "1" : nullptr);
        EnvGuard retry("XFA_PRESENCE_RETRY", "1");
        FormBuilder b;
        const auto root = b.root("form1");
        const auto row = b.subform("Row", root);
        b.tree.nodes[row].occur = form::Occur{2, 1, 1};
        b.tree.metas[row].presence = Presence::Hidden;
        b.field("Cell", row);
        add_script(b, root, script("Row.occur.min = 3", "initialize", ScriptLanguage::JavaScript));
        ScriptedRuntime runtime;
        runtime.occur.push_back(js::OccurMutation{"min", row, 3});
        auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::Sandboxed, runtime);
        ASSERT_TRUE(out);
        if (on) {
            EXPECT_EQ(b.tree.nodes[row].occur, (form::Occur{3, 3, 3}));
            EXPECT_EQ(out->metadata.occur_mutations_applied, 1u);
            EXPECT_EQ(out->metadata.occur_application_targets, 1u);
            EXPECT_TRUE(out->presence_retry_enabled);
            EXPECT_EQ(out->presence_retry_admitted, 1u);
            EXPECT_EQ(out->presence_retry_nodes_under_admitted, 2u);
            EXPECT_EQ(out->presence_retry_text_nodes_admitted, 1u);
            EXPECT_EQ(b.tree.metas[row].presence, Presence::Visible);
        } else {
            EXPECT_EQ(b.tree.nodes[row].occur, (form::Occur{2, 1, 1}));
            EXPECT_EQ(out->metadata.occur_mutations_skipped, 1u);
            EXPECT_EQ(b.tree.metas[row].presence, Presence::Hidden);
        }
    }
}

TEST(ScriptDriver, PresaveRunsOnlyWithExactlyOne) {
    for (const auto& [value, runs] :
         std::vector<std::pair<const char*, bool>>{{"1", true}, {"true", false}, {"yes", false}, {nullptr, false}}) {
        EnvGuard gate("XFA_PRESAVE_DURING_FLATTEN", value);
        FormBuilder b;
        const auto root = b.root("form1");
        add_script(b, root, script("ok", "preSave", ScriptLanguage::JavaScript));
        ScriptedRuntime runtime;
        auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::Sandboxed, runtime);
        ASSERT_TRUE(out);
        EXPECT_EQ(runtime.ran.size(), runs ? 1u : 0u) << (value ? value : "unset");
        EXPECT_EQ(out->js_skipped, runs ? 0u : 1u);
        // Best effort never runs it.
        ScriptedRuntime other;
        FormBuilder c = b;
        ASSERT_TRUE(apply_dynamic_scripts_with_runtime(c.tree, root, ScriptExecutionMode::BestEffort, other));
        EXPECT_TRUE(other.ran.empty());
    }
}

// The data DOM and the page count reach the runtime; a calculate script in a
// row JavaScript added in the same run runs from its own row.
TEST(ScriptDriver, ContextReachesTheRuntimeAndFormCalcRunsInAddedRows) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto rows = b.subform("Rows", root);
    const auto row = b.subform("Row", rows);
    b.field("Qty", row, "4");
    const auto amount = b.field("Amount", row);
    add_script(b, amount, script("Qty * 2", "calculate"));
    add_script(b, root, script("addrow", "initialize", ScriptLanguage::JavaScript));
    const auto total = b.field("Total", root);
    add_script(b, total, script("Sum(Rows.Row[*].Amount)", "calculate"));
    ScriptedRuntime runtime;
    runtime.clone_of = row;
    runtime.clone_parent = rows;
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data/></xfa:datasets>");
    ASSERT_TRUE(dom);
    const ScriptContext context{&*dom, 4};
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::Sandboxed, runtime, context);
    ASSERT_TRUE(out);
    EXPECT_EQ(runtime.data_seen, &*dom);
    EXPECT_EQ(runtime.pages, 4u);
    EXPECT_FALSE(out->rolled_back);
    ASSERT_EQ(b.tree.nodes[rows].children.size(), 2u);
    const auto copy = b.tree.nodes[rows].children[1];
    const auto copy_amount = b.tree.nodes[copy].children[1];
    EXPECT_EQ(b.value(amount), "8");
    EXPECT_EQ(b.value(copy_amount), "8");
    EXPECT_EQ(b.value(total), "16");
}

// The merged form numbers a container after its children; here the total's
// calculate comes before the subform whose initialize adds a row. Every
// initialize still runs first, and the calculates then run over the form as
// it is, the added row's included.
TEST(ScriptDriver, JavaScriptInitializeRunsBeforeEveryCalculateAndAddedRowsCalculate) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto total = b.field("Total", root);
    add_script(b, total, script("total", "calculate", ScriptLanguage::JavaScript));
    const auto rows = b.subform("Rows", root);
    add_script(b, rows, script("addrow", "initialize", ScriptLanguage::JavaScript));
    const auto row = b.subform("Row", rows);
    const auto amount = b.field("Amount", row);
    add_script(b, amount, script("amount", "calculate", ScriptLanguage::JavaScript));
    ASSERT_LT(total, rows);
    ScriptedRuntime runtime;
    runtime.clone_of = row;
    runtime.clone_parent = rows;
    EnvGuard trace("XFA_FLATTEN_TRACE", "1");
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::Sandboxed, runtime);
    ASSERT_TRUE(out);
    EXPECT_EQ(runtime.ran, (std::vector<std::string>{"initialize", "calculate", "calculate", "calculate"}));
    ASSERT_EQ(out->lifecycle.size(), 4u);
    EXPECT_EQ(out->lifecycle[0].node_id, rows);
    EXPECT_EQ(out->lifecycle[1].node_id, total);
    EXPECT_EQ(out->lifecycle[2].node_id, amount);
    EXPECT_EQ(out->lifecycle[3].node_id, b.tree.nodes[b.tree.nodes[rows].children.at(1)].children.at(0));
    for (std::size_t i = 0; i < out->lifecycle.size(); ++i) EXPECT_EQ(out->lifecycle[i].script_idx, i);
    EXPECT_EQ(out->metadata.js_executed, 4u);
}

// The same in an interactive episode: the document episode's initialize
// adds a row after the total's calculate was listed; the calculations then
// run over the form as it stands, and the added row gets its initialize.
TEST(InteractiveEpisode, RowsAnInitializeAddsAreInitializedAndCalculated) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto total = b.field("Total", root);
    add_script(b, total, script("total", "calculate", ScriptLanguage::JavaScript));
    const auto rows = b.subform("Rows", root);
    add_script(b, rows, script("addrow", "initialize", ScriptLanguage::JavaScript));
    const auto row = b.subform("Row", rows);
    const auto amount = b.field("Amount", row);
    add_script(b, amount, script("amountinit", "initialize", ScriptLanguage::JavaScript));
    add_script(b, amount, script("amount", "calculate", ScriptLanguage::JavaScript));
    ScriptedRuntime runtime;
    runtime.clone_of = row;
    runtime.clone_parent = rows;
    constexpr std::string_view activities[] = {"initialize"};
    auto [out, report] = run_interactive_episode(b.tree, root, runtime, std::nullopt, activities, {});
    ASSERT_EQ(b.tree.nodes[rows].children.size(), 2u);
    const auto copy_amount = b.tree.nodes[b.tree.nodes[rows].children[1]].children.at(0);
    EXPECT_EQ(runtime.ran_on, (std::vector<form::FormNodeId>{rows, amount, copy_amount, total, amount, copy_amount}));
    EXPECT_EQ(runtime.ran, (std::vector<std::string>{"initialize", "initialize", "initialize", "calculate", "calculate",
                                                     "calculate"}));
    EXPECT_EQ(out.executed, 6u);
    EXPECT_EQ(out.instance_writes, 1u);
}

// A click that removes a row: the removed row's calculate no longer runs.
TEST(InteractiveEpisode, RowsAClickRemovesAreNotCalculated) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto button = b.field("Remove", root);
    add_script(b, button, script("removerow", "click", ScriptLanguage::JavaScript));
    const auto rows = b.subform("Rows", root);
    form::FormNodeId amounts[2];
    for (auto& a : amounts) {
        const auto row = b.subform("Row", rows);
        a = b.field("Amount", row);
        add_script(b, a, script("amount", "calculate", ScriptLanguage::JavaScript));
    }
    ScriptedRuntime runtime;
    runtime.clone_parent = rows;
    const InteractiveChange click{button, {INTERACTIVE_EVENT_CLICK}};
    auto [out, report] = run_interactive_episode(b.tree, root, runtime, click, {}, {});
    EXPECT_EQ(runtime.ran_on, (std::vector<form::FormNodeId>{button, amounts[0]}));
    EXPECT_EQ(out.executed, 2u);
}

TEST(ScriptDriver, HostileFormCalcEndsAndRollsBack) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto loop = b.field("Loop", root, "keep");
    add_script(b, loop, script("while (1) do endwhile", "calculate"));
    const auto dbl = b.field("Double", root, "keep");
    add_script(b, dbl, script("var s = \"ab\"\nwhile (1) do s = Concat(s, s) endwhile", "calculate"));
    const auto ok = b.field("Ok", root);
    add_script(b, ok, script("1", "calculate"));
    const form::FormTree before = b.tree;
    js::null::NullRuntime runtime;
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::BestEffort, runtime);
    ASSERT_TRUE(out);
    // Both fail in each of the two passes (the second changes nothing).
    EXPECT_EQ(out->formcalc_errors, 4u);
    EXPECT_TRUE(out->rolled_back);
    EXPECT_EQ(b.tree.nodes, before.nodes);
    EXPECT_EQ(b.tree.metas, before.metas);
}

TEST(ScriptDriver, ManyFailingScriptsAreCountedAndUndone) {
    FormBuilder b;
    const auto root = b.root("form1");
    for (int i = 0; i < 5000; ++i) {
        const auto f = b.field(fmt::format("F{}", i), root, "v");
        add_script(b, f, script("NoSuchFunction(1)", "calculate"));
    }
    const form::FormTree before = b.tree;
    js::null::NullRuntime runtime;
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::BestEffort, runtime);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->formcalc_run, 5000u);
    EXPECT_EQ(out->formcalc_errors, 5000u);
    EXPECT_TRUE(out->rolled_back);
    EXPECT_EQ(b.tree.nodes, before.nodes);
}

TEST(ScriptDriver, RunBudgetEndsAFormOfSlowScripts) {
    // 120 scripts of about 100,000 steps each exceed the run's 10,000,000.
    FormBuilder b;
    const auto root = b.root("form1");
    for (int i = 0; i < 120; ++i) {
        const auto f = b.field(fmt::format("F{}", i), root);
        add_script(b, f, script("while (1) do var x = 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 endwhile", "calculate"));
    }
    FormCalcCounters counters;
    ASSERT_TRUE(run_formcalc_calculate(b.tree, root, &counters));
    EXPECT_EQ(counters.errors, 120u);
    EXPECT_LE(counters.steps, RUN_STEP_BUDGET);
    EXPECT_GE(counters.steps, RUN_STEP_BUDGET - 100'000);
}

TEST(ScriptDriver, ParseErrorsCountAsFailedRuns) {
    FormBuilder b;
    const auto root = b.root("form1");
    const auto f = b.field("F", root, "x");
    add_script(b, f, script("1 +", "calculate"));
    add_script(b, f, script("\"open", "initialize"));
    EnvGuard debug("XFA_FORMCALC_DEBUG", "1");
    testing::internal::CaptureStderr();
    js::null::NullRuntime runtime;
    auto out = apply_dynamic_scripts_with_runtime(b.tree, root, ScriptExecutionMode::BestEffort, runtime);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->formcalc_run, 2u);
    EXPECT_EQ(out->formcalc_errors, 2u);
    EXPECT_NE(err.find("XFA_FORMCALC_DEBUG stage=lexer activity=\"initialize\" message=\""), std::string::npos) << err;
    EXPECT_NE(err.find("XFA_FORMCALC_DEBUG stage=parser activity=\"calculate\""), std::string::npos) << err;
}

TEST(ScriptReport, SkipOncePerIdAndMergeTwiceAddsNothing) {
    XfaScriptReport episode;
    EXPECT_TRUE(episode.skip(script_id("Amount", "change", 2), ScriptLanguage::JavaScript));
    EXPECT_FALSE(episode.skip("Amount:change#2", ScriptLanguage::JavaScript));
    EXPECT_TRUE(episode.skip("Total:calculate#0", ScriptLanguage::FormCalc));
    episode.errors.push_back(XfaScriptError{"Amount:change#2", XfaScriptErrorKind::Threw});
    EXPECT_EQ(episode.skipped_javascript, 1u);
    EXPECT_EQ(episode.skipped_formcalc, 1u);
    XfaScriptReport session;
    session.merge(episode);
    const XfaScriptReport once = session;
    session.merge(episode);
    EXPECT_EQ(session, once);
    EXPECT_EQ(session.errors.size(), 1u);
    EXPECT_EQ(session.skipped_javascript, 1u);
    EXPECT_EQ(script_error_kind_name(XfaScriptErrorKind::Refused), "refused");
}

}  // namespace
