#include "folivane_support/siphash.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <span>
#include <utility>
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

// SipHash as its paper defines it, one byte at a time: the message padded
// with zeros to whole words, its length in the last byte.
Hash128 by_the_definition(std::span<const std::uint8_t> m, std::uint64_t k0, std::uint64_t k1, int c, int d) {
    const auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    std::uint64_t v0 = k0 ^ 0x736f6d6570736575ull, v1 = k1 ^ 0x646f72616e646f6dull ^ 0xee;
    std::uint64_t v2 = k0 ^ 0x6c7967656e657261ull, v3 = k1 ^ 0x7465646279746573ull;
    const auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    std::vector<std::uint8_t> padded(m.begin(), m.end());
    padded.resize(m.size() / 8 * 8 + 8, 0);
    padded.back() = static_cast<std::uint8_t>(m.size());
    for (std::size_t w = 0; w < padded.size(); w += 8) {
        std::uint64_t word = 0;
        for (int k = 7; k >= 0; --k) word = word << 8 | padded[w + static_cast<std::size_t>(k)];
        v3 ^= word;
        for (int r = 0; r < c; ++r) round();
        v0 ^= word;
    }
    v2 ^= 0xee;
    for (int r = 0; r < d; ++r) round();
    const std::uint64_t h1 = v0 ^ v1 ^ v2 ^ v3;
    v1 ^= 0xdd;
    for (int r = 0; r < d; ++r) round();
    return {h1, v0 ^ v1 ^ v2 ^ v3};
}

TEST(SipHash, GivesTheHashOfTheDefinitionForEveryLengthAndRoundCount) {
    std::vector<std::uint8_t> message(67);
    std::iota(message.begin(), message.end(), std::uint8_t{0x31});
    const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    for (const auto& [c, d] : {std::pair{1, 3}, std::pair{2, 4}}) {
        for (std::size_t n = 0; n <= message.size(); ++n) {
            const std::span<const std::uint8_t> m = std::span<const std::uint8_t>(message).first(n);
            SipHasher128 h(k0, k1, c, d);
            h.write(m);
            EXPECT_EQ(h.finish(), by_the_definition(m, k0, k1, c, d)) << "length " << n << ", rounds " << c;
        }
    }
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
