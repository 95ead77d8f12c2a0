// The inverse wavelet transform of a tile-component: the reversible 5-3 and
// irreversible 9-7 lifting filters in 32-bit floats, level by level from the
// coarsest, between two reused buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "folivane_jpeg2000/j2c/build.hpp"
#include "folivane_jpeg2000/j2c/codestream.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"

namespace folivane_jpeg2000::j2c::decode {
struct DecompositionStorage;
}

namespace folivane_jpeg2000::j2c::idwt {

struct IdwtOutput {
    std::vector<float> coefficients;
    tile::Rect rect;
    std::vector<float> scratch;
};

// A tile-component's bands sit in one buffer of its reconstructed size, each
// level's in the arrangement its reconstruction reads: the low-pass band
// (the level below, once reconstructed) at the top left, HighLow to its
// right, LowHigh below it and HighHigh below right. Each level is then
// reconstructed in place, so the buffer holds the finished samples.

// Where band `band` (0 HighLow, 1 LowHigh, 2 HighHigh) of `decomposition`
// starts in the buffer: {column, row}.
std::array<std::uint32_t, 2> band_origin(const build::Decomposition& decomposition, int band);

// The rectangle tile-component `index` is reconstructed to with `skipped`
// levels left out (the LowLow band's when no level remains).
tile::Rect top_rect(const decode::DecompositionStorage& storage, std::uint32_t index, std::uint8_t skipped);

// The scratch `reconstruct` needs, in samples, so the caller can charge it.
std::uint64_t scratch_samples(const decode::DecompositionStorage& storage, std::uint32_t index, std::uint8_t skipped);

// Reconstructs tile-component `index` in place: `data` holds its bands as
// described above, rows `stride` samples apart; `scratch` grows as needed.
void reconstruct(const decode::DecompositionStorage& storage, std::uint32_t index, std::uint8_t skipped,
                 codestream::WaveletTransform transformation, float* data, std::size_t stride,
                 std::vector<float>& scratch);

// One level of that reconstruction over the rectangle of `decomposition`.
void reconstruct_level(const build::Decomposition& decomposition, float* data, std::size_t stride,
                       codestream::WaveletTransform transformation, std::vector<float>& scratch);

// Reconstructs tile-component `index` from the band-after-band coefficient
// list of `storage` into `output.coefficients` / `output.rect` (for tests
// and benchmarks; decoding places the bands directly).
void apply(const decode::DecompositionStorage& storage, IdwtOutput& output, std::uint32_t index, std::uint8_t skipped,
           codestream::WaveletTransform transformation);

// The one-dimensional pieces, for tests: a row of `samples` starting at absolute position `x0`.
void filter_row(std::span<float> samples, std::uint32_t x0, codestream::WaveletTransform transformation);

}  // namespace folivane_jpeg2000::j2c::idwt
