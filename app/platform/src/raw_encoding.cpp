#include "folivane_platform/raw_encoding.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace folivane_platform {

namespace {

struct Piece {
    Bytes bytes;
    uLong adler = 0;
    bool ok = false;
};

// A thread's compressor, kept from one piece to the next: a fresh deflate
// state and output buffer per piece cost more page faults than the
// compression of a mostly white piece takes.
class PieceCompressor {
public:
    PieceCompressor() { ready_ = deflateInit2(&z_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~PieceCompressor() {
        if (ready_) deflateEnd(&z_);
    }
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // One piece as raw deflate (no header or trailer of its own), its bytes
    // given in parts. Every piece but the last ends with a sync flush, so the
    // next piece's blocks start on a byte boundary and the pieces simply
    // follow one another.
    Piece deflate_piece(ByteParts in, bool last) {
        Piece piece;
        std::size_t size = 0;
        piece.adler = adler32(0, nullptr, 0);
        for (const auto& part : in) {
            piece.adler = adler32(piece.adler, part.data(), static_cast<uInt>(part.size()));
            size += part.size();
        }
        if (!ready_ || deflateReset(&z_) != Z_OK) return piece;
        // The bound covers a finished stream; a sync flush adds an empty
        // stored block (at most 5 bytes) and the bit padding before it. Left
        // uninitialised: only what deflate writes is ever touched.
        const std::size_t bound = deflateBound(&z_, static_cast<uLong>(size)) + 16;
        if (bound > out_size_) {
            out_ = std::make_unique_for_overwrite<Bytef[]>(bound);
            out_size_ = bound;
        }
        z_.next_out = out_.get();
        z_.avail_out = static_cast<uInt>(bound);
        int status = Z_OK;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const bool final_part = i + 1 == in.size();
            z_.next_in = const_cast<Bytef*>(in[i].data());
            z_.avail_in = static_cast<uInt>(in[i].size());
            status = deflate(&z_, !final_part ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH);
            if (z_.avail_in != 0 || (status != Z_OK && status != Z_STREAM_END)) return piece;
        }
        piece.ok = last ? status == Z_STREAM_END : status == Z_OK && z_.avail_out > 0;
        if (piece.ok) piece.bytes.assign(out_.get(), out_.get() + (bound - z_.avail_out));
        return piece;
    }

private:
    z_stream z_{};
    bool ready_ = false;
    std::unique_ptr<Bytef[]> out_;
    std::size_t out_size_ = 0;
};

Piece deflate_piece(ByteParts in, bool last) {
    thread_local PieceCompressor compressor;
    return compressor.deflate_piece(in, last);
}

// The parts of `parts` that cover bytes [start, start + length) of the whole.
std::vector<std::span<const std::uint8_t>> slice(ByteParts parts, std::size_t start, std::size_t length) {
    std::vector<std::span<const std::uint8_t>> out;
    for (const auto& part : parts) {
        if (length == 0) break;
        if (start >= part.size()) {
            start -= part.size();
            continue;
        }
        const std::size_t n = std::min(length, part.size() - start);
        out.push_back(part.subspan(start, n));
        start = 0;
        length -= n;
    }
    // An empty input is one empty part: the last piece still finishes the stream.
    if (out.empty()) out.emplace_back();
    return out;
}

}  // namespace

std::optional<std::size_t> raw_deflate_threshold_for(const char* mode) {
    if (mode && std::string_view(mode) == "identity") return std::nullopt;
    return RAW_DEFLATE_MIN_BYTES;
}

std::optional<std::size_t> raw_deflate_threshold() {
    static const std::optional<std::size_t> threshold = raw_deflate_threshold_for(std::getenv("FOLIVANE_RAW_ENCODING"));
    return threshold;
}

void DeflateFeed::push(Bytes bytes) {
    if (bytes.empty()) return;
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(std::move(bytes));
        wake = std::exchange(wake_, nullptr);
    }
    ready_.notify_all();
    if (wake) wake();
}

void DeflateFeed::close(bool ok) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        ok_ = ok;
        wake = std::exchange(wake_, nullptr);
    }
    ready_.notify_all();
    if (wake) wake();
}

DeflateFeed::Read DeflateFeed::take_locked(std::span<std::uint8_t> out, std::size_t& count) {
    count = 0;
    // A failed stream gives nothing more, whatever was queued before the failure.
    if (closed_ && !ok_) return Read::Failed;
    while (count < out.size() && !queue_.empty()) {
        const Bytes& front = queue_.front();
        const std::size_t n = std::min(out.size() - count, front.size() - front_taken_);
        std::memcpy(out.data() + count, front.data() + front_taken_, n);
        count += n;
        front_taken_ += n;
        if (front_taken_ == front.size()) {
            queue_.pop_front();
            front_taken_ = 0;
        }
    }
    if (count > 0 || out.empty()) return Read::Data;
    return closed_ ? Read::End : Read::Pending;
}

DeflateFeed::Read DeflateFeed::read(std::span<std::uint8_t> out, std::size_t& count, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    const Read got = take_locked(out, count);
    if (got == Read::Pending) wake_ = std::move(wake);
    return got;
}

DeflateFeed::Read DeflateFeed::read_blocking(std::span<std::uint8_t> out, std::size_t& count) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const Read got = take_locked(out, count);
        if (got != Read::Pending) return got;
        ready_.wait(lock);
    }
}

bool deflate_pieces(ByteParts parts, std::size_t piece_bytes, unsigned threads,
                    const std::function<void(Bytes)>& emit) {
    if (piece_bytes == 0 || piece_bytes > std::numeric_limits<uInt>::max() / 2) return false;
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    // The first pieces are smaller (a sixteenth of a piece, then twice as
    // large each time), so the first bytes of a streamed answer go out after
    // a fraction of one piece's compression and the page starts inflating.
    std::vector<std::size_t> starts{0};
    for (std::size_t at = 0, size = std::max<std::size_t>(1, piece_bytes / 16); at + size < total;) {
        at += size;
        starts.push_back(at);
        size = std::min(2 * size, piece_bytes);
    }
    starts.push_back(total);
    const std::size_t count = starts.size() - 1;
    const auto length_of = [&](std::size_t i) { return starts[i + 1] - starts[i]; };

    // CMF: deflate with a 32 KiB window; FLG: fastest level, check bits.
    emit(Bytes{0x78, 0x01});

    // Pieces finish in any order; each goes out once every piece before it
    // has, under the lock, so `emit` sees the stream in order, one call at a
    // time.
    std::mutex mutex;
    std::vector<std::optional<Piece>> done(count);
    std::size_t next = 0;
    bool failed = false;
    uLong adler = adler32(0, nullptr, 0);
    const auto compress = [&](std::size_t i) {
        {
            std::lock_guard lock(mutex);
            if (failed) return;
        }
        Piece piece = deflate_piece(slice(parts, starts[i], length_of(i)), i + 1 == count);
        std::lock_guard lock(mutex);
        if (failed) return;
        if (!piece.ok) {
            failed = true;
            return;
        }
        done[i] = std::move(piece);
        while (next < count && done[next]) {
            adler = adler32_combine(adler, done[next]->adler, static_cast<z_off_t>(length_of(next)));
            emit(std::move(done[next]->bytes));
            done[next].reset();
            ++next;
        }
    };
    // On the project's shared worker pool, whose threads are started once and
    // kept (each keeps its own compressor), at most `threads` at a time.
    const auto width = std::min<std::size_t>(std::max(threads, 1u), count);
    if (width == 1) {
        for (std::size_t i = 0; i < count; ++i) compress(i);
    } else {
        tbb::task_arena(static_cast<int>(width)).execute([&] {
            // One piece per task, taken from the front, so the first pieces
            // are ready first and go out while the last are compressed.
            tbb::parallel_for(
                tbb::blocked_range<std::size_t>(0, count, 1),
                [&](const tbb::blocked_range<std::size_t>& r) {
                    for (std::size_t i = r.begin(); i != r.end(); ++i) compress(i);
                },
                tbb::simple_partitioner());
        });
    }
    if (failed || next != count) return false;
    Bytes check(4);
    for (int k = 0; k < 4; ++k) check[k] = static_cast<std::uint8_t>(adler >> (24 - 8 * k));
    emit(std::move(check));
    return true;
}

std::optional<Bytes> deflate_in_pieces(std::span<const std::uint8_t> data, std::size_t piece_bytes, unsigned threads) {
    Bytes out;
    const std::span<const std::uint8_t> parts[] = {data};
    const bool ok = deflate_pieces(parts, piece_bytes, threads,
                                   [&](Bytes bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    if (!ok) return std::nullopt;
    return out;
}

bool raw_answer_to_deflate(const BridgeResponse& response, std::size_t min_bytes) {
    if (response.status != 200 || response.event_stream) return false;
    if (!std::string_view(response.content_type).starts_with("application/octet-stream")) return false;
    return response.size() >= min_bytes;
}

void mark_deflated(BridgeResponse& response) {
    response.headers.emplace_back(RAW_ENCODING_HEADER, "deflate");
    response.headers.emplace_back(RAW_INFLATED_LENGTH_HEADER, std::to_string(response.size()));
}

void deflate_raw_answer_into(const BridgeResponse& response, DeflateFeed& feed) {
    const std::span<const std::uint8_t> parts[] = {response.head, response.body};
    const bool ok = deflate_pieces(parts, RAW_DEFLATE_PIECE_BYTES, std::thread::hardware_concurrency(),
                                   [&](Bytes bytes) { feed.push(std::move(bytes)); });
    feed.close(ok);
}

}  // namespace folivane_platform
