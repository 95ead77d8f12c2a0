/*
 * Works out the folders the program uses and makes one of them private to its user. The four XDG
 * lookups share one path: an absolute environment variable wins, else a fixed subfolder of the
 * home folder, and BUNDLE_ID is appended either way. They only compute a path; ensure_private_dir
 * is the step that creates it, so it has to run before a file is written there.
 */
#include "folivane_lib/app_dirs.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace folivane_lib::app_dirs {

namespace fs = std::filesystem;

namespace {

// Unset, empty and relative values all count as absent; an empty string fails the '/' test on its
// terminator.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// With HOME=/home/u and no XDG_CACHE_HOME, ".cache" gives /home/u/.cache/ followed by BUNDLE_ID.
std::optional<fs::path> xdg_dir(const char* variable, const char* fallback) {
    std::optional<fs::path> base = absolute_env(variable);
    if (!base) {
        auto home = home_dir();
        if (!home) return std::nullopt;
        base = *home / fallback;
    }
    return *base / BUNDLE_ID;
}

}  // namespace

std::optional<fs::path> home_dir() {
    if (auto home = absolute_env("HOME")) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit, hence the fixed size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry gives return code 0 and a null result, so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    return fs::path(found->pw_dir);
}

std::optional<fs::path> state_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }
std::optional<fs::path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

fs::path resource_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Two levels up from the binary: /opt/x/bin/app looks in /opt/x/share/folivane.
        fs::path beside = exe.parent_path().parent_path() / "share" / "folivane";
        if (fs::is_directory(beside, ec)) return beside;
    }
    return fs::path(FOLIVANE_INSTALL_DATADIR) / "folivane";
}

std::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
    if (!dir.is_absolute()) return std::unexpected(fmt::format("not an absolute folder: {}", dir.string()));
    // Create each missing level 0700, as the base folders are meant to be.
    fs::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(fmt::format("cannot create {}: {}", partial.string(), std::strerror(errno)));
        }
    }
    struct stat st {};
    // lstat does not follow a link, so a symlink as the last level is refused as not a folder.
    if (::lstat(dir.c_str(), &st) != 0) {
        return std::unexpected(fmt::format("cannot read {}: {}", dir.string(), std::strerror(errno)));
    }
    if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("not a folder: {}", dir.string()));
    if (st.st_uid != ::geteuid()) return std::unexpected(fmt::format("folder owned by someone else: {}", dir.string()));
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        return std::unexpected(fmt::format("cannot make {} private: {}", dir.string(), std::strerror(errno)));
    }
    return {};
}

}  // namespace folivane_lib::app_dirs
