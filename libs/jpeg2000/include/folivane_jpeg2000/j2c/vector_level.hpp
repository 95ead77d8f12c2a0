// The processor level the decoder's vector loops run at (the wavelet and
// component transforms, the level shift and the colour conversions). Each
// loop is compiled once per level and the copy for the best level the
// processor has runs; the detection runs once per process.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace folivane_jpeg2000::j2c::simd {

enum class Level : std::uint8_t {
    Portable,  // 8 lanes as plain floats, multiply then add
    Sse4,      // SSE4.2, two 128-bit registers, multiply then add
    Avx2,      // AVX2 with FMA, one 256-bit register, fused multiply-add; also what AVX-512 processors run
};

// "portable", "SSE4", "AVX2".
std::string_view level_name(Level level);

// The best level of this processor.
Level detected_level();

// The levels this processor can run, best first (the last is "portable").
std::vector<Level> supported_levels();

// The level the loops run at now.
Level current_level();

// For tests and benchmarks that compare levels: run every loop at `level`
// (one of supported_levels()), or at the detected level again with none.
// Not meant to change while other threads decode.
void force_level(std::optional<Level> level);

}  // namespace folivane_jpeg2000::j2c::simd
