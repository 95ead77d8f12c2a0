/*
 * Answers the commands for feedback, session counts, pending crashes, outside links and timing
 * marks. The handlers decode their arguments before doing any work and return at once when that
 * yields nothing, as call.args() has by then rejected the call. The results come from the
 * feedback, session_log, telemetry and perf modules; the code here only picks the inputs and turns
 * the outcome into an answer or a rejection.
 */
#include "folivane_lib/commands/diagnostics_commands.hpp"

#include "commands/handler_support.hpp"
#include "folivane_lib/feedback.hpp"
#include "folivane_lib/perf.hpp"
#include "folivane_lib/session_log.hpp"
#include "folivane_lib/telemetry.hpp"

#include <nlohmann/json.hpp>

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void feedback_document_info(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    auto path = current_path_for_policy(*p->state);
    if (!path) return call.reject(path.error());
    auto info = feedback::document_info(*path);
    if (!info) return call.reject(info.error());
    // Success can still mean there is nothing to describe; the caller then gets JSON null, which
    // is distinct from a rejection.
    call.resolve_json(*info ? dump((*info)->to_json()) : std::string("null"));
}

void feedback_document_bytes(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    auto path = current_path_for_policy(*p->state);
    if (!path) return call.reject(path.error());
    auto bytes = feedback::document_bytes(*path);
    if (!bytes) return call.reject(bytes.error());
    call.resolve_bytes(std::move(*bytes));
}

void session_reliability(Call& call) {
    auto* telemetry = call.state<telemetry::TelemetryState>("telemetry");
    if (!telemetry || !call.args()) return;
    auto path = telemetry->session_log.lock();
    // Without a session log the answer is a default set of counts, so the caller sees the same
    // JSON shape either way.
    if (!path) return call.resolve_json(dump(session_log::SessionCounts{}.to_json()));
    call.resolve_json(dump(session_log::read_counts(**path).to_json()));
}

void open_external_url(Call& call) {
    auto args = call.args();
    if (!args) return;
    // Built on the first call and kept for later ones; used only when the dispatcher manages no
    // opener of its own.
    static telemetry::SpawnUrlOpener fallback;
    telemetry::UrlOpener* opener = call.dispatcher().managed<telemetry::UrlOpener>();
    auto opened = telemetry::open_external_url(args->get<std::string>("url"), opener ? *opener : fallback);
    if (!opened) return call.reject(opened.error());
    call.resolve_json("null");
}

void take_pending_crashes(Call& call) {
    auto* telemetry = call.state<telemetry::TelemetryState>("telemetry");
    if (!telemetry || !call.args()) return;
    std::filesystem::path path;
    {
        auto guard = telemetry->crash_log.lock();
        if (!guard) return call.resolve_json("[]");
        // Copied out so that the guard is released before the crash records are read.
        path = **guard;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& record : telemetry::take_pending_crashes(path)) list.push_back(record.to_json());
    call.resolve_json(dump(list));
}

void perf_mark(Call& call) {
    auto args = call.args();
    if (!args) return;
    perf::perf_mark(args->get<std::string>("name"), args->opt<std::string>("detail"));
    call.resolve_json("null");
}

}  // namespace

void register_diagnostics_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("feedback_document_info", feedback_document_info);
    dispatcher.register_handler("feedback_document_bytes", feedback_document_bytes);
    dispatcher.register_handler("session_reliability", session_reliability);
    dispatcher.register_handler("open_external_url", open_external_url);
    dispatcher.register_handler("take_pending_crashes", take_pending_crashes);
    dispatcher.register_handler("perf_mark", perf_mark);
}

}  // namespace folivane_lib::commands
