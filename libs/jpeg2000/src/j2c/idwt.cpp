#include "folivane_jpeg2000/j2c/idwt.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "folivane_jpeg2000/j2c/decode.hpp"
#include "simd.hpp"

namespace folivane_jpeg2000::j2c::idwt {

using codestream::WaveletTransform;

namespace {

// The lifting parameters of the 9-7 filter as nearest 32-bit floats; each
// update is Y += (neighbour sum) * c.
constexpr float K = 1.230174105f;
constexpr float INV_K = 0.81289306605913325f;
constexpr float MINUS_DELTA = -0.443506852f;
constexpr float MINUS_GAMMA = -0.882911075f;
constexpr float ABS_BETA = 0.052980118f;
constexpr float ABS_ALPHA = 1.586134342f;

std::uint32_t low_count(std::uint32_t a0, std::uint32_t a1) { return (a1 + 1) / 2 - (a0 + 1) / 2; }
std::uint32_t high_count(std::uint32_t a0, std::uint32_t a1) { return a1 / 2 - a0 / 2; }

// One lifting step over every sample of parity `parity` (of absolute position) of a row.
template <class Update>
void lift_row(float* y, std::uint32_t w, std::uint32_t first, Update update) {
    for (std::uint32_t i = first; i < w; i += 2) {
        const float left = i == 0 ? y[1] : y[i - 1];
        const float right = i + 1 < w ? y[i + 1] : y[w - 2];
        y[i] = update(y[i], left + right);
    }
}

void filter_horizontal(float* row, std::uint32_t w, std::uint32_t x0, WaveletTransform t) {
    if (w == 0) return;
    const std::uint32_t even = x0 & 1;  // index of the first even (low-pass) position
    const std::uint32_t odd = 1 - even;
    if (w == 1) {
        if (x0 & 1) row[0] *= 0.5f;
        return;
    }
    if (t == WaveletTransform::Reversible53) {
        lift_row(row, w, even, [](float v, float s) { return v - std::floor(s * 0.25f + 0.5f); });
        lift_row(row, w, odd, [](float v, float s) { return v + std::floor(s * 0.5f); });
        return;
    }
    for (std::uint32_t i = even; i < w; i += 2) row[i] *= K;
    for (std::uint32_t i = odd; i < w; i += 2) row[i] *= INV_K;
    lift_row(row, w, even, [](float v, float s) { return v + s * MINUS_DELTA; });
    lift_row(row, w, odd, [](float v, float s) { return v + s * MINUS_GAMMA; });
    lift_row(row, w, even, [](float v, float s) { return v + s * ABS_BETA; });
    lift_row(row, w, odd, [](float v, float s) { return v + s * ABS_ALPHA; });
}

void filter_vertical(float* data, std::uint32_t w, std::uint32_t h, std::uint32_t y0, WaveletTransform t) {
    if (h == 1) {
        if (y0 & 1)
            for (std::uint32_t x = 0; x < w; ++x) data[x] *= 0.5f;
        return;
    }
    simd::filter_vertical(data, w, h, y0, t == WaveletTransform::Reversible53);
}

// One output row from a low-pass row A and a high-pass row B.
void interleave_row(float* out, const float* a, std::uint32_t na, const float* b, std::uint32_t nb, bool low_first) {
    const std::uint32_t m = std::min(na, nb);
    if (low_first) {
        simd::zip(out, a, b, m);
        if (na > m) out[2 * m] = a[m];
    } else {
        simd::zip(out, b, a, m);
        if (nb > m) out[2 * m] = b[m];
    }
}

// Columns per vertical strip: a multiple of every vector width, so that each
// column meets the same vector or scalar code as in one pass over the whole
// width, and few enough that a strip of a tall level stays in cache.
constexpr std::uint32_t STRIP = 32;

}  // namespace

void filter_row(std::span<float> samples, std::uint32_t x0, WaveletTransform t) {
    filter_horizontal(samples.data(), static_cast<std::uint32_t>(samples.size()), x0, t);
}

std::array<std::uint32_t, 2> band_origin(const build::Decomposition& d, int band) {
    const std::uint32_t lc = low_count(d.x0, d.x1), lr = low_count(d.y0, d.y1);
    switch (band) {
        case 0:
            return {lc, 0};  // HighLow: right of the low-pass columns
        case 1:
            return {0, lr};  // LowHigh: below the low-pass rows
        default:
            return {lc, lr};  // HighHigh
    }
}

tile::Rect top_rect(const decode::DecompositionStorage& s, std::uint32_t index, std::uint8_t skipped) {
    const auto& td = s.tile_decompositions[index];
    const std::uint32_t n = td.decompositions_end - td.decompositions_start;
    if (n <= skipped) {
        const auto& ll = s.sub_bands[td.ll_sub_band];
        return {ll.x0, ll.y0, ll.x1, ll.y1};
    }
    const auto& d = s.decompositions[td.decompositions_start + n - skipped - 1];
    return {d.x0, d.y0, d.x1, d.y1};
}

void reconstruct_level(const build::Decomposition& d, float* data, std::size_t stride, WaveletTransform t,
                       std::vector<float>& scratch) {
    const std::uint32_t w = d.x1 - d.x0, h = d.y1 - d.y0;
    if (w == 0 || h == 0) return;
    const std::uint32_t lc = low_count(d.x0, d.x1), hc = high_count(d.x0, d.x1);
    const std::uint32_t lr = low_count(d.y0, d.y1), hr = high_count(d.y0, d.y1);
    const std::size_t need = std::max<std::size_t>(w, std::size_t{STRIP} * h);
    if (scratch.size() < need) scratch.resize(need);
    float* tmp = scratch.data();
    // Rows: the low-pass and high-pass halves side by side become one interleaved, filtered row.
    const bool low_first = (d.x0 & 1) == 0;
    const bool reversible = t == WaveletTransform::Reversible53;
    for (std::uint32_t y = 0; y < h; ++y) {
        float* row = data + y * stride;
        // Lifted on the halves, where neighbours are adjacent and vectors
        // apply, then interleaved; a single sample has only the scaling.
        if (w >= 2) simd::filter_halves(row, lc, row + lc, hc, low_first, reversible);
        interleave_row(tmp, row, lc, row + lc, hc, low_first);
        if (w < 2) filter_horizontal(tmp, w, d.x0, t);
        std::copy(tmp, tmp + w, row);
    }
    // Columns, a strip at a time: the low-pass rows above and the high-pass
    // rows below interleave into the strip, which is filtered and written
    // back in natural order.
    const std::uint32_t low_row0 = d.y0 & 1, high_row0 = 1 - (d.y0 & 1);
    for (std::uint32_t x = 0; x < w; x += STRIP) {
        const std::uint32_t bw = std::min(STRIP, w - x);
        for (std::uint32_t i = 0; i < lr; ++i) {
            const float* src = data + i * stride + x;
            std::copy(src, src + bw, tmp + std::size_t{low_row0 + 2 * i} * bw);
        }
        for (std::uint32_t i = 0; i < hr; ++i) {
            const float* src = data + (lr + i) * stride + x;
            std::copy(src, src + bw, tmp + std::size_t{high_row0 + 2 * i} * bw);
        }
        filter_vertical(tmp, bw, h, d.y0, t);
        for (std::uint32_t y = 0; y < h; ++y) {
            const float* src = tmp + std::size_t{y} * bw;
            std::copy(src, src + bw, data + y * stride + x);
        }
    }
}

void reconstruct(const decode::DecompositionStorage& s, std::uint32_t index, std::uint8_t skipped, WaveletTransform t,
                 float* data, std::size_t stride, std::vector<float>& scratch) {
    const auto& td = s.tile_decompositions[index];
    const std::uint32_t n = td.decompositions_end - td.decompositions_start;
    const std::uint32_t levels = n > skipped ? n - skipped : 0;
    for (std::uint32_t k = 0; k < levels; ++k)
        reconstruct_level(s.decompositions[td.decompositions_start + k], data, stride, t, scratch);
}

std::uint64_t scratch_samples(const decode::DecompositionStorage& s, std::uint32_t index, std::uint8_t skipped) {
    const tile::Rect r = top_rect(s, index, skipped);
    return std::max<std::uint64_t>(r.width(), std::uint64_t{STRIP} * r.height());
}

void apply(const decode::DecompositionStorage& s, IdwtOutput& output, std::uint32_t index, std::uint8_t skipped,
           WaveletTransform t) {
    // Every band into its place in one buffer of the reconstructed size, then the levels in place.
    const auto& td = s.tile_decompositions[index];
    const std::uint32_t n = td.decompositions_end - td.decompositions_start;
    const std::uint32_t levels = n > skipped ? n - skipped : 0;
    output.rect = top_rect(s, index, skipped);
    const std::size_t stride = output.rect.width();
    output.coefficients.assign(stride * output.rect.height(), 0.0f);
    auto put = [&](const build::SubBand& band, std::uint32_t ox, std::uint32_t oy) {
        const float* src = s.coefficients.data() + band.coefficients_start;
        for (std::uint32_t y = 0; y < band.height(); ++y)
            std::copy(src + std::size_t{y} * band.width(), src + std::size_t{y + 1} * band.width(),
                      output.coefficients.data() + (oy + y) * stride + ox);
    };
    put(s.sub_bands[td.ll_sub_band], 0, 0);
    for (std::uint32_t k = 0; k < levels; ++k) {
        const auto& d = s.decompositions[td.decompositions_start + k];
        for (int b = 0; b < 3; ++b) {
            const auto o = band_origin(d, b);
            put(s.sub_bands[d.sub_bands[b]], o[0], o[1]);
        }
    }
    reconstruct(s, index, skipped, t, output.coefficients.data(), stride, output.scratch);
}

}  // namespace folivane_jpeg2000::j2c::idwt
