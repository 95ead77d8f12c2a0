#include "folivane_lib/bodies/form_script_bodies.hpp"

#include <nlohmann/json.hpp>

#include "folivane_lib/form_scripts_policy.hpp"

namespace folivane_lib::bodies {

namespace policy = form_scripts_policy;

void get_form_scripts_policy(commands::Call& call) {
    if (!call.args()) return;
    const auto current = policy::current();
    call.resolve_json(current ? nlohmann::json(std::string(policy::to_text(*current))).dump() : "null");
}

void set_form_scripts_allowed(commands::Call& call, FormScriptOperations& operations) {
    AppState* state = call.state<AppState>("state");
    if (!state) return;
    auto args = call.args();
    if (!args) return;
    const bool allowed = args->get<bool>("allowed");
    if (allowed && policy::current() == policy::FormScriptsPolicy::Never) return call.reject(policy::never_text());
    auto outcome = state->with_document_edit(
        "run-form-scripts", [&](OpenDocument& doc) -> std::expected<commands::FormScriptsOutcome, std::string> {
            auto report = operations.set_scripts_allowed(doc, allowed);
            if (!report) return std::unexpected(std::move(report.error()));
            return commands::FormScriptsOutcome{operations.form_scripts_status(doc), std::move(*report)};
        });
    if (!outcome) return call.reject(outcome.error());
    call.resolve_json(outcome->to_json().dump());
}

void register_form_script_bodies(commands::Dispatcher& dispatcher) {
    dispatcher.register_handler("get_form_scripts_policy", get_form_scripts_policy);
}

}  // namespace folivane_lib::bodies
