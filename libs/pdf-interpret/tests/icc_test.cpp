// ICC profiles build their transforms on first use; several threads may
// make that first use at once.
#include "pdf_interpret/color/icc.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace icc_test {

using namespace pdf_interpret::color;

namespace {

struct Converted {
    std::vector<std::uint8_t> from_values;
    std::vector<std::uint8_t> from_bytes;
    bool ok = false;
    bool operator==(const Converted&) const = default;
};

// A spread of CMYK colours, as values in 0..1 and as bytes.
constexpr std::size_t COLOURS = 81;

Converted convert_all(const ICCProfile& profile) {
    std::vector<float> values;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < COLOURS; ++i) {
        std::size_t n = i;
        for (int ink = 0; ink < 4; ++ink, n /= 3) {
            values.push_back(static_cast<float>(n % 3) / 2.0f);
            bytes.push_back(static_cast<std::uint8_t>(n % 3 * 127));
        }
    }
    Converted out;
    out.from_values.resize(COLOURS * 3);
    out.from_bytes.resize(COLOURS * 3);
    out.ok = profile.convert_f32(values, out.from_values, false) && profile.convert_u8(bytes, out.from_bytes);
    return out;
}

TEST(IccProfile, FirstUseOnSeveralThreadsAgreesWithOneThread) {
    const auto alone = ICCProfile::create(builtin_cmyk_profile(), 4);
    ASSERT_TRUE(alone);
    const Converted expected = convert_all(*alone);
    ASSERT_TRUE(expected.ok);
    // White paper stays white whichever transform converts it.
    EXPECT_EQ(expected.from_values[0], 255);
    EXPECT_EQ(expected.from_bytes[0], 255);

    const auto shared = ICCProfile::create(builtin_cmyk_profile(), 4);
    ASSERT_TRUE(shared);
    std::array<Converted, 4> results;
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&shared, &r] { r = convert_all(*shared); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(IccProfile, CopiesShareTheTransformsTheyBuild) {
    auto original = ICCProfile::create(builtin_cmyk_profile(), 4);
    ASSERT_TRUE(original);
    const ICCProfile copy = *original;
    original.reset();
    // The copy still holds the engine's profiles the builds need.
    const Converted converted = convert_all(copy);
    EXPECT_TRUE(converted.ok);
    EXPECT_EQ(converted.from_values[0], 255);
}

// CMYK colours before the 16-bit transform exists go through the grid
// nodes around them; they must come out as the built transform makes them.
TEST(IccProfile, FirstColoursMatchTheBuiltTransform) {
    const auto built = ICCProfile::create(builtin_cmyk_profile(), 4);
    ASSERT_TRUE(built);
    ASSERT_TRUE(built->repr().transform_u16());

    std::vector<std::array<float, 4>> colours;
    // Nodes, values either side of nodes, the ends, and a spread in between.
    const float edges[] = {0.0f, 1.0f / 65535, 0.0625f, 0.0625f - 1.0f / 65535, 0.0625f + 1.0f / 65535,
                           0.5f, 0.99f,        1.0f};
    for (float c : edges)
        for (float k : edges) colours.push_back({c, 1.0f - c, c / 2, k});
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < 400; ++i) colours.push_back({next(), next(), next(), next()});
    colours.push_back({0, 0, 0, 0});
    colours.push_back({1, 1, 1, 1});

    // A fresh profile every few colours, so that each stays on the node path.
    std::optional<ICCProfile> fresh;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (i % 16 == 0) fresh = ICCProfile::create(builtin_cmyk_profile(), 4);
        ASSERT_TRUE(fresh);
        std::array<std::uint8_t, 3> by_nodes{};
        std::array<std::uint8_t, 3> by_table{};
        ASSERT_TRUE(fresh->convert_f32(colours[i], by_nodes, false));
        ASSERT_TRUE(built->convert_f32(colours[i], by_table, false));
        EXPECT_EQ(by_nodes, by_table) << colours[i][0] << " " << colours[i][1] << " " << colours[i][2] << " "
                                      << colours[i][3];
    }
}

// Profiles of each kind convert on several threads at once, each thread
// loading its own copies (so their transforms are linked against the one
// sRGB profile at the same time), and every colour comes out as a transform
// the test builds against a fresh sRGB profile of its own makes it.
struct ProfileBytes {
    std::vector<std::uint8_t> bytes;
    std::uint32_t components;
    cmsUInt32Number in_format;
};

std::vector<std::uint8_t> saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    std::vector<std::uint8_t> out;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        out.resize(size);
        if (!cmsSaveProfileToMem(profile, out.data(), &size)) out.clear();
    }
    if (profile) cmsCloseProfile(profile);
    return out;
}

std::vector<ProfileBytes> sample_profiles() {
    std::vector<ProfileBytes> out;
    const auto cmyk = builtin_cmyk_profile();
    out.push_back({{cmyk.begin(), cmyk.end()}, 4, TYPE_CMYK_8});
    // Gamma 1.8 gray and a wide-gamut RGB with gamma 2.2: parametric curves
    // on the source side too.
    cmsToneCurve* gamma18 = cmsBuildGamma(nullptr, 1.8);
    out.push_back({saved(cmsCreateGrayProfile(cmsD50_xyY(), gamma18)), 1, TYPE_GRAY_8});
    cmsToneCurve* gamma22 = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma22, gamma22, gamma22};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    out.push_back({saved(cmsCreateRGBProfile(&white, &primaries, curves)), 3, TYPE_RGB_8});
    cmsFreeToneCurve(gamma18);
    cmsFreeToneCurve(gamma22);
    return out;
}

std::vector<std::uint8_t> sample_bytes(std::size_t channels) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < 200 * channels; ++i) out.push_back(static_cast<std::uint8_t>(i * 37 % 256));
    return out;
}

std::vector<std::uint8_t> reference_rgb(const ProfileBytes& p, const std::vector<std::uint8_t>& input) {
    cmsHPROFILE source = cmsOpenProfileFromMem(p.bytes.data(), static_cast<cmsUInt32Number>(p.bytes.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    std::vector<std::uint8_t> out(input.size() / p.components * 3);
    cmsHTRANSFORM t =
        cmsCreateTransform(source, p.in_format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (t) {
        cmsDoTransform(t, input.data(), out.data(), static_cast<cmsUInt32Number>(out.size() / 3));
        cmsDeleteTransform(t);
    } else {
        out.clear();
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

TEST(IccProfile, ProfilesOnSeveralThreadsConvertAsAFreshSrgbTransformDoes) {
    const auto profiles = sample_profiles();
    std::vector<std::vector<std::uint8_t>> expected;
    for (const auto& p : profiles) {
        ASSERT_FALSE(p.bytes.empty());
        expected.push_back(reference_rgb(p, sample_bytes(p.components)));
        ASSERT_FALSE(expected.back().empty());
    }
    constexpr int THREADS = 6;
    std::array<std::vector<std::vector<std::uint8_t>>, THREADS> got;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts with a different kind, so that links of
            // different profiles overlap.
            for (std::size_t k = 0; k < profiles.size(); ++k) {
                const auto& p = profiles[(k + static_cast<std::size_t>(t)) % profiles.size()];
                std::vector<std::uint8_t> rgb;
                const auto profile = ICCProfile::create(p.bytes, p.components);
                const auto input = sample_bytes(p.components);
                rgb.resize(input.size() / p.components * 3);
                if (!profile || !profile->convert_u8(input, rgb)) rgb.clear();
                got[t].push_back(std::move(rgb));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < THREADS; ++t) {
        ASSERT_EQ(got[t].size(), profiles.size());
        for (std::size_t k = 0; k < profiles.size(); ++k) {
            const std::size_t kind = (k + static_cast<std::size_t>(t)) % profiles.size();
            EXPECT_EQ(got[t][k], expected[kind]) << "thread " << t << ", profile " << kind;
        }
    }
}

}  // namespace

}  // namespace icc_test
