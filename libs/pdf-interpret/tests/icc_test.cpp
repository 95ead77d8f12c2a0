// ICC profiles build their transforms on first use; several threads may
// make that first use at once.
#include "pdf_interpret/color/icc.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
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

}  // namespace
