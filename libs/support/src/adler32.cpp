#include "folivane_support/adler32.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folivane_support {

// SSE2 sums 32 bytes a step: a block of bytes x0..x31 adds their sum to A,
// and to B 32 times the A before the block plus the sum of (32 - i) * xi.
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
    constexpr std::uint64_t MOD = 65521;
    std::uint64_t a = adler & 0xffff;
    std::uint64_t b = adler >> 16;
#if defined(__SSE2__)
    auto sum = [](__m128i v) {
        std::uint32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v);
        return std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i w0 = _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25);
    const __m128i w1 = _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i w2 = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i w3 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 32) {
        // 128 blocks keep every 32-bit lane far from overflowing.
        const std::size_t blocks = std::min<std::size_t>(n / 32, 128);
        __m128i va = zero;
        __m128i vb = zero;
        // The sum over the blocks of the bytes before each.
        __m128i before = zero;
        for (std::size_t k = 0; k < blocks; ++k, p += 32) {
            const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            before = _mm_add_epi32(before, va);
            va = _mm_add_epi32(va, _mm_add_epi32(_mm_sad_epu8(x0, zero), _mm_sad_epu8(x1, zero)));
            vb = _mm_add_epi32(vb, _mm_madd_epi16(_mm_unpacklo_epi8(x0, zero), w0));
            vb = _mm_add_epi32(vb, _mm_madd_epi16(_mm_unpackhi_epi8(x0, zero), w1));
            vb = _mm_add_epi32(vb, _mm_madd_epi16(_mm_unpacklo_epi8(x1, zero), w2));
            vb = _mm_add_epi32(vb, _mm_madd_epi16(_mm_unpackhi_epi8(x1, zero), w3));
        }
        n -= blocks * 32;
        b = (b + 32 * a * blocks + 32 * sum(before) + sum(vb)) % MOD;
        a = (a + sum(va)) % MOD;
    }
#endif
    while (n > 0) {
        // 5552 bytes at most between reductions, as zlib does.
        const std::size_t step = std::min<std::size_t>(n, 5552);
        for (std::size_t i = 0; i < step; ++i) {
            a += p[i];
            b += a;
        }
        p += step;
        n -= step;
        a %= MOD;
        b %= MOD;
    }
    return static_cast<std::uint32_t>((b << 16) | a);
}

}  // namespace folivane_support
