/*
 * Hashes the length before the bytes to form a 128-bit key.
 */
#include "siphash.hpp"

namespace pdf_syntax::detail {

absl::uint128 cache_key_of(Bytes bytes) {
    SipHasher128 hasher;
    hasher.write_u64(bytes.size());
    hasher.write(bytes);
    return hasher.finish();
}

}  // namespace pdf_syntax::detail
