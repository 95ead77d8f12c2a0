/*
 * Connects the application's launch, open, close and exit events to the managed states in the
 * dispatcher. install_close_and_exit supplies the states that are absent and returns hooks that
 * forward to the functions above it. Opened URLs become paths that are queued, announced to the
 * window and followed by raising it. Close and quit requests go to the close guard, while the exit
 * itself records a clean quit, then either writes recovery copies or empties this launch's slots,
 * and finally releases scoped file access.
 */
#include "folivane_lib/event_loop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/bookmarks.hpp"
#include "folivane_lib/close_guard.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/doc_helpers.hpp"
#include "folivane_lib/liveness.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/security.hpp"
#include "folivane_lib/session_log.hpp"
#include "folivane_lib/telemetry.hpp"

namespace folivane_lib {

namespace fs = std::filesystem;

namespace {

bool iequals(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A malformed or cut-off escape is kept as literal text, so "100%" and "%zz" come out
        // unchanged. No input makes this function fail.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The URL standard's single- and double-dot segments, "%2e" counting as ".".
bool is_dot_segment(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// The path of a file URL ("/…", still percent-encoded) as a file path:
// dot segments resolved, each segment percent-decoded.
std::string file_path_of(std::string_view path) {
    // Segments are split and dot segments resolved while the text is still encoded; decoding
    // follows for each one kept. "/a/b/../c%20d" keeps "a" and "c%20d" and yields "/a/c d".
    std::vector<std::string_view> segments;
    std::size_t start = 1;  // past the leading "/"
    bool trailing_slash = false;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        const bool last = slash == std::string_view::npos;
        if (is_double_dot_segment(segment)) {
            // A ".." at the root has nothing to remove and is ignored, so the path cannot climb
            // above "/".
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the very end names a directory: "/a/b/.." gives "/a/", not "/a".
            trailing_slash = last;
        } else if (is_dot_segment(segment)) {
            trailing_slash = last;
        } else {
            segments.push_back(segment);
            trailing_slash = false;
        }
        if (last) break;
        start = slash + 1;
    }
    std::string bytes;
    for (std::string_view segment : segments) {
        bytes.push_back('/');
        bytes += percent_decode(segment);
    }
    // With no segments left, as for "/..", the result is still the root and not an empty string.
    if (bytes.empty() || trailing_slash) bytes.push_back('/');
    return security::lossy_utf8(bytes);
}

// Empties the slots of this launch; the failure text, if any.
std::optional<std::string> empty_launch_slots(recovery::RecoveryState* recovery) {
    if (!recovery) return std::string(recovery::NOT_AVAILABLE_TEXT);
    // The guard lives until the function returns, so the store stays locked while slots are being
    // cleared.
    auto store = recovery->store.lock();
    if (!store) return std::string(POISONED_LOCK_TEXT);
    if (!(*store)->root()) return std::string(recovery::NOT_AVAILABLE_TEXT);
    const fs::path root = *(*store)->root();
    std::error_code ec;
    fs::directory_iterator it(root / "slots", ec);
    // If the slots directory cannot be opened, for instance because it does not exist, there is
    // nothing to empty and this counts as success.
    if (ec) return std::nullopt;
    const std::uint64_t launch = recovery::launch_id(root);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = security::lossy_utf8(it->path().filename().native());
        // Slots of other launches share this directory and must survive, as they may hold copies
        // that are still wanted.
        if (!recovery::slot_belongs_to_launch(name, launch)) continue;
        auto dir = recovery::RecoveryStore::slot(root, name);
        if (!dir) continue;
        // The first slot that cannot be cleared ends the pass, and later ones stay as they are.
        if (auto cleared = recovery::RecoveryStore::clear(*dir); !cleared) return cleared.error().message();
    }
    return std::nullopt;
}

}  // namespace

std::string path_from_opened_url(std::string_view url) {
    const std::string full(url);
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || !iequals(url.substr(0, colon), "file")) return full;
    std::string_view rest = url.substr(colon + 1);
    std::string_view host;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = rest.find_first_of("/?#");
        host = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (!host.empty() && !iequals(host, "localhost")) return full;
    // Query and fragment are not part of a file path.
    const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    if (!path.starts_with('/')) return full;
    return file_path_of(path);
}

void open_in_running_instance(const commands::Dispatcher& states, AppHandle& app, const std::string& path) {
    // The path is queued before the event is emitted, so it is already waiting when a listener
    // reacts. The queue's lock is released before the emit.
    if (auto* pending = states.managed<PendingOpen>()) {
        // A poisoned queue is skipped; the event still carries the path.
        if (auto queue = pending->queue.lock()) (*queue)->push_back(path);
    }
    // The replace handler puts a substitute character in place of invalid UTF-8; with the default
    // handler dump would throw on such a path.
    const std::string payload = nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (auto sent = app.emit(OPEN_FILE_EVENT, payload); !sent)
        applog(fmt::format("open: could not hand the file to the window: {}", sent.error()));
    if (!app.has_window("main")) return;
    // Restoring and showing come before focus, and the first step that fails ends the sequence.
    for (auto step : {&AppHandle::unminimize_window, &AppHandle::show_window, &AppHandle::focus_window}) {
        if (auto done = (app.*step)("main"); !done) {
            applog(fmt::format("open: could not bring the window forward: {}", done.error()));
            return;
        }
    }
}

// Tells whether the active document or a parked one has unsaved changes, without waiting for a
// lock. A lock that cannot be had counts as modified, because a wrong "false" would let
// finish_recovery_on_exit empty the slots. A missing state means there is no document to lose.
bool backend_document_modified(AppState* state) {
    if (!state) return false;
    {
        // The inner block releases the document lock before the sessions lock is tried, so the two
        // are not held together here.
        auto doc = state->document.try_lock();
        if (!doc) return true;
        if (**doc && (**doc)->modified()) return true;
    }
    auto book = state->sessions.try_lock();
    if (!book) return true;
    const auto& parked = (*book)->parked();
    return std::any_of(parked.begin(), parked.end(), [](const auto& entry) { return entry.document.modified(); });
}

void finish_recovery_on_exit(const commands::Dispatcher& states, std::chrono::milliseconds lock_wait) {
    auto* guard = states.managed<close_guard::CloseGuard>();
    auto* state = states.managed<AppState>();
    auto* recovery = states.managed<recovery::RecoveryState>();
    const bool confirmed = guard && guard->was_confirmed();
    // A confirmed exit overrides both signs of unsaved work, and the documents are then not even
    // examined. Otherwise either the front end's flag or the backend check is enough.
    const bool unsaved = !confirmed && ((guard && guard->frontend_dirty()) || backend_document_modified(state));
    if (unsaved) {
        if (!state) return;
        auto copied = recovery::write_recovery_copies(*state, recovery, lock_wait);
        if (!copied) {
            applog(fmt::format("recovery: could not write a last copy on exit: {}", copied.error()));
        } else if (*copied) {
            applog("recovery: the app is exiting with unsaved changes; a last copy was kept");
        }
        // Leaving here keeps the slots, even when writing the copies failed. Falling through would
        // delete what was just saved.
        return;
    }
    if (auto failure = empty_launch_slots(recovery))
        applog(fmt::format("recovery: could not empty the slots: {}", *failure));
}

bool on_exit_requested(const commands::Dispatcher& states, std::optional<int> code) {
    // In these two cases the confirmation is left standing, so finish_recovery_on_exit can still
    // see it. An absent code does not equal the restart code and goes on below.
    if (!RECOVERY_ACTIVE.load() || code == RESTART_EXIT_CODE) return false;
    // The user's confirmation was for this exit; the program runs on, so
    // later unsaved work must be guarded (and kept) again.
    if (auto* guard = states.managed<close_guard::CloseGuard>()) guard->withdraw_confirmation();
    return true;
}

void on_exit(const commands::Dispatcher& states) {
    // A missing telemetry state or a lock that cannot be taken skips the record but does not hold
    // up the rest of the exit.
    if (auto* telemetry = states.managed<telemetry::TelemetryState>()) {
        if (auto path = telemetry->session_log.lock()) {
            if (auto recorded = session_log::record(**path, "clean_quit", recovery::APP_VERSION); !recorded)
                applog(fmt::format("session log: could not record the clean quit: {}", recorded.error()));
        }
    }
    applog("clean_quit: the app is exiting normally");
    finish_recovery_on_exit(states);
    // Comes after the recovery step, so scoped file access lasts until the copies have been dealt
    // with.
    const std::size_t released = file_access::stop_all();
    applog(fmt::format("app exit: released {} scoped resources (active_scopes now {})", released,
                       file_access::active_count()));
}

void on_opened(const commands::Dispatcher& states, AppHandle& app, const std::vector<std::string>& urls) {
    // Each URL gets its own queue entry and event, in the order given.
    for (const std::string& url : urls) open_in_running_instance(states, app, path_from_opened_url(url));
}

bool on_window_close_requested(const commands::Dispatcher& states, AppHandle& app, std::string_view) {
    // With recovery active the close guard is not consulted for a window close; on_quit_requested
    // asks it regardless.
    if (RECOVERY_ACTIVE.load()) return false;
    return close_guard::close_requested(states, app, "window");
}

bool on_quit_requested(const commands::Dispatcher& states, AppHandle& app) {
    return close_guard::close_requested(states, app, "quit");
}

std::expected<MenuItemDescription, std::string> quit_item(std::string_view id, bool with_accelerator) {
    MenuItemDescription item;
    item.id = std::string(id);
    item.text = "Quit Folivane";
    item.enabled = true;
    if (with_accelerator) item.accelerator = "CmdOrCtrl+Q";
    return item;
}

CloseAndExitHooks install_close_and_exit(commands::Dispatcher& dispatcher, std::shared_ptr<AppHandle> app,
                                         CloseAndExitOptions options) {
    // Each state is created only when the dispatcher has none, so one managed earlier wins and the
    // matching option is ignored. Call this before the hooks can fire.
    if (!dispatcher.managed<close_guard::CloseGuard>()) dispatcher.manage(std::make_shared<close_guard::CloseGuard>());
    if (!dispatcher.managed<PendingOpen>())
        dispatcher.manage(std::make_shared<PendingOpen>(std::move(options.launch_paths)));
    if (!dispatcher.managed<telemetry::TelemetryState>()) {
        fs::path crash = options.crash_log_path ? *options.crash_log_path : telemetry::default_crash_log_path();
        fs::path sessions;
        if (options.session_log_path) {
            sessions = *options.session_log_path;
        } else if (auto path = session_log::default_path()) {
            sessions = *path;
        } else {
            // Last resort after the given path and the default one. If no temporary directory is
            // found, the error code overload returns an empty path instead of throwing, and the
            // log becomes "sessions.log" relative to the working directory.
            std::error_code ec;
            sessions = fs::temp_directory_path(ec) / "sessions.log";
        }
        dispatcher.manage(std::make_shared<telemetry::TelemetryState>(std::move(crash), std::move(sessions)));
    }
    if (!dispatcher.managed<recovery::RecoveryState>()) {
        dispatcher.manage(std::make_shared<recovery::RecoveryState>(options.recovery_root ? options.recovery_root
                                                                                          : recovery::default_root()));
    }

    // The hooks hold a plain pointer, so the dispatcher must outlive them. The app handle is a
    // shared pointer, and the hooks that capture it keep it alive.
    const commands::Dispatcher* states = &dispatcher;
    CloseAndExitHooks hooks;
    hooks.exit_requested = [states](int code) { return on_exit_requested(*states, code); };
    hooks.exit = [states](int) { on_exit(*states); };
    hooks.opened = [states, app](std::vector<std::string> uris) { on_opened(*states, *app, uris); };
    hooks.window_close_requested = [states, app](const std::string& label) {
        return on_window_close_requested(*states, *app, label);
    };
    hooks.quit_requested = [states, app] { return on_quit_requested(*states, *app); };
    return hooks;
}

}  // namespace folivane_lib
