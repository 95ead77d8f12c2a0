// SipHash with 128-bit output, as the cache keys of values use it (1-3 rounds,
// zero key). The round counts are parameters so the implementation can be
// checked against the published 2-4 vectors.
#pragma once

#include <absl/numeric/int128.h>

#include <cstddef>
#include <cstdint>

#include "pdf_syntax/bytes.hpp"

namespace pdf_syntax::detail {

class SipHasher128 {
public:
    SipHasher128(std::uint64_t k0 = 0, std::uint64_t k1 = 0, int c_rounds = 1, int d_rounds = 3);
    void write(Bytes bytes);
    void write_u64(std::uint64_t value);
    // First output word in the low half, second in the high half.
    absl::uint128 finish() const;

private:
    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    std::size_t ntail_ = 0;
    std::size_t length_ = 0;
    int c_rounds_, d_rounds_;
};

// The key of a length-prefixed byte message: u64 little-endian length, then the bytes.
absl::uint128 cache_key_of(Bytes bytes);

}  // namespace pdf_syntax::detail
