// The close guard: a window close or a quit is held back while work is
// unsaved (a document modified natively, or the front end says it holds
// changes) and the user has not confirmed. Each held request is announced
// with "app-close-requested" {"kind","documentModified"}; the front end
// answers with "acknowledge_close_request" and, once the user agrees,
// "confirm_close". The user is never trapped: when the front end does not
// answer, a repeated request 8 or more whole seconds after the first
// unanswered one passes.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "folivane_lib/app_handle.hpp"

namespace folivane_lib::commands {
class Dispatcher;
}

namespace folivane_lib::close_guard {

using Clock = std::chrono::steady_clock;
using NowFn = std::function<Clock::time_point()>;

// A repeated request passes once this many whole seconds have gone by since
// the first unanswered one.
inline constexpr std::chrono::seconds CLOSE_LIMIT{8};

inline constexpr std::string_view CLOSE_REQUESTED_EVENT = "app-close-requested";

// The payload of "app-close-requested".
struct CloseRequest {
    std::string kind;  // "window" or "quit"
    bool document_modified = false;
    // {"kind":…,"documentModified":…}
    nlohmann::ordered_json to_json() const;
};

class CloseGuard {
public:
    // `now` is the monotonic clock the guard reads (the steady clock when
    // empty); tests give their own.
    explicit CloseGuard(NowFn now = {});

    Clock::time_point now() const;

    // Whether the close must be held back, at time `now`.
    bool on_close_requested(bool some_document_modified, Clock::time_point now);
    // The front end received a request: the next one starts a new wait.
    void acknowledge();
    // The user agreed to close: every later request passes.
    void confirm();
    // The exit that a confirmation asked for did not happen: unsaved work
    // made from now on is guarded again, and kept at exit.
    void withdraw_confirmation();
    void set_frontend_dirty(bool dirty);
    bool frontend_dirty() const;
    bool was_confirmed() const;

private:
    NowFn now_;
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> pending_since_;
    bool frontend_dirty_ = false;
    bool confirmed_ = false;
};

// The one entry for a window close ("window") or a quit ("quit"): asks
// whether a document is modified (never waiting for a lock), asks the
// guard, and announces a held request. Answers true when held back. Without
// a registered guard nothing is held.
bool close_requested(const commands::Dispatcher& states, AppHandle& app, std::string_view kind);

}  // namespace folivane_lib::close_guard
