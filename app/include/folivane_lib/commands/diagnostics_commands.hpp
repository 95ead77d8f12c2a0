// The feedback, crash-report and diagnostics commands: "feedback_document_info",
// "feedback_document_bytes", "session_reliability", "open_external_url",
// "take_pending_crashes" and "perf_mark". The crash and session commands use
// the managed TelemetryState; "open_external_url" the managed UrlOpener when
// one is registered, else xdg-open.
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

void register_diagnostics_commands(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
