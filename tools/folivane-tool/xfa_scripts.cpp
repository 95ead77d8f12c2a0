// folivane-tool xfa-scripts: the merged form's event scripts run once by the
// script driver, with the counters of the run, whether it rolled back, and
// every field's value and presence afterwards. With --commit NAME=VALUE the
// form is filled as an interactive session fills it instead: a document
// episode (initialize, docReady) and then the commit episode of that field,
// each on a fresh sandboxed runtime.
#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_support/counted.hpp"
#include "pdf_xfa/dynamic/driver.hpp"
#include "pdf_xfa/dynamic/formcalc_write.hpp"
#include "pdf_xfa/dynamic/interactive.hpp"
#include "pdf_xfa/dynamic/som_resolver.hpp"
#include "pdf_xfa/js_runtime/null.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/sandboxed_runtime.hpp"
#include "pdf_xfa/session.hpp"
#include "verbs.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

namespace {

using pdf_xfa::dynamic::ScriptExecutionMode;
namespace form_ns = xfa_layout_engine::form;

// Loads a merged form, runs its scripts on the tree in place and reports the state they leave.
// Without a commit, one driver run in the chosen mode is followed by a walk over the fields. With
// a commit, the fields are recorded first, two interactive episodes run with the value stored
// between them, and a second record is compared with the first. Both ways build a JSON object
// first and print their text from the same results, so the key names tie the builders to the
// printers.
std::optional<ScriptExecutionMode> parse_mode(std::string_view text) {
    if (text == "strict") return ScriptExecutionMode::Exact;
    if (text == "best_effort") return ScriptExecutionMode::BestEffort;
    if (text == "sandboxed") return ScriptExecutionMode::Sandboxed;
    return std::nullopt;
}

// Quoting escapes tabs and line breaks, so a value cannot break the tab-separated lines it is
// printed in. Invalid UTF-8 is replaced instead of making dump throw.
std::string json_text(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A field as --commit lists it: where it is, its value and its presence.
struct CommitFieldState {
    form_ns::FormNodeId id = 0;
    std::string som;
    std::string value;
    form_ns::Presence presence = form_ns::Presence::Visible;
};

// "[0]" steps left out, as the session names a field: form1.Row[0].Qty and
// form1.Row.Qty are one field.
std::string commit_som_key(std::string_view som) {
    std::string out;
    out.reserve(som.size());
    for (std::size_t i = 0; i < som.size(); ++i) {
        // "form1[0].Row[1].Qty[0]" becomes "form1.Row[1].Qty". Adding 2 here and 1 in the loop
        // header passes the three characters; near the end substr just returns a shorter piece,
        // which cannot match.
        if (som.substr(i, 3) == "[0]") {
            i += 2;
            continue;
        }
        out += som[i];
    }
    return out;
}

// Takes a snapshot of the fields below the root, with copied strings, so it stays valid while
// scripts change the tree. The parent map and the order are rebuilt on each call because instances
// may have been added since the last one.
std::vector<CommitFieldState> commit_field_states(form_ns::FormTree& tree, form_ns::FormNodeId root) {
    const auto parents =
        std::make_shared<const pdf_xfa::dynamic::ParentMap>(pdf_xfa::dynamic::build_parent_map(tree, root));
    std::vector<form_ns::FormNodeId> order;
    pdf_xfa::dynamic::collect_descendants(tree, root, order);
    std::vector<CommitFieldState> out;
    for (const auto id : order) {
        const auto* field = std::get_if<form_ns::node_type::Field>(&tree.nodes[id].node_type);
        if (!field) continue;
        // The resolver is made anew for each field, with that field as its current node, and is
        // used here just to read the field's SOM path.
        pdf_xfa::dynamic::FormTreeSomResolver at(tree, parents, root, id);
        out.push_back({id, at.read_property(id, pdf_xfa::dynamic::PropertyKind::SomExpression).text(), field->value,
                       tree.metas[id].presence});
    }
    return out;
}

// Used for both episodes. The text output of run_xfa_commit reads these keys back by name, so a
// renamed key has to be changed there too.
nlohmann::ordered_json commit_outcome_json(const pdf_xfa::dynamic::InteractiveOutcome& o) {
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();
    for (const auto& c : o.presence_changes)
        changes.push_back({{"name", c.name},
                           {"node", c.node},
                           {"before", std::string(pdf_xfa::dynamic::presence_name(c.before))},
                           {"after", std::string(pdf_xfa::dynamic::presence_name(c.after))}});
    return {{"presence_changes", changes},
            {"executed", o.executed},
            {"failed", o.failed},
            {"mutations", o.mutations},
            {"instance_writes", o.instance_writes},
            {"errors", o.errors}};
}

std::string_view commit_language_name(form_ns::ScriptLanguage language) {
    switch (language) {
        case form_ns::ScriptLanguage::FormCalc:
            return "formcalc";
        case form_ns::ScriptLanguage::JavaScript:
            return "javascript";
        default:
            return "other";
    }
}

// The text output takes its counts from the report directly; the map of skipped script ids and
// their languages is seen in the JSON alone.
nlohmann::ordered_json commit_report_json(const pdf_xfa::dynamic::XfaScriptReport& r) {
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    for (const auto& e : r.errors)
        errors.push_back(
            {{"script_id", e.script_id}, {"kind", std::string(pdf_xfa::dynamic::script_error_kind_name(e.kind))}});
    nlohmann::ordered_json skipped = nlohmann::ordered_json::object();
    for (const auto& [id, language] : r.skipped) skipped[id] = std::string(commit_language_name(language));
    return {{"errors", errors},
            {"skipped_javascript", r.skipped_javascript},
            {"skipped_formcalc", r.skipped_formcalc},
            {"skipped_other", r.skipped_other},
            {"skipped", skipped}};
}

// The document episode, the value stored, then the field's commit episode
// (click then change for check boxes, radio buttons and buttons, change for
// the rest), each on its own runtime as a session runs them.
int run_xfa_commit(LoadedXfaForm& loaded, std::string_view name, std::string_view value, bool json) {
    namespace dyn = pdf_xfa::dynamic;
    using pdf_xfa::js_runtime::sandbox_backend::SandboxedRuntime;
    auto& tree = loaded.form.tree;
    const auto root = loaded.form.root;
    // Taken before any script runs, so the changed fields listed at the end include what the
    // document episode did, not just the effects of the commit.
    const auto before = commit_field_states(tree, root);
    // Holds a plain pointer to the data DOM, which the loaded form keeps alive through both
    // episodes.
    const dyn::ScriptContext context{loaded.data.get(), std::nullopt};

    SandboxedRuntime document_runtime;
    (void)document_runtime.init();
    // The result of init is dropped above; this test decides whether the run goes on, so that a
    // dead engine is reported instead of an episode without scripts.
    if (!document_runtime.engine_usable())
        return report_failure({"scripts", "the sandboxed JavaScript engine did not start"});
    constexpr std::string_view document_activities[] = {"initialize", "docReady"};
    // No field has changed yet, hence the nullopt: this episode is driven by the list of
    // activities. The commit episode below is the reverse, with a change and an empty list.
    auto [document_outcome, report] =
        dyn::run_interactive_episode(tree, root, document_runtime, std::nullopt, document_activities, context);

    // The field is looked up after the document episode, whose scripts may
    // have added instances: NAME is the end of one field's SOM path, whole
    // steps only ("form1.Row[1].Qty", "Row[1].Qty" or a unique "Total").
    const std::string key = "." + commit_som_key(name);
    std::optional<form_ns::FormNodeId> target;
    for (const auto& f : commit_field_states(tree, root)) {
        // The dot put before both sides makes the match start at a step: "Qty" finds
        // "form1.Row[1].Qty" but not "form1.TotalQty". As "[0]" is dropped on both sides,
        // "Row.Qty" means the first row, while a bare "Qty" in a form with two such rows is
        // ambiguous and is refused below.
        if (!("." + commit_som_key(f.som)).ends_with(key)) continue;
        if (target)
            return report_failure(
                {"usage", fmt::format("'{}' names more than one field; give more of its SOM path", name)});
        target = f.id;
    }
    if (!target) return report_failure({"usage", fmt::format("no field '{}' in the form", name)});
    // The get cannot throw, since the snapshot lists Field nodes only. The value goes in after the
    // document episode and before the commit episode, so the commit scripts see the new value and
    // the document scripts saw the old one.
    std::get<form_ns::node_type::Field>(tree.nodes[*target].node_type).value = std::string(value);

    using pdf_xfa::session::XfaFieldType;
    // Relies on ui_kind using the same numbers as XfaFieldType.
    const auto kind = static_cast<XfaFieldType>(tree.metas[*target].ui_kind);
    dyn::InteractiveChange changed{*target, {dyn::INTERACTIVE_EVENT_CHANGE}};
    if (kind == XfaFieldType::Checkbox || kind == XfaFieldType::RadioGroup || kind == XfaFieldType::Button)
        changed.events = {dyn::INTERACTIVE_EVENT_CLICK, dyn::INTERACTIVE_EVENT_CHANGE};
    SandboxedRuntime commit_runtime;
    auto [commit_outcome, commit_report] =
        dyn::run_interactive_episode(tree, root, commit_runtime, changed, {}, context);
    // One report then covers both episodes; commit_report is moved from and must not be read
    // afterwards.
    report.merge(std::move(commit_report));

    // Points into the first snapshot, which therefore has to outlive the map and stay unmodified;
    // it is const for the rest of the function.
    std::unordered_map<form_ns::FormNodeId, const CommitFieldState*> was;
    for (const auto& f : before) was.emplace(f.id, &f);
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    // Matched by node id, not by path, since a path can shift when instances are added. A field
    // that is gone from the tree is not listed, because the loop walks the later snapshot.
    for (const auto& f : commit_field_states(tree, root)) {
        const auto old = was.find(f.id);
        if (old != was.end() && old->second->value == f.value && old->second->presence == f.presence) continue;
        nlohmann::ordered_json entry{{"id", f.id}, {"som", f.som}};
        // A null "before" marks a field that the scripts added; the text output shows it as
        // "(new)".
        entry["before"] = old == was.end() ? nlohmann::ordered_json(nullptr)
                                           : nlohmann::ordered_json{
                                                 {"value", old->second->value},
                                                 {"presence", std::string(dyn::presence_name(old->second->presence))}};
        entry["after"] = {{"value", f.value}, {"presence", std::string(dyn::presence_name(f.presence))}};
        fields.push_back(std::move(entry));
    }
    nlohmann::ordered_json out;
    out["field"] = name;
    // The size is enough to tell the two cases apart, as the list is either change alone or click
    // and change.
    out["events"] = changed.events.size() == 2 ? "click, change" : "change";
    out["document"] = commit_outcome_json(document_outcome);
    out["commit"] = commit_outcome_json(commit_outcome);
    out["report"] = commit_report_json(report);
    out["changed_fields"] = fields;
    if (json) {
        fmt::print("{}\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        return 0;
    }
    fmt::print("field: {} ({})\n", name, out["events"].get<std::string>());
    for (const char* episode : {"document", "commit"}) {
        const auto& o = out[episode];
        fmt::print("{}: executed {}, failed {}, mutations {}, instance_writes {}, errors {}\n", episode,
                   o["executed"].dump(), o["failed"].dump(), o["mutations"].dump(), o["instance_writes"].dump(),
                   o["errors"].dump());
        for (const auto& c : o["presence_changes"])
            fmt::print("{} presence: {} {} -> {}\n", episode, c["name"].get<std::string>(),
                       c["before"].get<std::string>(), c["after"].get<std::string>());
    }
    fmt::print("report: {}, skipped javascript {}, formcalc {}, other {}\n",
               folivane_support::text::counted(report.errors.size(), "error", "errors"), report.skipped_javascript,
               report.skipped_formcalc, report.skipped_other);
    for (const auto& e : report.errors) fmt::print("error: {} {}\n", e.script_id, dyn::script_error_kind_name(e.kind));
    // These entries were copied into the output object, so the local array is still whole here.
    for (const auto& f : fields) {
        const auto& b = f["before"];
        fmt::print("{}\t{}\t{} -> {}\t{}\n", f["som"].get<std::string>(),
                   b.is_null() ? std::string("(new)") : json_text(b["value"].get<std::string>()),
                   b.is_null() ? std::string("(new)") : b["presence"].get<std::string>(),
                   json_text(f["after"]["value"].get<std::string>()), f["after"]["presence"].get<std::string>());
    }
    return 0;
}

}  // namespace

// Parses the arguments, loads the form and then takes one of two ways: a commit goes to
// run_xfa_commit and returns from there, anything else is a single driver run reported below. A
// run that rolled back still returns 0 and is told by its "rolled_back" entry.
int run_xfa_scripts(std::span<char*> args) {
    std::optional<std::string> file, password;
    ScriptExecutionMode mode = ScriptExecutionMode::BestEffort;
    bool json = false, mode_given = false;
    std::optional<std::pair<std::string, std::string>> commit;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password" || arg == "--mode" || arg == "--commit") {
            if (i + 1 >= args.size()) return report_failure({"usage", fmt::format("{} needs a value", arg)});
            if (arg == "--commit") {
                const std::string_view pair = args[++i];
                const auto eq = pair.find('=');
                // Splits at the first '=', so "Total=a=b" stores "a=b" in Total. "Total=" is
                // accepted and empties the field, while "=5" has no name and is refused.
                if (eq == std::string_view::npos || eq == 0)
                    return report_failure({"usage", fmt::format("--commit takes NAME=VALUE, got '{}'", pair)});
                commit.emplace(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
            } else if (arg == "--mode") {
                // Recorded apart from the mode, whose default is best effort: otherwise a commit
                // without --mode would look like a conflict and be refused below.
                mode_given = true;
                const auto parsed = parse_mode(args[++i]);
                if (!parsed)
                    return report_failure(
                        {"usage", fmt::format("unknown mode '{}' (strict, best_effort, sandboxed)", args[i])});
                mode = *parsed;
            } else {
                password = take_secret(args[++i]);
            }
        } else if (arg == "--json") {
            json = true;
        } else if (!file && !arg.starts_with("--")) {
            file = std::string(arg);
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!file) return report_failure({"usage", "no file given"});
    // A commit's episodes run only in the sandbox.
    if (commit && mode_given && mode != ScriptExecutionMode::Sandboxed)
        return report_failure({"usage", "--commit runs the form's JavaScript sandboxed; --mode can only be sandboxed"});
    // The password is moved into the loader, which takes it by value and wipes it, so it must not
    // be used after this call.
    auto loaded = load_merged_form(*file, std::move(password));
    if (!loaded) return report_failure(loaded.error());
    if (commit) return run_xfa_commit(*loaded, commit->first, commit->second, json);
    auto& tree = loaded->form.tree;
    const auto root = loaded->form.root;
    // The sandboxed mode runs the JavaScript in the sandboxed engine; the
    // other modes never start a script.
    std::unique_ptr<pdf_xfa::js_runtime::XfaJsRuntime> runtime_owner;
    if (mode == ScriptExecutionMode::Sandboxed)
        runtime_owner = std::make_unique<pdf_xfa::js_runtime::sandbox_backend::SandboxedRuntime>();
    else
        runtime_owner = std::make_unique<pdf_xfa::js_runtime::null::NullRuntime>();
    auto& runtime = *runtime_owner;
    const pdf_xfa::dynamic::ScriptContext context{loaded->data.get(), std::nullopt};
    // Changes the tree in place, so the fields read below are those the run left. An error here
    // ends the verb without a field list.
    auto outcome = pdf_xfa::dynamic::apply_dynamic_scripts_with_runtime(tree, root, mode, runtime, context);
    if (!outcome) return report_failure({"scripts", outcome.error().display()});

    // Built after the run, because a map or order made earlier could miss nodes the scripts added.
    const auto parents =
        std::make_shared<const pdf_xfa::dynamic::ParentMap>(pdf_xfa::dynamic::build_parent_map(tree, root));
    std::vector<form_ns::FormNodeId> order;
    pdf_xfa::dynamic::collect_descendants(tree, root, order);
    // The ordered type keeps the keys as inserted, which is also the order of the text lines
    // printed from it.
    nlohmann::ordered_json out;
    out["mode"] = std::string(pdf_xfa::dynamic::mode_name(mode));
    out["rolled_back"] = outcome->rolled_back;
    out["changes"] = outcome->changes;
    out["js_skipped"] = outcome->js_skipped;
    out["other_skipped"] = outcome->other_skipped;
    out["formcalc_run"] = outcome->formcalc_run;
    out["formcalc_errors"] = outcome->formcalc_errors;
    out["js_present"] = outcome->js_present;
    out["output_quality"] = std::string(pdf_xfa::dynamic::mode_name(outcome->output_quality));
    nlohmann::ordered_json counters;
    const auto values = outcome->metadata.values();
    const auto& names = pdf_xfa::js_runtime::RuntimeMetadata::names();
    // values and names are two parallel lists, so a counter is labelled by its position.
    for (std::size_t i = 0; i < values.size(); ++i) counters[std::string(names[i])] = values[i];
    out["counters"] = counters;
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const auto id : order) {
        const auto* field = std::get_if<form_ns::node_type::Field>(&tree.nodes[id].node_type);
        if (!field) continue;
        pdf_xfa::dynamic::FormTreeSomResolver at(tree, parents, root, id);
        fields.push_back({{"id", id},
                          {"name", tree.nodes[id].name},
                          {"som", at.read_property(id, pdf_xfa::dynamic::PropertyKind::SomExpression).text()},
                          {"value", field->value},
                          {"presence", std::string(pdf_xfa::dynamic::presence_name(tree.metas[id].presence))}});
    }
    out["fields"] = fields;
    if (json) {
        fmt::print("{}\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        return 0;
    }
    for (const auto& [key, value] : out.items()) {
        // Both have their own loops below, where they are printed in a shorter form than raw JSON.
        if (key == "fields" || key == "counters") continue;
        fmt::print("{}: {}\n", key, value.dump());
    }
    // Counters at zero are left out of the text to keep it short; the JSON output has them too.
    for (const auto& [key, value] : counters.items())
        if (value.get<std::uint64_t>() != 0) fmt::print("{}: {}\n", key, value.dump());
    for (const auto& f : fields)
        fmt::print("{}\t{}\t{}\n", f["som"].get<std::string>(), json_text(f["value"].get<std::string>()),
                   f["presence"].get<std::string>());
    return 0;
}

}  // namespace folivane_tool
