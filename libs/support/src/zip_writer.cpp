/*
 * Builds a ZIP archive in memory, with each entry compressed by Deflate. Starting an entry first
 * ends the one before it, writing feeds bytes through one shared zlib stream into mapped chunks,
 * and finishing works out the offsets, then copies headers, chunk data and directory into one
 * vector. The entry list keeps running sizes and checksums, so headers can wait until the data is
 * complete. An error met while compressing is stored and returned by later calls that start, write
 * or finish, while a refused name is reported and forgotten.
 */
#include "folivane_support/zip_writer.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

namespace folivane_support::zip {

namespace {

// put32 writes the low byte first, so 0x04034b50 becomes the bytes 50 4B 03 04, which begin with
// the letters PK.
constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;

// 1980-01-01 00:00:00, the earliest time a DOS stamp holds.
constexpr std::uint16_t DOS_DATE = 0x0021;
constexpr std::uint16_t DOS_TIME = 0;
// Host 0 (MS-DOS) in the high byte: Info-ZIP's unzip then extracts with the
// user's umask instead of the permission bits 0 a Unix host byte would give.
constexpr std::uint16_t VERSION_MADE_BY = 20;
constexpr std::uint16_t VERSION_NEEDED = 20;
constexpr std::uint16_t VERSION_NEEDED_ZIP64 = 45;
constexpr std::uint16_t METHOD_DEFLATE = 8;
constexpr int DEFLATE_LEVEL = 6;

// Both limits double as markers: a header field filled with ones sends the reader to the ZIP64
// records. A real value equal to the limit must move there too, hence >= in the ZIP64 checks.
constexpr std::uint64_t MAX_U16 = 0xFFFF;
constexpr std::uint64_t MAX_U32 = 0xFFFFFFFF;

// Fixed parts of the records, without names and extra fields. Offsets are computed from them
// before a byte is written, so they must match the put calls: a local header is 4 bytes of
// signature, 24 from put_entry_fields and 2 for the extra length, 30 together.
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t ZIP64_END_SIZE = 56;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;

// zlib counts its input and output in 32-bit unsigned integers.
constexpr std::size_t MAX_DEFLATE_STEP = std::size_t{1} << 30;

// The compressed bytes wait in mapped chunks until `finish` knows every
// header: a chunk is unmapped as soon as it has been copied out, so the
// archive never needs its compressed data twice, which a growing vector
// would while it moves.
constexpr std::size_t FIRST_CHUNK = std::size_t{64} << 10;
constexpr std::size_t LARGEST_CHUNK = std::size_t{8} << 20;

class Chunk {
public:
    explicit Chunk(std::size_t capacity) : capacity_(capacity) {
        void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed mmap leaves data_ null, which ok() reports.
        if (p != MAP_FAILED) data_ = static_cast<std::uint8_t*>(p);
    }
    ~Chunk() { release(); }
    // Nulls the source, so its destructor does not unmap memory that now belongs to the new object
    // when the vector moves its chunks.
    Chunk(Chunk&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), capacity_(other.capacity_), used_(other.used_) {}
    Chunk& operator=(Chunk&&) = delete;
    Chunk(const Chunk&) = delete;

    bool ok() const { return data_ != nullptr; }
    std::uint8_t* free_space() { return data_ + used_; }
    std::size_t free_size() const { return capacity_ - used_; }
    void commit(std::size_t n) { used_ += n; }
    const std::uint8_t* data() const { return data_; }
    std::size_t used() const { return used_; }
    void release() {
        if (data_ != nullptr) ::munmap(data_, capacity_);
        data_ = nullptr;
    }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    // One large size moves both into the ZIP64 field: 5 GiB that shrink to 10 MiB still write both
    // 32-bit fields as 0xFFFFFFFF. The answer is final only once the entry is closed, as the sizes
    // grow until then.
    bool zip64_sizes() const { return compressed >= MAX_U32 || uncompressed >= MAX_U32; }
};

// Low byte first: 20 becomes 14 00 in hex. Higher bits are dropped without notice, so callers
// clamp or check the value first.
void put16(std::vector<std::uint8_t>& out, std::uint64_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_bytes(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// The fields local and central headers share, from "version needed" to the
// name's length: no flags, Deflate, the 1980 stamp, the CRC and the sizes
// (both 0xFFFFFFFF when a ZIP64 extra field carries them).
void put_entry_fields(std::vector<std::uint8_t>& out, const Entry& e, std::uint16_t version_needed) {
    const bool big = e.zip64_sizes();
    put16(out, version_needed);
    // Zero flags also promise that the CRC and sizes stand in the local header itself, which holds
    // because headers are written after the data is complete.
    put16(out, 0);  // flags
    put16(out, METHOD_DEFLATE);
    put16(out, DOS_TIME);
    put16(out, DOS_DATE);
    put32(out, e.crc);
    put32(out, big ? MAX_U32 : e.compressed);
    put32(out, big ? MAX_U32 : e.uncompressed);
    put16(out, e.name.size());
}

}  // namespace

// Held through a pointer so that it stays put when the writer moves: zlib's internal state points
// back at its z_stream. While open is true, entries.back() is the entry being written.
struct ZipWriter::State {
    std::vector<Entry> entries;
    std::unordered_set<std::string> names;
    std::vector<Chunk> chunks;
    std::size_t next_chunk = FIRST_CHUNK;
    z_stream z{};
    bool z_ready = false;
    bool open = false;
    bool closed = false;
    std::optional<ZipError> failure;

    State() = default;
    State(const State&) = delete;
    ~State() {
        if (z_ready) deflateEnd(&z);
    }

    std::expected<void, ZipError> fail(std::string message) {
        failure = ZipError{std::move(message)};
        return std::unexpected(*failure);
    }

    // Room for compressed output, a new chunk when the last one is full.
    std::expected<Chunk*, ZipError> room() {
        if (chunks.empty() || chunks.back().free_size() == 0) {
            Chunk chunk(next_chunk);
            if (!chunk.ok()) {
                auto failed = fail(fmt::format("out of memory for {} bytes of compressed data", next_chunk));
                return std::unexpected(failed.error());
            }
            next_chunk = std::min(next_chunk * 2, LARGEST_CHUNK);
            chunks.push_back(std::move(chunk));
        }
        return &chunks.back();
    }

    // Runs deflate until it has taken all input (flush Z_NO_FLUSH) or has
    // ended the stream (Z_FINISH).
    std::expected<void, ZipError> run_deflate(int flush) {
        // Z_NO_FLUSH ends when the input is used up, though zlib may hold output back for a later
        // call. Z_FINISH gives Z_OK while it lacks output space, so the loop goes round with a
        // fresh chunk until Z_STREAM_END.
        for (;;) {
            auto chunk = room();
            if (!chunk) return std::unexpected(chunk.error());
            const std::size_t avail = std::min((*chunk)->free_size(), MAX_DEFLATE_STEP);
            z.next_out = (*chunk)->free_space();
            z.avail_out = static_cast<uInt>(avail);
            const int rc = deflate(&z, flush);
            const std::size_t produced = avail - z.avail_out;
            (*chunk)->commit(produced);
            entries.back().compressed += produced;
            if (rc == Z_STREAM_END) return {};
            if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(fmt::format("deflate failed ({})", rc));
            if (flush == Z_NO_FLUSH && z.avail_in == 0) return {};
            // With space left and still no progress, another round would change nothing and the
            // loop would not end.
            if (rc == Z_BUF_ERROR && z.avail_out != 0) return fail("deflate made no progress");
        }
    }

    std::expected<void, ZipError> close_entry() {
        if (!open) return {};
        open = false;
        // No new input: Z_FINISH drains what zlib still holds. An entry without any writes still
        // gets a 2-byte empty Deflate stream.
        z.next_in = nullptr;
        z.avail_in = 0;
        return run_deflate(Z_FINISH);
    }
};

ZipWriter::ZipWriter() : state_(std::make_unique<State>()) {}
ZipWriter::~ZipWriter() = default;
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

std::size_t ZipWriter::entry_count() const { return state_ ? state_->entries.size() : 0; }

std::expected<void, ZipError> ZipWriter::start_entry(std::string_view name) {
    State& s = *state_;
    if (s.failure) return std::unexpected(*s.failure);
    if (s.closed) return std::unexpected(ZipError{"the archive is already finished"});
    // A refused name leaves the archive as it was: the caller may go on.
    if (name.empty()) return std::unexpected(ZipError{"an entry needs a name"});
    if (name.size() > MAX_U16)
        return std::unexpected(ZipError{fmt::format("entry name of {} bytes is longer than 65535", name.size())});
    if (s.names.contains(std::string(name)))
        return std::unexpected(ZipError{fmt::format("duplicate entry name \"{}\"", name)});
    // Must come before the new entry is pushed, because run_deflate adds the last compressed bytes
    // to entries.back(), and after the name checks, so that a refused name leaves the current
    // entry open for more writes.
    if (auto closed = s.close_entry(); !closed) return closed;
    if (!s.z_ready) {
        // Negative window bits ask zlib for raw Deflate without its own header and checksum, as
        // ZIP expects. Later entries reset the same compressor and reuse its memory.
        if (deflateInit2(&s.z, DEFLATE_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return s.fail("cannot start the deflate compressor");
        s.z_ready = true;
    } else if (deflateReset(&s.z) != Z_OK) {
        return s.fail("cannot reset the deflate compressor");
    }
    s.names.emplace(name);
    s.entries.push_back(Entry{std::string(name), static_cast<std::uint32_t>(crc32_z(0, nullptr, 0)), 0, 0});
    s.open = true;
    return {};
}

std::expected<void, ZipError> ZipWriter::write(std::span<const std::uint8_t> bytes) {
    State& s = *state_;
    if (s.failure) return std::unexpected(*s.failure);
    if (!s.open) return std::unexpected(ZipError{"no entry is open"});
    Entry& entry = s.entries.back();
    entry.crc = static_cast<std::uint32_t>(crc32_z(entry.crc, bytes.data(), bytes.size()));
    entry.uncompressed += bytes.size();
    while (!bytes.empty()) {
        // A span of 2.5 GiB goes in as 1, 1 and 0.5 GiB. run_deflate succeeds here only with
        // avail_in at 0, so the whole step can be dropped afterwards.
        const std::size_t step = std::min(bytes.size(), MAX_DEFLATE_STEP);
        // zlib's input pointer is not const; deflate only reads through it.
        s.z.next_in = const_cast<Bytef*>(bytes.data());
        s.z.avail_in = static_cast<uInt>(step);
        if (auto ran = s.run_deflate(Z_NO_FLUSH); !ran) return ran;
        bytes = bytes.subspan(step);
    }
    return {};
}

std::expected<void, ZipError> ZipWriter::write(std::string_view bytes) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Works in two passes: sizes and offsets first, then the bytes. The chunks are consumed on the
// way, so the archive can be taken once.
std::expected<std::vector<std::uint8_t>, ZipError> ZipWriter::finish() {
    State& s = *state_;
    if (s.failure) return std::unexpected(*s.failure);
    if (s.closed) return std::unexpected(ZipError{"the archive is already finished"});
    if (auto closed = s.close_entry(); !closed) return std::unexpected(closed.error());
    s.closed = true;
    if (s.z_ready) {
        deflateEnd(&s.z);
        s.z_ready = false;
    }

    // Where each local header will stand, and the size of everything.
    std::vector<std::uint64_t> offsets;
    offsets.reserve(s.entries.size());
    std::uint64_t at = 0;
    for (const Entry& e : s.entries) {
        offsets.push_back(at);
        // 20 is the ZIP64 field: 4 bytes of id and length, then two 8-byte sizes. A first entry
        // "a.txt" with 100 compressed bytes takes 30 + 5 + 100, so the second starts at 135.
        at += LOCAL_HEADER_SIZE + e.name.size() + (e.zip64_sizes() ? 20 : 0) + e.compressed;
    }
    const std::uint64_t directory_offset = at;
    std::uint64_t directory_size = 0;
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const Entry& e = s.entries[i];
        // The directory's field holds just the values that overflow: 12 bytes for the offset
        // alone, 20 for the sizes, 28 for both. The loop that writes the directory repeats this
        // sum and has to agree with it.
        std::size_t extra = (e.zip64_sizes() ? 16 : 0) + (offsets[i] >= MAX_U32 ? 8 : 0);
        if (extra != 0) extra += 4;
        directory_size += CENTRAL_HEADER_SIZE + e.name.size() + extra;
    }
    const std::uint64_t count = s.entries.size();
    const bool zip64_end = count >= MAX_U16 || directory_size >= MAX_U32 || directory_offset >= MAX_U32;
    const std::uint64_t total =
        directory_offset + directory_size + END_SIZE + (zip64_end ? ZIP64_END_SIZE + ZIP64_LOCATOR_SIZE : 0);
    if (total > std::numeric_limits<std::size_t>::max() / 2)
        return std::unexpected(ZipError{"the archive is too large for memory"});

    std::vector<std::uint8_t> out;
    // Reserved, not filled: pages are touched only as the bytes arrive.
    out.reserve(static_cast<std::size_t>(total));

    // Read position carried across entries, since one entry's data may start in the chunk where
    // the last ended. After 60,000 bytes in the first 65,536-byte chunk, a 10,000-byte entry takes
    // 5,536 there and 4,464 from the next.
    std::size_t chunk = 0;
    std::size_t chunk_pos = 0;
    for (const Entry& e : s.entries) {
        const bool big = e.zip64_sizes();
        put32(out, LOCAL_SIGNATURE);
        put_entry_fields(out, e, big ? VERSION_NEEDED_ZIP64 : VERSION_NEEDED);
        put16(out, big ? 20 : 0);
        put_bytes(out, e.name);
        if (big) {
            put16(out, ZIP64_EXTRA_ID);
            put16(out, 16);
            put64(out, e.uncompressed);
            put64(out, e.compressed);
        }
        // The entry's compressed bytes, from the chunks in order; a chunk
        // copied out in full is given back at once.
        std::uint64_t left = e.compressed;
        while (left > 0) {
            Chunk& c = s.chunks[chunk];
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, c.used() - chunk_pos));
            out.insert(out.end(), c.data() + chunk_pos, c.data() + chunk_pos + take);
            chunk_pos += take;
            left -= take;
            if (chunk_pos == c.used()) {
                c.release();
                ++chunk;
                chunk_pos = 0;
            }
        }
    }
    s.chunks.clear();

    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const Entry& e = s.entries[i];
        const bool big = e.zip64_sizes();
        // A small entry that starts past 4 GiB needs ZIP64 in the directory alone, as a local
        // header does not hold its own offset.
        const bool far = offsets[i] >= MAX_U32;
        const std::size_t extra = (big || far) ? 4 + (big ? 16 : 0) + (far ? 8 : 0) : 0;
        put32(out, CENTRAL_SIGNATURE);
        put16(out, VERSION_MADE_BY);
        put_entry_fields(out, e, (big || far) ? VERSION_NEEDED_ZIP64 : VERSION_NEEDED);
        put16(out, extra);
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        put32(out, far ? MAX_U32 : offsets[i]);
        put_bytes(out, e.name);
        // Order and presence matter: a reader takes one value for each fixed field that reads
        // 0xFFFFFFFF, sizes before offset.
        if (extra != 0) {
            put16(out, ZIP64_EXTRA_ID);
            put16(out, extra - 4);
            if (big) {
                put64(out, e.uncompressed);
                put64(out, e.compressed);
            }
            if (far) put64(out, offsets[i]);
        }
    }

    if (zip64_end) {
        const std::uint64_t zip64_end_offset = directory_offset + directory_size;
        put32(out, ZIP64_END_SIGNATURE);
        // The record's size leaves out its signature and this field itself: 56 - 12 = 44.
        put64(out, ZIP64_END_SIZE - 12);
        put16(out, VERSION_NEEDED_ZIP64);  // made by
        put16(out, VERSION_NEEDED_ZIP64);
        put32(out, 0);  // this disk
        put32(out, 0);  // disk of the directory
        put64(out, count);
        put64(out, count);
        put64(out, directory_size);
        put64(out, directory_offset);
        // Readers find the end record first, expect this locator right before it and follow its
        // offset to the ZIP64 record.
        put32(out, ZIP64_LOCATOR_SIGNATURE);
        put32(out, 0);  // disk of the ZIP64 end record
        put64(out, zip64_end_offset);
        put32(out, 1);  // disks
    }
    put32(out, END_SIGNATURE);
    put16(out, 0);
    put16(out, 0);
    // With 70,000 entries both counts read 65,535 and the true number stands in the ZIP64 record.
    // An archive without entries consists of these 22 bytes alone.
    put16(out, std::min(count, MAX_U16));
    put16(out, std::min(count, MAX_U16));
    put32(out, std::min(directory_size, MAX_U32));
    put32(out, std::min(directory_offset, MAX_U32));
    put16(out, 0);  // comment
    return out;
}

}  // namespace folivane_support::zip
