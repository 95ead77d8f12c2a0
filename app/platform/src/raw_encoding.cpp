#include "folivane_platform/raw_encoding.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <thread>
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

    // One piece as raw deflate (no header or trailer of its own). Every piece
    // but the last ends with a sync flush, so the next piece's blocks start on
    // a byte boundary and the pieces simply follow one another.
    Piece deflate_piece(std::span<const std::uint8_t> in, bool last) {
        Piece piece;
        piece.adler = adler32(adler32(0, nullptr, 0), in.data(), static_cast<uInt>(in.size()));
        if (!ready_ || deflateReset(&z_) != Z_OK) return piece;
        // The bound covers a finished stream; a sync flush adds an empty
        // stored block (at most 5 bytes) and the bit padding before it. Left
        // uninitialised: only what deflate writes is ever touched.
        const std::size_t bound = deflateBound(&z_, static_cast<uLong>(in.size())) + 16;
        if (bound > out_size_) {
            out_ = std::make_unique_for_overwrite<Bytef[]>(bound);
            out_size_ = bound;
        }
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out_.get();
        z_.avail_out = static_cast<uInt>(bound);
        const int status = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
        piece.ok = z_.avail_in == 0 && (last ? status == Z_STREAM_END : status == Z_OK && z_.avail_out > 0);
        if (piece.ok) piece.bytes.assign(out_.get(), out_.get() + (bound - z_.avail_out));
        return piece;
    }

private:
    z_stream z_{};
    bool ready_ = false;
    std::unique_ptr<Bytef[]> out_;
    std::size_t out_size_ = 0;
};

Piece deflate_piece(std::span<const std::uint8_t> in, bool last) {
    thread_local PieceCompressor compressor;
    return compressor.deflate_piece(in, last);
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

std::optional<Bytes> deflate_in_pieces(std::span<const std::uint8_t> data, std::size_t piece_bytes, unsigned threads) {
    if (piece_bytes == 0 || piece_bytes > std::numeric_limits<uInt>::max() / 2) return std::nullopt;
    const std::size_t count = std::max<std::size_t>(1, (data.size() + piece_bytes - 1) / piece_bytes);
    std::vector<Piece> pieces(count);
    const auto compress = [&](std::size_t i) {
        const std::size_t start = i * piece_bytes;
        pieces[i] = deflate_piece(data.subspan(start, std::min(piece_bytes, data.size() - start)), i + 1 == count);
    };
    // On the project's shared worker pool, whose threads are started once and
    // kept (each keeps its own compressor), at most `threads` at a time.
    const auto width = std::min<std::size_t>(std::max(threads, 1u), count);
    if (width == 1) {
        for (std::size_t i = 0; i < count; ++i) compress(i);
    } else {
        tbb::task_arena(static_cast<int>(width)).execute([&] { tbb::parallel_for(std::size_t{0}, count, compress); });
    }

    std::size_t total = 2 + 4;
    uLong adler = adler32(0, nullptr, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (!pieces[i].ok) return std::nullopt;
        total += pieces[i].bytes.size();
        const std::size_t length = std::min(piece_bytes, data.size() - i * piece_bytes);
        adler = adler32_combine(adler, pieces[i].adler, static_cast<z_off_t>(length));
    }
    Bytes out;
    out.reserve(total);
    // CMF: deflate with a 32 KiB window; FLG: fastest level, check bits.
    out.push_back(0x78);
    out.push_back(0x01);
    for (const Piece& piece : pieces) out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
    return out;
}

bool deflate_raw_answer(BridgeResponse& response, std::size_t min_bytes) {
    if (response.status != 200 || response.event_stream) return false;
    if (!std::string_view(response.content_type).starts_with("application/octet-stream")) return false;
    if (response.body.size() < min_bytes) return false;
    auto packed = deflate_in_pieces(response.body, RAW_DEFLATE_PIECE_BYTES, std::thread::hardware_concurrency());
    if (!packed || packed->size() >= response.body.size()) return false;
    response.body = std::move(*packed);
    response.headers.emplace_back(RAW_ENCODING_HEADER, "deflate");
    return true;
}

}  // namespace folivane_platform
