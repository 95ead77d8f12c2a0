#include "folivane_platform/raw_encoding.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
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

// The compressor's helper threads, started on first use and kept: starting a
// dozen threads per answer costs more than compressing a small piece. Never
// destroyed, so no helper outlives a pool torn down at exit.
class Helpers {
public:
    static Helpers& instance() {
        static Helpers* helpers = new Helpers(std::max(1u, std::thread::hardware_concurrency()) - 1);
        return *helpers;
    }

    // Runs `work` on this thread and on up to `extra` helpers at once, and
    // returns once every helper that took it has left it. `work` must return
    // at once when there is nothing left to do: a helper may take it late.
    void run(std::size_t extra, const std::function<void()>& work) {
        Job job{&work};
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < std::min(extra, threads_); ++i) queue_.push_back(&job);
        }
        wake_.notify_all();
        work();
        std::unique_lock lock(mutex_);
        // Helpers that have not taken it yet need not: the work is done.
        std::erase(queue_, &job);
        left_.wait(lock, [&] { return job.left == job.taken; });
    }

private:
    struct Job {
        const std::function<void()>* work;
        std::size_t taken = 0;
        std::size_t left = 0;
    };

    explicit Helpers(unsigned wanted) {
        for (unsigned i = 0; i < wanted; ++i) {
            try {
                std::thread([this] { serve(); }).detach();
                ++threads_;
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones started share the pieces
            }
        }
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Job* job = queue_.front();
            queue_.pop_front();
            ++job->taken;
            lock.unlock();
            (*job->work)();
            lock.lock();
            ++job->left;
            left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    std::deque<Job*> queue_;
    std::size_t threads_ = 0;
};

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
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            const std::size_t start = i * piece_bytes;
            pieces[i] = deflate_piece(data.subspan(start, std::min(piece_bytes, data.size() - start)), i + 1 == count);
        }
    };
    const std::size_t extra = std::min<std::size_t>(std::max(threads, 1u), count) - 1;
    if (extra == 0) {
        work();
    } else {
        Helpers::instance().run(extra, work);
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
