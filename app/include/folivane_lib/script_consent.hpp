// Form-script consent: how many form scripts a document holds, by language
// (XFA scripts in JavaScript or FormCalc, JavaScript actions of AcroForm
// fields), and the user's decision, which on the first grant runs them once
// and writes their effect into the document. No form script runs before a
// grant.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "folivane_lib/bodies/form_script_bodies.hpp"
#include "folivane_lib/commands/answer_records.hpp"
#include "folivane_lib/open_document.hpp"

namespace folivane_lib::script_consent {

// The counts, the decision and the content hash; never fails.
commands::FormScriptsStatus form_scripts_status(const OpenDocument& doc);

// Records the decision. The first grant runs the scripts (the XFA form's, or
// the AcroForm calculation) and answers what they changed; a refusal only
// clears the flag, a second grant runs nothing.
std::expected<commands::FormScriptsRunReport, std::string> decide_scripts(OpenDocument& doc, bool allowed);

struct XfaScriptCounts {
    std::uint32_t javascript = 0;
    std::uint32_t formcalc = 0;
    friend bool operator==(const XfaScriptCounts&, const XfaScriptCounts&) = default;
};
// The "<script" elements of XFA text, by language (a textual scan).
XfaScriptCounts count_xfa_scripts(std::string_view text);

// Appends the stream's data, decoded when its filters allow, and a line feed.
void append_stream(const folivane_objkit::document::Document& document, const folivane_objkit::object::Stream& stream,
                   std::string& out);

// Counts the JavaScript /AA actions (C, F, V, K) of a field or widget and of
// its kids into `counters.acroform`; each object once, 64 levels at most.
void count_field_actions(const folivane_objkit::document::Document& document,
                         const folivane_objkit::object::Object& object, commands::FormScriptsStatus& counters,
                         std::set<folivane_objkit::object::ObjectId>& visited, std::uint32_t depth);

// The operations the "set_form_scripts_allowed" body runs.
class FormScriptOperations final : public bodies::FormScriptOperations {
public:
    std::expected<commands::FormScriptsRunReport, std::string> set_scripts_allowed(OpenDocument& doc,
                                                                                   bool allowed) override {
        return decide_scripts(doc, allowed);
    }
    commands::FormScriptsStatus form_scripts_status(const OpenDocument& doc) override {
        return script_consent::form_scripts_status(doc);
    }
};

// Registers "set_form_scripts_allowed" over these operations.
void register_commands(commands::Dispatcher& dispatcher);

}  // namespace folivane_lib::script_consent
