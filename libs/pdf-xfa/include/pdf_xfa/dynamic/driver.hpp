// The script driver: runs the event scripts of a merged form once, without a
// user, before layout. JavaScript goes through a script runtime; FormCalc
// runs in-process over the form tree (initialize once, then calculate up to
// three passes). A run whose scripts mostly fail, or that blanks more than
// half of the filled fields, is undone as a whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formcalc_interpreter/parser.hpp"
#include "pdf_xfa/dynamic/diag.hpp"
#include "pdf_xfa/dynamic/som_resolver.hpp"
#include "pdf_xfa/error.hpp"
#include "pdf_xfa/js_runtime/metadata.hpp"
#include "pdf_xfa/js_runtime/runtime.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::dynamic {

using xfa_layout_engine::form::EventScript;
using xfa_layout_engine::form::Presence;

enum class ScriptExecutionMode : std::uint8_t { Exact = 0, BestEffort = 1, Sandboxed = 2 };

// "exact", "best_effort", "sandboxed".
std::string_view mode_name(ScriptExecutionMode mode);

// The form as it was before any script ran, for the rollback.
struct FormSnapshot {
    std::vector<std::pair<FormNodeId, std::string>> values;
    std::vector<std::pair<FormNodeId, Presence>> presence;
    std::vector<std::vector<FormNodeId>> children;
    // Every node's list items added by scripts: a rolled-back run must not
    // leave its list changes behind.
    std::vector<std::vector<std::pair<std::string, std::string>>> script_items;
    std::size_t node_count = 0;
    // Saved values that are not blank after trimming.
    std::size_t filled_values = 0;

    static FormSnapshot take(const FormTree& tree);
    // Values of nodes still fields, every presence, nodes past the count cut,
    // child lists and script items of the nodes kept.
    void restore(FormTree& tree) const;
    // Snapshot values not blank whose node is still a field and is blank now.
    std::size_t cleared_values(const FormTree& tree) const;
};

struct ScriptLifecycleEntry {
    std::string node_name;
    // Empty when the script has none.
    std::string activity;
    // "javascript" or "other".
    std::string_view lang;
    // "executed", "timeout", "error", "skipped_mode" or "skipped_activity".
    std::string_view outcome;
    std::uint64_t script_idx = 0;
    FormNodeId node_id = 0;
    friend bool operator==(const ScriptLifecycleEntry&, const ScriptLifecycleEntry&) = default;
};

inline constexpr std::size_t LIFECYCLE_CAP = 500;

struct FormDomMatchEntry {
    std::string first;
    std::string second;
    friend bool operator==(const FormDomMatchEntry&, const FormDomMatchEntry&) = default;
};

// Skipped JavaScript by activity, counted only with the flatten trace on.
struct SkippedActivities {
    std::uint64_t initialize = 0;
    std::uint64_t calculate = 0;
    std::uint64_t click = 0;
    std::uint64_t doc_ready = 0;
    std::uint64_t layout_ready = 0;
    std::uint64_t other = 0;
    friend bool operator==(const SkippedActivities&, const SkippedActivities&) = default;
};

struct DynamicScriptOutcome {
    std::vector<ScriptLifecycleEntry> lifecycle;
    js_runtime::RuntimeDiagLogs diag;
    std::vector<PresenceMutationEntry> presence_mutations;
    std::vector<FormDomMatchEntry> form_dom_matches;
    std::uint64_t changes = 0;
    std::uint64_t js_skipped = 0;
    std::uint64_t other_skipped = 0;
    std::uint64_t formcalc_run = 0;
    std::uint64_t formcalc_errors = 0;
    // The runtime's counters after the run, with the driver's occurrence counts.
    js_runtime::RuntimeMetadata metadata;
    std::uint64_t presence_retry_candidates = 0;
    std::uint64_t presence_retry_admitted = 0;
    std::uint64_t presence_retry_skipped = 0;
    std::uint64_t presence_retry_nodes_under_admitted = 0;
    std::uint64_t presence_retry_text_nodes_admitted = 0;
    SkippedActivities skipped_activities;
    bool js_present = false;
    bool presence_retry_enabled = false;
    ScriptExecutionMode output_quality = ScriptExecutionMode::Exact;
    // The form was restored to its snapshot.
    bool rolled_back = false;
};

// What a caller knows about the document beyond the form: handed to a
// sandboxed runtime so that $data, $record and the page count read right.
struct ScriptContext {
    const xfa_dom_resolver::data_dom::DataDom* data = nullptr;
    std::optional<std::uint32_t> static_page_count;
};

// Every FormCalc step of one run, charged across its scripts: a form of many
// slow scripts ends in bounded time.
inline constexpr std::uint64_t RUN_STEP_BUDGET = 10'000'000;
// JavaScript time of one run, over all its scripts (each keeps its own
// 100 ms): a form of many slow scripts ends in bounded time.
inline constexpr std::chrono::milliseconds RUN_SCRIPT_TIME_BUDGET{2000};

// A node with its FormCalc scripts, in the order the phases walk them.
using PhaseList = std::vector<std::pair<FormNodeId, std::vector<EventScript>>>;

// The FormCalc counters both phases share, the run's step budget and the
// programs parsed so far (by phase-list entry and script), so that a script
// is parsed once per run and not once per pass.
struct FormCalcCounters {
    std::uint64_t run = 0;
    std::uint64_t errors = 0;
    std::uint64_t succeeded = 0;
    std::uint64_t steps = 0;
    std::vector<std::vector<std::shared_ptr<const formcalc_interpreter::parser::ParseResult>>> programs;
};

// Every node with event scripts, in node order, with a copy of its scripts.
std::vector<std::pair<FormNodeId, std::vector<EventScript>>> collect_node_scripts(const FormTree& tree);
// The same, kept to the nodes still in the form: `root` and every node
// `parents` (built from `root`) knows. Scripts that added or removed
// instances leave removed rows in the arena, detached.
std::vector<std::pair<FormNodeId, std::vector<EventScript>>> collect_attached_node_scripts(const FormTree& tree,
                                                                                           FormNodeId root,
                                                                                           const ParentMap& parents);

std::expected<DynamicScriptOutcome, error::XfaError> apply_dynamic_scripts_with_runtime(
    FormTree& tree, FormNodeId root, ScriptExecutionMode mode, js_runtime::XfaJsRuntime& runtime,
    const ScriptContext& context = {});

// One FormCalc phase: "calculate" when `is_calculate`, else "initialize";
// passes until one changes nothing or `max_passes` ran. The total changes.
std::expected<std::uint64_t, error::XfaError> run_script_phase(FormTree& tree, FormNodeId root,
                                                               const std::shared_ptr<const ParentMap>& parents,
                                                               const PhaseList& phases, bool is_calculate,
                                                               std::uint32_t max_passes, FormCalcCounters& counters);

// The calculate phase alone over the whole form (at most 3 passes), for a
// session's commit: the changes, with the counters it ran under.
std::expected<std::uint64_t, error::XfaError> run_formcalc_calculate(FormTree& tree, FormNodeId root,
                                                                     FormCalcCounters* counters = nullptr);

// With "XFA_FORMCALC_DEBUG" exactly "1": one line on standard error naming
// the stage ("lexer", "parser", "interpreter"), the activity and the message.
void formcalc_debug_emit(std::string_view stage, std::string_view message, const EventScript& script);

// Each exactly "1", read at every call.
bool occur_apply_enabled();
bool presence_retry_enabled();

}  // namespace pdf_xfa::dynamic
