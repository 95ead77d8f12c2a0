// Crash records and external links.
//
// A crash anywhere in the program leaves one record in "pending-crashes.ndjson"
// for the next start: an exception caught at the dispatcher or at one of our
// thread entry points (the process goes on), `std::terminate`, or a fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT; the previous handler or the
// default action then runs as before). Each record is one compact JSON object
// {"message":…,"stack":…} and its line feed, written with a single `write` on
// a descriptor opened with O_APPEND, so records of concurrent crashes never
// interleave. The log and its folder are ours alone (0600, 0700): records can
// hold document text.
//
// `open_external_url` is the only way the program opens a web page: only
// https pages of the product's web site, handed to an opener that does not
// wait for the browser.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "folivane_lib/poisonable_mutex.hpp"

namespace folivane_lib::telemetry {

namespace fs = std::filesystem;

inline constexpr std::string_view CRASH_LOG_NAME = "pending-crashes.ndjson";

struct PendingCrash {
    std::string message;
    std::optional<std::string> stack;

    // {"message":…,"stack":…|null}
    nlohmann::ordered_json to_json() const;
    friend bool operator==(const PendingCrash&, const PendingCrash&) = default;
};

// One line as a record: a JSON object with a text "message"; a missing or
// null "stack" is none, other keys are ignored. None for anything else.
std::optional<PendingCrash> read_crash_record(std::string_view line);
// The readable records of a whole log, in file order (blank lines and lines
// that are not records are skipped; "\r\n" ends a line like "\n").
std::vector<PendingCrash> collect_crash_records(std::string_view content);

// "<state folder>/pending-crashes.ndjson", or the system temporary folder's
// when there is no state folder.
fs::path default_crash_log_path();

// The paths of the crash log and the session log, each under its own lock.
struct TelemetryState {
    TelemetryState(fs::path crash_log_path, fs::path session_log_path)
        : crash_log(std::move(crash_log_path)), session_log(std::move(session_log_path)) {}
    PoisonableMutex<fs::path> crash_log;
    PoisonableMutex<fs::path> session_log;
};

// Installs the crash hook for the whole process, writing to `crash_log`
// (its folder is created 0700). Later calls only change the path.
void install_crash_hook(const fs::path& crash_log);
bool crash_hook_installed();

// Records "exception in {where}: {what}" with the current stack. Does nothing
// before the hook is installed.
void record_exception(std::string_view where, std::string_view what);

// Gives the calling thread its own alternate signal stack, so a stack
// overflow there still reaches the signal handler. The hook's installer
// already has one.
void prepare_thread_for_crashes();

// Runs one of our thread entry points: an exception that escapes `body` is
// recorded ("exception in {where}: …"), reported on standard error, and the
// thread ends normally.
void run_guarded(std::string_view where, const std::function<void()>& body);

// Moves the log aside, reads it and deletes it: a record appended meanwhile
// goes to a fresh log and waits for the next call. An unreadable or missing
// log answers an empty list. `after_move` runs once the log has been moved
// (for tests).
std::vector<PendingCrash> take_pending_crashes(const fs::path& crash_log, const std::function<void()>& after_move = {});

// ---- external links -----------------------------------------------------------

// The product's web domain (a build setting).
std::string_view web_domain();
// "refused: only https {domain} URLs are allowed"
std::string refused_text();

// Opens a web page in the user's browser without waiting for it; the error
// is the system's text.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual std::expected<void, std::string> open(const std::string& url) = 0;
};

// "xdg-open URL" started with posix_spawn; the child is reaped by a detached
// thread, never waited for on the caller's thread.
class SpawnUrlOpener final : public UrlOpener {
public:
    explicit SpawnUrlOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
    std::expected<void, std::string> open(const std::string& url) override;

private:
    std::string program_;
};

// The address check alone: "https://", an authority of ASCII letters, digits,
// "-" and "." only (no user information, port, percent escape or backslash),
// no backslash or control character anywhere, and a host equal to the web
// domain or ending in "." and the domain.
std::expected<void, std::string> check_external_url(std::string_view url);
// The check, then the opener; a launch failure is "Failed to open URL: {}".
std::expected<void, std::string> open_external_url(std::string_view url, UrlOpener& opener);

}  // namespace folivane_lib::telemetry
