// The run-level events of the application and what they set off: files
// handed to the running program (queued in PendingOpen and announced with
// "open-file"), exit requests (prevented while the start-up watchdog
// rebuilds the window), and the exit sequence that every end of the event
// loop runs (the clean quit in "sessions.log", a last recovery copy of
// unsaved work or the emptying of this launch's slots, and the release of
// every file access still held).
//
// `install_close_and_exit` puts the close guard, the pending-open queue, the
// telemetry paths and the recovery store among the dispatcher's managed
// states and answers the hooks a host connects to its run and window
// events. The hooks look the states up when they run, so a state that the
// start-up registers later is the one they use.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/app_handle.hpp"
#include "folivane_lib/poisonable_mutex.hpp"

namespace folivane_lib::commands {
class Dispatcher;
}

namespace folivane_lib {

class AppState;

// The exit code with which the framework restarts the program.
inline constexpr int RESTART_EXIT_CODE = 2147483647;
inline constexpr std::string_view OPEN_FILE_EVENT = "open-file";
// How long the exit path waits for each document lock before it gives up on
// the last recovery copy.
inline constexpr std::chrono::seconds EXIT_LOCK_WAIT{5};

// Files waiting for the front end, oldest first. Only "take_pending_opens"
// empties it.
struct PendingOpen {
    PendingOpen() = default;
    explicit PendingOpen(std::vector<std::string> paths) : queue(std::move(paths)) {}
    PoisonableMutex<std::vector<std::string>> queue;
};

// The text handed over for an opened URL: a file URL with no host or the
// host "localhost" and a path beginning "/" becomes its file path
// (percent-decoded, invalid UTF-8 replaced); anything else stays the URL's
// full text.
std::string path_from_opened_url(std::string_view url);

// Queues the path, announces it with "open-file" and brings the window
// "main" forward (un-minimise, show, focus).
void open_in_running_instance(const commands::Dispatcher& states, AppHandle& app, const std::string& path);

// Whether some open or parked document has unsaved changes. Never waits: a
// lock held elsewhere or poisoned counts as unsaved work. False without a
// state.
bool backend_document_modified(AppState* state);

// Keeps a last recovery copy when unsaved work was not confirmed as
// abandoned; otherwise empties this launch's recovery slots. Waits at most
// `lock_wait` for each document lock.
void finish_recovery_on_exit(const commands::Dispatcher& states, std::chrono::milliseconds lock_wait = EXIT_LOCK_WAIT);

// The event-loop callback, one function per run event.
// Exit requested: true prevents the exit (the watchdog is rebuilding the
// window and the code is not the restart code). A prevented exit withdraws
// a confirmation of closing, which only held for that exit.
bool on_exit_requested(const commands::Dispatcher& states, std::optional<int> code);
// Exit: the exit sequence.
void on_exit(const commands::Dispatcher& states);
// Opened: each URL in order through `open_in_running_instance`.
void on_opened(const commands::Dispatcher& states, AppHandle& app, const std::vector<std::string>& urls);
// A window's close button: passes during a watchdog rebuild, otherwise asks
// the close guard ("window"). True keeps the window open.
bool on_window_close_requested(const commands::Dispatcher& states, AppHandle& app, std::string_view label);
// A quit item: asks the close guard ("quit"); true keeps the program
// running. Otherwise the caller asks for the exit with 0.
bool on_quit_requested(const commands::Dispatcher& states, AppHandle& app);

// A menu item as the menu builder turns it into a native item. The
// accelerator is in the platform-neutral notation ("CmdOrCtrl" is Ctrl on
// this platform).
struct MenuItemDescription {
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<std::string> accelerator;
};

// "Quit Folivane" with the id, enabled, with "CmdOrCtrl+Q" when asked for.
std::expected<MenuItemDescription, std::string> quit_item(std::string_view id, bool with_accelerator);

// Where the states registered here keep their files; empty fields take the
// user's defaults.
struct CloseAndExitOptions {
    // The files of this launch, for the front end to take first.
    std::vector<std::string> launch_paths;
    std::optional<std::filesystem::path> crash_log_path;
    std::optional<std::filesystem::path> session_log_path;
    // The recovery root; none for the default root.
    std::optional<std::filesystem::path> recovery_root;
};

// The hooks for the host's run and window events.
struct CloseAndExitHooks {
    std::function<bool(int code)> exit_requested;  // true: keep running
    std::function<void(int code)> exit;
    std::function<void(std::vector<std::string> uris)> opened;
    std::function<bool(const std::string& label)> window_close_requested;  // true: keep the window
    std::function<bool()> quit_requested;                                  // true: keep running
};

// Registers CloseGuard, PendingOpen, TelemetryState and RecoveryState with
// the dispatcher (each only when none is registered yet) and answers the
// hooks. Call before the first dispatch, with the handle the hooks emit
// and bring windows forward through; the dispatcher must outlive the hooks.
CloseAndExitHooks install_close_and_exit(commands::Dispatcher& dispatcher, std::shared_ptr<AppHandle> app,
                                         CloseAndExitOptions options = {});

}  // namespace folivane_lib
