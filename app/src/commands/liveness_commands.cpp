/*
 * Handles the front end's ready ping and log lines, the release of file access and the closing of
 * the open document. The ping updates process-wide values that the startup watchdog's message is
 * built around. Closing changes the session data in one step, then announces the history, and
 * clears recovery data last, for the session that was closed.
 */
#include "folivane_lib/commands/liveness_commands.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "commands/handler_support.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/bookmarks.hpp"
#include "folivane_lib/liveness.hpp"
#include "folivane_lib/perf.hpp"
#include "folivane_lib/recovery.hpp"

namespace folivane_lib::commands {

// Cuts by UTF-8 characters, not bytes, so no sequence is split. With a limit of 2, "aéb" has
// starts at bytes 0, 1 and 3; the third start finds the count at 2 and the first 3 bytes, "aé",
// are returned.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max_chars) return text.substr(0, i);
            ++chars;
        }
    }
    // Reached when the text has no more characters than the limit: it is returned whole.
    return text;
}

namespace {

using namespace handlers;

void frontend_ready(Call& call) {
    if (!call.args()) return;
    FRONTEND_READY.exchange(true);
    LAST_SIGN_MS.exchange(process_clock::millis_now());
    perf::mark("frontend_ready");
    // The watchdog's own lines go to standard error only.
    const std::string line =
        fmt::format("startup watchdog: frontend_ready ping received (recovery attempts so far: {})\n",
                    static_cast<unsigned>(RECOVERY_ATTEMPTS.load()));
    std::fputs(line.c_str(), stderr);
    call.resolve_json("null");
}

void frontend_log(Call& call) {
    auto args = call.args();
    if (!args) return;
    applog(fmt::format("frontend: {}", first_chars(args->get<std::string>("message"), FRONTEND_LOG_MAX_CHARS)));
    call.resolve_json("null");
}

void release_file_access(Call& call) {
    auto args = call.args();
    if (!args) return;
    // The outcome is only logged. The caller gets null either way, so a release that stopped
    // nothing is no error.
    const bool stopped = file_access::stop_access(args->get<std::string>("path"));
    applog(fmt::format("release_file_access: stopped={} (active_scopes={})", stopped, file_access::active_count()));
    call.resolve_json("null");
}

void close_pdf(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    // Book, slot and path are changed in the same callback so that they stay in agreement. The
    // result is the id of the closed session, or none.
    auto closed = p->state->with_sessions([](AppState::Book& book, AppState::DocSlot& doc,
                                             AppState::PathSlot& path) -> std::optional<sessions::SessionId> {
        if (auto id = book.active_id()) {
            // An active id with an empty slot keeps its path and id.
            if (book.close(doc, path, *id)) return id;
            return std::nullopt;
        }
        // No session is active, so the document and its path are dropped directly and there is no
        // id to clean up after.
        doc.reset();
        path.reset();
        return std::nullopt;
    });
    if (!closed) return call.reject(closed.error());
    p->state->announce_current_history();
    // The outer result says whether the callback ran, the inner one whether a session was closed.
    // Only a closed session has its recovery data cleared.
    if (*closed) recovery::clear_recovery_for(call.dispatcher().managed<recovery::RecoveryState>(), *closed);
    call.resolve_json("null");
}

}  // namespace

void register_liveness_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("frontend_ready", frontend_ready);
    dispatcher.register_handler("frontend_log", frontend_log);
    dispatcher.register_handler("release_file_access", release_file_access);
    dispatcher.register_handler("close_pdf", close_pdf);
}

}  // namespace folivane_lib::commands
