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

// The vertical pass: output row j of `mid` (floats, colours weighted by
// alpha for RGBA) from the source rows its taps name. Rows are contiguous,
// so the inner loops run over whole rows and vectorise.
template <int C>
void vertical(const std::uint8_t* __restrict src, std::uint32_t width, const Taps& ty, std::uint32_t j,
              float* __restrict acc) {
    const std::size_t stride = std::size_t{width} * C;
    std::fill(acc, acc + stride, 0.0f);
    const float* w = &ty.weights[std::size_t{j} * ty.max_count];
    for (std::uint32_t k = 0; k < ty.count[j]; ++k) {
        const std::uint8_t* __restrict r = src + std::size_t{ty.start[j] + k} * stride;
        const float wk = w[k];
        if constexpr (C == 4) {
#if defined(__SSE2__)
            // One pixel a register: the colours' weight wa in the first three
            // lanes and wk in the alpha lane, then the scalar form's multiply
            // and add in each lane, so the sums are the same to the bit.
            const __m128i zero = _mm_setzero_si128();
            const __m128 alpha_lane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
            const __m128 weight = _mm_set1_ps(wk);
            for (std::size_t x = 0; x < width; ++x) {
                std::int32_t bytes;
                std::memcpy(&bytes, r + 4 * x, 4);
                const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
                const __m128 px = _mm_cvtepi32_ps(wide);
                const float wa = wk * r[4 * x + 3] * (1.0f / 255.0f);
                const __m128 scale =
                    _mm_or_ps(_mm_andnot_ps(alpha_lane, _mm_set1_ps(wa)), _mm_and_ps(alpha_lane, weight));
                _mm_storeu_ps(acc + 4 * x, _mm_add_ps(_mm_loadu_ps(acc + 4 * x), _mm_mul_ps(scale, px)));
            }
#else
            for (std::size_t x = 0; x < width; ++x) {
                const float wa = wk * r[4 * x + 3] * (1.0f / 255.0f);
                acc[4 * x + 0] += wa * r[4 * x + 0];
                acc[4 * x + 1] += wa * r[4 * x + 1];
                acc[4 * x + 2] += wa * r[4 * x + 2];
                acc[4 * x + 3] += wk * r[4 * x + 3];
            }
#endif
        } else {
            for (std::size_t i = 0; i < stride; ++i) acc[i] += wk * static_cast<float>(r[i]);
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
    for (std::uint32_t j = 0; j < target_height; ++j) {
        vertical<C>(src, width, ty, j, row.data());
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
