// The application log "Folivane.log": one stamped line per notable event,
// each also written to standard error. Never fails its caller.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_lib {

// Writes the message to standard error and appends "[{s}.{ms:03}] {message}"
// to "Folivane.log" in the log folder. Line breaks and other control
// characters of the message are written escaped ("\r", "\n", "\u00XX"), so
// one call is always exactly one line.
void applog(std::string_view message);

namespace applog_detail {

// The log folder (state folder of the application), created 0700 when
// missing; none when there is no home folder or it cannot be made.
std::optional<std::filesystem::path> app_log_dir_path();

// The line as written to the file, line break included.
std::string format_line(std::chrono::system_clock::time_point now, std::string_view message);
// The message with control characters escaped.
std::string escape_controls(std::string_view message);

// For tests: another folder and another clock (empty functions restore the
// defaults). Standard error output can be switched off.
void set_dir_override(std::function<std::optional<std::filesystem::path>()> dir);
void set_clock_override(std::function<std::chrono::system_clock::time_point()> clock);
void set_stderr_enabled(bool enabled);

}  // namespace applog_detail

}  // namespace folivane_lib
