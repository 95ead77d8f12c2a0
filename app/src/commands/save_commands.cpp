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
        // Another program changed the document's own file since it was read
        // or last saved here: writing over it would lose that change, so the
        // user is asked first. A file that is gone loses nothing.
        if (!overwrite_changed && doc.disk_stamp() && current && same_file_path(*current, *target)) {
            const auto now = stamp_of(*target);
            if (now && *now != *doc.disk_stamp()) return std::unexpected(std::string(FILE_CHANGED_ON_DISK_TEXT));
        }
        if (auto written = save_error::as_text(doc.save_to(*target)); !written) return written;
        doc.set_disk_stamp(stamp_of(*target));
        return {};
    });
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
