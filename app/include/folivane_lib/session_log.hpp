// The session log "sessions.log": a "start" line per process and a
// "clean_quit" line per normal exit ("{event} {unix seconds} {version}"),
// counted to tell how many sessions ended without a crash.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_lib::session_log {

inline constexpr std::size_t MAX_LINES = 2000;

struct SessionCounts {
    std::uint32_t finished = 0;
    std::uint32_t clean_quits = 0;
    std::optional<double> crash_free_percent;

    // {"finished":…,"clean_quits":…,"crash_free_percent":…|null}
    nlohmann::ordered_json to_json() const;
    friend bool operator==(const SessionCounts&, const SessionCounts&) = default;
};

// Appends one record, first cutting a log of 2000 lines or more to its last
// 1999 non-blank lines (written atomically). Folders are created 0700, the
// file 0600. Answers the first file-system error.
std::expected<void, std::string> record(const std::filesystem::path& path, std::string_view event,
                                        std::string_view version);
// As record, with the time given (whole seconds since the epoch).
std::expected<void, std::string> record_at(const std::filesystem::path& path, std::string_view event,
                                           std::string_view version, std::uint64_t unix_seconds);

SessionCounts count_sessions(std::string_view text);
// An unreadable or missing log counts as empty.
SessionCounts read_counts(const std::filesystem::path& path);

// "<state folder>/sessions.log", or none without a home folder.
std::optional<std::filesystem::path> default_path();

}  // namespace folivane_lib::session_log
