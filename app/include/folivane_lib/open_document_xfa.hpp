// The XFA form of the open document: a session opened on the whole writable
// model as it stands and kept while the user fills the form (see
// OpenDocument::kept_xfa_session), its field model for the front end, and
// value writes that land in the session and, through it, in the document's
// datasets and form packets.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_lib/records/arg_records.hpp"
#include "pdf_xfa/dynamic/report.hpp"
#include "pdf_xfa/error.hpp"
#include "pdf_xfa/session.hpp"

namespace folivane_lib::pdf_session {

inline constexpr std::string_view XFA_NO_TEMPLATE_TEXT = "This document has no active XFA template to convert.";

// The document's kept session, opened on a full serialisation of the
// writable model when none is kept; its document-level scripts have run
// when form scripts are allowed (and a runtime could be made). Form scripts,
// FormCalc included, run only after consent. "Could not serialize the XFA
// document: {}", "The XFA form could not be opened: {}".
std::expected<pdf_xfa::session::XfaSession*, std::string> xfa_session(OpenDocument& doc);
// The same on a serialisation at hand, scripts run when allowed.
std::expected<pdf_xfa::session::XfaSession, pdf_xfa::error::XfaError> xfa_session_on(
    std::span<const std::uint8_t> bytes, bool scripts_allowed);
// "The XFA form could not be opened: {}".
std::string xfa_open_error(const pdf_xfa::error::XfaError& error);

// The model of the kept session; nothing is written back.
std::expected<commands::XfaFormModelDto, std::string> xfa_form_model(OpenDocument& doc);

// Stores one value without running scripts and writes it into the document;
// the views are rebuilt so the page shows it at once, and one revision is
// counted.
std::expected<void, std::string> set_xfa_field_value(OpenDocument& doc, const commands::XfaWriteRequest& request);

// Commits one value, with the field's scripts when form scripts are allowed;
// written into the document, views rebuilt, one revision counted.
std::expected<commands::XfaCommitResultDto, std::string> commit_xfa_field_value(
    OpenDocument& doc, const commands::XfaWriteRequest& request);

// The refusal as the front end recognises it: "XFA_FIELD_NOT_FOUND: name",
// "XFA_FIELD_READ_ONLY: name", "XFA_FIELD_REJECTED: name: reason", otherwise
// "Could not commit XFA field 'name': error". The name is the request's.
std::string xfa_commit_error(std::string_view name, const pdf_xfa::error::XfaError& error);

// The model of a session as it stands.
commands::XfaFormModelDto xfa_model_of(const pdf_xfa::session::XfaSession& session);
std::vector<commands::XfaScriptErrorDto> xfa_script_errors(const std::vector<pdf_xfa::dynamic::XfaScriptError>& errors);
// "visible", "hidden", "invisible", "inactive".
std::string_view presence_text(xfa_layout_engine::form::Presence presence);

}  // namespace folivane_lib::pdf_session
