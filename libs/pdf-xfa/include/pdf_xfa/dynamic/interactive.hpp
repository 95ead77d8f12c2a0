// One interactive script episode: the JavaScript a session runs when it
// becomes interactive (initialize, docReady) and when the user commits a
// field (the field's click/change, then up to three calculate passes), on a
// sandboxed runtime with user events allowed. Every failure is absorbed,
// counted and entered once per script id in the episode's report.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_xfa/dynamic/driver.hpp"
#include "pdf_xfa/dynamic/report.hpp"
#include "pdf_xfa/js_runtime/runtime.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::dynamic {

// Event kinds of a changed field: 0 "change", 1 "click".
inline constexpr std::uint8_t INTERACTIVE_EVENT_CHANGE = 0;
inline constexpr std::uint8_t INTERACTIVE_EVENT_CLICK = 1;

// Script time one episode may spend in all; once spent, the remaining
// JavaScript scripts are not started and are answered as timeouts. Each
// script's own 100 ms stays: this bounds a form of many slow scripts.
inline constexpr std::chrono::milliseconds EPISODE_SCRIPT_BUDGET{2000};

// Script time spent so far, on the monotonic clock, against a limit.
struct ScriptTimeBudget {
    std::chrono::steady_clock::duration limit = EPISODE_SCRIPT_BUDGET;
    std::chrono::steady_clock::duration spent{0};
    // Scripts answered as timeouts without being started.
    std::uint64_t refused = 0;
    bool exhausted() const { return spent >= limit; }
};

struct InteractiveChange {
    FormNodeId field = 0;
    std::vector<std::uint8_t> events;
};

// "threw" for PanicCaptured and ScriptError, "timeout" for Timeout and
// WallTimeExceeded, "refused" for the rest.
XfaScriptErrorKind error_kind_of(const js_runtime::SandboxError& error);

// Runs the node's scripts of `activity` (exact match): JavaScript through the
// runtime, other languages entered in the report as skipped.
void dispatch_node_activity(js_runtime::XfaJsRuntime& runtime, std::span<const EventScript> scripts, FormNodeId node,
                            std::string_view node_name, std::string_view activity, InteractiveOutcome& outcome,
                            XfaScriptReport& report, ScriptTimeBudget& budget);

// One episode; it always succeeds. The context's data DOM and page count are
// handed to the runtime so $data, $record and numPages read right.
std::pair<InteractiveOutcome, XfaScriptReport> run_interactive_episode(
    FormTree& tree, FormNodeId root, js_runtime::XfaJsRuntime& runtime, const std::optional<InteractiveChange>& changed,
    std::span<const std::string_view> activities, const ScriptContext& context = {},
    std::chrono::steady_clock::duration episode_budget = EPISODE_SCRIPT_BUDGET);

}  // namespace pdf_xfa::dynamic
