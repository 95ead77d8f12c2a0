/*
 * Saves a document as its unchanged input bytes followed by a tail that the HeadUpdate computes
 * from them. The input is mapped, copied with the tail into a temporary file beside the target,
 * mapped again for checking, and only then renamed over the target. An empty result means the
 * update was not done this way and the target was left as it was, so the caller can save by
 * another path; 0 means success, and a failed write gives the status of the reported error.
 */
#include "head_update.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/open_error.hpp"
#include "open_document.hpp"

namespace folivane_tool {

namespace {

// A file mapped read-only, its descriptor kept for copying it.
class MappedFile {
public:
    static std::optional<MappedFile> open(const std::string& path) {
        folivane_lib::atomic_file::File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        // An empty file is turned away here because mmap refuses a length of 0. On each early
        // return the File closes the descriptor.
        if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
            static_cast<std::uint64_t>(st.st_size) > folivane_lib::open_error::MAX_OPEN_BYTES)
            return std::nullopt;
        const auto size = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd(), 0);
        if (map == MAP_FAILED) return std::nullopt;
        return MappedFile(std::move(file), static_cast<const std::uint8_t*>(map), size);
    }
    // The source's pointer becomes null so that only one of the two objects unmaps the memory.
    MappedFile(MappedFile&& other) noexcept
        : file_(std::move(other.file_)), data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile() {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    // The span is valid only while this object lives.
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    int fd() const { return file_.fd(); }

private:
    MappedFile(folivane_lib::atomic_file::File file, const std::uint8_t* data, std::size_t size)
        : file_(std::move(file)), data_(data), size_(size) {}
    folivane_lib::atomic_file::File file_;
    const std::uint8_t* data_;
    std::size_t size_;
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the bytes, hence the loop; a result of 0 counts as
        // failure, or the loop might never end.
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// The input's bytes into `out` by the kernel, without reading them into
// this process; written from the mapping where the kernel cannot copy.
bool copy_file(const MappedFile& in, int out) {
    const std::size_t size = in.bytes().size();
    loff_t from = 0;
    while (static_cast<std::size_t>(from) < size) {
        // The kernel advances both `from` and the output's own file offset, so the fallback
        // continues where copying stopped: after 4 of 10 bytes it writes the last 6.
        const ssize_t n = ::copy_file_range(in.fd(), &from, out, nullptr, size - static_cast<std::size_t>(from), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return write_all(out, in.bytes().subspan(static_cast<std::size_t>(from)));
    }
    return true;
}

}  // namespace

std::optional<int> append_from_head(const std::string& in, const std::string& out, const HeadUpdate& update,
                                    std::size_t& appended) {
    namespace atomic_file = folivane_lib::atomic_file;
    auto input = MappedFile::open(in);
    if (!input) return std::nullopt;
    const std::filesystem::path target = std::filesystem::absolute(out);
    // A file that may not be written is refused by the whole path, in its
    // own words.
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // rename needs write permission on the directory, not on the file, so without this test a
    // target of mode 0444 would be replaced.
    if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0)) return std::nullopt;
    const int fd = input->fd();
    // Returns the count read, which is below into.size() at the end of the file or on an error.
    const HeadUpdate::BytesAt read_at = [fd](std::uint64_t offset, std::span<std::uint8_t> into) {
        std::size_t got = 0;
        while (got < into.size()) {
            const ssize_t n = ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    };
    // Computed before the temporary file exists, so a refusal leaves nothing to remove.
    const auto tail = update.tail(input->bytes(), read_at);
    if (!tail) return std::nullopt;
    // Created in the target's directory because rename cannot cross file systems.
    auto created = atomic_file::create_unique(target.parent_path(), target.filename().string());
    if (!created) return std::nullopt;
    auto& [temp, file] = *created;
    // The permissions of the file replaced, else those a new file gets.
    mode_t mode = 0600;
    if (exists) {
        mode = st.st_mode & 07777;
    } else if (!update.as_the_application_saves) {
        // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool written = ::fchmod(file.fd(), mode) == 0 && copy_file(*input, file.fd()) && write_all(file.fd(), *tail);
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (written && update.as_the_application_saves) written = ::fsync(file.fd()) == 0;
    // Why the write failed (a full disk), before the steps below set errno.
    std::optional<folivane_objkit::error::IoError> write_error;
    if (!written) write_error = folivane_objkit::error::IoError::from_errno(errno != 0 ? errno : EIO);
    // A close error is kept only when nothing failed earlier, so the first cause is reported.
    if (auto closed = file.close(); !closed) {
        if (written) write_error = closed.error();
        written = false;
    }
    auto result = MappedFile::open(temp.string());
    // With 1000 input bytes and a tail of 200, the result must be 1200 bytes long and also pass
    // reads_back.
    const bool sound = written && result && result->bytes().size() == input->bytes().size() + tail->size() &&
                       update.reads_back(result->bytes());
    result.reset();
    if (!sound || ::rename(temp.c_str(), target.c_str()) != 0) {
        atomic_file::discard(temp);
        // write_error is set whenever written is false, so it can be dereferenced here.
        if (!written) return report_failure(OpenFailure{"save", cannot_write(out, *write_error)});
        return std::nullopt;
    }
    // Makes the rename itself last through a crash, as the fsync above covers only the file's
    // contents.
    if (update.as_the_application_saves) atomic_file::sync_dir(target.parent_path());
    appended = tail->size();
    return 0;
}

}  // namespace folivane_tool
