/*
 * Reads the policy on scripts in forms and switches scripts on or off for the open document. The
 * switch runs as a document edit through the operations object its caller passes in, and the
 * policy is checked before that edit begins.
 */
#include "folivane_lib/bodies/form_script_bodies.hpp"

#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/form_scripts_policy.hpp"

#include <nlohmann/json.hpp>

namespace folivane_lib::bodies {

namespace policy = form_scripts_policy;

void get_form_scripts_policy(Call& call) {
    if (!start(call, false)) return;
    // With no policy set the answer is JSON null, not an error.
    const auto current = policy::current();
    answer_json(call, current ? Json(std::string(policy::to_text(*current))) : Json(nullptr));
}

void set_form_scripts_allowed(Call& call, FormScriptOperations& operations) {
    auto begun = start(call);
    if (!begun) return;
    const bool allowed = begun->args.get<bool>("allowed");
    // Only switching on is refused: under Never a call with allowed=false still goes through. An
    // unset policy compares unequal to Never and passes too.
    if (allowed && policy::current() == policy::FormScriptsPolicy::Never) return call.reject(policy::never_text());
    auto outcome = begun->state->with_document_edit(
        "run-form-scripts", [&](OpenDocument& doc) -> std::expected<commands::FormScriptsOutcome, std::string> {
            // The change comes first, so the status read after it describes the new state.
            auto report = operations.set_scripts_allowed(doc, allowed);
            if (!report) return std::unexpected(std::move(report.error()));
            return commands::FormScriptsOutcome{operations.form_scripts_status(doc), std::move(*report)};
        });
    if (!outcome) return call.reject(outcome.error());
    answer_json(call, outcome->to_json());
}

void register_form_script_bodies(commands::Dispatcher& dispatcher) {
    dispatcher.register_handler("get_form_scripts_policy", get_form_scripts_policy);
}

}  // namespace folivane_lib::bodies
