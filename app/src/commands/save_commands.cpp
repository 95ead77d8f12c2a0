// "save_pdf": the open document written over its own file or into the export
// locations, atomically; a signed document as an update appended to its
// signed bytes.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void save_pdf(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    AppState& state = *p->state;
    // The path lock is held for the whole save, so the path checked is the
    // path the document belongs to afterwards.
    auto path_guard = state.current_path.lock();
    if (!path_guard) return call.reject(POISONED_LOCK_TEXT);
    AppState::PathSlot& current = **path_guard;
    auto target = security::validate_pdf_output_path(p->args->get<std::string>("path"), policy_view(current));
    if (!target) return call.reject(target.error());
    auto saved = state.with_document_mut([&](OpenDocument& doc) { return save_error::as_text(doc.save_to(*target)); });
    if (!saved) return call.reject(saved.error());
    state.announce_current_history();
    current = *target;
    recovery::clear_recovery_for(call.dispatcher().managed<recovery::RecoveryState>(), state.active_session_id());
    path_guard->release();
    call.resolve_json("null");
}

}  // namespace

void register_save_commands(Dispatcher& dispatcher) { dispatcher.register_handler("save_pdf", save_pdf); }

}  // namespace folivane_lib::commands
