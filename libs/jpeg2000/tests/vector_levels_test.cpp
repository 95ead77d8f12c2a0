/*
 * Runs wavelet reconstruction, component transforms, level shift, 8-bit output and dequantisation
 * at each supported vector level and compares the results. The first test takes the portable level
 * as its reference, fed by run_all on coefficients from two_levels; the other two compute their
 * expected values with plain scalar code written here. The level set by simd::force_level is
 * shared state that stays in force for later calls, so every forced section ends with
 * force_level(std::nullopt) before its results are checked. That order matters because a failing
 * ASSERT returns from the test at once and would otherwise leave the level forced for later tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "folivane_jpeg2000/j2c/bitplane.hpp"
#include "folivane_jpeg2000/j2c/decode.hpp"
#include "folivane_jpeg2000/j2c/idwt.hpp"
#include "folivane_jpeg2000/j2c/mct.hpp"
#include "folivane_jpeg2000/j2c/vector_level.hpp"
#include "folivane_jpeg2000/lib.hpp"

namespace vector_levels_test {

namespace {

namespace j2k = folivane_jpeg2000;
using namespace j2k::j2c;
using codestream::WaveletTransform;

// Two levels over an odd-placed rectangle, from integer coefficients.
decode::DecompositionStorage two_levels() {
    decode::DecompositionStorage s;
    // The fixed seed makes every call produce the same coefficients, so runs at different levels
    // start from identical input.
    std::mt19937 rng(99);
    auto band = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, build::SubBandType t) {
        build::SubBand b;
        b.x0 = x0, b.y0 = y0, b.x1 = x1, b.y1 = y1;
        b.sub_band_type = t;
        // The start is taken before the samples are pushed and the end after, so each band owns a
        // contiguous half-open range of the shared coefficient vector.
        b.coefficients_start = s.coefficients.size();
        for (std::uint64_t i = 0; i < std::uint64_t{x1 - x0} * (y1 - y0); ++i)
            s.coefficients.push_back(static_cast<float>(static_cast<int>(rng() % 511) - 255));
        b.coefficients_end = s.coefficients.size();
        s.sub_bands.push_back(b);
        return static_cast<std::uint32_t>(s.sub_bands.size() - 1);
    };
    // Level 2 reconstructs (3, 1)-(40, 24); level 1 its low-pass (2, 1)-(20, 12).
    const std::uint32_t ll = band(1, 1, 10, 6, build::SubBandType::LowLow);
    // Band bounds follow from the rectangle: a low-pass bound is ceil(v / 2), a high-pass bound
    // ceil((v - 1) / 2). For x from 2 to 20 both give 1 to 10; for y from 1 to 12 low gives 1 to 6
    // and high 0 to 6. The four bands hold 45 + 45 + 54 + 54 = 198 samples, exactly 18 * 11.
    build::Decomposition d1{2, 1, 20, 12, {}};
    d1.sub_bands[0] = band(1, 1, 10, 6, build::SubBandType::HighLow);
    d1.sub_bands[1] = band(1, 0, 10, 6, build::SubBandType::LowHigh);
    d1.sub_bands[2] = band(1, 0, 10, 6, build::SubBandType::HighHigh);
    // The low-pass input is the 198 samples of the level below, so no LowLow band is stored for
    // it: 198 + 209 + 216 + 228 = 851 = 37 * 23. Changing one rectangle means recomputing the
    // bands of both levels.
    build::Decomposition d2{3, 1, 40, 24, {}};
    d2.sub_bands[0] = band(1, 1, 20, 12, build::SubBandType::HighLow);
    d2.sub_bands[1] = band(2, 0, 20, 12, build::SubBandType::LowHigh);
    d2.sub_bands[2] = band(1, 0, 20, 12, build::SubBandType::HighHigh);
    s.decompositions = {d1, d2};
    s.tile_decompositions = {{0, 2, ll}};
    return s;
}

struct Results {
    // rev and irr hold 851 samples each, rct and ict three transformed planes of 283 laid end to
    // end, shifted 848.
    std::vector<float> rev, irr, rct, ict, shifted;
};

// Uses whatever level is in force when called. The checks inside must be EXPECT, since ASSERT
// cannot be used in a function that returns a value.
Results run_all() {
    Results r;
    const auto s = two_levels();
    idwt::IdwtOutput out;
    idwt::apply(s, out, 0, 0, WaveletTransform::Reversible53);
    EXPECT_EQ(out.rect, (tile::Rect{3, 1, 40, 24}));
    // Copied out now because the next apply writes into the same output object.
    r.rev = out.coefficients;
    idwt::apply(s, out, 0, 0, WaveletTransform::Irreversible97);
    r.irr = out.coefficients;
    for (auto t : {WaveletTransform::Reversible53, WaveletTransform::Irreversible97}) {
        // 851 samples: three planes of 283, irregular against every vector width.
        std::vector<float> a(r.rev.begin(), r.rev.begin() + 283), b(r.rev.begin() + 283, r.rev.begin() + 566),
            c(r.rev.begin() + 566, r.rev.begin() + 849);
        // Both transforms start from the reversible output, not from irr, so small 9-7 differences
        // between levels cannot leak into the ict comparison.
        mct::apply_inner(a, b, c, t);
        auto& dst = t == WaveletTransform::Reversible53 ? r.rct : r.ict;
        dst = a;
        dst.insert(dst.end(), b.begin(), b.end());
        dst.insert(dst.end(), c.begin(), c.end());
    }
    std::vector<ComponentData> planes(1);
    // 848 is 106 * 8, a whole number of groups of eight.
    planes[0].samples = std::vector<float>(r.rev.begin(), r.rev.begin() + 848);
    codestream::Header header;
    header.component_infos.resize(1);
    header.component_infos[0].size_info.precision = 12;
    decode::apply_sign_shift(planes, header);
    r.shifted = planes[0].samples;
    return r;
}

// Every vector level the processor has: the reversible filter, the RCT and
// the level shift agree exactly; the 9-7 filter and the ICT in the last bits.
TEST(VectorLevels, EveryLevelGivesTheSameResults) {
    const auto levels = simd::supported_levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), simd::detected_level());
    ASSERT_EQ(levels.back(), simd::Level::Portable);
    simd::force_level(simd::Level::Portable);
    EXPECT_EQ(simd::current_level(), simd::Level::Portable);
    const Results reference = run_all();
    simd::force_level(std::nullopt);
    EXPECT_EQ(simd::current_level(), simd::detected_level());
    // A 5-3 reconstruction of integers is integral, but for halved odd single samples.
    for (float v : reference.rev) ASSERT_EQ(v, std::floor(v));
    for (auto level : levels) {
        simd::force_level(level);
        const Results got = run_all();
        simd::force_level(std::nullopt);
        const std::string name(simd::level_name(level));
        EXPECT_EQ(got.rev, reference.rev) << name;
        EXPECT_EQ(got.rct, reference.rct) << name;
        EXPECT_EQ(got.shifted, reference.shifted) << name;
        ASSERT_EQ(got.irr.size(), reference.irr.size());
        // The 1 + |reference| term keeps the tolerance above zero near 0 and lets it grow with the
        // value: a reference of 200 allows a difference of about 0.2 here and 0.02 for ict.
        for (std::size_t i = 0; i < got.irr.size(); ++i)
            ASSERT_NEAR(got.irr[i], reference.irr[i], 1e-3f * (1.0f + std::fabs(reference.irr[i]))) << name << " " << i;
        for (std::size_t i = 0; i < got.ict.size(); ++i)
            ASSERT_NEAR(got.ict[i], reference.ict[i], 1e-4f * (1.0f + std::fabs(reference.ict[i]))) << name << " " << i;
        // Without fused multiply-adds the 9-7 filter and the ICT are the portable results exactly.
        if (level != simd::Level::Avx2) {
            EXPECT_EQ(got.irr, reference.irr) << name;
            EXPECT_EQ(got.ict, reference.ict) << name;
        }
    }
}

// The rounding data_u8 promises, written independently: nearest integer,
// halves away from zero, clamped to 0..255; NaN gives 0.
std::uint8_t reference_byte(float v) {
    // NaN has to be caught first: it would pass through round and clamp unchanged, and converting
    // it to an integer is undefined.
    if (std::isnan(v)) return 0;
    // Rounding comes before clamping, so -0.5 becomes -1 and then 0, 2.5 becomes 3, and infinities
    // end at 0 or 255.
    const double r = std::round(static_cast<double>(v));
    return static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
}

// 8-bit interleaving at every level: every plane count, lengths that leave
// every kind of tail, the values at the edges of the rounding, and planes
// deeper than 8 bits scaled to 255.
TEST(VectorLevels, EightBitSamplesRoundAndInterleaveAlike) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> edges = {nan,    -inf,   -1e9f,  -256.0f, -1.0f,  -0.5f,  -0.0f,
                                      0.0f,   0.49f,  0.5f,   1.5f,    2.5f,   127.5f, 254.49f,
                                      254.5f, 255.0f, 255.4f, 255.5f,  256.0f, 300.0f, inf};
    std::mt19937 rng(7);
    for (const std::size_t count : {1u, 2u, 3u, 4u, 5u})
        for (const std::size_t pixels : {1u, 15u, 16u, 37u, 300u}) {
            std::vector<j2k::j2c::ComponentData> planes(count);
            for (std::size_t k = 0; k < count; ++k) {
                planes[k].pixel_count = pixels;
                // Plane 1 alone is 12 bits deep, so with two or more planes, scaled and unscaled
                // samples meet in one interleaved output.
                planes[k].bit_depth = k == 1 ? 12 : 8;
                // Storage is rounded up past the pixel count (16 pixels get 24 samples, 37 get
                // 40). The spare samples are filled too, so any that reached the output would show
                // up as a mismatch.
                planes[k].samples.resize(8 * (pixels / 8 + 1));
                // Every third sample is an edge value, shifted by one per plane; with 21 edges a
                // plane needs 63 samples to hold them all, which the 300-pixel case provides. The
                // rest are eighths from -37.5 to 587.375, so exact halves also occur.
                for (std::size_t j = 0; j < planes[k].samples.size(); ++j)
                    planes[k].samples[j] = j % 3 == 0 ? edges[(j / 3 + k) % edges.size()]
                                                      : static_cast<float>(static_cast<int>(rng() % 5000) - 300) / 8;
            }
            j2k::jp2::DecodedImage image;
            // Only a pointer is stored, so planes must outlive image.
            image.components = &planes;
            std::vector<std::uint8_t> expected(count * pixels);
            for (std::size_t j = 0; j < pixels; ++j)
                for (std::size_t k = 0; k < count; ++k) {
                    const float v = planes[k].samples[j];
                    // The factor is rounded to float before the multiplication, because a product
                    // near a half could otherwise round to a different byte.
                    expected[j * count + k] = reference_byte(k == 1 ? v * static_cast<float>(255.0 / 4095.0) : v);
                }
            for (const auto level : simd::supported_levels()) {
                simd::force_level(level);
                const auto got = image.data_u8();
                simd::force_level(std::nullopt);
                EXPECT_EQ(got, expected) << simd::level_name(level) << " planes " << count << " pixels " << pixels;
            }
        }
}

// Dequantisation at every level against the rule: magnitude plus half the
// last decoded bit-plane (none for an exact reversible value), signed, times
// the step; a zero magnitude stays +0 whatever its sign bit.
TEST(VectorLevels, DequantizationAgreesWithTheRule) {
    std::mt19937 rng(11);
    for (const std::uint32_t width : {1u, 3u, 4u, 7u, 13u, 64u}) {
        bitplane::BitPlaneContext ctx;
        ctx.width = width;
        ctx.height = 5;
        ctx.stride = width + 2;
        ctx.coefficients.resize(std::size_t{ctx.stride} * (ctx.height + 2));
        ctx.states.resize(ctx.coefficients.size());
        for (std::size_t i = 0; i < ctx.coefficients.size(); ++i) {
            const std::uint32_t pick = rng() % 4;
            // A quarter of the magnitudes are 0, a quarter 1 to 8, and the rest range over all 31
            // bits; bit 31 carries the sign.
            const std::uint32_t magnitude = pick == 0 ? 0 : pick == 1 ? 1 + rng() % 8 : rng() & 0x7FFFFFFF;
            ctx.coefficients[i] = magnitude | (rng() % 2) << 31;
            // The low five bits hold the bit-plane number k, forced to 0 at least a third of the
            // time. The top three are random noise that the dequantiser must mask off.
            ctx.states[i] = static_cast<std::uint8_t>((rng() % 3 == 0 ? 0 : rng() % 32) | (rng() & 0xE0));
        }
        build::CodeBlock cb;
        cb.x1 = width;
        cb.y1 = ctx.height;
        build::SubBand band;
        band.x1 = width;
        band.y1 = ctx.height;
        for (const bool reversible : {true, false}) {
            const float step = reversible ? 1.0f : 0.0371f;
            std::vector<float> expected(std::size_t{width} * ctx.height);
            for (std::uint32_t y = 0; y < ctx.height; ++y)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint32_t v = ctx.coefficients[ctx.index(x, y)];
                    const int k = ctx.states[ctx.index(x, y)] & 0x1F;
                    float value = 0.0f;
                    if (v & 0x7FFFFFFF) {
                        value = static_cast<float>(v & 0x7FFFFFFF);
                        // With k = 3 a magnitude of 40 becomes 40 + 4 = 44. With k = 0 the
                        // irreversible path adds 0.5 and the reversible one nothing.
                        if (!reversible || k != 0) value += std::ldexp(1.0f, k - 1);
                        if (v >> 31) value = -value;
                    }
                    expected[std::size_t{y} * width + x] = value * step;
                }
            for (const auto level : simd::supported_levels()) {
                simd::force_level(level);
                // The 99 filler exposes any sample that store_coefficients fails to write.
                std::vector<float> got(expected.size(), 99.0f);
                bitplane::store_coefficients(ctx, cb, band, got, step, reversible);
                simd::force_level(std::nullopt);
                for (std::size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(got[i], expected[i]) << simd::level_name(level) << " width " << width << " at " << i;
                    // Equality treats -0 and +0 as the same, so the sign needs its own check.
                    ASSERT_EQ(std::signbit(got[i]), std::signbit(expected[i])) << simd::level_name(level) << " " << i;
                }
            }
        }
    }
}

}  // namespace

}  // namespace vector_levels_test
