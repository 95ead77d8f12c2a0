// folivane-tool xfa-scripts: the merged form's event scripts run once by the
// script driver, with the counters of the run, whether it rolled back, and
// every field's value and presence afterwards.
#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "pdf_xfa/dynamic/driver.hpp"
#include "pdf_xfa/dynamic/som_resolver.hpp"
#include "pdf_xfa/js_runtime/null.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/sandboxed_runtime.hpp"
#include "verbs.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

namespace {

using pdf_xfa::dynamic::ScriptExecutionMode;
namespace form_ns = xfa_layout_engine::form;

std::optional<ScriptExecutionMode> parse_mode(std::string_view text) {
    if (text == "strict") return ScriptExecutionMode::Exact;
    if (text == "best_effort") return ScriptExecutionMode::BestEffort;
    if (text == "sandboxed") return ScriptExecutionMode::Sandboxed;
    return std::nullopt;
}

std::string json_text(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

int run_xfa_scripts(std::span<char*> args) {
    std::optional<std::string> file, password;
    ScriptExecutionMode mode = ScriptExecutionMode::BestEffort;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password" || arg == "--mode") {
            if (i + 1 >= args.size()) return report_failure({"usage", fmt::format("{} needs a value", arg)});
            if (arg == "--mode") {
                const auto parsed = parse_mode(args[++i]);
                if (!parsed)
                    return report_failure(
                        {"usage", fmt::format("unknown mode '{}' (strict, best_effort, sandboxed)", args[i])});
                mode = *parsed;
            } else {
                password = std::string(args[++i]);
                std::memset(args[i], 0, std::strlen(args[i]));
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
    auto loaded = load_merged_form(*file, std::move(password));
    if (!loaded) return report_failure(loaded.error());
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
    auto outcome = pdf_xfa::dynamic::apply_dynamic_scripts_with_runtime(tree, root, mode, runtime, context);
    if (!outcome) return report_failure({"scripts", outcome.error().display()});

    const auto parents =
        std::make_shared<const pdf_xfa::dynamic::ParentMap>(pdf_xfa::dynamic::build_parent_map(tree, root));
    std::vector<form_ns::FormNodeId> order;
    pdf_xfa::dynamic::collect_descendants(tree, root, order);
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
        if (key == "fields" || key == "counters") continue;
        fmt::print("{}: {}\n", key, value.dump());
    }
    for (const auto& [key, value] : counters.items())
        if (value.get<std::uint64_t>() != 0) fmt::print("{}: {}\n", key, value.dump());
    for (const auto& f : fields)
        fmt::print("{}\t{}\t{}\n", f["som"].get<std::string>(), json_text(f["value"].get<std::string>()),
                   f["presence"].get<std::string>());
    return 0;
}

}  // namespace folivane_tool
