#pragma once
// Raw answers over the window's scheme and the loopback bridge. WebKit reads
// a scheme answer in small pieces, each a hop to the web process, and
// Chromium gathers a large body on the thread that reads it, so an 8 MB page
// picture spends most of its way in the transport unless it is made smaller.
// A page picture is mostly long runs of one colour and anti-aliased grey ink,
// so it is sent as runs of 32-bit words ("runs"): about as small as zlib's
// fastest level, made in a few milliseconds on the machine's cores, and
// decoded by the page with fills and copies as each piece arrives, at several
// times the speed of the web view's own inflater (ipc.js reads a marked answer
// back into the command's exact bytes, so `invoke` resolves with them). The
// window sends each piece as soon as it is ready. Measured in
// bench/host/raw_answers.sh; FOLIVANE_RAW_ENCODING=deflate sends one zlib
// stream instead (DecompressionStream in the page), =identity the answer as
// it is.
//
// The runs form is a sequence of operations, each a little-endian base-128
// number (count << 2 | kind), then its bytes:
//   kind 0, run:    count words equal to the 4 bytes that follow;
//   kind 1, words:  count words, 4 × count bytes as they are;
//   kind 2, grey:   count words, one byte g each standing for g, g, g, 255;
//   kind 3, bytes:  count bytes as they are (the answer's last 1 to 3 bytes).
// A count is at least 1. Words are 4-byte groups from the answer's start, so
// an operation other than "bytes" starts on a word.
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

// The header that marks an encoded answer ("runs" or "deflate"), and the one
// that gives its size once decoded.
inline constexpr const char* RAW_ENCODING_HEADER = "X-Folivane-Encoding";
inline constexpr const char* RAW_INFLATED_LENGTH_HEADER = "X-Folivane-Inflated-Length";
// The request header naming the encodings the page reads ("runs, deflate"):
// an answer is encoded only for a request that names its encoding, so a page
// or a script that reads bodies as they are always gets the bytes answered.
inline constexpr const char* RAW_ACCEPT_ENCODING_HEADER = "X-Folivane-Accept-Encoding";

// Smaller raw answers travel as they are: encoding them does not pay.
inline constexpr std::size_t RAW_ENCODE_MIN_BYTES = 256 * 1024;

// The largest piece each thread encodes at a time.
inline constexpr std::size_t RAW_PIECE_BYTES = 1 << 20;

enum class RawEncoding { Runs, Deflate };

// The header value of an encoding.
const char* raw_encoding_name(RawEncoding encoding);

// The encoding for a value of FOLIVANE_RAW_ENCODING: none (answers as they
// are) for "identity", deflate for "deflate", else runs.
std::optional<RawEncoding> raw_encoding_for(const char* mode);

// The same for this process's FOLIVANE_RAW_ENCODING (read once).
std::optional<RawEncoding> raw_encoding();

// The encoding to send the answer to `request` in: this process's, when the
// request names it among those it reads.
std::optional<RawEncoding> raw_encoding_for_request(const BridgeRequest& request);

// The bytes of one answer in order, kept in parts that are never joined: a
// raw answer's small head and its large body.
using ByteParts = std::span<const std::span<const std::uint8_t>>;

// The encoded pieces of one answer on their way from the threads that make
// them to the transport that sends them: in stream order, each as soon as it
// and every piece before it is ready, so the page takes in and inflates the
// first pieces while the last are still being compressed. Safe to use from
// any threads; one producer, one reader.
class AnswerFeed {
public:
    enum class Read { Data, Pending, End, Failed };

    // The producer: the next bytes of the stream, then the end (failed when
    // the stream could not be finished: the reader must not take what it got
    // for the answer). False once the reader has given the stream up: the
    // producer stops making the rest.
    bool push(Bytes bytes);
    void close(bool ok);

    // The reader: gives the stream up (the page left the answer, or the
    // window went away). What is queued is dropped, a read reads as failed
    // and every later push answers false.
    void abandon();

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
    bool abandoned_ = false;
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

// The same, stopping once `emit` answers false (its reader gave up): no
// later piece is made or emitted, and the answer is false.
bool deflate_pieces_while(ByteParts parts, std::size_t piece_bytes, unsigned threads,
                          const std::function<bool(Bytes)>& emit);

// The whole stream of deflate_pieces at once; none if zlib fails.
std::optional<Bytes> deflate_in_pieces(std::span<const std::uint8_t> data, std::size_t piece_bytes, unsigned threads);

// `parts` in the runs form, in pieces made side by side as deflate_pieces
// makes them and given to `emit` in order. The bytes do not depend on the
// number of threads.
void runs_pieces(ByteParts parts, std::size_t piece_bytes, unsigned threads, const std::function<void(Bytes)>& emit);

// The same, stopping once `emit` answers false; false then.
bool runs_pieces_while(ByteParts parts, std::size_t piece_bytes, unsigned threads,
                       const std::function<bool(Bytes)>& emit);

// The whole runs form of `data` at once.
Bytes runs_in_pieces(std::span<const std::uint8_t> data, std::size_t piece_bytes, unsigned threads);

// Whether a response is a raw answer to send encoded: 200
// "application/octet-stream" with at least `min_bytes` of head and body.
bool raw_answer_to_encode(const BridgeResponse& response, std::size_t min_bytes);

// Marks `response` as sent in `encoding` ("X-Folivane-Encoding"), with its
// size once decoded in "X-Folivane-Inflated-Length", so that the page takes
// the decoded bytes into one buffer made up front.
void mark_encoded(BridgeResponse& response, RawEncoding encoding);

// Encodes the head and body of `response` into `feed` on the machine's cores
// and closes it; returns once it is closed, or soon after the feed's reader
// gave it up (no piece after that is made). The response is left as it is:
// the caller sends the feed.
void encode_raw_answer_into(const BridgeResponse& response, RawEncoding encoding, AnswerFeed& feed);

// The head and body of `response` encoded at once, for a transport that sends
// an answer whole; none if the encoder failed.
std::optional<Bytes> encode_raw_answer(const BridgeResponse& response, RawEncoding encoding);

}  // namespace folivane_platform
