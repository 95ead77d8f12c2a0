#include "folivane_lib/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/security.hpp"
#include "folivane_support/log.hpp"

namespace folivane_lib::atomic_file {

namespace fs = std::filesystem;
using Kind = IoError::Kind;
using testing::Step;

namespace {

constexpr std::string_view TARGET = "folivane_lib::atomic_file";
constexpr std::size_t MAX_WRITE = INT_MAX;  // 2,147,483,647 bytes per write call
constexpr int MAX_NAME_ATTEMPTS = 16;

std::atomic<std::uint64_t> SEQUENCE{0};
std::function<int(Step)> g_fault_hook;

int fault(Step step) { return g_fault_hook ? g_fault_hook(step) : 0; }

IoError error(Kind kind, std::string message) { return IoError{kind, std::move(message), 0}; }

std::unexpected<IoError> fail_errno(int err) { return std::unexpected(IoError::from_errno(err)); }

// Writes every byte; `step` names the write for fault injection. With a
// fault hook installed the write is split in two and the hook is asked in
// between, so a failure can leave a partly written file behind, as a full
// disk would.
std::expected<void, IoError> write_all(int fd, Bytes bytes, Step step) {
    const bool hooked = static_cast<bool>(g_fault_hook);
    const std::size_t pause_at = hooked ? bytes.size() / 2 : bytes.size();
    bool asked = !hooked;
    std::size_t done = 0;
    while (true) {
        if (!asked && done >= pause_at) {
            asked = true;
            if (int err = fault(step)) return fail_errno(err);
        }
        if (done >= bytes.size()) break;
        std::size_t limit = asked ? bytes.size() : pause_at;
        std::size_t chunk = std::min(limit - done, MAX_WRITE);
        ssize_t n = ::write(fd, bytes.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        if (n == 0) return std::unexpected(error(Kind::WriteZero, "failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The platform's full flush: on macOS F_FULLFSYNC asks the drive to empty
// its cache; on Linux fsync already does.
std::expected<void, IoError> full_sync(int fd) {
#ifdef F_FULLFSYNC
    while (::fcntl(fd, F_FULLFSYNC) != 0) {
        if (errno == EINTR) continue;
        if (errno == ENOTSUP || errno == EINVAL) break;
        return fail_errno(errno);
    }
#endif
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return fail_errno(errno);
    }
    return {};
}

std::expected<File, IoError> open_file(const fs::path& path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail_errno(errno);
    return File(fd);
}

std::expected<std::vector<std::uint8_t>, IoError> read_all(const fs::path& path) {
    auto file = open_file(path, O_RDONLY | O_NOCTTY);
    if (!file) return std::unexpected(file.error());
    std::vector<std::uint8_t> out;
    struct stat st {};
    if (::fstat(file->fd(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        out.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t n = ::read(file->fd(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

std::optional<struct stat> stat_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// Writes `bytes` over the start of an existing file, cuts off what is left
// of the old content behind them, and flushes. The file is never emptied
// first, so a failure part-way leaves at worst a mix of old and new bytes
// (and the caller holds flushed copies of both).
std::expected<void, IoError> overwrite(const fs::path& target, Bytes bytes, Step step) {
    auto file = open_file(target, O_WRONLY | O_NOCTTY);
    if (!file) return std::unexpected(file.error());
    if (auto ok = write_all(file->fd(), bytes, step); !ok) return ok;
    while (::ftruncate(file->fd(), static_cast<off_t>(bytes.size())) != 0) {
        if (errno != EINTR) return fail_errno(errno);
    }
    if (auto ok = full_sync(file->fd()); !ok) return ok;
    if (auto ok = file->close(); !ok) return ok;
    return verify_written(target, bytes);
}

// Writes the bytes into a new file under a temporary name in `folder`,
// flushed and closed. Answers its path.
std::expected<fs::path, IoError> write_new_copy(const fs::path& folder, std::string_view base_name, Bytes bytes) {
    auto created = create_unique(folder, base_name);
    if (!created) return std::unexpected(created.error());
    auto& [path, file] = *created;
    auto ok = write_all(file.fd(), bytes, Step::WriteTemp);
    if (ok) ok = full_sync(file.fd());
    if (ok) ok = file.close();
    if (!ok) {
        (void)file.close();
        discard(path);
        return std::unexpected(ok.error());
    }
    return path;
}

// The process's file-creation mask. umask() itself can only be read by
// setting it, which races with other threads creating files, so it is read
// from the kernel's status file; without /proc the usual 022 is assumed.
mode_t process_umask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return 022;
    char line[256];
    mode_t mask = 022;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

bool is_normal_name(const fs::path& name) { return !name.empty() && name != "." && name != ".."; }

mode_t new_file_mode(NewFile new_file) { return new_file == NewFile::Private ? 0600 : 0666 & ~process_umask(); }

std::expected<void, IoError> create_at_granted_path(const fs::path& target, Bytes bytes, NewFile new_file) {
    folivane_support::log::warn(TARGET, "save: no write access to the folder; creating the file at the granted path");
    auto file = open_file(target, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, new_file_mode(new_file));
    if (!file) {
        if (file.error().kind == Kind::AlreadyExists) return replace_in_place_with_backup(target, bytes);
        return std::unexpected(file.error());
    }
    auto ok = write_all(file->fd(), bytes, Step::WriteInPlace);
    if (ok) ok = full_sync(file->fd());
    if (ok) ok = file->close();
    if (ok) ok = verify_written(target, bytes);
    if (!ok) {
        (void)file->close();
        discard(target);
        return ok;
    }
    return {};
}

}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, IoError> File::close() {
    if (fd_ < 0) return {};
    int fd = std::exchange(fd_, -1);
    // The descriptor is gone after close even when it reports EINTR, so it
    // is never retried.
    if (::close(fd) != 0 && errno != EINTR) return fail_errno(errno);
    return {};
}

std::string temp_name(std::string_view base_name, std::uint64_t sequence) {
    // The first 40 code points; continuation bytes do not start one.
    std::size_t end = 0;
    int points = 0;
    while (end < base_name.size()) {
        auto b = static_cast<unsigned char>(base_name[end]);
        if ((b & 0xC0) != 0x80) {
            if (points == 40) break;
            ++points;
        }
        ++end;
    }
    return fmt::format(".{}.folivane-save-{}-{}.tmp", base_name.substr(0, end), ::getpid(), sequence);
}

std::expected<std::pair<fs::path, File>, IoError> create_unique(const fs::path& folder, std::string_view base_name) {
    for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
        std::uint64_t sequence = SEQUENCE.fetch_add(1, std::memory_order_relaxed);
        fs::path path = folder / temp_name(base_name, sequence);
        // 0600 while it is written: the new content of a private document is
        // not shown to others even for a moment. Before the rename it takes
        // the target's own bits, or those `replace` was asked to give a new one.
        auto file = open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
        if (file) return std::pair{std::move(path), std::move(*file)};
        if (file.error().kind != Kind::AlreadyExists) return std::unexpected(file.error());
    }
    return std::unexpected(error(Kind::AlreadyExists, "could not find a free temporary file name next to the target"));
}

std::expected<void, IoError> verify_written(const fs::path& path, Bytes bytes) {
    auto on_disk = read_all(path);
    if (!on_disk) return std::unexpected(on_disk.error());
    if (on_disk->size() != bytes.size() || !std::equal(bytes.begin(), bytes.end(), on_disk->begin())) {
        return std::unexpected(
            error(Kind::Other, fmt::format("the saved file does not match what was written ({} bytes on disk, {} "
                                           "expected)",
                                           on_disk->size(), bytes.size())));
    }
    return {};
}

void discard(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) {
        folivane_support::log::warn(TARGET, "save: could not remove {}: {}", path.string(),
                                    IoError::from_errno(errno).message);
    }
}

void sync_dir(const fs::path& folder) {
    auto dir = open_file(folder, O_RDONLY | O_DIRECTORY);
    std::expected<void, IoError> ok = dir ? full_sync(dir->fd()) : std::unexpected(dir.error());
    if (!ok) {
        folivane_support::log::warn(TARGET, "save: the folder could not be flushed after the rename: {}",
                                    ok.error().message);
    }
}

std::expected<fs::path, IoError> backup_dir() {
    auto state = app_dirs::state_dir();
    if (!state) return std::unexpected(error(Kind::Other, "no private folder for the backup copy (no home folder)"));
    fs::path dir = *state / "save-backups";
    if (auto ok = app_dirs::ensure_private_dir(dir); !ok) {
        return std::unexpected(
            error(Kind::Other, fmt::format("no private folder for the backup copy: {}", ok.error())));
    }
    return dir;
}

std::expected<void, IoError> replace(const fs::path& target, Bytes bytes, NewFile new_file) {
    if (!target.is_absolute() || !target.has_relative_path() || target.parent_path().empty()) {
        return std::unexpected(error(Kind::InvalidInput, "target must be an absolute path with a parent directory"));
    }
    std::optional<struct stat> existing = stat_of(target);
    if (existing && (existing->st_mode & 0222) == 0) {
        return std::unexpected(error(Kind::PermissionDenied, "the file is read-only; save a copy with Save As"));
    }
    fs::path name = target.filename();
    if (!is_normal_name(name)) return std::unexpected(error(Kind::InvalidInput, "target has no file name"));
    fs::path parent = target.parent_path();

    std::expected<std::pair<fs::path, File>, IoError> created =
        [&]() -> std::expected<std::pair<fs::path, File>, IoError> {
        if (int err = fault(Step::CreateTemp)) return fail_errno(err);
        return create_unique(parent, security::lossy_utf8(name.native()));
    }();
    if (!created) {
        if (created.error().kind != Kind::PermissionDenied) return std::unexpected(created.error());
        // The folder is not ours to write (a file granted on its own).
        if (stat_of(target)) return replace_in_place_with_backup(target, bytes);
        return create_at_granted_path(target, bytes, new_file);
    }
    auto& [temp, file] = *created;
    auto give_up = [&](IoError e) -> std::expected<void, IoError> {
        (void)file.close();
        discard(temp);
        return std::unexpected(std::move(e));
    };

    if (auto ok = write_all(file.fd(), bytes, Step::WriteTemp); !ok) return give_up(ok.error());
    const mode_t mode = existing ? (existing->st_mode & 07777) : new_file_mode(new_file);
    if (::fchmod(file.fd(), mode) != 0) {
        folivane_support::log::warn(TARGET, "save: could not copy the file's permissions: {}",
                                    IoError::from_errno(errno).message);
    }
    if (int err = fault(Step::SyncTemp)) return give_up(IoError::from_errno(err));
    if (auto ok = full_sync(file.fd()); !ok) return give_up(ok.error());
    if (auto ok = file.close(); !ok) return give_up(ok.error());
    int rename_err = fault(Step::Rename);
    if (rename_err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) rename_err = errno;
    if (rename_err != 0) {
        discard(temp);
        return fail_errno(rename_err);
    }
    sync_dir(parent);
    return {};
}

std::expected<void, IoError> replace_in_place_with_backup(const fs::path& target, Bytes bytes) {
    folivane_support::log::warn(TARGET,
                                "save: no write access to the folder; replacing the file in place with a backup");
    auto old_bytes = read_all(target);
    if (!old_bytes) return std::unexpected(old_bytes.error());

    // Both versions are flushed into our private folder before the target
    // is touched: whatever happens to the target afterwards (a crash, a full
    // disk), one complete copy of each stays on disk.
    auto dir = backup_dir();
    if (!dir) return std::unexpected(dir.error());
    auto backup = write_new_copy(*dir, "backup", *old_bytes);
    if (!backup) return std::unexpected(backup.error());
    auto staged = write_new_copy(*dir, security::lossy_utf8(target.filename().native()), bytes);
    if (!staged) {
        discard(*backup);
        return std::unexpected(staged.error());
    }
    sync_dir(*dir);

    auto written = overwrite(target, bytes, Step::WriteInPlace);
    if (written) {
        discard(*staged);
        discard(*backup);
        return {};
    }
    const IoError& e = written.error();
    auto restored = overwrite(target, *old_bytes, Step::RestoreInPlace);
    if (restored) {
        discard(*staged);
        discard(*backup);
        return std::unexpected(e);
    }
    folivane_support::log::error(
        TARGET, "save: in-place write failed ({}) and restoring failed ({}); the previous version is kept at {}",
        e.message, restored.error().message, backup->string());
    folivane_support::log::error(TARGET, "save: the new version is kept at {}", staged->string());
    return std::unexpected(e);
}

namespace testing {
void set_fault_hook(std::function<int(Step)> hook) { g_fault_hook = std::move(hook); }
}  // namespace testing

}  // namespace folivane_lib::atomic_file
