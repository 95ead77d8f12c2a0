// Form-script consent: how many form scripts a document holds, by language
// (XFA scripts in JavaScript or FormCalc, JavaScript actions of AcroForm
// fields), and the user's decision, which on the first grant runs them once
// and writes their effect into the document. No form script runs before a
// grant.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_lib/bodies/form_script_bodies.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/records/answer_records.hpp"

namespace folivane_lib::script_consent {

// The counts, the decision and the content hash; never fails.
commands::FormScriptsStatus form_scripts_status(const OpenDocument& doc);
// The scripts of the model's form (form_scripts_status's counts).
pdf_session::FormScriptCounts count_form_scripts(const folivane_objkit::document::Document& document);

// What a grant on an XFA form needs from the XFA form session: the fields of
// a session opened on the document's bytes without scripts (the values
// before), the document's own session opened with scripts allowed (the values
// after and the script errors of its run), and the write of that session into
// the writable model.
struct XfaScriptedSession {
    std::vector<commands::XfaFieldDto> fields;
    std::vector<commands::XfaScriptErrorDto> script_errors;
};
class XfaGrantSessions {
public:
    virtual ~XfaGrantSessions() = default;
    virtual std::expected<std::vector<commands::XfaFieldDto>, std::string> fields_without_scripts(
        const pdf_session::Bytes& bytes) = 0;
    virtual std::expected<XfaScriptedSession, std::string> open_scripted(OpenDocument& doc) = 0;
    // Writes the session of the last open_scripted into the writable model.
    virtual std::expected<void, std::string> write_scripted(OpenDocument& doc) = 0;
};

// (name, value) of each field, in field order.
using FieldValuePairs = std::vector<std::pair<std::string, std::string>>;
FieldValuePairs field_value_pairs(const std::vector<commands::XfaFieldDto>& fields);
// Positions, up to the shorter list, whose name or value differ.
std::uint32_t count_changed_pairs(const FieldValuePairs& before, const FieldValuePairs& after);

// The XFA run of a grant: values before, the scripted session, nothing
// written when a script timed out, else the session written back when a
// value changed; every script error listed by its id and kind.
std::expected<commands::FormScriptsRunReport, std::string> run_granted_xfa_scripts(OpenDocument& doc,
                                                                                   XfaGrantSessions& sessions);

// Records the decision. The first grant runs the scripts (the XFA form's, or
// the AcroForm calculation) and answers what they changed; a refusal only
// clears the flag, a second grant runs nothing. Without XFA sessions (none
// given) an XFA form's grant runs nothing and answers ran false.
std::expected<commands::FormScriptsRunReport, std::string> decide_scripts(OpenDocument& doc, bool allowed,
                                                                          XfaGrantSessions* xfa_sessions = nullptr);

// The XFA sessions of the open document: a session on the given bytes with
// no script run, and the document's session (scripts allowed) kept until it
// is written back.
std::unique_ptr<XfaGrantSessions> document_xfa_sessions();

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
    // An XFA form's grant runs through the document's own XFA sessions.
    std::expected<commands::FormScriptsRunReport, std::string> set_scripts_allowed(OpenDocument& doc,
                                                                                   bool allowed) override;
    commands::FormScriptsStatus form_scripts_status(const OpenDocument& doc) override {
        return script_consent::form_scripts_status(doc);
    }
};

// Registers "set_form_scripts_allowed" over these operations.
void register_commands(commands::Dispatcher& dispatcher);

}  // namespace folivane_lib::script_consent
