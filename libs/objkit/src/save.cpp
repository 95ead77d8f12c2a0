// The full save: every object once, then a classic cross-reference table or
// a cross-reference stream; and the atomic save into a file.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>

#include "emitter.hpp"
#include "folivane_objkit/document.hpp"
#include "save_detail.hpp"

namespace folivane_objkit::document {

using object::Dictionary;
using writer::ByteSink;
using writer::CountingWrite;
using writer::IoError;
using writer::IoResult;
using writer::Writer;
using xref::XrefFormat;

namespace {
constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();

// The most objects a file may number (8,388,607, one less than 2^23); a
// sparser numbering than that is left with subsections rather than filled.
constexpr std::uint32_t MAX_FILLED_NUMBER = (1u << 23) - 1;
// The most free lines written for numbers without an object (20 MB of
// table): a handful of objects numbered into the millions keep their
// subsections instead of a table of millions of free lines.
constexpr std::uint32_t MAX_FILLED_GAPS = 1'000'000;

// A whole file's classic table is a single subsection from 0: readers such as
// poppler reject a fresh file whose table skips numbers. Numbers without an
// object are written as free entries, when they are few enough.
void fill_numbering_gaps(xref::Xref& table, std::uint32_t highest, std::size_t written) {
    if (highest > MAX_FILLED_NUMBER) return;
    if (highest > written && highest - written > MAX_FILLED_GAPS) return;
    for (std::uint32_t number = 1; number < highest; ++number)
        table.entries.try_emplace(number, xref::XrefEntry::free());
}
}  // namespace

namespace detail {

bool skipped_on_save(const Object& obj) {
    const Dictionary* dict = obj.if_dict();
    if (!dict) {
        const object::Stream* s = obj.if_stream();
        if (!s) return false;
        dict = &s->dict;
    }
    auto type = dict->get_type();
    return type && (*type == "XRef" || *type == "Linearized" || *type == "ObjStm");
}

// Cross-reference streams are a PDF 1.5 feature: a file that uses one must
// not claim an older version.
std::string header_version(std::string_view version, XrefFormat format) {
    if (format != XrefFormat::Stream) return std::string(version);
    unsigned major = 0, minor = 0;
    std::size_t i = 0;
    bool ok = false;
    while (i < version.size() && version[i] >= '0' && version[i] <= '9' && major < 100) {
        major = major * 10 + static_cast<unsigned>(version[i++] - '0');
        ok = true;
    }
    if (ok && i < version.size() && version[i] == '.') {
        ++i;
        ok = false;
        while (i < version.size() && version[i] >= '0' && version[i] <= '9' && minor < 100) {
            minor = minor * 10 + static_cast<unsigned>(version[i++] - '0');
            ok = true;
        }
    } else {
        ok = false;
    }
    if (ok && i == version.size() && (major > 1 || (major == 1 && minor >= 5))) return std::string(version);
    return "1.5";
}

// A rough size of the saved file: stream contents plus an allowance per
// object for its frame, dictionary and cross-reference entry.
std::size_t estimated_size(const std::map<ObjectId, Object>& objects) {
    std::size_t total = 1024;
    for (const auto& [id, obj] : objects) {
        total += 180;
        if (const object::Stream* s = obj.if_stream()) total += s->content.size();
    }
    return total;
}

// Trailer keys that describe the file the document was loaded from (or an
// earlier save) and would point into the wrong file if written again.
void strip_stale_trailer_keys(Dictionary& trailer, XrefFormat format) {
    trailer.remove("Prev");
    trailer.remove("XRefStm");
    trailer.remove("DecodeParms");
    if (format == XrefFormat::Table) {
        if (trailer.has_type("XRef")) trailer.remove("Type");
        trailer.remove("W");
        trailer.remove("Index");
        trailer.remove("Filter");
        trailer.remove("Length");
    }
}

}  // namespace detail

using detail::estimated_size;
using detail::header_version;
using detail::skipped_on_save;
using detail::strip_stale_trailer_keys;

IoResult Document::write_trailer(ByteSink& out) {
    sync_max_id();
    trailer.set("Size", static_cast<std::int64_t>(max_id) + 1);
    if (auto r = out.write_str("trailer\n"); !r) return r;
    return Writer::write_dictionary(out, trailer);
}

IoResult Document::write_cross_reference_stream(CountingWrite& out, xref::Xref& table, std::uint32_t offset) {
    sync_max_id();
    if (max_id == std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(
            IoError::make(IoError::Kind::InvalidInput, "no object number left for the cross-reference stream"));
    }
    ++max_id;
    const std::uint32_t number = max_id;
    table.insert(number, xref::XrefEntry::in_use(offset, 0));
    trailer.set("Type", Object::name("XRef"));
    trailer.set("Size", static_cast<std::int64_t>(max_id) + 1);
    trailer.set("W", object::Array{1, 4, 2});
    writer::XrefStreamRows rows = Writer::create_xref_steam(table);
    trailer.set("Index", std::move(rows.index));
    trailer.remove("Filter");
    Writer::pack_xref_stream(trailer, rows.rows);
    const Object stream(object::Stream(trailer, std::move(rows.rows)));
    return Writer::write_indirect_object(out, number, 0, stream, table);
}

IoResult Document::save_internal(ByteSink& sink) {
    CountingWrite counter(sink);
    sync_max_id();
    const XrefFormat format = reference_table.format;
    strip_stale_trailer_keys(trailer, format);
    const std::uint32_t table_size = max_id == std::numeric_limits<std::uint32_t>::max() ? max_id : max_id + 1;
    xref::Xref table(table_size, format);
    std::uint32_t highest_written = 0;
    std::size_t written = 0;

    {
        writer::detail::Emitter out(counter);
        // In-memory output grows one buffer: size it once up front so the
        // bytes are not copied again as it grows.
        if (sink.direct_buffer()) out.reserve_more(estimated_size(objects));
        out.put("%PDF-");
        out.put(header_version(version, format));
        out.put('\n');
        for (std::uint8_t b : binary_mark) {
            if (b < 0x80) {
                if (auto r = out.finish(); !r) return r;
                return std::unexpected(IoError::make(IoError::Kind::InvalidData, "Invalid binary mark"));
            }
        }
        out.put('%');
        out.put_bytes(binary_mark);
        out.put('\n');
        // Read through the const map: a record or a journal open on it need
        // not take the whole document for written.
        for (const auto& [id, obj] : std::as_const(objects)) {
            if (skipped_on_save(obj)) continue;
            highest_written = id.number;
            ++written;
            writer::detail::emit_indirect_object(out, id.number, id.generation, obj, table);
            if (auto r = out.checkpoint(); !r) return r;
        }
        if (auto r = out.finish(); !r) return r;
    }

    const std::uint64_t xref_offset = counter.bytes_written;
    if (xref_offset > MAX_OFFSET) return std::unexpected(writer::offset_too_large(xref_offset));
    if (format == XrefFormat::Table) {
        fill_numbering_gaps(table, highest_written, written);
        if (auto r = Writer::write_xref(counter, table); !r) return r;
        // /Size is one past the highest number in this table: objects left
        // out (the source file's cross-reference streams, often its last
        // numbers) must not leave a count that readers reject.
        const std::int64_t size = static_cast<std::int64_t>(highest_written) + 1;
        trailer.set("Size", size);
        if (auto r = counter.write_str("trailer\n"); !r) return r;
        if (auto r = Writer::write_dictionary(counter, trailer); !r) return r;
    } else {
        if (auto r = write_cross_reference_stream(counter, table, static_cast<std::uint32_t>(xref_offset)); !r) {
            return r;
        }
    }
    return counter.write_str(fmt::format("\nstartxref\n{}\n%%EOF", xref_offset));
}

// ---------------------------------------------------------------------------
// Saving into a file

namespace {

// A file written through an 8 KiB buffer; counts what reached the file.
class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) { buf_.reserve(CAPACITY); }

    IoResult write_all(std::span<const std::uint8_t> bytes) override {
        if (buf_.size() + bytes.size() > CAPACITY) {
            if (auto r = flush_buffer(); !r) return r;
        }
        if (bytes.size() >= CAPACITY) return write_fd(bytes);
        buf_.insert(buf_.end(), bytes.begin(), bytes.end());
        return {};
    }
    IoResult flush() override { return flush_buffer(); }
    std::uint64_t written() const { return written_; }

private:
    static constexpr std::size_t CAPACITY = 8192;

    IoResult flush_buffer() {
        if (buf_.empty()) return {};
        auto r = write_fd(buf_);
        buf_.clear();
        return r;
    }

    IoResult write_fd(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(IoError::from_errno(errno));
            }
            if (n == 0) return std::unexpected(IoError::make(IoError::Kind::WriteZero, "failed to write whole buffer"));
            written_ += static_cast<std::uint64_t>(n);
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return {};
    }

    int fd_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t written_ = 0;
};

// Removes the temporary file unless the save went through.
struct TempFile {
    std::filesystem::path path;
    int fd = -1;
    bool keep = false;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!keep && !path.empty()) ::unlink(path.c_str());
    }
};

std::atomic<std::uint64_t> g_save_counter{0};

IoResult sync_directory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename has happened anyway.
    if (rc != 0 && err != EINVAL && err != EROFS) return std::unexpected(IoError::from_errno(err));
    return {};
}

}  // namespace

IoResult Document::save(const std::filesystem::path& path, bool flush_folder) {
    namespace fs = std::filesystem;
    // Write beside the file the path finally names, so a link keeps pointing
    // at the saved document.
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) {
            target = resolved;
            // The caller flushes the folder it named, not the one the link
            // led to.
            flush_folder = true;
        }
    }
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(IoError::make(IoError::Kind::InvalidInput, "save path does not name a file"));
    }
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    TempFile tmp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tmp_name = fmt::format(".{}.folivane-save-{}-{}.tmp", name.string(),
                                                 static_cast<long>(::getpid()), g_save_counter.fetch_add(1));
        fs::path candidate = dir / tmp_name;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            tmp.path = std::move(candidate);
            tmp.fd = fd;
            break;
        }
        if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
    }
    if (tmp.fd < 0) return std::unexpected(IoError::from_errno(EEXIST));

    // A replaced file keeps its permission bits, as it would if written in place.
    struct stat old_stat {};
    if (::stat(target.c_str(), &old_stat) == 0 && S_ISREG(old_stat.st_mode)) {
        (void)::fchmod(tmp.fd, old_stat.st_mode & 07777);
    }

    FileSink file(tmp.fd);
    if (auto r = save_internal(file); !r) return r;
    if (auto r = file.flush(); !r) return r;

    struct stat st {};
    if (::fstat(tmp.fd, &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (static_cast<std::uint64_t>(st.st_size) != file.written()) {
        return std::unexpected(
            IoError::make(IoError::Kind::WriteZero,
                          fmt::format("saved file holds {} bytes but {} were written", st.st_size, file.written())));
    }
    if (::fsync(tmp.fd) != 0) return std::unexpected(IoError::from_errno(errno));
    const int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0) return std::unexpected(IoError::from_errno(errno));
    if (::rename(tmp.path.c_str(), target.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
    tmp.keep = true;
    if (!flush_folder) return {};
    return sync_directory(dir);
}

IoResult sync_folder(const std::filesystem::path& folder) { return sync_directory(folder); }

}  // namespace folivane_objkit::document
