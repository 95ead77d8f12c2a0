#include "simd.hpp"

#include <algorithm>
#include <cmath>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "src/j2c/simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace folivane_jpeg2000::j2c::simd::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
// At most 8 lanes: AVX-512 runs 256-bit vectors, SSE4 and portable code 4 lanes.
using D = hn::CappedTag<float, 8>;

// The 9-7 constants, as in the scalar routines.
constexpr float K = 1.230174105f;
constexpr float INV_K = 0.81289306605913325f;
constexpr float MINUS_DELTA = -0.443506852f;
constexpr float MINUS_GAMMA = -0.882911075f;
constexpr float ABS_BETA = 0.052980118f;
constexpr float ABS_ALPHA = 1.586134342f;

// Row r is updated from above(r) and below(r) with the symmetric edge rule;
// the 8-column blocks run as vectors, the rest of the row one column at a time.
template <class Vector, class Scalar>
void lift_rows(float* data, std::uint32_t w, std::uint32_t h, std::uint32_t first, Vector vector, Scalar scalar) {
    const D d;
    const std::size_t n = hn::Lanes(d);
    const std::uint32_t blocks = w - w % 8;
    for (std::uint32_t r = first; r < h; r += 2) {
        const float* above = data + std::size_t{r == 0 ? 1u : r - 1} * w;
        const float* below = data + std::size_t{r + 1 < h ? r + 1 : 2 * h - 3 - r} * w;
        float* row = data + std::size_t{r} * w;
        for (std::uint32_t x = 0; x < blocks; x += 8)
            for (std::size_t k = 0; k < 8; k += n) {
                const auto sum = hn::Add(hn::LoadU(d, above + x + k), hn::LoadU(d, below + x + k));
                hn::StoreU(vector(d, hn::LoadU(d, row + x + k), sum), d, row + x + k);
            }
        for (std::uint32_t x = blocks; x < w; ++x) row[x] = scalar(row[x], above[x] + below[x]);
    }
}

void scale_rows(float* data, std::uint32_t w, std::uint32_t h, std::uint32_t first, float factor) {
    const D d;
    const std::size_t n = hn::Lanes(d);
    const auto f = hn::Set(d, factor);
    for (std::uint32_t r = first; r < h; r += 2) {
        float* row = data + std::size_t{r} * w;
        std::uint32_t x = 0;
        for (; x + n <= w; x += static_cast<std::uint32_t>(n)) hn::StoreU(hn::Mul(hn::LoadU(d, row + x), f), d, row + x);
        for (; x < w; ++x) row[x] *= factor;
    }
}

// Y += sum * c: fused where the level has fused multiply-add, else multiply then add.
template <class V>
V lift(D d, V y, V sum, float c) {
    return hn::MulAdd(sum, hn::Set(d, c), y);
}

void FilterVertical(float* data, std::uint32_t w, std::uint32_t h, std::uint32_t y0, bool reversible) {
    const std::uint32_t even = y0 & 1, odd = 1 - even;
    if (reversible) {
        lift_rows(
            data, w, h, even,
            [](D d, auto y, auto sum) {
                return hn::Sub(y, hn::Floor(hn::Mul(hn::Add(sum, hn::Set(d, 2.0f)), hn::Set(d, 0.25f))));
            },
            [](float y, float s) { return y - std::floor(s * 0.25f + 0.5f); });
        lift_rows(
            data, w, h, odd, [](D d, auto y, auto sum) { return hn::Add(y, hn::Floor(hn::Mul(sum, hn::Set(d, 0.5f)))); },
            [](float y, float s) { return y + std::floor(s * 0.5f); });
        return;
    }
    scale_rows(data, w, h, even, K);
    scale_rows(data, w, h, odd, INV_K);
    lift_rows(data, w, h, even, [](D d, auto y, auto s) { return lift(d, y, s, MINUS_DELTA); },
              [](float y, float s) { return y + s * MINUS_DELTA; });
    lift_rows(data, w, h, odd, [](D d, auto y, auto s) { return lift(d, y, s, MINUS_GAMMA); },
              [](float y, float s) { return y + s * MINUS_GAMMA; });
    lift_rows(data, w, h, even, [](D d, auto y, auto s) { return lift(d, y, s, ABS_BETA); },
              [](float y, float s) { return y + s * ABS_BETA; });
    lift_rows(data, w, h, odd, [](D d, auto y, auto s) { return lift(d, y, s, ABS_ALPHA); },
              [](float y, float s) { return y + s * ABS_ALPHA; });
}

// One lifting step of the horizontal pass on the two halves of a row before
// they are interleaved: t[i] is updated from s[i - 1 + o] and s[i + o], with
// the symmetric edge rule (index -1 reads s[0], index ns reads s[ns - 1]).
// The interior runs as vectors, the edges one sample at a time.
template <class Vector, class Scalar>
void lift_half(float* t, std::uint32_t nt, const float* s, std::uint32_t ns, std::uint32_t o, Vector vector,
               Scalar scalar) {
    const D d;
    const std::size_t n = hn::Lanes(d);
    auto at = [&](std::int64_t j) { return s[j < 0 ? 0 : j >= ns ? ns - 1 : j]; };
    const std::uint32_t lo = o == 0 ? 1 : 0;
    const std::uint32_t hi = std::min<std::uint32_t>(nt, ns - o);
    std::uint32_t i = 0;
    for (; i < lo && i < nt; ++i) t[i] = scalar(t[i], at(std::int64_t{i} - 1 + o) + at(std::int64_t{i} + o));
    for (; i + n <= hi; i += static_cast<std::uint32_t>(n)) {
        const auto sum = hn::Add(hn::LoadU(d, s + i - 1 + o), hn::LoadU(d, s + i + o));
        hn::StoreU(vector(d, hn::LoadU(d, t + i), sum), d, t + i);
    }
    for (; i < nt; ++i) t[i] = scalar(t[i], at(std::int64_t{i} - 1 + o) + at(std::int64_t{i} + o));
}

void scale_half(float* t, std::uint32_t nt, float factor) {
    const D d;
    const std::size_t n = hn::Lanes(d);
    const auto f = hn::Set(d, factor);
    std::uint32_t i = 0;
    for (; i + n <= nt; i += static_cast<std::uint32_t>(n)) hn::StoreU(hn::Mul(hn::LoadU(d, t + i), f), d, t + i);
    for (; i < nt; ++i) t[i] *= factor;
}

// The steps of the vertical pass, on a row's low-pass half (nl samples) and
// high-pass half (nh); `low_first` when the row's first sample is low-pass.
void FilterHalves(float* low, std::uint32_t nl, float* high, std::uint32_t nh, bool low_first, bool reversible) {
    // Low-pass sample i sits between high-pass samples i - 1 and i when the
    // row starts low-pass, between i and i + 1 otherwise; high-pass ones the
    // other way round.
    const std::uint32_t lo = low_first ? 0 : 1, ho = low_first ? 1 : 0;
    if (reversible) {
        lift_half(
            low, nl, high, nh, lo,
            [](D d, auto y, auto sum) {
                return hn::Sub(y, hn::Floor(hn::Mul(hn::Add(sum, hn::Set(d, 2.0f)), hn::Set(d, 0.25f))));
            },
            [](float y, float s) { return y - std::floor(s * 0.25f + 0.5f); });
        lift_half(
            high, nh, low, nl, ho,
            [](D d, auto y, auto sum) { return hn::Add(y, hn::Floor(hn::Mul(sum, hn::Set(d, 0.5f)))); },
            [](float y, float s) { return y + std::floor(s * 0.5f); });
        return;
    }
    scale_half(low, nl, K);
    scale_half(high, nh, INV_K);
    lift_half(low, nl, high, nh, lo, [](D d, auto y, auto s) { return lift(d, y, s, MINUS_DELTA); },
              [](float y, float s) { return y + s * MINUS_DELTA; });
    lift_half(high, nh, low, nl, ho, [](D d, auto y, auto s) { return lift(d, y, s, MINUS_GAMMA); },
              [](float y, float s) { return y + s * MINUS_GAMMA; });
    lift_half(low, nl, high, nh, lo, [](D d, auto y, auto s) { return lift(d, y, s, ABS_BETA); },
              [](float y, float s) { return y + s * ABS_BETA; });
    lift_half(high, nh, low, nl, ho, [](D d, auto y, auto s) { return lift(d, y, s, ABS_ALPHA); },
              [](float y, float s) { return y + s * ABS_ALPHA; });
}

void Zip(float* out, const float* a, const float* b, std::uint32_t pairs) {
    const D d;
    const std::size_t n = hn::Lanes(d);
    std::uint32_t i = 0;
    for (; i + 8 <= pairs; i += 8)
        for (std::size_t k = 0; k < 8; k += n)
            hn::StoreInterleaved2(hn::LoadU(d, a + i + k), hn::LoadU(d, b + i + k), d, out + 2 * (i + k));
    for (; i < pairs; ++i) {
        out[2 * i] = a[i];
        out[2 * i + 1] = b[i];
    }
}

void InverseComponentTransform(float* p0, float* p1, float* p2, std::size_t count, bool reversible) {
    const D d;
    const std::size_t n = hn::Lanes(d);
    std::size_t i = 0;
    if (reversible) {
        const auto quarter = hn::Set(d, 0.25f);
        for (; i + n <= count; i += n) {
            const auto y0 = hn::LoadU(d, p0 + i), y1 = hn::LoadU(d, p1 + i), y2 = hn::LoadU(d, p2 + i);
            const auto i1 = hn::Sub(y0, hn::Floor(hn::Mul(hn::Add(y1, y2), quarter)));
            hn::StoreU(hn::Add(y2, i1), d, p0 + i);
            hn::StoreU(i1, d, p1 + i);
            hn::StoreU(hn::Add(y1, i1), d, p2 + i);
        }
        for (; i < count; ++i) {
            const float y0 = p0[i], y1 = p1[i], y2 = p2[i];
            const float i1 = y0 - std::floor((y1 + y2) * 0.25f);
            p0[i] = y2 + i1;
            p1[i] = i1;
            p2[i] = y1 + i1;
        }
        return;
    }
    const auto c0 = hn::Set(d, 1.402f), c1 = hn::Set(d, 0.34413f), c2 = hn::Set(d, 0.71414f), c3 = hn::Set(d, 1.772f);
    for (; i + n <= count; i += n) {
        const auto y0 = hn::LoadU(d, p0 + i), y1 = hn::LoadU(d, p1 + i), y2 = hn::LoadU(d, p2 + i);
        hn::StoreU(hn::MulAdd(c0, y2, y0), d, p0 + i);
        hn::StoreU(hn::NegMulAdd(c2, y2, hn::NegMulAdd(c1, y1, y0)), d, p1 + i);
        hn::StoreU(hn::MulAdd(c3, y1, y0), d, p2 + i);
    }
    for (; i < count; ++i) {
        const float y0 = p0[i], y1 = p1[i], y2 = p2[i];
        p0[i] = y0 + 1.402f * y2;
        p1[i] = y0 - 0.34413f * y1 - 0.71414f * y2;
        p2[i] = y0 + 1.772f * y1;
    }
}

void AddConstant(float* data, std::size_t count, float value) {
    const D d;
    const std::size_t n = hn::Lanes(d);
    const auto v = hn::Set(d, value);
    std::size_t i = 0;
    for (; i + n <= count; i += n) hn::StoreU(hn::Add(hn::LoadU(d, data + i), v), d, data + i);
    for (; i < count; ++i) data[i] += value;
}

// Whole groups of 8: `count` is a multiple of 8 (the planes are padded so).
void YccToRgb(float* p0, float* p1, float* p2, std::size_t count, float offset, float max, bool ycck) {
    const D d;
    const std::size_t n = hn::Lanes(d);
    const auto o = hn::Set(d, offset), hi = hn::Set(d, max), zero = hn::Zero(d);
    const auto cr_r = hn::Set(d, 1.402f), cb_g = hn::Set(d, -0.344136f), cr_g = hn::Set(d, -0.714136f),
               cb_b = hn::Set(d, 1.772f);
    for (std::size_t i = 0; i + n <= count; i += n) {
        const auto y = hn::LoadU(d, p0 + i);
        const auto cb = hn::Sub(hn::LoadU(d, p1 + i), o);
        const auto cr = hn::Sub(hn::LoadU(d, p2 + i), o);
        auto r = hn::Min(hn::Max(hn::MulAdd(cr_r, cr, y), zero), hi);
        auto g = hn::Min(hn::Max(hn::MulAdd(cr_g, cr, hn::MulAdd(cb_g, cb, y)), zero), hi);
        auto b = hn::Min(hn::Max(hn::MulAdd(cb_b, cb, y), zero), hi);
        if (ycck) {
            r = hn::Sub(hi, r);
            g = hn::Sub(hi, g);
            b = hn::Sub(hi, b);
        }
        hn::StoreU(r, d, p0 + i);
        hn::StoreU(g, d, p1 + i);
        hn::StoreU(b, d, p2 + i);
    }
}

// v = scale x (v - offset) + add on each of three planes.
void LabScale(float* p0, float* p1, float* p2, std::size_t count, const float* scale, const float* offset,
              const float* add) {
    const D d;
    const std::size_t n = hn::Lanes(d);
    float* planes[3] = {p0, p1, p2};
    for (int k = 0; k < 3; ++k) {
        const auto s = hn::Set(d, scale[k]), o = hn::Set(d, offset[k]), a = hn::Set(d, add[k]);
        float* p = planes[k];
        for (std::size_t i = 0; i + n <= count; i += n) hn::StoreU(hn::MulAdd(s, hn::Sub(hn::LoadU(d, p + i), o), a), d, p + i);
    }
}

}  // namespace folivane_jpeg2000::j2c::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace folivane_jpeg2000::j2c::simd {

HWY_EXPORT(FilterVertical);
HWY_EXPORT(FilterHalves);
HWY_EXPORT(Zip);
HWY_EXPORT(InverseComponentTransform);
HWY_EXPORT(AddConstant);
HWY_EXPORT(YccToRgb);
HWY_EXPORT(LabScale);

void filter_vertical(float* data, std::uint32_t w, std::uint32_t h, std::uint32_t y0, bool reversible) {
    HWY_DYNAMIC_DISPATCH(FilterVertical)(data, w, h, y0, reversible);
}
void filter_halves(float* low, std::uint32_t nl, float* high, std::uint32_t nh, bool low_first, bool reversible) {
    HWY_DYNAMIC_DISPATCH(FilterHalves)(low, nl, high, nh, low_first, reversible);
}
void zip(float* out, const float* a, const float* b, std::uint32_t pairs) { HWY_DYNAMIC_DISPATCH(Zip)(out, a, b, pairs); }
void inverse_component_transform(float* p0, float* p1, float* p2, std::size_t n, bool reversible) {
    HWY_DYNAMIC_DISPATCH(InverseComponentTransform)(p0, p1, p2, n, reversible);
}
void add_constant(float* data, std::size_t n, float value) { HWY_DYNAMIC_DISPATCH(AddConstant)(data, n, value); }
void ycc_to_rgb(float* p0, float* p1, float* p2, std::size_t n, float offset, float max, bool ycck) {
    HWY_DYNAMIC_DISPATCH(YccToRgb)(p0, p1, p2, n, offset, max, ycck);
}
void lab_scale(float* p0, float* p1, float* p2, std::size_t n, const float* scale, const float* offset,
               const float* add) {
    HWY_DYNAMIC_DISPATCH(LabScale)(p0, p1, p2, n, scale, offset, add);
}

}  // namespace folivane_jpeg2000::j2c::simd
#endif
