// Whole-file writes that a reader sees either completely old or completely
// new: the bytes go to a hidden temporary file beside the target, are
// flushed to stable storage, renamed over the target, and the folder is
// flushed. Every file the application writes as a whole goes through
// `replace`.
//
// When the folder is not writable (a file granted on its own), a new target
// is created at its path and read back, and an existing one is overwritten
// in place only after both its old content and the new content are flushed
// into a private folder of ours (see `backup_dir`); a failed overwrite puts
// the old content back and is reported as a failure.
//
// A replaced target keeps its permission bits. A new target gets what any
// new file gets (0666 less the process's umask), except the application's
// own copies (recovery copies, print copies, its stores), which are made
// for the user alone.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "folivane_objkit/error.hpp"

namespace folivane_lib::atomic_file {

// The writable model's I/O error: the system's text followed by
// " (os error N)", or one of this module's fixed texts.
using IoError = folivane_objkit::error::IoError;

using Bytes = std::span<const std::uint8_t>;

// An open file descriptor that closes itself.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();
    int fd() const { return fd_; }
    // Closes now and reports the close's failure.
    std::expected<void, IoError> close();

private:
    int fd_ = -1;
};

// Temporary names: "." + first 40 code points of the base name +
// ".folivane-save-" + process id + "-" + sequence + ".tmp".
std::string temp_name(std::string_view base_name, std::uint64_t sequence);

// Who may read a target that does not exist yet.
enum class NewFile {
    Shared,   // 0666 less the umask, as any program's new file
    Private,  // 0600: the application's own copies of a user's data
};

// Writes the bytes to the target atomically. Blocks until they are on
// stable storage.
std::expected<void, IoError> replace(const std::filesystem::path& target, Bytes bytes,
                                     NewFile new_file = NewFile::Shared);

// Creates a new empty file (exclusively, 0600) under a fresh temporary name
// in `folder`; up to 16 names are tried.
std::expected<std::pair<std::filesystem::path, File>, IoError> create_unique(const std::filesystem::path& folder,
                                                                             std::string_view base_name);

// Succeeds when the file holds exactly these bytes.
std::expected<void, IoError> verify_written(const std::filesystem::path& path, Bytes bytes);

// Removes the file; a failure is logged.
void discard(const std::filesystem::path& path);

// Flushes the folder's entries; a failure is logged.
void sync_dir(const std::filesystem::path& folder);

// The in-place path of `replace` for an existing target in a folder we may
// not write to.
std::expected<void, IoError> replace_in_place_with_backup(const std::filesystem::path& target, Bytes bytes);

// Our private 0700 folder for in-place backups (created when missing):
// "<state folder>/save-backups" (app_dirs::state_dir).
std::expected<std::filesystem::path, IoError> backup_dir();

// Fault injection for tests: the hook is asked before each step and a
// non-zero answer makes that step fail with that errno value.
namespace testing {
enum class Step : std::uint8_t {
    CreateTemp,      // creating the temporary file beside the target
    WriteTemp,       // writing the temporary file
    SyncTemp,        // flushing the temporary file
    Rename,          // renaming it over the target
    WriteInPlace,    // overwriting the target in place
    RestoreInPlace,  // writing the old content back after a failed overwrite
};
void set_fault_hook(std::function<int(Step)> hook);
}  // namespace testing

}  // namespace folivane_lib::atomic_file
