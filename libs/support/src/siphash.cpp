/*
 * Computes a keyed 128-bit SipHash of a message that may arrive in pieces of any size. Input is
 * cut into little-endian words of eight bytes, and an incomplete word waits in the tail for the
 * next write. Where the pieces are split therefore does not change the hash.
 */
#include "folivane_support/siphash.hpp"

#include <bit>
#include <cstring>

namespace folivane_support {

namespace {

// The shift must lie between 1 and 63, because shifting a 64-bit value by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

// Both branches give the same number, so hashes agree between machines of different byte order.
std::uint64_t load_le64(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        std::uint64_t v = 0;
        for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
        return v;
    }
}

}  // namespace

// The 0xee here, like 0xee and 0xdd in finish, belongs to the 128-bit form of SipHash.
SipHasher128::SipHasher128(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull ^ 0xee),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull),
      c_rounds_(c_rounds),
      d_rounds_(d_rounds) {}

void SipHasher128::compress(std::uint64_t word) {
    v3_ ^= word;
    for (int i = 0; i < c_rounds_; ++i) sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= word;
}

void SipHasher128::write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    const std::size_t n = bytes.size();
    length_ += n;
    std::size_t i = 0;
    // Bytes that complete a pending word.
    while (ntail_ != 0 && i < n) {
        // With three bytes pending, the next one is shifted by 24 bits into the fourth place.
        tail_ |= std::uint64_t{data[i++]} << (8 * ntail_);
        if (++ntail_ == 8) {
            compress(tail_);
            tail_ = 0;
            ntail_ = 0;
        }
    }
    // Whole words: font programs and image data run through here (a
    // document's fonts are hashed for the cache keys at every open), so the
    // bulk of a message goes eight bytes at a time with the state held in
    // registers; the usual single compression round is spelt out.
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // If bytes are left here, no word is pending, so these words stay aligned to the start of the
    // message.
    if (c_rounds_ == 1) {
        for (; n - i >= 8; i += 8) {
            const std::uint64_t word = load_le64(data + i);
            v3 ^= word;
            sip_round(v0, v1, v2, v3);
            v0 ^= word;
        }
    } else {
        for (; n - i >= 8; i += 8) {
            const std::uint64_t word = load_le64(data + i);
            v3 ^= word;
            for (int r = 0; r < c_rounds_; ++r) sip_round(v0, v1, v2, v3);
            v0 ^= word;
        }
    }
    v0_ = v0;
    v1_ = v1;
    v2_ = v2;
    v3_ = v3;
    // At most seven bytes remain, so the tail never fills up here.
    for (; i < n; ++i) tail_ |= std::uint64_t{data[i]} << (8 * ntail_++);
}

void SipHasher128::write_u64(std::uint64_t value) {
    std::uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write(le);
}

Hash128 SipHasher128::finish() const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // The tail holds at most seven bytes, which leaves the top byte free for the length modulo
    // 256: after 11 bytes it is 0x0b, above three tail bytes.
    const std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
    // The rounds work on local copies, so finish can be called again or followed by more writes.
    v3 ^= b;
    for (int i = 0; i < c_rounds_; ++i) sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xee;
    for (int i = 0; i < d_rounds_; ++i) sip_round(v0, v1, v2, v3);
    const std::uint64_t h1 = v0 ^ v1 ^ v2 ^ v3;
    v1 ^= 0xdd;
    for (int i = 0; i < d_rounds_; ++i) sip_round(v0, v1, v2, v3);
    const std::uint64_t h2 = v0 ^ v1 ^ v2 ^ v3;
    return {h1, h2};
}

}  // namespace folivane_support
