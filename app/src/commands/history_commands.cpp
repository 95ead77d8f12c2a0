/*
 * Serves undo and redo, the history state, the grouping of edits and the document properties. A
 * handler that gets no state or no decoded arguments returns at once without answering again.
 * Opening and closing a group change the history itself and so run as plain mutations, while the
 * properties are written as a labelled edit that becomes an undo step. A group spans separate
 * calls, so it lives in the document's history between them.
 */
#include "folivane_lib/commands/history_commands.hpp"

#include <nlohmann/json.hpp>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/history_step.hpp"

namespace folivane_lib::commands {

namespace {

using Text = std::expected<std::string, std::string>;

// Undo and redo differ only in the flag handed to `history_step`; its result or its error text
// becomes the answer.
void step(Call& call, bool redo) {
    AppState* state = call.state<AppState>("state");
    if (!state || !call.args()) return;
    auto result = history_step(*state, redo);
    call.answer(result ? Text(result->to_json().dump()) : std::unexpected(std::move(result.error())));
}

void get_document_history(Call& call) {
    AppState* state = call.state<AppState>("state");
    if (!state || !call.args()) return;
    auto guard = state->document.lock();
    if (!guard) return call.reject(POISONED_LOCK_TEXT);
    const AppState::DocSlot& slot = **guard;
    // With no document open the empty state is answered, not an error, so the front end can ask at
    // any time.
    const history::HistoryState history = slot ? slot->history_state() : history::empty_state();
    // `slot` refers to guarded data and must not be touched after this. The state was taken out
    // first so that serialising and answering happen without the document lock.
    guard->release();
    call.resolve_json(history.to_json().dump());
}

void begin_edit_group(Call& call) {
    AppState* state = call.state<AppState>("state");
    if (!state) return;
    auto args = call.args();
    if (!args) return;
    std::string label = std::move(args->get<std::string>("label"));
    auto done = state->with_document_mut([&](OpenDocument& doc) -> std::expected<void, std::string> {
        doc.history().begin_group(std::move(label));
        return {};
    });
    call.answer(done ? Text("null") : std::unexpected(std::move(done.error())));
}

void end_edit_group(Call& call) {
    AppState* state = call.state<AppState>("state");
    if (!state || !call.args()) return;
    auto done = state->with_document_mut([](OpenDocument& doc) -> std::expected<void, std::string> {
        doc.history().end_group();
        return {};
    });
    call.answer(done ? Text("null") : std::unexpected(std::move(done.error())));
}

void set_metadata(Call& call) {
    AppState* state = call.state<AppState>("state");
    if (!state) return;
    auto args = call.args();
    if (!args) return;
    // An absent argument stays distinct from an empty string and reaches `set_document_info` as no
    // value.
    const auto title = args->opt<std::string>("title");
    const auto author = args->opt<std::string>("author");
    auto done = state->with_document_edit("edit-properties",
                                          [&](OpenDocument& doc) { return doc.set_document_info(title, author); });
    call.answer(done ? Text("null") : std::unexpected(std::move(done.error())));
}

}  // namespace

void register_history_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("undo_document", [](Call& call) { step(call, false); });
    dispatcher.register_handler("redo_document", [](Call& call) { step(call, true); });
    dispatcher.register_handler("get_document_history", get_document_history);
    dispatcher.register_handler("begin_edit_group", begin_edit_group);
    dispatcher.register_handler("end_edit_group", end_edit_group);
    dispatcher.register_handler("set_metadata", set_metadata);
}

}  // namespace folivane_lib::commands
