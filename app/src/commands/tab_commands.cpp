// Tabs, recent files and the two commands that write new files from
// documents without changing the open one.
#include <fmt/format.h>

#include "commands/handler_support.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/bookmarks.hpp"
#include "folivane_lib/commands/shell_commands.hpp"
#include "folivane_lib/doc_helpers.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;
namespace fs = std::filesystem;

// True once a bookmark could be made; a store that cannot be written does
// not fail the command (the file stays open either way).
void remember_file_access(Call& call) {
    auto args = call.args();
    if (!args) return;
    const std::string& path = args->get<std::string>("path");
    if (!file_access::bookmark_for_path(path)) return call.resolve_json("false");
    (void)remember_bookmark(path);
    call.resolve_json("true");
}

void prepare_recent_open(Call& call) {
    auto args = call.args();
    if (!args) return;
    const std::string& path = args->get<std::string>("path");
    const BookmarkMap store = load_bookmarks();
    auto entry = store.find(path);
    if (entry == store.end()) {
        applog("prepare_recent_open: no stored bookmark for this path");
        return call.resolve_json("false");
    }
    auto started = file_access::resolve_and_start(entry->second);
    if (!started) {
        applog("prepare_recent_open: bookmark resolve/start failed");
        return call.resolve_json("false");
    }
    applog(fmt::format("prepare_recent_open: scoped access started (stale={}, active_scopes={})", started->second,
                       file_access::active_count()));
    call.resolve_json("true");
}

void activate_session(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const sessions::SessionId id = p->args->get<std::uint64_t>("sessionId");
    auto activated = p->state->with_sessions([&](AppState::Book& book, AppState::DocSlot& doc,
                                                 AppState::PathSlot& path) { return book.activate(doc, path, id); });
    if (!activated) return call.reject(activated.error());
    if (!*activated) return call.reject(sessions::session_gone_text(id));
    p->state->announce_current_history();
    auto path = current_path_for_policy(*p->state);
    if (!path) return call.reject(path.error());
    call.answer(p->state->with_document([&](const OpenDocument& doc) -> Text {
        SessionActivation answer{full_document_info(doc), doc.modified(), *path};
        answer.document.session_id = id;
        return dump(answer.to_json());
    }));
}

void close_session(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const sessions::SessionId id = p->args->get<std::uint64_t>("sessionId");
    auto closed = p->state->with_sessions(
        [&](AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot& path) -> std::optional<bool> {
            const bool was_active = book.active_id() == id;
            // The closed document goes while the locks are still held.
            if (!book.close(doc, path, id)) return std::nullopt;
            return was_active;
        });
    if (!closed) return call.reject(closed.error());
    if (!*closed) return call.reject(sessions::session_gone_text(id));
    if (**closed) p->state->announce_current_history();
    recovery::clear_recovery_for(call.dispatcher().managed<recovery::RecoveryState>(), id);
    call.resolve_json("null");
}

// Every input is checked before any file is read; the output may go to any
// folder (it comes from a save dialog) but never over the open document's
// own file, and it is written through a temporary file.
void merge_pdfs(Call& call) {
    auto args = call.args();
    if (!args) return;
    std::vector<fs::path> inputs;
    for (const std::string& path : args->get<std::vector<std::string>>("paths")) {
        auto checked = security::validate_existing_file(path, security::PDF_EXTENSIONS);
        if (!checked) return call.reject(checked.error());
        inputs.emplace_back(std::move(*checked));
    }
    auto output = security::validate_dialog_output_path(args->get<std::string>("outputPath"), security::PDF_EXTENSIONS);
    if (!output) return call.reject(output.error());
    std::optional<fs::path> own;
    if (auto* state = call.dispatcher().managed<AppState>()) {
        auto open_path = current_path_for_policy(*state);
        if (!open_path) return call.reject(open_path.error());
        if (*open_path) own = fs::path(**open_path);
    }
    call.answer(null_or_error(pdf_session::merge_pdfs(inputs, *output, own)));
}

// The output is checked against the export locations before the document is
// locked; the open document is only read.
void extract_pages_to_file(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    auto open_path = current_path_for_policy(*p->state);
    if (!open_path) return call.reject(open_path.error());
    auto output = security::validate_pdf_output_path(p->args->get<std::string>("outputPath"), policy_view(*open_path));
    if (!output) return call.reject(output.error());
    std::optional<fs::path> own;
    if (*open_path) own = fs::path(**open_path);
    const auto& indices = p->args->get<std::vector<std::uint32_t>>("pageIndices");
    call.answer(p->state->with_document([&](const OpenDocument& doc) -> Text {
        return null_or_error(pdf_session::extract_pages_to_file(doc, indices, *output, own));
    }));
}

}  // namespace

void register_tab_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("remember_file_access", remember_file_access);
    dispatcher.register_handler("prepare_recent_open", prepare_recent_open);
    dispatcher.register_handler("activate_session", activate_session);
    dispatcher.register_handler("close_session", close_session);
    dispatcher.register_handler("merge_pdfs", merge_pdfs);
    dispatcher.register_handler("extract_pages_to_file", extract_pages_to_file);
}

}  // namespace folivane_lib::commands
