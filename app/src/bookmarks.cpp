/*
 * Keeps a small JSON store that maps file paths to bookmarks, and turns a bookmark back into a
 * path. A bookmark is base64 over JSON with the path, device and inode, so resolving it can tell
 * whether the path still names the same file. Remembering reads the whole store, changes it in
 * memory and replaces the file. Resolved paths also enter a process-wide set behind a mutex, where
 * they stay until they are stopped.
 */
#include "folivane_lib/bookmarks.hpp"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/base64.hpp"
#include "folivane_lib/poisonable_mutex.hpp"

namespace folivane_lib {

namespace fs = std::filesystem;

std::optional<fs::path> bookmarks_store_path() {
    auto dir = app_dirs::state_dir();
    if (!dir) return std::nullopt;
    return *dir / "recent-bookmarks.json";
}

// All or nothing: one value that is not a string empties the result, so {"a":"x","b":1} gives no
// entries at all. The false passed to parse turns bad JSON into a discarded value instead of an
// exception.
BookmarkMap parse_bookmarks(std::string_view text) {
    const auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return {};
    BookmarkMap map;
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string()) return {};
        map[key] = value.get<std::string>();
    }
    return map;
}

// A store that is absent, unreadable or malformed reads as an empty map, so callers have no error
// to handle.
BookmarkMap load_bookmarks() {
    auto path = bookmarks_store_path();
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return {};
    return parse_bookmarks(text.str());
}

bool remember_bookmark(const std::string& path) {
    auto bookmark = file_access::bookmark_for_path(path);
    if (!bookmark) return false;
    auto store = bookmarks_store_path();
    if (!store) return false;
    BookmarkMap map = load_bookmarks();
    map[path] = std::move(*bookmark);
    // The store keeps no age; whatever goes, the entry just made stays.
    for (auto it = map.begin(); map.size() > MAX_BOOKMARKS;) {
        if (it->first == path)
            ++it;
        else
            it = map.erase(it);
    }
    if (!app_dirs::ensure_private_dir(store->parent_path())) return false;
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [key, value] : map) j[key] = value;
    // The replace handler writes U+FFFD for bytes that are not valid UTF-8; with the default one,
    // dump would throw on such a path.
    const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto written =
        atomic_file::replace(*store, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                             atomic_file::NewFile::Private);
    if (!written) return false;
    // An older store may have been made readable by others; it names files.
    ::chmod(store->c_str(), 0600);
    return true;
}

}  // namespace folivane_lib

namespace folivane_lib::file_access {

namespace {

// The less<> comparison lets stop_access search with a string_view without building a string.
PoisonableMutex<std::set<std::string, std::less<>>>& registry() {
    static PoisonableMutex<std::set<std::string, std::less<>>> reg;
    return reg;
}

}  // namespace

std::optional<std::string> bookmark_for_path(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    nlohmann::json j = {
        {"path", path}, {"dev", static_cast<std::uint64_t>(st.st_dev)}, {"ino", static_cast<std::uint64_t>(st.st_ino)}};
    const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Gives the path and whether it is stale. A file saved by renaming a new one over it has another
// inode: the path still resolves, with stale set to true. A path that no longer exists gives
// nullopt.
std::optional<std::pair<std::string, bool>> resolve_and_start(std::string_view bookmark) {
    auto bytes = base64::decode(bookmark);
    if (!bytes) return std::nullopt;
    const auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto path = j.find("path");
    auto dev = j.find("dev");
    auto ino = j.find("ino");
    if (path == j.end() || !path->is_string() || dev == j.end() || !dev->is_number_unsigned() || ino == j.end() ||
        !ino->is_number_unsigned())
        return std::nullopt;
    std::string resolved = path->get<std::string>();
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) return std::nullopt;
    const bool stale = static_cast<std::uint64_t>(st.st_dev) != dev->get<std::uint64_t>() ||
                       static_cast<std::uint64_t>(st.st_ino) != ino->get<std::uint64_t>();
    // A set holds a path once, so two starts of the same path are ended by one stop_access. If the
    // lock is refused, the path is still returned but not recorded.
    if (auto reg = registry().lock()) (*reg)->insert(resolved);
    return std::pair{std::move(resolved), stale};
}

bool stop_access(std::string_view path) {
    auto reg = registry().lock();
    if (!reg) return false;
    auto it = (*reg)->find(path);
    if (it == (*reg)->end()) return false;
    (*reg)->erase(it);
    return true;
}

std::size_t stop_all() {
    auto reg = registry().lock();
    if (!reg) return 0;
    const std::size_t n = (*reg)->size();
    (*reg)->clear();
    return n;
}

std::size_t active_count() {
    auto reg = registry().lock();
    return reg ? (*reg)->size() : 0;
}

}  // namespace folivane_lib::file_access
