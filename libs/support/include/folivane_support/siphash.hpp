// SipHash with 128-bit output: the content keys of cached values (1-3
// rounds, zero key). The round counts are parameters so the implementation
// can be checked against the published 2-4 vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace folivane_support {

struct Hash128 {
    std::uint64_t low = 0;   // first output word
    std::uint64_t high = 0;  // second output word
    friend bool operator==(const Hash128&, const Hash128&) = default;
};

class SipHasher128 {
public:
    explicit SipHasher128(std::uint64_t k0 = 0, std::uint64_t k1 = 0, int c_rounds = 1, int d_rounds = 3);
    void write(std::span<const std::uint8_t> bytes);
    // 8 bytes little-endian, without a length.
    void write_u64(std::uint64_t value);
    Hash128 finish() const;

private:
    void compress(std::uint64_t word);

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    std::size_t ntail_ = 0;
    std::size_t length_ = 0;
    int c_rounds_, d_rounds_;
};

}  // namespace folivane_support
