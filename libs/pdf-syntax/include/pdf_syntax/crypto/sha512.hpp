// SHA-512 (FIPS 180-4) started from caller-chosen initial hash words.
//
// The same compression serves SHA-512 and SHA-384: they differ only in the
// initial words and in how many final words the caller keeps (eight words for
// SHA-512, the first six for SHA-384), each written big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pdf_syntax::crypto::sha512 {

using State = std::array<std::uint64_t, 8>;

inline constexpr State SHA512_INITIAL_VALUES{0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                             0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                             0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

inline constexpr State SHA384_INITIAL_VALUES{0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                             0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                             0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};

// The final hash state after hashing `data` from `initial`.
State calculate_with_initial_values(std::span<const std::uint8_t> data, const State& initial);

}  // namespace pdf_syntax::crypto::sha512
