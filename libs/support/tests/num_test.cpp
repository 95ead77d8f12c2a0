/*
 * Pins the edge behaviour of the numeric helpers: casts that clamp or refuse, arithmetic that
 * saturates or reports overflow, narrowing to float, and decimal parsing. Most checks sit at or
 * just past a type's limit, where a plain C++ conversion or operation would wrap, lose the value
 * or be undefined.
 */
#include "folivane_support/num.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace num_test {

using namespace folivane_support::num;

TEST(SaturatingCast, ClampsLikeTheOriginal) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(saturating_cast<int32_t>(1e300), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(saturating_cast<int32_t>(-1e300), std::numeric_limits<int32_t>::min());
    // NaN has no nearest bound, so it becomes 0.
    EXPECT_EQ(saturating_cast<int32_t>(std::nan("")), 0);
    EXPECT_EQ(saturating_cast<uint32_t>(-5.5), 0u);
    // Fractions are cut towards zero, not rounded down: -5.9 gives -5.
    EXPECT_EQ(saturating_cast<int32_t>(-5.9), -5);
    EXPECT_EQ(saturating_cast<uint8_t>(300.0f), 255);
    EXPECT_EQ(saturating_cast<int64_t>(inf), std::numeric_limits<int64_t>::max());
    // This double is exactly 2^64, one more than the largest uint64_t. The maximum itself has no
    // exact double, so a range check written with <= against the converted limit would let this
    // value through.
    EXPECT_EQ(saturating_cast<uint64_t>(1.8446744073709552e19), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(saturating_cast<uint16_t>(-1), 0);
    EXPECT_EQ(saturating_cast<int8_t>(1000), 127);
}

TEST(CheckedCast, RefusesWhatDoesNotFit) {
    EXPECT_EQ(checked_cast<uint16_t>(65536), std::nullopt);
    EXPECT_EQ(checked_cast<uint16_t>(65535), 65535);
    // The pair shows that the fraction is cut before the range counts: 2147483648.0 is one too
    // large, while 2147483647.9 still fits as 2147483647.
    EXPECT_EQ(checked_float_cast<int32_t>(2147483648.0), std::nullopt);
    EXPECT_EQ(checked_float_cast<int32_t>(2147483647.9), 2147483647);
    EXPECT_EQ(checked_float_cast<int32_t>(std::nan("")), std::nullopt);
}

TEST(CheckedArithmetic, ReportsOverflow) {
    // 65536 * 65536 is 2^32, one past the uint32_t maximum, and would wrap to 0 in plain unsigned
    // arithmetic.
    EXPECT_EQ(checked_mul<uint32_t>(65536, 65536), std::nullopt);
    EXPECT_EQ(checked_mul<uint64_t>(65536, 65536), 4294967296ull);
    EXPECT_EQ(checked_add<int32_t>(std::numeric_limits<int32_t>::max(), 1), std::nullopt);
    EXPECT_EQ(saturating_add<uint32_t>(4000000000u, 4000000000u), std::numeric_limits<uint32_t>::max());
    // The true product, -10,000,000,000, is below the range, so the result is the minimum: the
    // sign of the exact value picks the bound.
    EXPECT_EQ(saturating_mul<int32_t>(-100000, 100000), std::numeric_limits<int32_t>::min());
}

TEST(ToF32, OutOfRangeBecomesInfinity) {
    // 1e300 is far above the largest float, about 3.4e38.
    EXPECT_EQ(to_f32(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(to_f32(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(to_f32(1.5), 1.5f);
    EXPECT_TRUE(std::isnan(to_f32(std::nan(""))));
}

// One table per width: the sign rules, the digits-only rule and the range.
TEST(ParsePlusDecimal, TakesOneLeadingSignAndDigitsAlone) {
    struct Case {
        std::string_view text;
        // One expected result per target type, with nullopt for refused text. The columns differ
        // where sign or range matters: "-0" parses for the signed type alone, although its value
        // would fit the others, and "256" fails just for uint8_t.
        std::optional<std::uint64_t> u64;
        std::optional<std::int64_t> i64;
        std::optional<std::uint32_t> u32;
        std::optional<std::uint8_t> u8;
    };
    const Case cases[] = {
        {"+12", 12, 12, 12, 12},
        {"12", 12, 12, 12, 12},
        {"007", 7, 7, 7, 7},
        {"-0", std::nullopt, 0, std::nullopt, std::nullopt},
        {"-12", std::nullopt, -12, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"-+1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"255", 255, 255, 255, 255},
        {"256", 256, 256, 256, std::nullopt},
        {"4294967296", 4294967296ull, 4294967296ll, std::nullopt, std::nullopt},
        {"18446744073709551615", 18446744073709551615ull, std::nullopt, std::nullopt, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"9223372036854775807", 9223372036854775807ull, 9223372036854775807ll, std::nullopt, std::nullopt},
        {"-9223372036854775808", std::nullopt, std::numeric_limits<std::int64_t>::min(), std::nullopt, std::nullopt},
        {"-9223372036854775809", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the input text to a failure message, since the four checks share their lines across
        // the whole table.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_plus_decimal<std::uint64_t>(c.text), c.u64);
        EXPECT_EQ(parse_plus_decimal<std::int64_t>(c.text), c.i64);
        EXPECT_EQ(parse_plus_decimal<std::uint32_t>(c.text), c.u32);
        EXPECT_EQ(parse_plus_decimal<std::uint8_t>(c.text), c.u8);
    }
}

}  // namespace num_test
