#include "siphash.hpp"

namespace pdf_syntax::detail {

namespace {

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

}  // namespace

SipHasher128::SipHasher128(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull ^ 0xee),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull),
      c_rounds_(c_rounds),
      d_rounds_(d_rounds) {}

void SipHasher128::write(Bytes bytes) {
    length_ += bytes.size();
    for (std::uint8_t b : bytes) {
        tail_ |= std::uint64_t{b} << (8 * ntail_);
        if (++ntail_ == 8) {
            v3_ ^= tail_;
            for (int i = 0; i < c_rounds_; ++i) sip_round(v0_, v1_, v2_, v3_);
            v0_ ^= tail_;
            tail_ = 0;
            ntail_ = 0;
        }
    }
}

void SipHasher128::write_u64(std::uint64_t value) {
    std::uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write(Bytes(le, 8));
}

absl::uint128 SipHasher128::finish() const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    const std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
    v3 ^= b;
    for (int i = 0; i < c_rounds_; ++i) sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xee;
    for (int i = 0; i < d_rounds_; ++i) sip_round(v0, v1, v2, v3);
    const std::uint64_t h1 = v0 ^ v1 ^ v2 ^ v3;
    v1 ^= 0xdd;
    for (int i = 0; i < d_rounds_; ++i) sip_round(v0, v1, v2, v3);
    const std::uint64_t h2 = v0 ^ v1 ^ v2 ^ v3;
    return absl::MakeUint128(h2, h1);
}

absl::uint128 cache_key_of(Bytes bytes) {
    SipHasher128 hasher;
    hasher.write_u64(bytes.size());
    hasher.write(bytes);
    return hasher.finish();
}

}  // namespace pdf_syntax::detail
