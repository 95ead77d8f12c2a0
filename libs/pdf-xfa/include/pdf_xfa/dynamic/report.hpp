// The records of an interactive script episode and the report of failed and
// skipped scripts a session keeps across episodes. They live here so that a
// session can hold a report before any JavaScript runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::dynamic {

using xfa_layout_engine::form::FormNodeId;
using xfa_layout_engine::form::Presence;
using xfa_layout_engine::form::ScriptLanguage;

// A node whose presence differs at the end of an episode from its start.
struct PresenceChange {
    std::string name;
    FormNodeId node = 0;
    Presence before = Presence::Visible;
    Presence after = Presence::Visible;
    friend bool operator==(const PresenceChange&, const PresenceChange&) = default;
};

struct InteractiveOutcome {
    std::vector<PresenceChange> presence_changes;
    std::uint64_t executed = 0;
    std::uint64_t failed = 0;
    std::uint64_t mutations = 0;
    std::uint64_t instance_writes = 0;
    std::uint64_t errors = 0;
    friend bool operator==(const InteractiveOutcome&, const InteractiveOutcome&) = default;
};

enum class XfaScriptErrorKind : std::uint8_t { Threw = 0, Timeout = 1, Refused = 2 };

// "threw", "timeout", "refused": what the user is shown.
std::string_view script_error_kind_name(XfaScriptErrorKind kind);

struct XfaScriptError {
    // "Amount:change#2": node name, activity, position in the node's scripts.
    std::string script_id;
    XfaScriptErrorKind kind = XfaScriptErrorKind::Threw;
    friend bool operator==(const XfaScriptError&, const XfaScriptError&) = default;
};

// "{name}:{activity}#{position}".
std::string script_id(std::string_view node_name, std::string_view activity, std::size_t position);

struct XfaScriptReport {
    std::vector<XfaScriptError> errors;
    std::uint64_t skipped_javascript = 0;
    std::uint64_t skipped_formcalc = 0;
    std::uint64_t skipped_other = 0;
    // Every script id entered, once, in byte order.
    std::map<std::string, ScriptLanguage> skipped;

    // Enters the id with its language and counts it; false (and nothing
    // changes) when the id was already known.
    bool skip(const std::string& id, ScriptLanguage language);
    // Folds `other` in: its ids through `skip` in ascending order, then its
    // errors unless one with the same id is already here.
    void merge(XfaScriptReport other);

    friend bool operator==(const XfaScriptReport&, const XfaScriptReport&) = default;
};

}  // namespace pdf_xfa::dynamic
