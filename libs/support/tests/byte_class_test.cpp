/*
 * Checks the byte predicates against sets spelled out by hand, for all 256 values, so a wrong
 * table entry shows up with its number.
 */
#include "folivane_support/byte_class.hpp"

#include <gtest/gtest.h>

namespace byte_class_test {

namespace bc = folivane_support::byte_class;

TEST(ByteClass, SortsEveryByteAsThePdfStandardDoes) {
    // An int counter can reach 256 and end the loop, where a std::uint8_t would wrap to 0.
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        const bool white = v == 0x00 || v == 0x09 || v == 0x0A || v == 0x0C || v == 0x0D || v == 0x20;
        const bool delimiter = std::string_view("%()/<>[]{}").find(static_cast<char>(v)) != std::string_view::npos;
        EXPECT_EQ(bc::is_white_space(b), white) << v;
        EXPECT_EQ(bc::is_white_space_without_nul(b), white && v != 0) << v;
        EXPECT_EQ(bc::is_delimiter(b), delimiter) << v;
        EXPECT_EQ(bc::is_regular(b), !white && !delimiter) << v;
        EXPECT_EQ(bc::is_digit(b), v >= '0' && v <= '9') << v;
    }
}

}  // namespace byte_class_test
