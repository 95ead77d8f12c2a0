#include "pdf_manip/output_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pdf_manip::output_file {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> g_counter{0};

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace

std::expected<void, std::string> write_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") return std::unexpected(os_error(EISDIR));
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    fs::path tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = dir / fmt::format(".{}.folivane-{}-{}.tmp", name.string(), static_cast<long>(::getpid()),
                                g_counter.fetch_add(1));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return std::unexpected(os_error(errno));
    }
    if (fd < 0) return std::unexpected(os_error(EEXIST));
    auto fail = [&](int err) -> std::expected<void, std::string> {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(os_error(err));
    };
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0) return fail(errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
    // The rename itself is durable once the folder is flushed.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::expected<void, std::string> save_document(folivane_objkit::document::Document& document, const fs::path& path) {
    // The object model's own save already writes through a flushed
    // temporary file and a rename.
    auto r = document.save(path);
    if (!r) return std::unexpected(r.error().message);
    return {};
}

std::expected<void, std::string> ensure_folder(const fs::path& folder) {
    std::error_code ec;
    (void)fs::status(folder, ec);
    if (!ec && fs::exists(folder, ec)) return {};
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("{} (os error {})", ec.message(), ec.value()));
    return {};
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool eq = fs::equivalent(a, b, ec);
        if (!ec) return eq;
    }
    const fs::path na = fs::weakly_canonical(fs::absolute(a, ec), ec).lexically_normal();
    const fs::path nb = fs::weakly_canonical(fs::absolute(b, ec), ec).lexically_normal();
    return na == nb;
}

}  // namespace pdf_manip::output_file
