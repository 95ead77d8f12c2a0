#include "folivane_jpeg2000/j2c/idwt.hpp"

#include <algorithm>
#include <cassert>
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

void interleave_samples(std::span<const float> low, const build::Decomposition& d, std::vector<float>& out,
                        const decode::DecompositionStorage& s) {
    const std::uint32_t w = d.x1 - d.x0, h = d.y1 - d.y0;
    // Both buffers were reserved for the largest level before the first one ran.
    assert(out.capacity() >= std::size_t{w} * h && "assertion failed: coefficients.capacity() >= width * height");
    out.resize(std::size_t{w} * h);
    const std::uint32_t lc = low_count(d.x0, d.x1), hc = high_count(d.x0, d.x1);
    const std::uint32_t lr = low_count(d.y0, d.y1), hr = high_count(d.y0, d.y1);
    const auto band = [&](int i) {
        const auto& sb = s.sub_bands[d.sub_bands[i]];
        return s.coefficients.data() + sb.coefficients_start;
    };
    const float* hl = band(0);
    const float* lh = band(1);
    const float* hh = band(2);
    const bool low_first = (d.x0 & 1) == 0;
    const std::uint32_t low_row0 = d.y0 & 1, high_row0 = 1 - (d.y0 & 1);
    for (std::uint32_t i = 0; i < lr; ++i)
        interleave_row(out.data() + std::size_t{low_row0 + 2 * i} * w, low.data() + std::size_t{i} * lc, lc,
                       hl + std::size_t{i} * hc, hc, low_first);
    for (std::uint32_t i = 0; i < hr; ++i)
        interleave_row(out.data() + std::size_t{high_row0 + 2 * i} * w, lh + std::size_t{i} * lc, lc,
                       hh + std::size_t{i} * hc, hc, low_first);
}

void reserve_for(std::vector<float>& buffer, std::uint32_t w, std::uint32_t h) {
    if (buffer.size() < std::size_t{w} * h && buffer.capacity() < std::size_t{w + 1} * (h + 1))
        buffer.reserve(std::size_t{w + 1} * (h + 1));
}

}  // namespace

void filter_row(std::span<float> samples, std::uint32_t x0, WaveletTransform t) {
    filter_horizontal(samples.data(), static_cast<std::uint32_t>(samples.size()), x0, t);
}

tile::Rect filter_2d(std::span<const float> low, const build::Decomposition& d, std::vector<float>& out,
                     WaveletTransform t, const decode::DecompositionStorage& s) {
    interleave_samples(low, d, out, s);
    const std::uint32_t w = d.x1 - d.x0, h = d.y1 - d.y0;
    const tile::Rect rect{d.x0, d.y0, d.x1, d.y1};
    if (w == 0 || h == 0) return rect;
    for (std::uint32_t y = 0; y < h; ++y) filter_horizontal(out.data() + std::size_t{y} * w, w, d.x0, t);
    filter_vertical(out.data(), w, h, d.y0, t);
    return rect;
}

std::uint64_t required_samples(const decode::DecompositionStorage& s, std::uint32_t index, std::uint8_t skipped) {
    const auto& td = s.tile_decompositions[index];
    const std::uint32_t n = td.decompositions_end - td.decompositions_start;
    if (n <= skipped) {
        const auto& ll = s.sub_bands[td.ll_sub_band];
        return ll.coefficients_end - ll.coefficients_start;
    }
    const auto& d = s.decompositions[td.decompositions_start + n - skipped - 1];
    return std::uint64_t{d.x1 - d.x0 + 1} * (d.y1 - d.y0 + 1);
}

void apply(const decode::DecompositionStorage& s, IdwtOutput& output, std::uint32_t index, std::uint8_t skipped,
           WaveletTransform t) {
    const auto& td = s.tile_decompositions[index];
    const std::uint32_t n = td.decompositions_end - td.decompositions_start;
    const std::uint32_t levels = n > skipped ? n - skipped : 0;
    const auto& ll = s.sub_bands[td.ll_sub_band];
    if (levels == 0) {
        output.coefficients.clear();
        output.coefficients.insert(output.coefficients.end(), s.coefficients.begin() + ll.coefficients_start,
                                   s.coefficients.begin() + ll.coefficients_end);
        output.rect = {ll.x0, ll.y0, ll.x1, ll.y1};
        return;
    }
    const auto& last = s.decompositions[td.decompositions_start + levels - 1];
    reserve_for(output.coefficients, last.x1 - last.x0, last.y1 - last.y0);
    if (levels >= 2) {
        const auto& before = s.decompositions[td.decompositions_start + levels - 2];
        reserve_for(output.scratch, before.x1 - before.x0, before.y1 - before.y0);
    }
    std::span<const float> low(s.coefficients.data() + ll.coefficients_start,
                               ll.coefficients_end - ll.coefficients_start);
    for (std::uint32_t k = 1; k <= levels; ++k) {
        std::vector<float>& target = (levels - k) % 2 == 0 ? output.coefficients : output.scratch;
        output.rect = filter_2d(low, s.decompositions[td.decompositions_start + k - 1], target, t, s);
        low = std::span<const float>(target);
    }
}

}  // namespace folivane_jpeg2000::j2c::idwt
