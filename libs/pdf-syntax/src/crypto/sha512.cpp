/*
 * Computes the SHA-512 family of hashes in plain C++, without the OpenSSL helpers. The caller
 * supplies the eight starting words, so variants that differ only in those words, such as SHA-384,
 * can share the code. Whole 128-byte blocks are compressed straight from the input; the remainder
 * is copied into a padded tail and compressed last. The result is the eight state words as
 * integers, not yet written out as bytes or shortened.
 */
#include "pdf_syntax/crypto/sha512.hpp"

#include <bit>
#include <cstring>

namespace pdf_syntax::crypto::sha512 {

namespace {

// One word per round, read as K[t + 0] to K[t + 7] in `compress`; the order is part of the
// algorithm.
constexpr std::array<std::uint64_t, 80> K{
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL, 0x3956c25bf348b538ULL,
    0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL, 0xd807aa98a3030242ULL, 0x12835b0145706fbeULL,
    0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL, 0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL,
    0xc19bf174cf692694ULL, 0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL, 0x983e5152ee66dfabULL,
    0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL, 0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL,
    0x06ca6351e003826fULL, 0x142929670a0e6e70ULL, 0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL,
    0x53380d139d95b3dfULL, 0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL, 0xd192e819d6ef5218ULL,
    0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL, 0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL,
    0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL, 0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL,
    0x682e6ff3d6b2b8a3ULL, 0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL, 0xca273eceea26619cULL,
    0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL, 0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL,
    0x113f9804bef90daeULL, 0x1b710b35131c471bULL, 0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL,
    0x431d67c49c100d4cULL, 0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

// `n` must be 1 to 63: with 0 the left shift would be by 64, which is undefined for a 64-bit
// value. The sigma functions pass 1 to 61.
constexpr std::uint64_t rotr(std::uint64_t x, unsigned n) { return (x >> n) | (x << (64 - n)); }

// Reads through memcpy because a block inside the caller's data need not be aligned for 64-bit
// access.
std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// Writes the lowest byte last in memory, so the result does not depend on the host's byte order.
void store_be64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

constexpr std::uint64_t big_sigma0(std::uint64_t x) { return rotr(x, 28) ^ rotr(x, 34) ^ rotr(x, 39); }
constexpr std::uint64_t big_sigma1(std::uint64_t x) { return rotr(x, 14) ^ rotr(x, 18) ^ rotr(x, 41); }
constexpr std::uint64_t small_sigma0(std::uint64_t x) { return rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7); }
constexpr std::uint64_t small_sigma1(std::uint64_t x) { return rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6); }

// One round with the working variables named by position instead of moved:
// eight consecutive rounds rotate the roles back to where they started, which
// keeps all eight in registers.
inline void round(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t& d, std::uint64_t e, std::uint64_t f,
                  std::uint64_t g, std::uint64_t& h, std::uint64_t kw) {
    // `t1` takes the old `h`, so it must be computed before `h` is overwritten. All sums wrap
    // modulo 2^64, as the algorithm requires.
    const std::uint64_t t1 = h + big_sigma1(e) + ((e & f) ^ (~e & g)) + kw;
    const std::uint64_t t2 = big_sigma0(a) + ((a & b) ^ (a & c) ^ (b & c));
    d += t1;
    h = t1 + t2;
}

void compress(State& state, const std::uint8_t* block) {
    // The message schedule as a ring of 16 words, extended as the rounds go.
    std::uint64_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = load_be64(block + 8 * t);
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 80; t += 8) {
        // The first two passes use the block's own 16 words. From t = 16 on, each pass first
        // replaces the eight words it is about to use.
        if (t >= 16) {
            for (int j = 0; j < 8; ++j) {
                const int i = (t + j) & 15;
                // Before the update w[i] still holds the word from 16 rounds ago; +1, +9 and +14
                // reach those from 15, 7 and 2 rounds ago. For round 18, i is 2 and (2 + 14) & 15
                // is 0, the word just made for round 16, so `j` must run upwards.
                w[i] += small_sigma0(w[(i + 1) & 15]) + w[(i + 9) & 15] + small_sigma1(w[(i + 14) & 15]);
            }
        }
        const int o = t & 15;
        // A round changes only the variables passed as `d` and `h`. The new first variable ends up
        // in `h`, so the next call starts with `h` and the others move one place along.
        round(a, b, c, d, e, f, g, h, K[t + 0] + w[o + 0]);
        round(h, a, b, c, d, e, f, g, K[t + 1] + w[o + 1]);
        round(g, h, a, b, c, d, e, f, K[t + 2] + w[o + 2]);
        round(f, g, h, a, b, c, d, e, K[t + 3] + w[o + 3]);
        round(e, f, g, h, a, b, c, d, K[t + 4] + w[o + 4]);
        round(d, e, f, g, h, a, b, c, K[t + 5] + w[o + 5]);
        round(c, d, e, f, g, h, a, b, K[t + 6] + w[o + 6]);
        round(b, c, d, e, f, g, h, a, K[t + 7] + w[o + 7]);
    }
    // Adding the old state back chains the blocks; the next block starts from these sums.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

}  // namespace

State calculate_with_initial_values(std::span<const std::uint8_t> data, const State& initial) {
    State h = initial;
    const std::size_t full = data.size() / 128;
    for (std::size_t i = 0; i < full; ++i) compress(h, data.data() + 128 * i);

    // The tail: the rest of the input, 0x80, zeros, and the bit length as a
    // 128-bit big-endian number; one block, or two when fewer than 17 bytes
    // remain after the input.
    std::array<std::uint8_t, 256> tail{};
    const std::size_t rest = data.size() - 128 * full;
    // An empty span may have a null pointer, which memcpy must not be given even for a length of
    // zero.
    if (rest != 0) std::memcpy(tail.data(), data.data() + 128 * full, rest);
    tail[rest] = 0x80;
    // The 17 bytes are the 0x80 marker and the 16-byte length. With 111 bytes left, 111 + 17 = 128
    // fits one block; with 112 the sum is 129 and a second block is needed.
    const std::size_t tail_len = rest + 17 <= 128 ? 128 : 256;
    const std::uint64_t count = static_cast<std::uint64_t>(data.size());
    // The bit length is the byte count times eight. The three bits that `count << 3` pushes out of
    // the low word are kept here as the high word.
    store_be64(tail.data() + tail_len - 16, count >> 61);
    store_be64(tail.data() + tail_len - 8, count << 3);
    compress(h, tail.data());
    if (tail_len == 256) compress(h, tail.data() + 128);
    return h;
}

}  // namespace pdf_syntax::crypto::sha512
