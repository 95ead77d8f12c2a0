// "save_pdf": the open document written over its own file or into the export
// locations, atomically; a signed document as an update appended to its
// signed bytes.
#include <string_view>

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
    const bool overwrite_changed = p->args->opt<bool>("overwriteChanged").value_or(false);
    auto saved = state.with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
        if (auto asked = refuse_over_change(doc, current, *target, overwrite_changed); !asked) return asked;
        if (auto written = save_error::as_text(doc.save_to(*target)); !written) return written;
        doc.set_disk_file(stamped(*target));
        return {};
    });
    if (!saved) return call.reject(saved.error());
    state.announce_current_history();
    current = *target;
    recovery::clear_recovery_for(call.dispatcher().managed<recovery::RecoveryState>(), state.active_session_id());
    path_guard->release();
    call.resolve_json("null");
}

// Asked when the window comes back to the front: a document with no unsaved
// changes is offered the file as it is now.
void file_changed_on_disk(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    auto path = current_path_for_policy(*p->state);
    if (!path) return call.reject(path.error());
    call.answer(p->state->with_document([&](const OpenDocument& doc) -> Text {
        return std::string(*path && changed_on_disk(doc, **path) ? "true" : "false");
    }));
}

}  // namespace

void register_save_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("save_pdf", save_pdf);
    dispatcher.register_handler("file_changed_on_disk", file_changed_on_disk);
}

}  // namespace folivane_lib::commands
