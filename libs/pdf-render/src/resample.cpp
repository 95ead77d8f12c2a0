#include "pdf_render/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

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

}  // namespace

std::vector<std::uint8_t> lanczos3(std::span<const std::uint8_t> src, std::uint32_t width, std::uint32_t height,
                                   int channels, std::uint32_t target_width, std::uint32_t target_height) {
    if (width == 0 || height == 0 || target_width == 0 || target_height == 0 || (channels != 3 && channels != 4)) {
        return {};
    }
    const std::size_t c = static_cast<std::size_t>(channels);
    if (src.size() < std::size_t{width} * height * c) return {};
    const bool weighted = channels == 4;

    // Horizontal pass into floats (colours premultiplied for RGBA).
    const Taps tx = make_taps(width, target_width);
    std::vector<float> mid(std::size_t{target_width} * height * c);
    std::vector<float> row(std::size_t{width} * c);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* s = src.data() + std::size_t{y} * width * c;
        for (std::uint32_t x = 0; x < width; ++x) {
            if (weighted) {
                const float a = s[x * 4 + 3] / 255.0f;
                row[x * 4 + 0] = s[x * 4 + 0] * a;
                row[x * 4 + 1] = s[x * 4 + 1] * a;
                row[x * 4 + 2] = s[x * 4 + 2] * a;
                row[x * 4 + 3] = s[x * 4 + 3];
            } else {
                for (std::size_t k = 0; k < c; ++k) row[x * c + k] = s[x * c + k];
            }
        }
        float* out = mid.data() + std::size_t{y} * target_width * c;
        for (std::uint32_t i = 0; i < target_width; ++i) {
            const float* w = &tx.weights[std::size_t{i} * tx.max_count];
            const float* p = row.data() + std::size_t{tx.start[i]} * c;
            float acc[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < tx.count[i]; ++k, p += c) {
                for (std::size_t ch = 0; ch < c; ++ch) acc[ch] += w[k] * p[ch];
            }
            for (std::size_t ch = 0; ch < c; ++ch) out[i * c + ch] = acc[ch];
        }
    }

    // Vertical pass.
    const Taps ty = make_taps(height, target_height);
    std::vector<std::uint8_t> dst(std::size_t{target_width} * target_height * c);
    const std::size_t stride = std::size_t{target_width} * c;
    std::vector<float> acc(stride);
    for (std::uint32_t j = 0; j < target_height; ++j) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* w = &ty.weights[std::size_t{j} * ty.max_count];
        for (std::uint32_t k = 0; k < ty.count[j]; ++k) {
            const float* r = mid.data() + std::size_t{ty.start[j] + k} * stride;
            const float wk = w[k];
            for (std::size_t i = 0; i < stride; ++i) acc[i] += wk * r[i];
        }
        std::uint8_t* out = dst.data() + std::size_t{j} * stride;
        auto to_byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
        if (weighted) {
            for (std::uint32_t i = 0; i < target_width; ++i) {
                const float a = std::clamp(acc[i * 4 + 3], 0.0f, 255.0f);
                const float inv = a > 0 ? 255.0f / a : 0.0f;
                out[i * 4 + 0] = to_byte(acc[i * 4 + 0] * inv);
                out[i * 4 + 1] = to_byte(acc[i * 4 + 1] * inv);
                out[i * 4 + 2] = to_byte(acc[i * 4 + 2] * inv);
                out[i * 4 + 3] = to_byte(a);
            }
        } else {
            for (std::size_t i = 0; i < stride; ++i) out[i] = to_byte(acc[i]);
        }
    }
    return dst;
}

}  // namespace pdf_render::resample
