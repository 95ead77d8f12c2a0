// Recent-file bookmarks: the store "recent-bookmarks.json" (file path to
// bookmark text) that lets the user reopen a recent file, and the registry of
// file accesses started from a bookmark and held until the front end lets the
// file go or the application exits.
//
// There is no sandbox here, so nothing grants or withdraws access. A bookmark
// is the Base64 text of {"path":…,"dev":…,"ino":…}: enough to tell, when it is
// resolved, whether the file at that path is still the one that was
// remembered (a replaced or moved-away file reads as stale).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace folivane_lib {

// At most this many entries are kept in the store.
inline constexpr std::size_t MAX_BOOKMARKS = 32;

using BookmarkMap = std::map<std::string, std::string>;

// "<state folder>/recent-bookmarks.json", none without a home folder.
std::optional<std::filesystem::path> bookmarks_store_path();
// The store; empty when there is no home folder, the file cannot be read, or
// it is not exactly one JSON object whose values are all texts.
BookmarkMap load_bookmarks();
// The store's reading rule on a text.
BookmarkMap parse_bookmarks(std::string_view text);
// Makes the bookmark of `path` and stores it under that path, trimming the
// store to MAX_BOOKMARKS entries without ever dropping the new one. The store
// is replaced atomically, 0600 in a 0700 folder. False when no bookmark can
// be made or the store cannot be written.
bool remember_bookmark(const std::string& path);

}  // namespace folivane_lib

namespace folivane_lib::file_access {

// The bookmark of the file at `path`; none when `stat` cannot reach it.
std::optional<std::string> bookmark_for_path(const std::string& path);
// Decodes the bookmark and records the path in the registry (ending an
// earlier access of the same path). Answers the path and whether the
// bookmark is stale; none for a bookmark that does not decode or a path that
// no longer exists.
std::optional<std::pair<std::string, bool>> resolve_and_start(std::string_view bookmark);
// Ends the access recorded for exactly this path text.
bool stop_access(std::string_view path);
// Ends every access; answers how many were ended.
std::size_t stop_all();
std::size_t active_count();

}  // namespace folivane_lib::file_access
