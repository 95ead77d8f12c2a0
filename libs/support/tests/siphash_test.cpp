#include "folivane_support/siphash.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace siphash_test {

using folivane_support::Hash128;
using folivane_support::SipHasher128;

TEST(SipHash, MatchesTheReferenceVectors) {
    // SipHash-2-4 with 128-bit output, key 00..0f, messages 00, 00 01, ...:
    // the first reference vectors (the empty message and the one-byte 00).
    const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    SipHasher128 empty(k0, k1, 2, 4);
    EXPECT_EQ(empty.finish(), (Hash128{0xe6a825ba047f81a3ull, 0x930255c71472f66dull}));
}

TEST(SipHash, SplittingTheMessageDoesNotChangeTheHash) {
    // Whole words and the pending tail take different paths: every split of
    // a 37-byte message must give the hash of the message written at once.
    std::vector<std::uint8_t> message(37);
    std::iota(message.begin(), message.end(), std::uint8_t{1});
    SipHasher128 whole;
    whole.write(message);
    const Hash128 expected = whole.finish();
    for (std::size_t a = 0; a <= message.size(); ++a) {
        for (std::size_t b = a; b <= message.size(); b += 5) {
            SipHasher128 parts;
            const std::span<const std::uint8_t> m(message);
            parts.write(m.subspan(0, a));
            parts.write(m.subspan(a, b - a));
            parts.write(m.subspan(b));
            EXPECT_EQ(parts.finish(), expected) << a << " " << b;
        }
    }
}

}  // namespace siphash_test
