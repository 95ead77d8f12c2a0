/*
 * Runs one interactive episode over a form: the events of the changed field, then the document
 * activities, then the calculations, all through one script runtime that is attached to the tree
 * meanwhile. Every script start goes through the same dispatch, which shares one time budget, one
 * outcome and one report. The runtime's counters are collected after each phase and steer the next
 * one: instance writes cause the script list to be taken again, and a calculate pass without
 * writes ends the passes. Presence is noted at the start and compared after the runtime is
 * detached.
 */
#include "pdf_xfa/dynamic/interactive.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace pdf_xfa::dynamic {
namespace {

namespace ise = js_runtime::sandbox_error;

// The counters are added whole, so each set must cover only what ran since the set before it.
// Script errors, timeouts and memory failures all go into the one errors total.
void episode_add_counters(InteractiveOutcome& out, const js_runtime::RuntimeMetadata& m) {
    js_runtime::bump(out.errors, m.js_runtime_errors);
    js_runtime::bump(out.errors, m.js_timeouts);
    js_runtime::bump(out.errors, m.js_oom);
    js_runtime::bump(out.mutations, m.js_mutations);
    js_runtime::bump(out.instance_writes, m.js_instance_writes);
}

// The error is kept only when skip meets the id for the first time, so a calculation that fails in
// three passes appears once, with the kind of its first failure, while outcome.failed counts all
// three.
void episode_record_failure(XfaScriptReport& report, const std::string& id, XfaScriptErrorKind kind) {
    if (report.skip(id, ScriptLanguage::JavaScript)) report.errors.push_back(XfaScriptError{id, kind});
}

}  // namespace

XfaScriptErrorKind error_kind_of(const js_runtime::SandboxError& error) {
    const auto& k = error.kind();
    if (std::holds_alternative<ise::Timeout>(k) || std::holds_alternative<ise::WallTimeExceeded>(k))
        return XfaScriptErrorKind::Timeout;
    if (std::holds_alternative<ise::PanicCaptured>(k) || std::holds_alternative<ise::ScriptError>(k))
        return XfaScriptErrorKind::Threw;
    // Whatever is neither a time limit, a captured panic nor a script error counts as refused.
    return XfaScriptErrorKind::Refused;
}

// Runs the scripts of one node that belong to the activity, in list order; a failing script does
// not stop those after it.
void dispatch_node_activity(js_runtime::XfaJsRuntime& runtime, std::span<const EventScript> scripts, FormNodeId node,
                            std::string_view node_name, std::string_view activity, InteractiveOutcome& outcome,
                            XfaScriptReport& report, ScriptTimeBudget& budget) {
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const EventScript& s = scripts[i];
        if (!s.activity || *s.activity != activity) continue;
        // The position counts all scripts of the node, not just the matching ones: a calculate
        // script in third place gets #2 even when it is the only calculate script. This keeps the
        // id the same in every pass.
        const std::string id = script_id(node_name, activity, i);
        if (s.language != ScriptLanguage::JavaScript) {
            (void)report.skip(id, s.language);
            continue;
        }
        // Checked before each start, so this budget never cuts off a running script; it only keeps
        // later ones from starting.
        if (budget.exhausted()) {
            js_runtime::bump(outcome.failed);
            js_runtime::bump(budget.refused);
            episode_record_failure(report, id, XfaScriptErrorKind::Timeout);
            continue;
        }
        (void)runtime.reset_per_script(node, std::string(activity));
        // The clock covers execute_script alone, whether it succeeds or fails; the reset before it
        // is not charged.
        const auto start = std::chrono::steady_clock::now();
        auto done = runtime.execute_script(activity, s.script);
        budget.spent += std::chrono::steady_clock::now() - start;
        if (done) {
            js_runtime::bump(outcome.executed);
            continue;
        }
        js_runtime::bump(outcome.failed);
        episode_record_failure(report, id, error_kind_of(done.error()));
    }
}

// The runtime works on the tree through a pointer from attach to detach, so the tree object must
// stay in place during the call. The budget covers the episode as a whole, not each script.
std::pair<InteractiveOutcome, XfaScriptReport> run_interactive_episode(
    FormTree& tree, FormNodeId root, js_runtime::XfaJsRuntime& runtime, const std::optional<InteractiveChange>& changed,
    std::span<const std::string_view> activities, const ScriptContext& context,
    std::chrono::steady_clock::duration episode_budget) {
    InteractiveOutcome out;
    XfaScriptReport report;
    ScriptTimeBudget budget;
    budget.limit = episode_budget;

    // 1-2: presence before, the nodes with scripts and their names.
    std::vector<Presence> before;
    // Indexed by node id; its size also records how many nodes existed before any script ran.
    before.reserve(tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i) before.push_back(tree.metas[i].presence);
    auto collected = collect_node_scripts(tree);
    std::unordered_map<FormNodeId, std::size_t> position;
    std::vector<std::string> names;
    // Must run after each change of collected, because dispatch uses one index for both lists. The
    // names are copies, so the views handed to dispatch do not depend on the tree's storage while
    // scripts change it.
    const auto index_collected = [&] {
        position.clear();
        names.clear();
        names.reserve(collected.size());
        for (std::size_t i = 0; i < collected.size(); ++i) {
            position.emplace(collected[i].first, i);
            names.push_back(tree.nodes[collected[i].first].name);
        }
    };
    index_collected();

    // 3: prepare; the preSave gate stays closed.
    (void)runtime.init();
    (void)runtime.reset_for_new_document();
    (void)runtime.set_form_handle(&tree, root);
    runtime.set_data_handle(context.data);
    if (context.static_page_count) (void)runtime.set_static_page_count(*context.static_page_count);
    runtime.set_interactive(true);

    const auto dispatch = [&](std::size_t at, std::string_view activity) {
        dispatch_node_activity(runtime, collected[at].second, collected[at].first, names[at], activity, out, report,
                               budget);
    };
    // 4: the changed field's events.
    if (changed) {
        // A changed field without scripts has no position and is passed over.
        if (const auto found = position.find(changed->field); found != position.end())
            for (const auto kind : changed->events)
                dispatch(found->second, kind == INTERACTIVE_EVENT_CLICK ? "click" : "change");
    }
    // 5: the document activities.
    for (const auto activity : activities)
        for (std::size_t i = 0; i < collected.size(); ++i) dispatch(i, activity);
    // Scripts that added or removed instances (an initialize setting the
    // row count, a click adding a row) leave the list of step 2 behind: the
    // calculations would sum the rows of before and run on removed ones. The
    // list is taken again from the form as it now stands, and the rows that
    // came in get the episode's activities too, as the first rows had them.
    const auto follow_instances = [&](std::uint64_t instance_writes) {
        // The rows that came in may add rows themselves, hence the repetition; the bound ends it
        // for a script that adds a row whenever it runs.
        for (int round = 0; round < 3 && instance_writes != 0; ++round) {
            // Filled from the old list before that is replaced, since newcomers are recognised by
            // their absence from it.
            std::unordered_set<FormNodeId> known;
            if (!activities.empty())
                for (const auto& entry : collected) known.insert(entry.first);
            collected = collect_attached_node_scripts(tree, root, build_parent_map(tree, root));
            index_collected();
            // Without activities the newcomers have nothing to run, so the fresh list is all that
            // is needed.
            if (activities.empty()) return;
            for (const auto activity : activities)
                for (std::size_t i = 0; i < collected.size(); ++i)
                    if (!known.contains(collected[i].first)) dispatch(i, activity);
            const auto m = runtime.take_metadata();
            episode_add_counters(out, m);
            instance_writes = m.js_instance_writes;
        }
    };
    // 6: what the events did.
    const auto events = runtime.take_metadata();
    episode_add_counters(out, events);
    follow_instances(events.js_instance_writes);
    // 7: up to three calculate passes while they keep writing.
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t i = 0; i < collected.size(); ++i) dispatch(i, "calculate");
        const auto m = runtime.take_metadata();
        episode_add_counters(out, m);
        if (m.js_mutations == 0 && m.js_instance_writes == 0) break;
        follow_instances(m.js_instance_writes);
    }
    // Scripts the episode budget answered were never started: count them
    // with the timeouts.
    js_runtime::bump(out.errors, budget.refused);

    // 8-9: detach, then the presence changes of the nodes that existed.
    (void)runtime.set_form_handle(nullptr, root);
    runtime.set_data_handle(nullptr);
    // Nodes added during the episode have no earlier presence to compare with, so the range ends
    // at the shorter of the two sizes.
    for (std::size_t i = 0; i < before.size() && i < tree.size(); ++i) {
        if (tree.metas[i].presence == before[i]) continue;
        out.presence_changes.push_back(
            PresenceChange{tree.nodes[i].name, static_cast<FormNodeId>(i), before[i], tree.metas[i].presence});
    }
    return {std::move(out), std::move(report)};
}

}  // namespace pdf_xfa::dynamic
