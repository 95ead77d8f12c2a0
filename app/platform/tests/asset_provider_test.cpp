/*
 * Checks that percent_decode turns valid escapes into characters and gives no value for cut-off or
 * non-hex ones.
 */
#include "folivane_platform/asset_provider.hpp"

#include <gtest/gtest.h>

namespace asset_provider_test {

using namespace folivane_platform;

TEST(PercentDecode, RejectsMalformedEscapes) {
    EXPECT_EQ(percent_decode("a%20b%2F"), "a b/");
    for (const char* bad : {"%", "%2", "%g0", "a%"}) EXPECT_FALSE(percent_decode(bad)) << bad;
}

}  // namespace asset_provider_test
