// The inverse wavelet transform of a tile-component: the reversible 5-3 and
// irreversible 9-7 lifting filters in 32-bit floats, level by level from the
// coarsest, between two reused buffers.
#pragma once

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

// The capacity both buffers need for the tile-component `index` with
// `skipped` levels left out, so the caller can charge it before `apply`.
std::uint64_t required_samples(const decode::DecompositionStorage& storage, std::uint32_t index, std::uint8_t skipped);

// Reconstructs tile-component `index` at the resolution `skipped` levels
// below full size into `output.coefficients` / `output.rect`.
void apply(const decode::DecompositionStorage& storage, IdwtOutput& output, std::uint32_t index, std::uint8_t skipped,
           codestream::WaveletTransform transformation);

// One level: interleave the four bands into `out`, then the rows, then the columns.
tile::Rect filter_2d(std::span<const float> low, const build::Decomposition& decomposition, std::vector<float>& out,
                     codestream::WaveletTransform transformation, const decode::DecompositionStorage& storage);

// The one-dimensional pieces, for tests: a row of `samples` starting at absolute position `x0`.
void filter_row(std::span<float> samples, std::uint32_t x0, codestream::WaveletTransform transformation);

}  // namespace folivane_jpeg2000::j2c::idwt
