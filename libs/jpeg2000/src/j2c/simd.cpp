// The vector loops of simd_kernels.inc compiled once per processor level,
// and the choice among them. Each level is a namespace with its own 8-lane
// vector type; its functions carry the level's target attribute, so the
// rest of the library (and any inline function it shares with the rest of
// the program) stays plain x86-64 code.
#include "simd.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Guards the two x86 namespaces, the processor query and the switching form of FJ_DISPATCH
// together. Where it is undefined, detect() can only answer Portable.
#define FJ_HAVE_X86_LEVELS 1
#endif

namespace folivane_jpeg2000::j2c::simd {

namespace portable {

#define FJ_TARGET
// Eight floats, each lane computed on its own; a multiply-add is a multiply
// then an add, as at SSE4.
struct V {
    // An array in place of a register, so that the loops of simd_kernels.inc can be written once
    // against the same V and helper names at every level.
    float v[8];
};
inline V load(const float* p) {
    V r;
    for (int i = 0; i < 8; ++i) r.v[i] = p[i];
    return r;
}
inline void store(V a, float* p) {
    for (int i = 0; i < 8; ++i) p[i] = a.v[i];
}
inline V set(float f) {
    V r;
    for (float& x : r.v) x = f;
    return r;
}
// Applies f to each pair of lanes. The two-operand helpers below pass their operation as a lambda,
// so the lane loop is written only here.
template <class F>
inline V lanes(V a, V b, F f) {
    V r;
    for (int i = 0; i < 8; ++i) r.v[i] = f(a.v[i], b.v[i]);
    return r;
}
inline V add(V a, V b) {
    return lanes(a, b, [](float x, float y) { return x + y; });
}
inline V sub(V a, V b) {
    return lanes(a, b, [](float x, float y) { return x - y; });
}
inline V mul(V a, V b) {
    return lanes(a, b, [](float x, float y) { return x * y; });
}
// The comparisons of SSE's minps and maxps: the second operand where either is NaN.
inline V min(V a, V b) {
    return lanes(a, b, [](float x, float y) { return x < y ? x : y; });
}
inline V max(V a, V b) {
    return lanes(a, b, [](float x, float y) { return x > y ? x : y; });
}
inline V floor(V a) {
    for (float& x : a.v) x = std::floor(x);
    return a;
}
inline V mul_add(V a, V b, V c) { return add(mul(a, b), c); }
// Gives c - a * b: the product is taken away from the third operand, not the other way round.
inline V neg_mul_add(V a, V b, V c) { return sub(c, mul(a, b)); }
// Writes 16 floats, in the order a0, b0, a1, b1 up to a7, b7. The x86 versions have to produce
// this same order.
inline void store_interleaved(V a, V b, float* out) {
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = a.v[i];
        out[2 * i + 1] = b.v[i];
    }
}
#include "simd_kernels.inc"
#undef FJ_TARGET

// Scalar bodies for the three functions that the x86 levels take from simd_x86.inc instead. Pixels
// are the outer loop, so out needs count * pixels bytes: with 3 planes, sample 2 of plane 1 goes
// to byte 2 * 3 + 1 = 7.
void interleave_bytes(const float* const* planes, const float* scale, std::size_t count, std::size_t pixels,
                      std::uint8_t* out) {
    for (std::size_t j = 0; j < pixels; ++j)
        for (std::size_t k = 0; k < count; ++k) out[j * count + k] = to_byte(planes[k][j] * scale[k]);
}

void dequantize(const std::uint32_t* words, const std::uint8_t* states, float* out, std::size_t n, float step,
                bool reversible) {
    // Takes sign and magnitude apart for each sample. With word 0x80000005, state 3 and step 0.5,
    // the magnitude 5 gains HALF_STEPS.v[3] = 4, the sign makes it -9, and the output is -4.5.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = words[i];
        const std::uint32_t m = v & 0x7FFFFFFFu;
        const int k = states[i] & 0x1F;
        float value = 0.0f;
        // A zero magnitude skips both the half step and the sign, so the word 0x80000000 gives 0
        // and not a small negative value.
        if (m != 0) {
            value = static_cast<float>(m);
            // HALF_STEPS.v[0] is 0.5, not 0. A reversible sample decoded down to plane 0 must skip
            // the addition, or an exact 5 would come out as 5.5.
            if (!reversible || k != 0) value += HALF_STEPS.v[k];
            if (v >> 31) value = -value;
        }
        out[i] = value * step;
    }
}

// The caller works out `half` once for the whole block, so no state bytes are read. With half = 4
// the word 0x80000005 becomes -9 * step, as dequantize gives for a state of 3.
void dequantize_uniform(const std::uint32_t* words, float* out, std::size_t n, float step, float half) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = words[i];
        const std::uint32_t m = v & 0x7FFFFFFFu;
        float value = 0.0f;
        if (m != 0) {
            value = static_cast<float>(m) + half;
            if (v >> 31) value = -value;
        }
        out[i] = value * step;
    }
}

}  // namespace portable

#ifdef FJ_HAVE_X86_LEVELS

namespace sse4 {

// The kernels bind to the V and helpers of the namespace they are included in, so these must be
// declared before the includes. The macro is undefined afterwards so that the next level can set
// its own.
#define FJ_TARGET __attribute__((target("sse4.2")))
// Two 128-bit registers; no fused multiply-add at this level.
struct V {
    __m128 lo, hi;
};
// Loads and stores are the unaligned forms, so p needs no alignment, but all eight floats from p
// on must be accessible.
FJ_TARGET inline V load(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
FJ_TARGET inline void store(V a, float* p) {
    _mm_storeu_ps(p, a.lo);
    _mm_storeu_ps(p + 4, a.hi);
}
FJ_TARGET inline V set(float f) { return {_mm_set1_ps(f), _mm_set1_ps(f)}; }
FJ_TARGET inline V add(V a, V b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
FJ_TARGET inline V sub(V a, V b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
FJ_TARGET inline V mul(V a, V b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
FJ_TARGET inline V min(V a, V b) { return {_mm_min_ps(a.lo, b.lo), _mm_min_ps(a.hi, b.hi)}; }
FJ_TARGET inline V max(V a, V b) { return {_mm_max_ps(a.lo, b.lo), _mm_max_ps(a.hi, b.hi)}; }
// The rounding instruction arrived with SSE4.1, so plain x86-64 code could not use it. The mode is
// given in the instruction, so the thread's current rounding mode has no effect.
FJ_TARGET inline V floor(V a) {
    return {_mm_round_ps(a.lo, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
            _mm_round_ps(a.hi, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)};
}
FJ_TARGET inline V mul_add(V a, V b, V c) { return add(mul(a, b), c); }
FJ_TARGET inline V neg_mul_add(V a, V b, V c) { return sub(c, mul(a, b)); }
FJ_TARGET inline void store_interleaved(V a, V b, float* out) {
    // Within one register, unpacklo gives a0 b0 a1 b1 and unpackhi a2 b2 a3 b3, so the low halves
    // fill out[0..7] and the high halves out[8..15].
    _mm_storeu_ps(out, _mm_unpacklo_ps(a.lo, b.lo));
    _mm_storeu_ps(out + 4, _mm_unpackhi_ps(a.lo, b.lo));
    _mm_storeu_ps(out + 8, _mm_unpacklo_ps(a.hi, b.hi));
    _mm_storeu_ps(out + 12, _mm_unpackhi_ps(a.hi, b.hi));
}
#include "simd_kernels.inc"
#include "simd_x86.inc"
#undef FJ_TARGET

}  // namespace sse4

namespace avx2 {

#define FJ_TARGET __attribute__((target("avx2,fma")))
// One 256-bit register; multiply-adds are fused (one rounding).
using V = __m256;
FJ_TARGET inline V load(const float* p) { return _mm256_loadu_ps(p); }
FJ_TARGET inline void store(V a, float* p) { _mm256_storeu_ps(p, a); }
FJ_TARGET inline V set(float f) { return _mm256_set1_ps(f); }
FJ_TARGET inline V add(V a, V b) { return _mm256_add_ps(a, b); }
FJ_TARGET inline V sub(V a, V b) { return _mm256_sub_ps(a, b); }
FJ_TARGET inline V mul(V a, V b) { return _mm256_mul_ps(a, b); }
FJ_TARGET inline V min(V a, V b) { return _mm256_min_ps(a, b); }
FJ_TARGET inline V max(V a, V b) { return _mm256_max_ps(a, b); }
FJ_TARGET inline V floor(V a) { return _mm256_round_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
// Since the product is not rounded before the addition, results can differ in the last bits from
// those of the other two levels. Comparisons between levels need a tolerance.
FJ_TARGET inline V mul_add(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
FJ_TARGET inline V neg_mul_add(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
FJ_TARGET inline void store_interleaved(V a, V b, float* out) {
    // The 256-bit unpacks work inside each 128-bit half: lo holds a0 b0 a1 b1 and a4 b4 a5 b5, hi
    // holds a2 b2 a3 b3 and a6 b6 a7 b7. The permutes then join the two lower halves for out[0..7]
    // and the two upper ones for out[8..15].
    const V lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}
#include "simd_kernels.inc"
#include "simd_x86.inc"
#undef FJ_TARGET

}  // namespace avx2

#endif

namespace {

Level detect() {
#ifdef FJ_HAVE_X86_LEVELS
    // libgcc's answers include the operating system's support for the
    // 256-bit register state.
    __builtin_cpu_init();
    // Both features are required because the avx2 functions are compiled for both. A processor
    // with AVX2 but no FMA falls through to the SSE4 test.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Level::Avx2;
    if (__builtin_cpu_supports("sse4.2")) return Level::Sse4;
#endif
    return Level::Portable;
}

// Must differ from the integer value of every Level, since `forced` holds either this or a Level.
constexpr int NOT_FORCED = -1;
// Shared by all threads. Relaxed order is enough because the number stands alone and no other data
// is published through it.
std::atomic<int> forced{NOT_FORCED};

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Avx2:
            return "AVX2";
        case Level::Sse4:
            return "SSE4";
        case Level::Portable:
            break;
    }
    return "portable";
}

// The static is initialised once, even with several threads calling, so the processor is not
// queried again at each dispatch.
Level detected_level() {
    static const Level level = detect();
    return level;
}

// Lists the usable levels, best first; a processor at Sse4 gives Sse4, Portable. The comparison
// needs the Level enumerators to rise from Portable through Sse4 to Avx2, as does force_level.
std::vector<Level> supported_levels() {
    std::vector<Level> levels;
    for (Level l : {Level::Avx2, Level::Sse4, Level::Portable})
        if (l <= detected_level()) levels.push_back(l);
    return levels;
}

Level current_level() {
    const int f = forced.load(std::memory_order_relaxed);
    return f == NOT_FORCED ? detected_level() : static_cast<Level>(f);
}

// A request above the processor's level is lowered to that level, so dispatch cannot reach
// instructions the processor lacks. An empty optional goes back to detection. The setting is
// process-wide, and a kernel already running finishes at the level it started with.
void force_level(std::optional<Level> level) {
    if (level && *level > detected_level()) level = detected_level();
    forced.store(level ? static_cast<int>(*level) : NOT_FORCED, std::memory_order_relaxed);
}

// Each entry point runs the copy of the current level.
#ifdef FJ_HAVE_X86_LEVELS
#define FJ_DISPATCH(call)      \
    switch (current_level()) { \
        case Level::Avx2:      \
            return avx2::call; \
        case Level::Sse4:      \
            return sse4::call; \
        case Level::Portable:  \
            break;             \
    }                          \
    return portable::call
#else
#define FJ_DISPATCH(call) return portable::call
#endif

// FJ_DISPATCH expands to several statements and ends in a return without its semicolon, so it has
// to be the last thing in a function body. The level is read once per call.
void filter_vertical(float* data, std::uint32_t w, std::uint32_t h, std::uint32_t y0, bool reversible) {
    FJ_DISPATCH(filter_vertical(data, w, h, y0, reversible));
}
void filter_halves(float* low, std::uint32_t nl, float* high, std::uint32_t nh, bool low_first, bool reversible) {
    FJ_DISPATCH(filter_halves(low, nl, high, nh, low_first, reversible));
}
void zip(float* out, const float* a, const float* b, std::uint32_t pairs) { FJ_DISPATCH(zip(out, a, b, pairs)); }
void inverse_component_transform(float* p0, float* p1, float* p2, std::size_t n, bool reversible) {
    FJ_DISPATCH(inverse_component_transform(p0, p1, p2, n, reversible));
}
void add_constant(float* data, std::size_t n, float value) { FJ_DISPATCH(add_constant(data, n, value)); }
void ycc_to_rgb(float* p0, float* p1, float* p2, std::size_t n, float offset, float max, bool ycck) {
    FJ_DISPATCH(ycc_to_rgb(p0, p1, p2, n, offset, max, ycck));
}
void lab_scale(float* p0, float* p1, float* p2, std::size_t n, const float* scale, const float* offset,
               const float* add) {
    FJ_DISPATCH(lab_scale(p0, p1, p2, n, scale, offset, add));
}

void interleave_bytes(const float* const* planes, const float* scale, std::size_t count, std::size_t pixels,
                      std::uint8_t* out) {
    FJ_DISPATCH(interleave_bytes(planes, scale, count, pixels, out));
}
void dequantize(const std::uint32_t* words, const std::uint8_t* states, float* out, std::size_t n, float step,
                bool reversible) {
    FJ_DISPATCH(dequantize(words, states, out, n, step, reversible));
}

void dequantize_uniform(const std::uint32_t* words, float* out, std::size_t n, float step, float half) {
    FJ_DISPATCH(dequantize_uniform(words, out, n, step, half));
}

#undef FJ_DISPATCH

}  // namespace folivane_jpeg2000::j2c::simd
