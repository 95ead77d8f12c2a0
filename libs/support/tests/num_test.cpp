#include "folivane_support/num.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace num_test {

using namespace folivane_support::num;

TEST(SaturatingCast, ClampsLikeTheOriginal) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(saturating_cast<int32_t>(1e300), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(saturating_cast<int32_t>(-1e300), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(saturating_cast<int32_t>(std::nan("")), 0);
    EXPECT_EQ(saturating_cast<uint32_t>(-5.5), 0u);
    EXPECT_EQ(saturating_cast<int32_t>(-5.9), -5);
    EXPECT_EQ(saturating_cast<uint8_t>(300.0f), 255);
    EXPECT_EQ(saturating_cast<int64_t>(inf), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(saturating_cast<uint64_t>(1.8446744073709552e19), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(saturating_cast<uint16_t>(-1), 0);
    EXPECT_EQ(saturating_cast<int8_t>(1000), 127);
}

TEST(CheckedCast, RefusesWhatDoesNotFit) {
    EXPECT_EQ(checked_cast<uint16_t>(65536), std::nullopt);
    EXPECT_EQ(checked_cast<uint16_t>(65535), 65535);
    EXPECT_EQ(checked_float_cast<int32_t>(2147483648.0), std::nullopt);
    EXPECT_EQ(checked_float_cast<int32_t>(2147483647.9), 2147483647);
    EXPECT_EQ(checked_float_cast<int32_t>(std::nan("")), std::nullopt);
}

TEST(CheckedArithmetic, ReportsOverflow) {
    EXPECT_EQ(checked_mul<uint32_t>(65536, 65536), std::nullopt);
    EXPECT_EQ(checked_mul<uint64_t>(65536, 65536), 4294967296ull);
    EXPECT_EQ(checked_add<int32_t>(std::numeric_limits<int32_t>::max(), 1), std::nullopt);
    EXPECT_EQ(saturating_add<uint32_t>(4000000000u, 4000000000u), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(saturating_mul<int32_t>(-100000, 100000), std::numeric_limits<int32_t>::min());
}

TEST(ToF32, OutOfRangeBecomesInfinity) {
    EXPECT_EQ(to_f32(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(to_f32(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(to_f32(1.5), 1.5f);
    EXPECT_TRUE(std::isnan(to_f32(std::nan(""))));
}

}  // namespace num_test
