// Adler-32, the checksum a zlib stream ends with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folivane_support {

// The Adler-32 of `n` bytes continuing from `adler` (1 for a fresh sum).
// zlib's own sums a byte at a time; this sums 32 bytes a step.
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* p, std::size_t n);

}  // namespace folivane_support
