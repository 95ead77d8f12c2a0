/*
 * Appends session events to a text log and turns that log into crash-free figures. Writing goes
 * through record, which adds the time and calls record_at; that creates missing folders, trims a
 * full log and appends one line holding event, seconds and version. Reading goes through
 * read_counts, which hands the text to count_sessions, where only the first word of a line
 * matters. Both paths share the line splitter and the UTF-8-checked reader, so a log that cannot
 * be read counts as empty on reading and is left untrimmed on writing.
 */
#include "folivane_lib/session_log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/records/json_or_null.hpp"
#include "folivane_support/text.hpp"

namespace folivane_lib::session_log {

namespace fs = std::filesystem;

namespace {

// Lines end at a line feed; a carriage return before it is not part of the
// line; a last line without a line feed counts.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into `text`, so they must not outlive it. "a\r\nb\r" gives "a" and "b\r",
    // since the second line has no line feed, and "a\n" gives one line, not two.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Yields an empty view for a blank line, which record_at uses to drop such lines while trimming.
std::string_view first_word(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && is_space(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !is_space(line[end])) ++end;
    return line.substr(start, end - start);
}

std::string errno_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Creates the missing folders of `dir`, each 0700 (they hold our logs).
std::expected<void, std::string> create_parents(const fs::path& dir) {
    fs::path partial;
    for (const auto& part : dir) {
        partial /= part;
        // Every prefix of the path is tried in turn, so EEXIST is the normal answer for folders
        // already there and must not stop the loop.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
    }
    return {};
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = std::move(buf).str();
    // Invalid UTF-8 is reported like a missing file, so callers need just one fallback.
    if (!folivane_support::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// Saturates at the maximum instead of wrapping to zero.
std::uint32_t bump(std::uint32_t n) { return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1; }

}  // namespace

nlohmann::ordered_json SessionCounts::to_json() const {
    nlohmann::ordered_json j;
    j["finished"] = finished;
    j["clean_quits"] = clean_quits;
    j["crash_free_percent"] = json_or_null(crash_free_percent);
    return j;
}

std::expected<void, std::string> record_at(const fs::path& path, std::string_view event, std::string_view version,
                                           std::uint64_t unix_seconds) {
    if (path.has_parent_path()) {
        if (auto made = create_parents(path.parent_path()); !made) return made;
    }
    if (auto text = read_text(path)) {
        const auto lines = split_lines(*text);
        // Trimming starts once the log holds MAX_LINES lines, blank ones included.
        if (lines.size() >= MAX_LINES) {
            std::vector<std::string_view> kept;
            for (std::string_view line : lines)
                if (!first_word(line).empty()) kept.push_back(line);
            // One place is left for the line appended below, so the log ends with at most
            // MAX_LINES lines. If the limit were 5 and 7 lines were kept, `from` would be 3 and
            // the newest 4 would stay.
            const std::size_t from = kept.size() > MAX_LINES - 1 ? kept.size() - (MAX_LINES - 1) : 0;
            std::string trimmed;
            for (std::size_t i = from; i < kept.size(); ++i) {
                trimmed += kept[i];
                trimmed += '\n';
            }
            // Written whole or not at all: a crash mid-trim keeps the old log.
            auto replaced = atomic_file::replace(
                path, std::span(reinterpret_cast<const std::uint8_t*>(trimmed.data()), trimmed.size()),
                atomic_file::NewFile::Private);
            if (!replaced) return std::unexpected(replaced.error().message);
        }
    }
    // O_APPEND puts the line at the current end of the file, and O_NOFOLLOW makes the open fail if
    // the last path component is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(errno_text(errno));
    const std::string line = fmt::format("{} {} {}\n", event, unix_seconds, version);
    const ssize_t written = ::write(fd, line.data(), line.size());
    // Saved at once, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    // A short write sets no errno, so it is reported as EIO.
    if (written != static_cast<ssize_t>(line.size())) return std::unexpected(errno_text(written < 0 ? err : EIO));
    return {};
}

std::expected<void, std::string> record(const fs::path& path, std::string_view event, std::string_view version) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which is stored as 0 rather than wrapping to
    // a huge unsigned number.
    return record_at(path, event, version, secs < 0 ? 0 : static_cast<std::uint64_t>(secs));
}

// Walks the lines with one open flag. A start while a session is open means the earlier one ended
// without a clean quit, so it counts as finished but not clean. The last start stays uncounted
// while nothing follows it, as that session may still be running. The lines start, clean_quit,
// start, start give 2 finished, 1 clean and 50.0 percent.
SessionCounts count_sessions(std::string_view text) {
    SessionCounts counts;
    bool open = false;
    for (std::string_view line : split_lines(text)) {
        const std::string_view word = first_word(line);
        if (word == "start") {
            if (open) counts.finished = bump(counts.finished);
            open = true;
        } else if (word == "clean_quit" && open) {
            counts.finished = bump(counts.finished);
            counts.clean_quits = bump(counts.clean_quits);
            open = false;
        }
    }
    // Rounded to one decimal: 2 clean of 3 finished gives 666.67, then 667, then 66.7. With
    // nothing finished the field is left unset, which also avoids dividing by zero.
    if (counts.finished > 0)
        counts.crash_free_percent =
            std::round(static_cast<double>(counts.clean_quits) * 1000.0 / static_cast<double>(counts.finished)) / 10.0;
    return counts;
}

SessionCounts read_counts(const fs::path& path) {
    auto text = read_text(path);
    return count_sessions(text ? std::string_view(*text) : std::string_view());
}

std::optional<fs::path> default_path() {
    auto dir = app_dirs::state_dir();
    if (!dir) return std::nullopt;
    return *dir / "sessions.log";
}

}  // namespace folivane_lib::session_log
