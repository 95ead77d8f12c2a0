#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "folivane_jpeg2000/j2c/decode.hpp"
#include "folivane_jpeg2000/j2c/idwt.hpp"
#include "folivane_jpeg2000/j2c/mct.hpp"
#include "folivane_jpeg2000/j2c/vector_level.hpp"

namespace {

namespace j2k = folivane_jpeg2000;
using namespace j2k::j2c;
using codestream::WaveletTransform;

// Two levels over an odd-placed rectangle, from integer coefficients.
decode::DecompositionStorage two_levels() {
    decode::DecompositionStorage s;
    std::mt19937 rng(99);
    auto band = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, build::SubBandType t) {
        build::SubBand b;
        b.x0 = x0, b.y0 = y0, b.x1 = x1, b.y1 = y1;
        b.sub_band_type = t;
        b.coefficients_start = s.coefficients.size();
        for (std::uint64_t i = 0; i < std::uint64_t{x1 - x0} * (y1 - y0); ++i)
            s.coefficients.push_back(static_cast<float>(static_cast<int>(rng() % 511) - 255));
        b.coefficients_end = s.coefficients.size();
        s.sub_bands.push_back(b);
        return static_cast<std::uint32_t>(s.sub_bands.size() - 1);
    };
    // Level 2 reconstructs (3, 1)-(40, 24); level 1 its low-pass (2, 1)-(20, 12).
    const std::uint32_t ll = band(1, 1, 10, 6, build::SubBandType::LowLow);
    build::Decomposition d1{2, 1, 20, 12, {}};
    d1.sub_bands[0] = band(1, 1, 10, 6, build::SubBandType::HighLow);
    d1.sub_bands[1] = band(1, 0, 10, 6, build::SubBandType::LowHigh);
    d1.sub_bands[2] = band(1, 0, 10, 6, build::SubBandType::HighHigh);
    build::Decomposition d2{3, 1, 40, 24, {}};
    d2.sub_bands[0] = band(1, 1, 20, 12, build::SubBandType::HighLow);
    d2.sub_bands[1] = band(2, 0, 20, 12, build::SubBandType::LowHigh);
    d2.sub_bands[2] = band(1, 0, 20, 12, build::SubBandType::HighHigh);
    s.decompositions = {d1, d2};
    s.tile_decompositions = {{0, 2, ll}};
    return s;
}

struct Results {
    std::vector<float> rev, irr, rct, ict, shifted;
};

Results run_all() {
    Results r;
    const auto s = two_levels();
    idwt::IdwtOutput out;
    idwt::apply(s, out, 0, 0, WaveletTransform::Reversible53);
    EXPECT_EQ(out.rect, (tile::Rect{3, 1, 40, 24}));
    r.rev = out.coefficients;
    idwt::apply(s, out, 0, 0, WaveletTransform::Irreversible97);
    r.irr = out.coefficients;
    for (auto t : {WaveletTransform::Reversible53, WaveletTransform::Irreversible97}) {
        // 851 samples: three planes of 283, irregular against every vector width.
        std::vector<float> a(r.rev.begin(), r.rev.begin() + 283), b(r.rev.begin() + 283, r.rev.begin() + 566),
            c(r.rev.begin() + 566, r.rev.begin() + 849);
        mct::apply_inner(a, b, c, t);
        auto& dst = t == WaveletTransform::Reversible53 ? r.rct : r.ict;
        dst = a;
        dst.insert(dst.end(), b.begin(), b.end());
        dst.insert(dst.end(), c.begin(), c.end());
    }
    std::vector<ComponentData> planes(1);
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

}  // namespace
