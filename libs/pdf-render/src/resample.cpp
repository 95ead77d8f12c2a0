#include "pdf_render/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pdf_render::resample {

namespace {

double lanczos(double x) {
    x = std::fabs(x);
    if (x < 1e-8) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For each output index, the first source index and the normalised weights.
struct Taps {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;
    std::uint32_t max_count = 0;
};

Taps make_taps(std::uint32_t src, std::uint32_t dst) {
    Taps t;
    const double scale = static_cast<double>(src) / dst;
    const double support = 3.0 * std::max(scale, 1.0);
    const double filter_scale = 1.0 / std::max(scale, 1.0);
    const auto max_taps = static_cast<std::uint32_t>(std::ceil(support) * 2 + 1);
    t.max_count = max_taps;
    t.start.resize(dst);
    t.count.resize(dst);
    t.weights.assign(static_cast<std::size_t>(dst) * max_taps, 0.0f);
    std::vector<double> w(max_taps);
    for (std::uint32_t i = 0; i < dst; ++i) {
        const double center = (i + 0.5) * scale;
        const auto lo = static_cast<std::int64_t>(std::floor(center - support));
        const auto hi = static_cast<std::int64_t>(std::ceil(center + support));
        const std::int64_t first = std::max<std::int64_t>(lo, 0);
        const std::int64_t last = std::min<std::int64_t>(hi, static_cast<std::int64_t>(src) - 1);
        double sum = 0;
        std::uint32_t n = 0;
        for (std::int64_t j = first; j <= last && n < max_taps; ++j, ++n) {
            w[n] = lanczos((static_cast<double>(j) + 0.5 - center) * filter_scale);
            sum += w[n];
        }
        t.start[i] = static_cast<std::uint32_t>(first);
        t.count[i] = n;
        float* out = &t.weights[static_cast<std::size_t>(i) * max_taps];
        for (std::uint32_t k = 0; k < n; ++k) out[k] = static_cast<float>(sum != 0 ? w[k] / sum : (k == 0 ? 1 : 0));
    }
    return t;
}

// What one source row of an RGBA image holds: only opaque pixels, only
// transparent ones, or a mix. An opaque row weights every colour by the same
// wa, so it needs no per-pixel weight; a transparent row adds zero (of
// either sign) to every sum, which leaves each sum as it is.
enum class RowAlpha : std::uint8_t { Mixed, Opaque, Clear };

std::vector<RowAlpha> row_alpha(const std::uint8_t* src, std::uint32_t width, std::uint32_t height) {
    std::vector<RowAlpha> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* r = src + std::size_t{y} * width * 4;
        bool all_opaque = true;
        bool all_clear = true;
        for (std::size_t x = 0; x < width; ++x) {
            all_opaque &= r[4 * x + 3] == 255;
            all_clear &= r[4 * x + 3] == 0;
        }
        rows[y] = all_opaque ? RowAlpha::Opaque : all_clear ? RowAlpha::Clear : RowAlpha::Mixed;
    }
    return rows;
}

// acc[i] += wk * r[i] over n floats, four bytes at a time where SSE2 is
// there; each element gets the same multiply and add as the scalar loop.
void add_weighted(const std::uint8_t* __restrict r, std::size_t n, float wk, float* __restrict acc) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 weight = _mm_set1_ps(wk);
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
        const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
        const __m128 p[4] = {
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)),
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))};
        for (int q = 0; q < 4; ++q) {
            float* a = acc + i + 4 * q;
            _mm_storeu_ps(a, _mm_add_ps(_mm_loadu_ps(a), _mm_mul_ps(weight, p[q])));
        }
    }
#endif
    for (; i < n; ++i) acc[i] += wk * static_cast<float>(r[i]);
}

#if defined(__SSE2__)
// The RGBA vertical pass over whole groups of four pixels: each group's sums
// stay in registers through all of the output row's taps instead of going
// to memory and back once a tap. Each lane still gets the scalar form's
// multiply and add in tap order (wa = wk·a/255 in the colour lanes, wk in the
// alpha lane), so the sums are the same to the bit. An opaque row's wa is one
// value for all its pixels. Returns the pixels done.
std::size_t vertical_rgba_groups(const std::uint8_t* __restrict src, std::size_t width, const Taps& ty, std::uint32_t j,
                                 const RowAlpha* rows, float* __restrict acc) {
    const std::size_t stride = width * 4;
    const float* w = &ty.weights[std::size_t{j} * ty.max_count];
    const std::uint32_t first = ty.start[j];
    const std::uint32_t n = ty.count[j];
    const __m128i zero = _mm_setzero_si128();
    const __m128 alpha_lane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    const __m128 to_unit = _mm_set1_ps(1.0f / 255.0f);
    const std::size_t grouped = width & ~std::size_t{3};
    for (std::size_t x = 0; x < grouped; x += 4) {
        __m128 sum[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t y = first + k;
            const RowAlpha kind = rows[y];
            if (kind == RowAlpha::Clear) continue;
            const float wk = w[k];
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + y * stride + 4 * x));
            const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
            const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
            const __m128 p[4] = {
                _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)),
                _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))};
            if (kind == RowAlpha::Opaque) {
                const float wa = wk * 255 * (1.0f / 255.0f);
                const __m128 scale = _mm_set_ps(wk, wa, wa, wa);
                for (int q = 0; q < 4; ++q) sum[q] = _mm_add_ps(sum[q], _mm_mul_ps(scale, p[q]));
                continue;
            }
            const __m128 weight = _mm_set1_ps(wk);
            const __m128 wa = _mm_mul_ps(_mm_mul_ps(weight, _mm_cvtepi32_ps(_mm_srli_epi32(bytes, 24))), to_unit);
            const __m128 wk_alpha = _mm_and_ps(alpha_lane, weight);
            const __m128 scale[4] = {
                _mm_or_ps(_mm_andnot_ps(alpha_lane, _mm_shuffle_ps(wa, wa, _MM_SHUFFLE(0, 0, 0, 0))), wk_alpha),
                _mm_or_ps(_mm_andnot_ps(alpha_lane, _mm_shuffle_ps(wa, wa, _MM_SHUFFLE(1, 1, 1, 1))), wk_alpha),
                _mm_or_ps(_mm_andnot_ps(alpha_lane, _mm_shuffle_ps(wa, wa, _MM_SHUFFLE(2, 2, 2, 2))), wk_alpha),
                _mm_or_ps(_mm_andnot_ps(alpha_lane, _mm_shuffle_ps(wa, wa, _MM_SHUFFLE(3, 3, 3, 3))), wk_alpha)};
            for (int q = 0; q < 4; ++q) sum[q] = _mm_add_ps(sum[q], _mm_mul_ps(scale[q], p[q]));
        }
        for (int q = 0; q < 4; ++q) _mm_storeu_ps(acc + 4 * (x + q), sum[q]);
    }
    return grouped;
}
#endif

// The vertical pass: output row j of `mid` (floats, colours weighted by
// alpha for RGBA) from the source rows its taps name. Rows are contiguous,
// so the inner loops run over whole rows and vectorise.
template <int C>
void vertical(const std::uint8_t* __restrict src, std::uint32_t width, const Taps& ty, std::uint32_t j,
              const RowAlpha* rows, float* __restrict acc) {
    const std::size_t stride = std::size_t{width} * C;
    std::fill(acc, acc + stride, 0.0f);
    // RGBA pixels in whole groups of four first where SSE2 is there; the
    // taps loop below does the rest (and all pixels of other images).
    [[maybe_unused]] std::size_t done = 0;
#if defined(__SSE2__)
    if constexpr (C == 4) done = vertical_rgba_groups(src, width, ty, j, rows, acc);
#endif
    const float* w = &ty.weights[std::size_t{j} * ty.max_count];
    for (std::uint32_t k = 0; k < ty.count[j]; ++k) {
        const std::uint32_t y = ty.start[j] + k;
        const std::uint8_t* __restrict r = src + std::size_t{y} * stride;
        const float wk = w[k];
        if constexpr (C == 4) {
            if (rows[y] == RowAlpha::Clear) continue;
            for (std::size_t x = done; x < width; ++x) {
                const float wa = wk * r[4 * x + 3] * (1.0f / 255.0f);
                acc[4 * x + 0] += wa * r[4 * x + 0];
                acc[4 * x + 1] += wa * r[4 * x + 1];
                acc[4 * x + 2] += wa * r[4 * x + 2];
                acc[4 * x + 3] += wk * r[4 * x + 3];
            }
        } else {
            add_weighted(r, stride, wk, acc);
        }
    }
}

// The horizontal pass of one row: each output pixel from its taps, the
// channel count fixed so the accumulators stay in registers; RGBA colours
// are divided by alpha again.
template <int C>
void horizontal(const float* row, const Taps& tx, std::uint32_t target_width, std::uint8_t* out) {
    auto to_byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
    for (std::uint32_t i = 0; i < target_width; ++i) {
        const float* w = &tx.weights[std::size_t{i} * tx.max_count];
        const float* p = row + std::size_t{tx.start[i]} * C;
        float acc[C] = {};
        const std::uint32_t n = tx.count[i];
#if defined(__SSE2__)
        if constexpr (C == 3 || C == 4) {
            // The channels side by side in one register: each lane does the
            // scalar loop's multiply and add, in its order, so the sums are
            // the same to the bit. With three channels the fourth lane reads
            // the next pixel's first channel (the row keeps a float of
            // padding after its last pixel) and is dropped.
            __m128 sum = _mm_setzero_ps();
            for (std::uint32_t k = 0; k < n; ++k, p += C)
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(p)));
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, sum);
            for (int ch = 0; ch < C; ++ch) acc[ch] = lanes[ch];
        } else
#endif
        {
            for (std::uint32_t k = 0; k < n; ++k, p += C) {
                for (int ch = 0; ch < C; ++ch) acc[ch] += w[k] * p[ch];
            }
        }
        std::uint8_t* o = out + std::size_t{i} * C;
        if constexpr (C == 4) {
            const float a = std::clamp(acc[3], 0.0f, 255.0f);
            const float inv = a > 0 ? 255.0f / a : 0.0f;
            o[0] = to_byte(acc[0] * inv);
            o[1] = to_byte(acc[1] * inv);
            o[2] = to_byte(acc[2] * inv);
            o[3] = to_byte(a);
        } else {
            for (int ch = 0; ch < C; ++ch) o[ch] = to_byte(acc[ch]);
        }
    }
}

// The taps of the scales met lately, per thread: the glyphs of a bitmap font
// and the images of a page come in a few sizes drawn at one scale, so the
// kernel of a scale is computed once instead of once per image. Kept while
// few and small; a thread that meets many scales starts over.
struct ResampleTapsMemo {
    struct Entry {
        std::uint32_t src;
        std::uint32_t dst;
        std::shared_ptr<const Taps> taps;
    };
    static constexpr std::size_t MAX_ENTRIES = 256;
    static constexpr std::size_t MAX_WEIGHTS = std::size_t{1} << 20;
    std::vector<Entry> entries;
    std::size_t weights = 0;
};

std::shared_ptr<const Taps> taps_for(std::uint32_t src, std::uint32_t dst) {
    thread_local ResampleTapsMemo memo;
    for (const auto& e : memo.entries) {
        if (e.src == src && e.dst == dst) return e.taps;
    }
    auto taps = std::make_shared<const Taps>(make_taps(src, dst));
    if (taps->weights.size() > ResampleTapsMemo::MAX_WEIGHTS) return taps;
    if (memo.entries.size() >= ResampleTapsMemo::MAX_ENTRIES ||
        memo.weights + taps->weights.size() > ResampleTapsMemo::MAX_WEIGHTS) {
        memo.entries.clear();
        memo.weights = 0;
    }
    memo.weights += taps->weights.size();
    memo.entries.push_back(ResampleTapsMemo::Entry{src, dst, taps});
    return taps;
}

template <int C>
std::vector<std::uint8_t> resample(const std::uint8_t* src, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t target_width, std::uint32_t target_height) {
    // Vertical first: the pass over the larger data is the one that runs
    // along whole rows.
    const auto ty_kept = taps_for(height, target_height);
    const auto tx_kept = taps_for(width, target_width);
    const Taps& ty = *ty_kept;
    const Taps& tx = *tx_kept;
    // One float past the last pixel: the three-channel horizontal pass loads
    // four floats at a time.
    std::vector<float> row(std::size_t{width} * C + 1);
    std::vector<std::uint8_t> dst(std::size_t{target_width} * target_height * C);
    std::vector<RowAlpha> rows;
    if constexpr (C == 4) rows = row_alpha(src, width, height);
    for (std::uint32_t j = 0; j < target_height; ++j) {
        vertical<C>(src, width, ty, j, rows.data(), row.data());
        horizontal<C>(row.data(), tx, target_width, dst.data() + std::size_t{j} * target_width * C);
    }
    return dst;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> grey_plane(std::span<const std::uint8_t> rgb, std::size_t pixels) {
    if (rgb.size() < pixels * 3) return std::nullopt;
    // Tested before the plane is made: a colour image fails at once and
    // must not pay for a plane of its size.
    const std::uint8_t* s = rgb.data();
    for (std::size_t i = 0; i < pixels; ++i, s += 3) {
        if (s[0] != s[1] || s[0] != s[2]) return std::nullopt;
    }
    std::vector<std::uint8_t> grey(pixels);
    for (std::size_t i = 0; i < pixels; ++i) grey[i] = rgb[3 * i];
    return grey;
}

std::vector<std::uint8_t> lanczos3(std::span<const std::uint8_t> src, std::uint32_t width, std::uint32_t height,
                                   int channels, std::uint32_t target_width, std::uint32_t target_height) {
    if (width == 0 || height == 0 || target_width == 0 || target_height == 0 ||
        (channels != 1 && channels != 3 && channels != 4)) {
        return {};
    }
    const std::size_t c = static_cast<std::size_t>(channels);
    if (src.size() < std::size_t{width} * height * c) return {};
    if (channels == 4) return resample<4>(src.data(), width, height, target_width, target_height);
    if (channels == 1) return resample<1>(src.data(), width, height, target_width, target_height);
    // Each channel is filtered on its own with the same taps in the same
    // order, so a grey image filtered as one channel gives the bytes its
    // three equal channels would, for a third of the work.
    if (const auto grey = grey_plane(src, std::size_t{width} * height)) {
        const std::vector<std::uint8_t> small = resample<1>(grey->data(), width, height, target_width, target_height);
        std::vector<std::uint8_t> out(small.size() * 3);
        for (std::size_t i = 0; i < small.size(); ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = small[i];
        return out;
    }
    return resample<3>(src.data(), width, height, target_width, target_height);
}

}  // namespace pdf_render::resample
