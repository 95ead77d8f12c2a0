// The close protocol and the file hand-over, each on its own managed state;
// none of them touches AppState.
#include <fmt/format.h>

#include "commands/handler_support.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/close_guard.hpp"
#include "folivane_lib/commands/shell_commands.hpp"
#include "folivane_lib/event_loop.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;
using close_guard::CloseGuard;

// The whole queue, handed out once; a poisoned queue answers [] and is left
// as it is.
void take_pending_opens(Call& call) {
    auto* pending = call.state<PendingOpen>("pending");
    if (!pending) return;
    if (!call.args()) return;
    std::vector<std::string> paths;
    if (auto queue = pending->queue.lock()) {
        paths = std::exchange(**queue, {});
    } else {
        applog(fmt::format("open: could not read the files waiting to be opened: {}", POISONED_LOCK_TEXT));
    }
    call.resolve_json(string_list_json(paths));
}

void set_unsaved_changes(Call& call) {
    auto* guard = call.state<CloseGuard>("guard");
    if (!guard) return;
    auto args = call.args();
    if (!args) return;
    guard->set_frontend_dirty(args->get<bool>("dirty"));
    call.resolve_json("null");
}

void acknowledge_close_request(Call& call) {
    auto* guard = call.state<CloseGuard>("guard");
    if (!guard) return;
    if (!call.args()) return;
    guard->acknowledge();
    call.resolve_json("null");
}

// The answer goes out before the exit is asked for, so the page has it
// before its window closes; the exit itself runs the exit sequence.
void confirm_close(Call& call) {
    auto* guard = call.state<CloseGuard>("guard");
    if (!guard) return;
    if (!call.args()) return;
    guard->confirm();
    applog("close guard: close confirmed by the user");
    call.resolve_json("null");
    if (AppHandle* app = call.app()) app->request_exit(0);
}

}  // namespace

void register_close_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("take_pending_opens", take_pending_opens);
    dispatcher.register_handler("set_unsaved_changes", set_unsaved_changes);
    dispatcher.register_handler("acknowledge_close_request", acknowledge_close_request);
    dispatcher.register_handler("confirm_close", confirm_close);
}

}  // namespace folivane_lib::commands
