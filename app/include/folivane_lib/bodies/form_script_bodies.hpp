// The form-script commands: the administrator's policy, and the user's
// decision to allow (and run) or forbid a document's scripts.
#pragma once

#include <expected>
#include <string>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/records/answer_records.hpp"

namespace folivane_lib::bodies {

void get_form_scripts_policy(commands::Call& call);

// The two document operations behind "set_form_scripts_allowed", provided
// by the form commands.
class FormScriptOperations {
public:
    virtual ~FormScriptOperations() = default;
    // Records the decision; when scripts are allowed it runs them.
    virtual std::expected<commands::FormScriptsRunReport, std::string> set_scripts_allowed(OpenDocument& doc,
                                                                                           bool allowed) = 0;
    virtual commands::FormScriptsStatus form_scripts_status(const OpenDocument& doc) = 0;
};

// The body of "set_form_scripts_allowed"; registered by the code that
// provides the operations.
void set_form_scripts_allowed(commands::Call& call, FormScriptOperations& operations);

void register_form_script_bodies(commands::Dispatcher& dispatcher);

}  // namespace folivane_lib::bodies
