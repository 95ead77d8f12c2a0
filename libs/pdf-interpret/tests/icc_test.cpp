// ICC profiles build their transforms on first use; several threads may
// make that first use at once.
#include "pdf_interpret/color/icc.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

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

}  // namespace
