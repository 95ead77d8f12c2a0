#include "folivane_lib/bodies/dialog_bodies.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "commands/handler_support.hpp"
#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/dialog_path.hpp"
#include "folivane_lib/disk_stamp.hpp"
#include "folivane_lib/image_pick.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::bodies {

namespace {

FileDialogRequest pdf_request() { return {{DialogFilter{"PDF", {"pdf"}}}, {}}; }

// The application handle, or the call is refused (a tool without a host, a
// host whose dialogs nobody answers).
AppHandle* handle_of(Call& call) {
    AppHandle* app = call.app();
    if (!app) {
        call.reject("the application handle is not available for command `" + std::string(call.name()) + "`");
        return nullptr;
    }
    if (!app->has_file_dialogs()) {
        call.reject(std::string(FILE_DIALOGS_UNAVAILABLE));
        return nullptr;
    }
    return app;
}

// The save of both save-as dialogs: under the current-path lock, the save
// through the document lock, then the announcement, the new path and the
// emptied recovery slot, in that order. The file chooser's own question
// about replacing a file does not know that another program changed the
// document's file: picked as the target, it is refused as Save refuses it
// until the user says to overwrite ("overwriteChanged").
// `suffix` goes before the extension of the proposed name ("-unsigned").
template <class Save>
void save_as(Call& call, Save save, std::string_view suffix = {}) {
    auto begun = start(call);
    if (!begun) return;
    AppState* state = begun->state;
    AppHandle* app = handle_of(call);
    if (!app) return;
    // The dialog proposes the document's own name in its own folder: the
    // whole path, which the dialog splits into the two.
    FileDialogRequest request = pdf_request();
    if (auto current = state->current_path.lock(); current && **current) {
        std::filesystem::path proposed(***current);
        if (!suffix.empty()) proposed.replace_filename(proposed.stem().string() + std::string(suffix) + ".pdf");
        request.default_name = proposed.string();
    }
    auto chosen = app->save_file_dialog(request);
    if (!chosen) return call.resolve_json("null");
    auto text = dialog_path_to_string(dialog_result_of(*chosen));
    if (!text) return call.reject(text.error());
    auto path = security::validate_dialog_output_path(*text, security::PDF_EXTENSIONS);
    if (!path) return call.reject(path.error());
    const bool overwrite_changed = begun->args.opt<bool>("overwriteChanged").value_or(false);

    auto current = state->current_path.lock();
    if (!current) return call.reject(POISONED_LOCK_TEXT);
    auto saved = state->with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
        if (auto asked = commands::handlers::refuse_over_change(doc, **current, *path, overwrite_changed); !asked)
            return asked;
        if (auto written = save(doc, std::filesystem::path(*path)); !written) return written;
        // The file saved is the document's file from now on: a later
        // change of it by another program is told as one of the file
        // opened.
        doc.set_disk_file(stamped(*path));
        return {};
    });
    if (!saved) {
        current->release();
        return call.reject(saved.error());
    }
    state->announce_current_history();
    **current = *path;
    // The recovery copy of a saved document is stale. clear_recovery takes
    // the session-book lock, which comes after the current-path lock.
    recovery::clear_recovery(state, call.dispatcher().managed<recovery::RecoveryState>());
    current->release();
    answer_json(call, Json(*path));
}

}  // namespace

void pick_pdf_dialog(Call& call) {
    if (!start(call, false)) return;
    AppHandle* app = handle_of(call);
    if (!app) return;
    auto chosen = app->open_file_dialog(pdf_request());
    if (!chosen) return call.resolve_json("null");
    auto text = dialog_path_to_string(dialog_result_of(*chosen));
    if (!text) return call.reject(text.error());
    auto path = security::validate_existing_file(*text, security::PDF_EXTENSIONS);
    if (!path) return call.reject(path.error());
    answer_json(call, Json(*path));
}

void pick_image_dialog(Call& call) {
    if (!start(call, false)) return;
    AppHandle* app = handle_of(call);
    if (!app) return;
    auto chosen = app->open_file_dialog({{DialogFilter{"Image", {"png", "jpg", "jpeg"}}}, {}});
    if (!chosen) return call.resolve_json("null");
    auto path = dialog_path_to_string(dialog_result_of(*chosen));
    if (!path) return call.reject("Invalid picture path: " + dialog_path_failure_reason(path.error()));
    auto url = image_pick::read_picture(std::filesystem::path(*path));
    if (!url) return call.reject(url.error());
    // A data URL is plain ASCII with nothing to escape: quoted directly, as
    // the JSON writer would take seconds over tens of megabytes.
    std::string quoted;
    quoted.reserve(url->size() + 2);
    quoted.append(1, '"').append(*url).append(1, '"');
    call.resolve_json(std::move(quoted));
}

void save_pdf_as_dialog(Call& call) {
    save_as(call, [](OpenDocument& doc, const std::filesystem::path& path) {
        return save_error::as_text(doc.save_to(path));
    });
}

void save_unsigned_copy_as_dialog(Call& call) {
    save_as(
        call,
        [](OpenDocument& doc, const std::filesystem::path& path) {
            return save_error::as_text(doc.save_unsigned_copy(path));
        },
        "-unsigned");
}

void register_dialog_bodies(commands::Dispatcher& dispatcher) {
    dispatcher.register_handler("pick_pdf_dialog", pick_pdf_dialog);
    dispatcher.register_handler("pick_image_dialog", pick_image_dialog);
    dispatcher.register_handler("save_pdf_as_dialog", save_pdf_as_dialog);
    dispatcher.register_handler("save_unsigned_copy_as_dialog", save_unsigned_copy_as_dialog);
}

}  // namespace folivane_lib::bodies
