#pragma once
// Raw answers over the window's scheme. WebKit reads a scheme answer in small
// pieces, each a hop to the web process, so an 8 MB page picture spends most
// of its way in the transport; compressed at zlib's fastest level it makes
// far fewer hops. Compressing 8 MB on one thread costs about as much as it
// saves, so the answer is cut into pieces compressed side by side and joined
// into one zlib stream, which the page inflates with DecompressionStream
// (ipc.js does so for a marked answer, so its `invoke` resolves with the bytes
// the command answered). Measured in bench/host/raw_answers.sh, a page picture
// reaches an ImageBitmap sooner this way, so it is the default;
// FOLIVANE_RAW_ENCODING=identity sends raw answers as they are.
#include "folivane_platform/bridge_router.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace folivane_platform {

// The header that marks a compressed answer.
inline constexpr const char* RAW_ENCODING_HEADER = "X-Folivane-Encoding";

// Smaller raw answers travel as they are: compressing them does not pay.
inline constexpr std::size_t RAW_DEFLATE_MIN_BYTES = 256 * 1024;

// The piece each thread compresses at a time.
inline constexpr std::size_t RAW_DEFLATE_PIECE_BYTES = 1 << 20;

// The smallest raw answer to compress for a value of FOLIVANE_RAW_ENCODING:
// none (never) for "identity", else RAW_DEFLATE_MIN_BYTES.
std::optional<std::size_t> raw_deflate_threshold_for(const char* mode);

// The same for this process's FOLIVANE_RAW_ENCODING (read once).
std::optional<std::size_t> raw_deflate_threshold();

// `data` in the zlib format at level 1, compressed in pieces of `piece_bytes`
// on up to `threads` threads (this one and the compressor's own, started once
// per process): each piece a run of raw deflate blocks of its own ending on a
// byte boundary (the last one final), joined behind one zlib header and
// followed by the Adler-32 of the whole. The bytes do not depend on the number
// of threads. None if zlib fails.
std::optional<Bytes> deflate_in_pieces(std::span<const std::uint8_t> data, std::size_t piece_bytes, unsigned threads);

// Compresses a 200 "application/octet-stream" answer of at least `min_bytes`
// with deflate_in_pieces on the machine's cores and marks it; leaves every
// other answer, and one that would not shrink, as it is. Returns whether it
// compressed.
bool deflate_raw_answer(BridgeResponse& response, std::size_t min_bytes);

}  // namespace folivane_platform
