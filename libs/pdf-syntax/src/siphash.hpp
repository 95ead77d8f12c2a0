// The cache keys of values: SipHash-1-3 with 128-bit output under the zero
// key, as a 128-bit integer (first output word in the low half).
#pragma once

#include <absl/numeric/int128.h>

#include "folivane_support/siphash.hpp"
#include "pdf_syntax/bytes.hpp"

namespace pdf_syntax::detail {

class SipHasher128 : public folivane_support::SipHasher128 {
public:
    using folivane_support::SipHasher128::SipHasher128;
    absl::uint128 finish() const {
        const folivane_support::Hash128 h = folivane_support::SipHasher128::finish();
        return absl::MakeUint128(h.high, h.low);
    }
};

// The key of a length-prefixed byte message: u64 little-endian length, then the bytes.
absl::uint128 cache_key_of(Bytes bytes);

}  // namespace pdf_syntax::detail
