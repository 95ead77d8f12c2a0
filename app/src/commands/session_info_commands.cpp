// Small commands that tell the front end about the session and keep the
// native side informed of the front end's life.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/doc_helpers.hpp"
#include "folivane_lib/liveness.hpp"
#include "folivane_lib/script_consent.hpp"

#include <nlohmann/json.hpp>

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void frontend_heartbeat(Call& call) {
    if (!call.args()) return;
    record_sign_of_life();
    call.resolve_json("null");
}

// Releases a clean parked document to save memory; the active one and one
// with unsaved changes are kept.
void hibernate_session(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const sessions::SessionId id = p->args->get<std::uint64_t>("sessionId");
    auto released =
        p->state->with_sessions([&](AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot& path) -> Text {
            if (book.active_id() == id) return std::string("false");
            const auto& parked = book.parked();
            auto it = std::find_if(parked.begin(), parked.end(), [&](const auto& entry) { return entry.id == id; });
            if (it == parked.end()) return std::unexpected(sessions::session_gone_text(id));
            if (it->document.modified()) return std::string("false");
            (void)book.close(doc, path, id);
            return std::string("true");
        });
    if (!released) return call.reject(released.error());
    call.answer(std::move(*released));
}

void get_document_info(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto session = p->state->active_session_id();
    call.answer(p->state->with_document([&](const OpenDocument& doc) -> Text {
        pdf_session::DocumentInfo info = full_document_info(doc);
        info.session_id = session;
        return dump(info.to_json());
    }));
}

void has_unsaved_changes(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document(
        [](const OpenDocument& doc) -> Text { return std::string(doc.modified() ? "true" : "false"); }));
}

void get_current_path(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    auto path = current_path_for_policy(*p->state);
    if (!path) return call.reject(path.error());
    call.resolve_json(*path ? dump(nlohmann::ordered_json(**path)) : std::string("null"));
}

// How many form scripts the document holds, whether they may run, and the
// content hash the front end keeps the user's answer under.
void get_form_scripts(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document(
        [](const OpenDocument& doc) -> Text { return dump(script_consent::form_scripts_status(doc).to_json()); }));
}

}  // namespace

void register_session_info_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("frontend_heartbeat", frontend_heartbeat);
    dispatcher.register_handler("hibernate_session", hibernate_session);
    dispatcher.register_handler("get_document_info", get_document_info);
    dispatcher.register_handler("get_form_scripts", get_form_scripts);
    dispatcher.register_handler("has_unsaved_changes", has_unsaved_changes);
    dispatcher.register_handler("get_current_path", get_current_path);
}

}  // namespace folivane_lib::commands
