// The loading entry points: a file or a buffer into a document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/reader.hpp"

namespace folivane_objkit::document {

namespace {

// Closes the descriptor on every path.
struct Fd {
    // A negative value means there is nothing to close. The struct owns its descriptor, so a copy
    // would close it twice.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::expected<Document, Error> Document::load(const std::filesystem::path& path) {
    constexpr std::size_t LIMIT = load_options::LoadOptions::DEFAULT_LIMIT;
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(Error(error::IoError::from_errno(errno)));
    struct stat st {};
    // The error is built from errno before file goes out of scope and close can change it.
    if (::fstat(file.fd, &st) != 0) return std::unexpected(Error(error::IoError::from_errno(errno)));
    // The stated size is only a first guess for the buffer; pipes and some special files state 0.
    const std::uint64_t stated = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;

    // Reading stops one byte past the limit: a larger file is refused
    // without holding all of it in memory.
    object::Bytes data;
    // The extra byte lets a file of the stated size reach its end without growing the buffer: 100
    // bytes fill 100 of 101, and the next read returns 0. It also keeps the buffer from being
    // empty.
    data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(stated, LIMIT) + 1));
    std::size_t filled = 0;
    while (true) {
        if (filled == data.size()) {
            // A full buffer of LIMIT + 1 bytes already proves the file too large.
            if (data.size() > LIMIT) break;
            data.resize(std::min<std::size_t>(data.size() * 2, LIMIT + 1));
        }
        const ssize_t n = ::read(file.fd, data.data() + filled, data.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error(error::IoError::from_errno(errno)));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > LIMIT) {
        // The file may have grown or shrunk since fstat, so the larger figure is reported.
        return std::unexpected(error::DocumentTooLarge{std::max<std::uint64_t>(stated, filled), LIMIT});
    }
    data.resize(filled);
    load_options::LoadOptions options;
    options.max_document_size.reset();  // checked above
    return load_mem_with_options(data, std::move(options));
}

std::expected<Document, Error> Document::load_mem(std::span<const std::uint8_t> buffer) {
    return load_mem_with_options(buffer, load_options::LoadOptions{});
}

std::expected<Document, Error> Document::load_mem_with_options(std::span<const std::uint8_t> buffer,
                                                               load_options::LoadOptions options) {
    // A buffer of exactly the limit is accepted; an unset limit means no check.
    if (options.max_document_size && buffer.size() > *options.max_document_size) {
        return std::unexpected(error::DocumentTooLarge{buffer.size(), *options.max_document_size});
    }
    // Copied out before options is moved into the reader.
    const load_options::LoadOptions::ObjectFilter filter = options.object_filter;
    reader::Reader reader(buffer, std::move(options));
    return reader.read(filter);
}

}  // namespace folivane_objkit::document
