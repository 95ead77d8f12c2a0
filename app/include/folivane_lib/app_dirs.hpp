// The application's own folders. On this platform the container folders are
// the XDG base folders under the bundle identifier "com.folivane.app":
// state ($XDG_STATE_HOME or ~/.local/state), configuration
// ($XDG_CONFIG_HOME or ~/.config) and cache ($XDG_CACHE_HOME or ~/.cache).
// An XDG variable that is empty or not absolute is ignored.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_lib::app_dirs {

inline constexpr std::string_view BUNDLE_ID = "com.folivane.app";

// The user's home folder: $HOME, else the user database's entry.
std::optional<std::filesystem::path> home_dir();

// The folders above (not created); none without a home folder.
std::optional<std::filesystem::path> state_dir();
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> cache_dir();
// Data ($XDG_DATA_HOME or ~/.local/share), e.g. the web view's storage.
std::optional<std::filesystem::path> data_dir();

// The program's read-only resources: "<exe folder>/../share/folivane" when it
// exists (build and install trees stage it there), else the installed data
// folder's "folivane".
std::filesystem::path resource_dir();

// Makes `dir` (and missing parents, 0700) a folder only we can use: it must
// be a real folder (not a symbolic link) owned by us; group and other bits
// are removed. Answers an error text otherwise.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace folivane_lib::app_dirs
