/*
 * Writes each log message as one stamped line to stderr and to a file in the private state folder.
 * applog formats the line first, then sends it to both places; failure to find the folder or open
 * the file ends the call quietly, as logging has no error result. The overrides for folder and
 * clock share one mutex, while the stderr switch is atomic.
 */
#include "folivane_lib/applog.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "folivane_lib/app_dirs.hpp"

namespace folivane_lib {

namespace applog_detail {

namespace {

// Test overrides; set before the code under test runs.
std::mutex override_mutex;
// Both overrides are called with override_mutex held, and it is not recursive: an override that
// logs or sets an override would lock up.
std::function<std::optional<std::filesystem::path>()> dir_override;
std::function<std::chrono::system_clock::time_point()> clock_override;
std::atomic<bool> stderr_enabled{true};

std::chrono::system_clock::time_point now() {
    std::lock_guard lock(override_mutex);
    return clock_override ? clock_override() : std::chrono::system_clock::now();
}

}  // namespace

std::optional<std::filesystem::path> app_log_dir_path() {
    {
        std::lock_guard lock(override_mutex);
        if (dir_override) return dir_override();
    }
    auto dir = app_dirs::state_dir();
    if (!dir) return std::nullopt;
    // The log holds file paths: the folder is ours alone.
    if (!app_dirs::ensure_private_dir(*dir)) return std::nullopt;
    return dir;
}

std::string escape_controls(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (char ch : message) {
        // Where char is signed, a UTF-8 byte would be negative and pass the c < 0x20 test without
        // this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{:04x}", c);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string format_line(std::chrono::system_clock::time_point at, std::string_view message) {
    using namespace std::chrono;
    const auto since = at.time_since_epoch();
    // Times before the epoch are written as zero. 5007 ms gives [5.007], the padding keeping the
    // fraction at three digits.
    std::int64_t ms = since.count() < 0 ? 0 : duration_cast<milliseconds>(since).count();
    return fmt::format("[{}.{:03}] {}\n", ms / 1000, ms % 1000, escape_controls(message));
}

void set_dir_override(std::function<std::optional<std::filesystem::path>()> dir) {
    std::lock_guard lock(override_mutex);
    dir_override = std::move(dir);
}

void set_clock_override(std::function<std::chrono::system_clock::time_point()> clock) {
    std::lock_guard lock(override_mutex);
    clock_override = std::move(clock);
}

void set_stderr_enabled(bool enabled) { stderr_enabled.store(enabled); }

}  // namespace applog_detail

void applog(std::string_view message) {
    const std::string line = applog_detail::format_line(applog_detail::now(), message);
    // The first "] " always ends the stamp, which holds only digits and a dot, so brackets in the
    // message cannot shift the cut.
    if (applog_detail::stderr_enabled.load()) {
        // The message part of the line: the same escaped text, no stamp.
        const std::string_view text = std::string_view(line).substr(line.find("] ") + 2);
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    auto dir = applog_detail::app_log_dir_path();
    if (!dir) return;
    const std::filesystem::path file = *dir / "Folivane.log";
    // O_APPEND puts each write at the current end of the file, O_NOFOLLOW refuses a symlink under
    // this name, and mode 0600 applies only when the file is created.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // One write per line: appends from several threads never interleave
    // inside a line.
    ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

}  // namespace folivane_lib
