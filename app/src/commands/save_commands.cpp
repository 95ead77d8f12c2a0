// "save_pdf": the open document written over its own file or into the export
// locations, atomically; a signed document as an update appended to its
// signed bytes.
#include <filesystem>
#include <string_view>

#include "commands/handler_support.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/disk_stamp.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

constexpr std::string_view FILE_CHANGED_ON_DISK_TEXT =
    "file-changed-on-disk: another program changed this file since it was opened or last saved here";

bool same_file_path(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    return ea || eb ? a == b : ca == cb;
}

// Whether another program changed the document's own file since it was read
// or last saved here. A file that is gone loses nothing by a save.
bool changed_on_disk(const OpenDocument& doc, const std::string& path) {
    const auto& known = doc.disk_file();
    if (!known || !same_file_path(known->path, path)) return false;
    const auto now = stamp_of(path);
    return now && *now != known->stamp;
}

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
        // Writing over another program's change would lose it: the user is
        // asked first.
        if (!overwrite_changed && current && same_file_path(*current, *target) && changed_on_disk(doc, *target))
            return std::unexpected(std::string(FILE_CHANGED_ON_DISK_TEXT));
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
