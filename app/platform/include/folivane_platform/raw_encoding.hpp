#pragma once
// Raw answers over the window's scheme. WebKit reads a scheme answer in small
// pieces, each a hop to the web process, so an 8 MB page picture spends most
// of its way in the transport; compressed at zlib's fastest level it makes
// far fewer hops. Compressing 8 MB on one thread costs about as much as it
// saves, so the answer is cut into pieces compressed side by side and joined
// into one zlib stream, which the page inflates with DecompressionStream
// (ipc.js does so for a marked answer, so its `invoke` resolves with the bytes
// the command answered). The window sends each piece as soon as it is ready,
// so the page inflates the first pieces while the last are compressed. Measured in bench/host/raw_answers.sh, a page
// picture reaches an ImageBitmap sooner this way, so it is the default; FOLIVANE_RAW_ENCODING=identity sends raw
// answers as they are.
#include "folivane_platform/bridge_router.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

namespace folivane_platform {

// The header that marks a compressed answer, and the one that gives its size
// once inflated.
inline constexpr const char* RAW_ENCODING_HEADER = "X-Folivane-Encoding";
inline constexpr const char* RAW_INFLATED_LENGTH_HEADER = "X-Folivane-Inflated-Length";

// Smaller raw answers travel as they are: compressing them does not pay.
inline constexpr std::size_t RAW_DEFLATE_MIN_BYTES = 256 * 1024;

// The largest piece each thread compresses at a time.
inline constexpr std::size_t RAW_DEFLATE_PIECE_BYTES = 1 << 20;

// The smallest raw answer to compress for a value of FOLIVANE_RAW_ENCODING:
// none (never) for "identity", else RAW_DEFLATE_MIN_BYTES.
std::optional<std::size_t> raw_deflate_threshold_for(const char* mode);

// The same for this process's FOLIVANE_RAW_ENCODING (read once).
std::optional<std::size_t> raw_deflate_threshold();

// The bytes of one answer in order, kept in parts that are never joined: a
// raw answer's small head and its large body.
using ByteParts = std::span<const std::span<const std::uint8_t>>;

// The compressed pieces of one answer on their way from the threads that make
// them to the transport that sends them: in stream order, each as soon as it
// and every piece before it is ready, so the page takes in and inflates the
// first pieces while the last are still being compressed. Safe to use from
// any threads; one producer, one reader.
class DeflateFeed {
public:
    enum class Read { Data, Pending, End, Failed };

    // The producer: the next bytes of the stream, then the end (failed when
    // the stream could not be finished: the reader must not take what it got
    // for the answer).
    void push(Bytes bytes);
    void close(bool ok);

    // Copies up to out.size() bytes that are ready into `out` (Data, with
    // their count in `count`). With none ready yet it answers Pending and
    // keeps `wake`, which runs once, on the producer's thread, when more
    // bytes or the end arrive.
    Read read(std::span<std::uint8_t> out, std::size_t& count, std::function<void()> wake);
    // The same, waiting for bytes or the end instead of answering Pending.
    Read read_blocking(std::span<std::uint8_t> out, std::size_t& count);

private:
    Read take_locked(std::span<std::uint8_t> out, std::size_t& count);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Bytes> queue_;
    std::size_t front_taken_ = 0;  // bytes of queue_.front() already read
    bool closed_ = false;
    bool ok_ = true;
    std::function<void()> wake_;
};

// `parts` in the zlib format at level 1, compressed in pieces of up to
// `piece_bytes` (the first ones smaller: a sixteenth of that, then twice as
// large each time, so a streamed answer's first bytes go out soon) on up to
// `threads` threads (this one and the project's worker pool): each
// piece a run of raw deflate blocks of its own ending on a byte boundary (the
// last one final), joined behind one zlib header and followed by the Adler-32
// of the whole. The stream goes to `emit` in order (header, pieces, check
// value), one call at a time, each piece as soon as every piece before it is
// out. The bytes do not depend on the number of threads. False if zlib fails
// (nothing after the failed piece is emitted).
bool deflate_pieces(ByteParts parts, std::size_t piece_bytes, unsigned threads, const std::function<void(Bytes)>& emit);

// The whole stream of deflate_pieces at once; none if zlib fails.
std::optional<Bytes> deflate_in_pieces(std::span<const std::uint8_t> data, std::size_t piece_bytes, unsigned threads);

// Whether a response is a raw answer to send compressed: 200
// "application/octet-stream" with at least `min_bytes` of head and body.
bool raw_answer_to_deflate(const BridgeResponse& response, std::size_t min_bytes);

// Marks `response` as sent compressed: "X-Folivane-Encoding: deflate", and
// its size once inflated in "X-Folivane-Inflated-Length", so that the page
// takes the inflated bytes into one buffer made up front.
void mark_deflated(BridgeResponse& response);

// Compresses the head and body of `response` into `feed` on the machine's
// cores and closes it; returns once it is closed. The response is left as it
// is: the caller sends the feed.
void deflate_raw_answer_into(const BridgeResponse& response, DeflateFeed& feed);

}  // namespace folivane_platform
