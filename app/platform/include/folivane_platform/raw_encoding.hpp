#pragma once
// Raw answers over the window's scheme. WebKit reads a scheme answer in small
// pieces, each a hop to the web process; compressing a page picture at zlib's
// fastest level makes far fewer hops, but the compression on our side and the
// DecompressionStream in the page (ipc.js inflates a marked answer, so its
// `invoke` resolves with the bytes the command answered) cost more than they
// save: measured in bench/host/raw_answers.sh, a raw answer reaches an
// ImageBitmap sooner as it is. So answers travel raw unless
// FOLIVANE_RAW_ENCODING=deflate asks otherwise, which the benchmark uses to
// compare the two on other machines.
#include "folivane_platform/bridge_router.hpp"

#include <cstddef>
#include <optional>

namespace folivane_platform {

// The header that marks a compressed answer.
inline constexpr const char* RAW_ENCODING_HEADER = "X-Folivane-Encoding";

// With compression asked for, smaller raw answers still travel as they are.
inline constexpr std::size_t RAW_DEFLATE_MIN_BYTES = 256 * 1024;

// The smallest raw answer to compress: RAW_DEFLATE_MIN_BYTES when
// FOLIVANE_RAW_ENCODING is "deflate" (read once), otherwise none (never).
std::optional<std::size_t> raw_deflate_threshold();

// Compresses a 200 "application/octet-stream" answer of at least `min_bytes`
// in the zlib format (the "deflate" of DecompressionStream) and marks it;
// leaves every other answer, and one that would not shrink, as it is.
// Returns whether it compressed.
bool deflate_raw_answer(BridgeResponse& response, std::size_t min_bytes);

}  // namespace folivane_platform
