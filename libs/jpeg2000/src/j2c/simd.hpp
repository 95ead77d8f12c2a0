// The loops of the wavelet and component transforms that run over whole
// buffers, compiled once per vector level (AVX2 with FMA, SSE4 and portable
// code) and chosen at each call from the processor's level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "folivane_jpeg2000/j2c/vector_level.hpp"

namespace folivane_jpeg2000::j2c::simd {

// Every lifting step of the vertical pass over an interleaved w x h buffer
// whose first row sits at absolute row y0 (h >= 2).
void filter_vertical(float* data, std::uint32_t w, std::uint32_t h, std::uint32_t y0, bool reversible);

// The horizontal pass of a row of at least two samples, done on its two
// halves in place before they are interleaved: `low` holds its nl low-pass
// samples, `high` its nh high-pass ones, and `low_first` says that the row
// starts with a low-pass sample (an even absolute column).
void filter_halves(float* low, std::uint32_t nl, float* high, std::uint32_t nh, bool low_first, bool reversible);

// out = a[0], b[0], a[1], b[1], ... for `pairs` pairs.
void zip(float* out, const float* a, const float* b, std::uint32_t pairs);

// The inverse RCT (reversible) or ICT over n samples of three planes.
void inverse_component_transform(float* p0, float* p1, float* p2, std::size_t n, bool reversible);

// data[i] += value for n samples.
void add_constant(float* data, std::size_t n, float value);

// YCbCr (offset by `offset`) to RGB clamped to [0, max] over n samples (a
// multiple of 8) of three planes; with `ycck` each result becomes max - value.
void ycc_to_rgb(float* p0, float* p1, float* p2, std::size_t n, float offset, float max, bool ycck);

// Plane k: v = scale[k] x (v - offset[k]) + add[k] over n samples (a multiple of 8).
void lab_scale(float* p0, float* p1, float* p2, std::size_t n, const float* scale, const float* offset,
               const float* add);

}  // namespace folivane_jpeg2000::j2c::simd
