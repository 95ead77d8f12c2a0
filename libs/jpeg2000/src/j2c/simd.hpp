// The loops of the wavelet and component transforms that run over whole
// buffers, compiled once per vector level (AVX2 with FMA, SSE4 and portable
// code) and chosen at each call from the processor's level.
#pragma once

#include <algorithm>
#include <cmath>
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

// The 8-bit interleaved samples of `count` planes (1 to 4): out[j x count + k]
// is planes[k][j] x scale[k] rounded to the nearest integer (halves away from
// zero) and clamped to 0..255, NaN giving 0; `pixels` samples of each plane.
void interleave_bytes(const float* const* planes, const float* scale, std::size_t count, std::size_t pixels,
                      std::uint8_t* out);

// The same rounding of one value. Clamped first, the rounding is an integer
// conversion (exact in this range) instead of a library call per sample;
// values outside [-1, 256] end at 0 or 255 either way.
inline std::uint8_t to_byte(float v) {
    if (std::isnan(v)) return 0;
    const float c = std::clamp(v, -1.0f, 256.0f);
    const int r = static_cast<int>(c + std::copysign(0.49999997f, c));
    return static_cast<std::uint8_t>(std::clamp(r, 0, 255));
}

// 2^(k - 1) for every bit-plane index k a state byte holds.
struct HalfSteps {
    float v[32];
    constexpr HalfSteps() : v{} {
        v[0] = 0.5f;
        float f = 1.0f;
        for (int k = 1; k < 32; ++k) {
            v[k] = f;
            f *= 2.0f;
        }
    }
};
inline constexpr HalfSteps HALF_STEPS;

// The reconstructed values of n code-block samples: the magnitude of words[i]
// (bits 0-30, bit 31 the sign) plus half of the bit-plane of its last decision
// (states[i] bits 0-4; none for an exact reversible value, where that is 0),
// times `step`; zero where the magnitude is zero. No region-of-interest shift.
void dequantize(const std::uint32_t* words, const std::uint8_t* states, float* out, std::size_t n, float step,
                bool reversible);

// The same where every sample was last decided at one bit-plane: `half` is
// what is added to each non-zero magnitude (half of that bit-plane, or 0
// for an exact reversible value).
void dequantize_uniform(const std::uint32_t* words, float* out, std::size_t n, float step, float half);

}  // namespace folivane_jpeg2000::j2c::simd
