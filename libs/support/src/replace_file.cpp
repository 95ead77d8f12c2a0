/*
 * Replaces a file's content in one step: the bytes go to a temporary file in the target's own
 * folder, which is then renamed over the target. Whoever opens the path finds the old content or
 * the new, not a part of it. Errors return as errno values.
 */
#include "folivane_support/replace_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace folivane_support::files {

namespace fs = std::filesystem;

namespace {
// Shared by all threads, so two that replace the same target at once get different temporary
// names.
std::atomic<std::uint64_t> g_counter{0};
}  // namespace

std::expected<void, int> replace_file(const fs::path& target, std::span<const std::uint8_t> bytes,
                                      ReplaceOptions options) {
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") return std::unexpected(EISDIR);
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / fmt::format(".{}.folivane-{}-{}.tmp", name.string(), static_cast<long>(::getpid()),
                                 g_counter.fetch_add(1));
        // O_EXCL refuses a name that exists, such as a leftover file; the next attempt then takes
        // a new number.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return std::unexpected(errno);
    }
    if (fd < 0) return std::unexpected(EEXIST);
    // The error is passed by value, since close and unlink may change errno.
    const auto fail = [&](int err) -> std::expected<void, int> {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(err);
    };
    if (options.keep_mode) {
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes; the loop goes on from there.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that a crash does not leave the target's name on unwritten
    // data.
    if (options.durable && ::fsync(fd) != 0) return fail(errno);
    // The descriptor is cleared first, so fail does not close it a second time.
    if (::close(std::exchange(fd, -1)) != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    if (options.durable) {
        // The rename itself is durable once the folder is flushed.
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            (void)::fsync(dfd);
            ::close(dfd);
        }
    }
    return {};
}

}  // namespace folivane_support::files
