/*
 * Decides whether a window close goes ahead or is held while the webview is asked. A close is held
 * when the backend or the frontend reports unsaved changes, until it is confirmed or the wait runs
 * out. close_requested gathers the backend's state, asks the guard and emits the event; the flags
 * and the start of the wait share one mutex.
 */
#include "folivane_lib/close_guard.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/event_loop.hpp"

namespace folivane_lib::close_guard {

nlohmann::ordered_json CloseRequest::to_json() const {
    nlohmann::ordered_json j;
    j["kind"] = kind;
    j["documentModified"] = document_modified;
    return j;
}

CloseGuard::CloseGuard(NowFn now) : now_(std::move(now)) {}

Clock::time_point CloseGuard::now() const { return now_ ? now_() : Clock::now(); }

// True means the close is held. A confirmation wins over unsaved changes.
bool CloseGuard::on_close_requested(bool some_document_modified, Clock::time_point now) {
    {
        std::lock_guard lock(mutex_);
        if (confirmed_) return false;
        if (!some_document_modified && !frontend_dirty_) return false;
        // The cast drops fractions: with a limit of N seconds, a repeat after N - 0.5 counts as N
        // - 1 and is still held, and one after N goes through.
        if (!pending_since_) {
            pending_since_ = now;
            return true;
        }
        // Repeats never move the start: the wait counts from the first request.
        if (now < *pending_since_ ||
            std::chrono::duration_cast<std::chrono::seconds>(now - *pending_since_) < CLOSE_LIMIT)
            return true;
    }
    // Logged outside the guard's lock, which never covers another lock.
    applog("close guard: the webview did not answer a close request; closing");
    return false;
}

// Ends the wait without allowing the close; the next request starts a new one.
void CloseGuard::acknowledge() {
    std::lock_guard lock(mutex_);
    pending_since_.reset();
}

void CloseGuard::confirm() {
    std::lock_guard lock(mutex_);
    confirmed_ = true;
    pending_since_.reset();
}

void CloseGuard::withdraw_confirmation() {
    std::lock_guard lock(mutex_);
    confirmed_ = false;
}

void CloseGuard::set_frontend_dirty(bool dirty) {
    std::lock_guard lock(mutex_);
    frontend_dirty_ = dirty;
}

bool CloseGuard::frontend_dirty() const {
    std::lock_guard lock(mutex_);
    return frontend_dirty_;
}

bool CloseGuard::was_confirmed() const {
    std::lock_guard lock(mutex_);
    return confirmed_;
}

bool close_requested(const commands::Dispatcher& states, AppHandle& app, std::string_view kind) {
    // Asked before the guard's lock is taken: it only tries the document locks.
    const bool modified = backend_document_modified(states.managed<AppState>());
    CloseGuard* guard = states.managed<CloseGuard>();
    if (!guard) return false;
    // A failed emit does not release the close; a later request does so once the limit has passed.
    const bool held = guard->on_close_requested(modified, guard->now());
    if (held) {
        const CloseRequest request{std::string(kind), modified};
        const std::string payload = request.to_json().dump();
        if (auto sent = app.emit(CLOSE_REQUESTED_EVENT, payload); !sent)
            applog(fmt::format("close guard: could not ask the webview: {}", sent.error()));
    }
    return held;
}

}  // namespace folivane_lib::close_guard
