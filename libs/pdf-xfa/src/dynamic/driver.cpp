/*
 * Runs a form's scripts over its node tree and decides whether their effects are kept. JavaScript
 * goes first through the sandbox runtime, with existing nodes' initialize scripts ahead of the
 * rest; FormCalc is set aside and then run in an initialize phase and a repeated calculate phase.
 * A snapshot taken before any script runs lets the driver undo a run that failed more than it
 * succeeded or blanked too many fields. Occurrence changes captured from JavaScript are applied
 * last, and only to a form that was kept. The phases share one counters object, which carries the
 * step budget and the parsed programs from one to the next.
 */
#include "pdf_xfa/dynamic/driver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "formcalc_interpreter/budget.hpp"
#include "formcalc_interpreter/interpreter.hpp"
#include "pdf_xfa/dynamic/formcalc_write.hpp"
#include "pdf_xfa/flatten_trace.hpp"

namespace pdf_xfa::dynamic {

namespace form_ns = xfa_layout_engine::form;
using js_runtime::bump;
using xfa_layout_engine::form::ScriptLanguage;

namespace {

constexpr std::string_view LOG_TARGET = "pdf_xfa::dynamic";

bool env_is_one(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string_view(value) == "1";
}

// The test subtracts instead of adding, so it cannot wrap itself; a sum past the top stays at
// UINT64_MAX.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

bool is_blank(std::string_view text) { return folivane_support::text::trim_unicode_ws(text).empty(); }

// Gives nullptr for an id outside the tree and for a node that is not a field. The pointer refers
// into the tree, so it must not be kept across changes to the nodes.
const std::string* field_value(const FormTree& tree, FormNodeId node) {
    if (node >= tree.size()) return nullptr;
    const auto* field = std::get_if<form_ns::node_type::Field>(&tree.nodes[node].node_type);
    return field ? &field->value : nullptr;
}

// Returns a reference into the caller's counters, ready to be bumped. A script without an
// activity, or with one not named here, counts as other.
std::uint64_t& skip_counter(SkippedActivities& counters, const std::optional<std::string>& activity) {
    if (!activity) return counters.other;
    if (*activity == "initialize") return counters.initialize;
    if (*activity == "calculate") return counters.calculate;
    if (*activity == "click") return counters.click;
    if (*activity == "docReady") return counters.doc_ready;
    if (*activity == "layoutReady") return counters.layout_ready;
    return counters.other;
}

// Some("name") or None, as the debug log line shows an optional activity.
std::string optional_activity_debug(const std::optional<std::string>& activity) {
    return activity ? fmt::format("Some({})", folivane_support::text::debug_quoted(*activity)) : std::string("None");
}

// Any ancestor (not the node itself) not visible.
bool hidden_by_ancestor(const FormTree& tree, const ParentMap& parents, FormNodeId node) {
    std::optional<FormNodeId> at = parents.parent(node);
    // The map is a tree from the root, so the chain ends; the bound is for a
    // map built from a damaged tree all the same.
    for (std::size_t guard = 0; at && guard <= tree.size(); ++guard) {
        if (*at < tree.size() && tree.metas[*at].presence != Presence::Visible) return true;
        at = parents.parent(*at);
    }
    return false;
}

bool is_occur_target_kind(const form_ns::FormNodeType& type) {
    return std::holds_alternative<form_ns::node_type::Subform>(type) ||
           std::holds_alternative<form_ns::node_type::Area>(type) ||
           std::holds_alternative<form_ns::node_type::ExclGroup>(type);
}

bool is_text_kind(const form_ns::FormNodeType& type) {
    return std::holds_alternative<form_ns::node_type::Field>(type) ||
           std::holds_alternative<form_ns::node_type::Draw>(type);
}

}  // namespace

std::string_view mode_name(ScriptExecutionMode mode) {
    switch (mode) {
        case ScriptExecutionMode::Exact:
            return "exact";
        case ScriptExecutionMode::BestEffort:
            return "best_effort";
        case ScriptExecutionMode::Sandboxed:
            return "sandboxed";
    }
    return "best_effort";
}

bool occur_apply_enabled() { return env_is_one("XFA_OCCUR_APPLY"); }
bool presence_retry_enabled() { return env_is_one("XFA_PRESENCE_RETRY"); }

// Presence, children and script items get one entry per node, so their position equals the node
// id. Values exist for fields alone and therefore carry their id with them. The count of non-blank
// values is kept for the later test of how many were cleared.
FormSnapshot FormSnapshot::take(const FormTree& tree) {
    FormSnapshot s;
    s.node_count = tree.size();
    s.presence.reserve(tree.size());
    s.children.reserve(tree.size());
    s.script_items.reserve(tree.size());
    for (FormNodeId id = 0; id < tree.size(); ++id) {
        if (const auto* value = field_value(tree, id)) {
            s.values.emplace_back(id, *value);
            if (!is_blank(*value)) ++s.filled_values;
        }
        s.presence.emplace_back(id, tree.metas[id].presence);
        s.children.push_back(tree.nodes[id].children);
        s.script_items.push_back(tree.metas[id].script_items);
    }
    return s;
}

// Puts back values, presence, child lists and script items; other node properties are left as they
// are. The tree is first cut to its old length, then the old child lists return, which links
// removed instances in again and drops links to added ones.
void FormSnapshot::restore(FormTree& tree) const {
    for (const auto& [id, value] : values)
        if (id < tree.size())
            if (auto* field = std::get_if<form_ns::node_type::Field>(&tree.nodes[id].node_type)) field->value = value;
    for (const auto& [id, presence] : this->presence)
        if (id < tree.size()) tree.metas[id].presence = presence;
    if (tree.size() > node_count) tree.truncate(node_count);
    // A tree that is now shorter than the snapshot is restored as far as it reaches.
    const std::size_t kept = std::min(node_count, tree.size());
    for (std::size_t id = 0; id < kept; ++id) {
        tree.nodes[id].children = children[id];
        tree.metas[id].script_items = script_items[id];
    }
}

// Counts fields that held text at the snapshot and are blank now. Fields that were blank already
// do not count, nor does a node that is no longer a field.
std::size_t FormSnapshot::cleared_values(const FormTree& tree) const {
    std::size_t cleared = 0;
    for (const auto& [id, value] : values) {
        if (is_blank(value)) continue;
        const auto* now = field_value(tree, id);
        if (now && is_blank(*now)) ++cleared;
    }
    return cleared;
}

std::vector<std::pair<FormNodeId, std::vector<EventScript>>> collect_node_scripts(const FormTree& tree) {
    return form_ns::nodes_with_scripts(tree);
}

// A removed instance can still sit in the node array with its scripts, so nodes without an entry
// in the parent map are dropped. The root passes by its own test, as it has no parent to be found
// under.
std::vector<std::pair<FormNodeId, std::vector<EventScript>>> collect_attached_node_scripts(const FormTree& tree,
                                                                                           FormNodeId root,
                                                                                           const ParentMap& parents) {
    auto all = collect_node_scripts(tree);
    std::erase_if(all, [&](const auto& entry) { return entry.first != root && !parents.contains(entry.first); });
    return all;
}

void formcalc_debug_emit(std::string_view stage, std::string_view message, const EventScript& script) {
    if (!env_is_one("XFA_FORMCALC_DEBUG")) return;
    // Line breaks become spaces so that each message stays on one line of stderr.
    std::string flat(message);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::replace(flat.begin(), flat.end(), '\r', ' ');
    fmt::print(stderr, "XFA_FORMCALC_DEBUG stage={} activity=\"{}\" message=\"{}\"\n", stage,
               script.activity ? std::string_view(*script.activity) : std::string_view("?"), flat);
}

// Runs the scripts of one activity in list order, pass after pass, and returns the number of
// changes. Parse and run errors are counted and the phase goes on; a matching script in another
// language ends it with an error, and writes made before that stay in the tree.
std::expected<std::uint64_t, error::XfaError> run_script_phase(FormTree& tree, FormNodeId root,
                                                               const std::shared_ptr<const ParentMap>& parents,
                                                               const PhaseList& phases, bool is_calculate,
                                                               std::uint32_t max_passes, FormCalcCounters& counters) {
    const std::string_view activity = is_calculate ? "calculate" : "initialize";
    // Parsed programs are kept by position in the phase list and in the node's script list. A
    // counters object passed to a second call must therefore come with the same list, as it does
    // for the initialize and calculate phases below.
    if (counters.programs.size() < phases.size()) counters.programs.resize(phases.size());
    // FormCalc writes values and presence only, so one index serves every pass.
    const auto index = std::make_shared<const SubtreeIndex>(SubtreeIndex::build(tree, root));
    std::uint64_t total = 0;
    for (std::uint32_t pass = 0; pass < max_passes; ++pass) {
        std::uint64_t changed = 0;
        for (std::size_t entry = 0; entry < phases.size(); ++entry) {
            const auto& [node, scripts] = phases[entry];
            // Only ancestors are tested, so a field that is itself hidden still runs its scripts
            // while its containers are visible. The test is repeated for each entry and pass, so a
            // script that changes a container's presence affects the entries after it.
            if (node >= tree.size() || hidden_by_ancestor(tree, *parents, node)) continue;
            auto& programs = counters.programs[entry];
            if (programs.size() < scripts.size()) programs.resize(scripts.size());
            for (std::size_t i = 0; i < scripts.size(); ++i) {
                const EventScript& script = scripts[i];
                if (script.activity != activity) continue;
                if (script.language == ScriptLanguage::JavaScript)
                    return std::unexpected(error::UnsupportedFeature{"javascript"});
                if (script.language != ScriptLanguage::FormCalc)
                    return std::unexpected(error::UnsupportedFeature{"script language"});
                bump(counters.run);
                // A script is parsed when it first runs and the result is reused in later passes.
                // A failed parse is kept too, and adds one error in each pass that reaches it.
                if (!programs[i])
                    programs[i] = std::make_shared<const formcalc_interpreter::parser::ParseResult>(
                        formcalc_interpreter::parser::parse_script(script.script));
                const auto& program = *programs[i];
                if (!program) {
                    const auto& e = program.error();
                    formcalc_debug_emit(
                        e.kind == formcalc_interpreter::error::FormCalcError::Kind::Lexer ? "lexer" : "parser",
                        e.display(), script);
                    bump(counters.errors);
                    continue;
                }
                // The step budget is shared by all scripts run with these counters. Once it is
                // spent, each further script is counted as an error without being started.
                const std::uint64_t left = counters.steps < RUN_STEP_BUDGET ? RUN_STEP_BUDGET - counters.steps : 0;
                if (left == 0) {
                    formcalc_debug_emit("interpreter", "instruction limit exceeded (possible infinite loop)", script);
                    bump(counters.errors);
                    continue;
                }
                FormTreeSomResolver resolver(tree, parents, root, node, index);
                formcalc_interpreter::interpreter::Interpreter interpreter;
                interpreter.resolver = &resolver;
                // A script near the end of the run's budget gets only what is
                // left (the script's budget refuses the step past its limit).
                const std::uint64_t precharge = left < formcalc_interpreter::budget::MAX_STEPS
                                                    ? formcalc_interpreter::budget::MAX_STEPS - left + 1
                                                    : 0;
                if (precharge != 0) (void)interpreter.budget().charge(precharge);
                auto result = interpreter.exec(*program);
                // The precharge is taken off again, so that the run is charged with the script's
                // own steps and not with those used to narrow its limit.
                counters.steps = saturating_add(counters.steps, interpreter.budget().steps() - precharge);
                if (result) {
                    bump(counters.succeeded);
                    // A calculate script's result becomes the value of its node. The result of an
                    // initialize script is discarded, and it acts through the resolver's writes
                    // alone.
                    if (is_calculate)
                        changed = saturating_add(
                            changed, write_formcalc_value(tree, node, PropertyKind::Value, std::move(*result)));
                } else {
                    formcalc_debug_emit("interpreter", result.error().display(), script);
                    bump(counters.errors);
                }
                // Writes made through the resolver count even if the script failed afterwards,
                // since they are already in the tree.
                changed = saturating_add(changed, resolver.writes());
            }
        }
        total = saturating_add(total, changed);
        // A pass without changes means the values have settled. If a total reads a field
        // calculated later in the list, the second pass picks up the new value; with changes of 4,
        // 1 and 0 the phase returns 5.
        if (changed == 0) break;
    }
    return total;
}

namespace {

// Keeps node order and leaves out nodes without FormCalc, so a position in the result is not a
// node id.
PhaseList formcalc_phase_list(const std::vector<std::pair<FormNodeId, std::vector<EventScript>>>& collected) {
    PhaseList phases;
    for (const auto& [node, scripts] : collected) {
        std::vector<EventScript> formcalc;
        for (const auto& s : scripts)
            if (s.language == ScriptLanguage::FormCalc) formcalc.push_back(s);
        if (!formcalc.empty()) phases.emplace_back(node, std::move(formcalc));
    }
    return phases;
}

}  // namespace

// Runs the calculate phase alone, in at most three passes, with scripts in other languages left
// out beforehand. There is no snapshot here, so changes stay. Without a counters object from the
// caller, a local one is used and its counts are lost.
std::expected<std::uint64_t, error::XfaError> run_formcalc_calculate(FormTree& tree, FormNodeId root,
                                                                     FormCalcCounters* counters) {
    FormCalcCounters own;
    FormCalcCounters& c = counters ? *counters : own;
    const auto parents = std::make_shared<const ParentMap>(build_parent_map(tree, root));
    return run_script_phase(tree, root, parents, formcalc_phase_list(collect_node_scripts(tree)), true, 3, c);
}

// The steps depend on their order: the snapshot comes before any script, JavaScript is detached
// before FormCalc starts, and the rollback test comes before occurrence changes, which the
// snapshot does not cover.
std::expected<DynamicScriptOutcome, error::XfaError> apply_dynamic_scripts_with_runtime(
    FormTree& tree, FormNodeId root, ScriptExecutionMode mode, js_runtime::XfaJsRuntime& runtime,
    const ScriptContext& context) {
    // 1-3: the parent map, the scripts, and Exact's refusal before anything changes.
    auto parents = std::make_shared<const ParentMap>(build_parent_map(tree, root));
    auto collected = collect_node_scripts(tree);
    if (mode == ScriptExecutionMode::Exact) {
        // Any script that is not FormCalc refuses the whole form, whatever its activity, and the
        // tree is still untouched at this point.
        for (const auto& [node, scripts] : collected)
            for (const auto& s : scripts)
                if (s.language != ScriptLanguage::FormCalc)
                    return std::unexpected(error::UnsupportedFeature{"javascript"});
    }
    const FormSnapshot snapshot = FormSnapshot::take(tree);
    const bool sandboxed = mode == ScriptExecutionMode::Sandboxed;
    const bool presave_gate = sandboxed && env_is_one("XFA_PRESAVE_DURING_FLATTEN");
    const bool trace = flatten_trace::enabled();
    const bool diag = runtime_diag_enabled();
    const bool js_debug = env_is_one("XFA_JS_DEBUG");

    DynamicScriptOutcome out;
    // The runtime receives the tree's address and the data handle here. Both are cleared again in
    // step 8, before the FormCalc phases work on the same tree.
    if (sandboxed) {
        (void)runtime.init();
        (void)runtime.reset_for_new_document();
        (void)runtime.set_form_handle(&tree, root);
        runtime.set_presave_gate(presave_gate);
        runtime.set_data_handle(context.data);
        if (context.static_page_count) (void)runtime.set_static_page_count(*context.static_page_count);
    }

    const auto add_entry = [&](FormNodeId node, const EventScript& s, std::string_view lang, std::string_view outcome,
                               std::uint64_t idx) {
        // Entries are gathered only while tracing, and stop at LIFECYCLE_CAP without affecting the
        // scripts themselves.
        if (!trace || out.lifecycle.size() >= LIFECYCLE_CAP) return;
        out.lifecycle.push_back(ScriptLifecycleEntry{node < tree.size() ? tree.nodes[node].name : std::string(),
                                                     s.activity.value_or(""), lang, outcome, idx, node});
    };
    std::uint64_t script_idx = 0;
    std::chrono::steady_clock::duration run_script_time{0};
    std::uint64_t budget_refused = 0;
    // One JavaScript script offered to the runtime, with its counting.
    const auto offer_javascript = [&](FormNodeId node, const EventScript& s) {
        // The index is taken before any check, so skipped and refused scripts use up a number too
        // and the trace shows the order in which scripts were offered.
        const std::uint64_t idx = script_idx++;
        if (!sandboxed || !js_runtime::activity_allowed_for_sandbox_with_gate(
                              s.activity ? std::optional<std::string_view>(*s.activity) : std::nullopt, presave_gate)) {
            bump(out.js_skipped);
            add_entry(node, s, "javascript", sandboxed ? "skipped_activity" : "skipped_mode", idx);
            if (trace) bump(skip_counter(out.skipped_activities, s.activity));
            return;
        }
        // The run's script time is bounded as an episode's is: once it is
        // spent, the remaining JavaScript is answered as timed out.
        if (run_script_time >= RUN_SCRIPT_TIME_BUDGET) {
            bump(out.js_skipped);
            bump(budget_refused);
            add_entry(node, s, "javascript", "timeout", idx);
            return;
        }
        (void)runtime.reset_per_script(node, s.activity);
        const auto started = std::chrono::steady_clock::now();
        auto done =
            runtime.execute_script(s.activity ? std::optional<std::string_view>(*s.activity) : std::nullopt, s.script);
        run_script_time += std::chrono::steady_clock::now() - started;
        std::string_view outcome = "executed";
        if (!done) {
            // This counter takes failed scripts as well as those never started.
            bump(out.js_skipped);
            const auto& kind = done.error().kind();
            if (std::holds_alternative<js_runtime::sandbox_error::Timeout>(kind)) {
                outcome = "timeout";
            } else {
                outcome = "error";
                if (!std::holds_alternative<js_runtime::sandbox_error::OutOfMemory>(kind)) {
                    const std::string shown = optional_activity_debug(s.activity);
                    folivane_support::log::debug(LOG_TARGET, "sandbox script error on activity={}: {}", shown,
                                                 done.error().display());
                    if (js_debug)
                        fmt::print(stderr, "XFA_JS_DEBUG sandbox script error on activity={}: {}\n", shown,
                                   done.error().display());
                }
            }
        }
        add_entry(node, s, "javascript", outcome, idx);
    };

    // The merged form numbers a container after everything inside it, so in
    // node order a subform's initialize would come after the calculations
    // of its own fields: a total would add up the rows before the
    // initialize script that sets the row count had made them. Every
    // initialize script runs first, as a form opening fires them.
    const auto runs_first = [&](FormNodeId node, const EventScript& s) {
        return sandboxed && node < snapshot.node_count && s.language == ScriptLanguage::JavaScript &&
               s.activity == "initialize";
    };
    if (sandboxed) {
        std::uint64_t offered = 0;
        // The loop walks the list collected earlier, not the tree, so instances added by a script
        // do not disturb it. The list is replaced only after the loop ends.
        for (const auto& [node, scripts] : collected)
            for (const auto& s : scripts)
                if (runs_first(node, s)) {
                    offer_javascript(node, s);
                    ++offered;
                }
        // Those scripts may have added or removed instances: the rest runs
        // over the form as it now is, so the scripts of added rows run (their
        // initialize too) and those of removed rows do not.
        if (offered != 0) {
            parents = std::make_shared<const ParentMap>(build_parent_map(tree, root));
            collected = collect_attached_node_scripts(tree, root, *parents);
        }
    }

    // 7: the script pass; JavaScript runs (or is skipped) now, FormCalc is set aside.
    PhaseList phases;
    for (const auto& [node, scripts] : collected) {
        std::vector<EventScript> formcalc;
        for (const auto& s : scripts) {
            if (s.language == ScriptLanguage::FormCalc) {
                // FormCalc waits until all JavaScript is done, so that its calculations see the
                // values and rows JavaScript left behind.
                formcalc.push_back(s);
                continue;
            }
            if (s.language == ScriptLanguage::Other) {
                add_entry(node, s, "other", "skipped_mode", script_idx++);
                bump(out.other_skipped);
                continue;
            }
            if (!runs_first(node, s)) offer_javascript(node, s);
        }
        if (!formcalc.empty()) phases.emplace_back(node, std::move(formcalc));
    }

    // 8: detach and collect what JavaScript did.
    std::vector<js_runtime::OccurMutation> occur_changes;
    // The form handle is detached first; then the counts, captured occurrence changes and logs are
    // taken out of the runtime.
    if (sandboxed) {
        (void)runtime.set_form_handle(nullptr, root);
        runtime.set_data_handle(nullptr);
        out.metadata = runtime.take_metadata();
        bump(out.metadata.js_timeouts, budget_refused);
        occur_changes = runtime.take_occur_mutations();
        if (diag) out.diag = runtime.take_diag_logs();
        // Instances JavaScript added or removed change the tree FormCalc
        // runs on: the map and the script list are taken again, so scripts
        // in added rows run from their own row and removed rows run nothing.
        if (tree.size() != snapshot.node_count || out.metadata.js_instance_writes != 0) {
            parents = std::make_shared<const ParentMap>(build_parent_map(tree, root));
            PhaseList current;
            for (auto& entry : formcalc_phase_list(collect_node_scripts(tree)))
                if (entry.first == root || parents->contains(entry.first)) current.push_back(std::move(entry));
            phases = std::move(current);
        }
    }

    // 9-11: the FormCalc phases.
    if (diag) install_presence_mutation_log();
    FormCalcCounters fc;
    std::uint64_t formcalc_changes = 0;
    // Initialize gets one pass and calculate up to three. Both use the same counters, so steps
    // spent in the first reduce what the second may use.
    auto initialized = run_script_phase(tree, root, parents, phases, false, 1, fc);
    if (!initialized) {
        if (diag) (void)take_presence_mutation_log();
        return std::unexpected(std::move(initialized.error()));
    }
    auto calculated = run_script_phase(tree, root, parents, phases, true, 3, fc);
    if (diag) {
        auto log = take_presence_mutation_log();
        if (log) out.presence_mutations = std::move(*log);
    }
    if (!calculated) return std::unexpected(std::move(calculated.error()));
    formcalc_changes = saturating_add(*initialized, *calculated);
    out.formcalc_run = fc.run;
    out.formcalc_errors = fc.errors;

    // 12: the rollback test.
    const auto& m = out.metadata;
    std::uint64_t failures = 0;
    for (const std::uint64_t v : {m.js_runtime_errors, m.js_timeouts, m.js_oom, m.js_binding_errors, fc.errors})
        failures = saturating_add(failures, v);
    const std::uint64_t successes = saturating_add(m.js_executed, fc.succeeded);
    // Failures must outnumber successes: 3 against 2 rolls back, 2 against 2 does not.
    bool roll_back = failures > successes;
    // The second test asks whether more than half of the filled fields were blanked. With 4
    // filled, losing 3 rolls back (6 > 4) and losing 2 does not (4 > 4 is false). A form with
    // fewer than two filled fields is not judged this way.
    if (!roll_back && snapshot.filled_values >= 2)
        roll_back = 2 * snapshot.cleared_values(tree) > snapshot.filled_values;
    if (roll_back) {
        snapshot.restore(tree);
        // The change count is cleared along with the changes, while the error and run counts stay
        // to show why the run was undone.
        out.changes = 0;
        out.rolled_back = true;
    } else {
        out.changes = saturating_add(saturating_add(m.js_mutations, m.js_instance_writes), formcalc_changes);
    }

    // 13: occurrence changes JavaScript captured.
    std::vector<FormNodeId> targets;
    auto& md = out.metadata;
    if (sandboxed && !roll_back && occur_apply_enabled()) {
        std::unordered_set<FormNodeId> seen;
        for (const auto& change : occur_changes) {
            // Only changes to "min" are applied. The cast catches values with the top bit set,
            // which is how a negative number looks in 64 unsigned bits.
            if (change.property != "min" || static_cast<std::int64_t>(change.value) < 0 || change.node >= tree.size()) {
                bump(md.occur_mutations_skipped);
                continue;
            }
            auto& node = tree.nodes[change.node];
            if (!is_occur_target_kind(node.node_type)) {
                bump(md.occur_application_ambiguous);
                continue;
            }
            const auto value = static_cast<std::uint32_t>(std::min<std::uint64_t>(change.value, UINT32_MAX));
            // Keeps min <= initial and min <= max. With min 1, initial 1 and max 2, a value of 3
            // makes all three 3; a value of 0 lowers min and leaves the others alone. An absent
            // max stays absent.
            const auto raise = [value](form_ns::Occur& occur) {
                occur.min = value;
                occur.initial = std::max(occur.initial, value);
                if (occur.max && *occur.max < value) occur.max = value;
            };
            raise(node.occur);
            // A merged instance's limits live in the template rule it keeps.
            if (auto& kept = tree.metas[change.node].template_occur) raise(*kept);
            // A node changed several times takes each change in turn, so the last min holds, but
            // it is listed as a target once.
            if (seen.insert(change.node).second) targets.push_back(change.node);
            bump(md.occur_mutations_applied);
        }
        bump(md.occur_application_targets, targets.size());
    } else {
        // When changes are not to be applied, all captured ones are counted as skipped, so the
        // totals still account for them.
        bump(md.occur_mutations_skipped, occur_changes.size());
    }

    // 14: presence retry over the targets' subtrees.
    if (sandboxed && !roll_back && !targets.empty() && occur_apply_enabled() && presence_retry_enabled()) {
        out.presence_retry_enabled = true;
        // One visited list serves all targets, so a target inside another's subtree is not walked
        // or counted again. Its size stays right because this step adds no nodes.
        std::vector<bool> visited(tree.size(), false);
        std::vector<FormNodeId> admitted;
        for (const FormNodeId target : targets) {
            std::vector<FormNodeId> stack{target};
            while (!stack.empty()) {
                const FormNodeId at = stack.back();
                stack.pop_back();
                if (at >= tree.size() || visited[at]) continue;
                visited[at] = true;
                auto& presence = tree.metas[at].presence;
                // Hidden and invisible nodes are made visible. Inactive ones are counted as
                // candidates but keep their state, and the walk still goes on into their children.
                if (presence == Presence::Hidden || presence == Presence::Invisible) {
                    presence = Presence::Visible;
                    bump(out.presence_retry_candidates);
                    bump(out.presence_retry_admitted);
                    admitted.push_back(at);
                } else if (presence == Presence::Inactive) {
                    bump(out.presence_retry_candidates);
                    bump(out.presence_retry_skipped);
                }
                const auto& children = tree.nodes[at].children;
                // Children are pushed last to first, so the stack hands them back in document
                // order.
                for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
            }
        }
        // Each admitted node is counted with its own descendants, so a node below two admitted
        // ones adds to the totals twice.
        for (const FormNodeId a : admitted) {
            std::vector<FormNodeId> under;
            collect_descendants(tree, a, under);
            for (const FormNodeId n : under) {
                bump(out.presence_retry_nodes_under_admitted);
                if (is_text_kind(tree.nodes[n].node_type)) bump(out.presence_retry_text_nodes_admitted);
            }
        }
    }

    // 15-16.
    out.js_present = saturating_add(out.js_skipped, md.js_executed) != 0;
    if (sandboxed && out.js_present) {
        // Resolve failures lower the quality here although they play no part in the rollback test.
        const bool clean = md.js_runtime_errors == 0 && md.js_timeouts == 0 && md.js_oom == 0 &&
                           md.js_binding_errors == 0 && md.js_resolve_failures == 0;
        out.output_quality = clean ? ScriptExecutionMode::Sandboxed : ScriptExecutionMode::BestEffort;
    } else {
        // Without JavaScript run in the sandbox, the result is exact only if no script was left
        // out; a single skipped script in another language makes it best effort.
        out.output_quality = (out.js_skipped != 0 || out.other_skipped != 0) ? ScriptExecutionMode::BestEffort
                                                                             : ScriptExecutionMode::Exact;
    }
    return out;
}

}  // namespace pdf_xfa::dynamic
