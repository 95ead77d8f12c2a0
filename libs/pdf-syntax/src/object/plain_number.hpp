// The quick reading of the plain forms of numbers, for the readers of this
// library that must know a number's extent as the skipping of objects finds
// it: a number read here ends where that skipping ends it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/object/number.hpp"

namespace pdf_syntax::object::number {

// The pieces of the quick reading, in line where numbers are read most.
namespace quick {

inline constexpr double POW10[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

inline constexpr std::uint64_t POW10_U64[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// How many of the eight bytes at `p` are digits before the first other byte.
// Each byte is tested at once in one 64-bit word: a byte outside '0'..'9'
// sets its top bit in the sum or the difference. Carries and borrows only
// run upwards, from a byte that is not a digit, so the lowest flagged byte
// is the first one that is not.
[[gnu::hot, gnu::always_inline]] inline std::size_t leading_digits8(const std::uint8_t* p) {
    if constexpr (std::endian::native != std::endian::little) {
        std::size_t n = 0;
        while (n < 8 && static_cast<unsigned>(p[n]) - '0' < 10) ++n;
        return n;
    } else {
        std::uint64_t x = 0;
        std::memcpy(&x, p, 8);
        const std::uint64_t flags = ((x + 0x4646464646464646ull) | (x - 0x3030303030303030ull)) & 0x8080808080808080ull;
        return flags == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(flags)) / 8;
    }
}

// The value of the first `n` (at most eight) bytes at `p`, all digits: the
// digits are moved to the top of the word, behind zeros, and combined in
// pairs, then fours, then eights.
[[gnu::hot, gnu::always_inline]] inline std::uint64_t digits8_value(const std::uint8_t* p, std::size_t n) {
    if (n == 0) return 0;
    if constexpr (std::endian::native != std::endian::little) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
        return v;
    } else {
        std::uint64_t x = 0;
        std::memcpy(&x, p, 8);
        x -= 0x3030303030303030ull;
        x <<= 8 * (8 - n);
        x = ((x & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
        x = ((x & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
        return ((x & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
    }
}

// Bytes the quick reading below may look at from the number's first byte: a
// sign, two runs of sixteen digits, a "." and the byte after the number.
inline constexpr std::size_t QUICK_WINDOW = 35;

// A digit run of at most sixteen digits at `p` into `acc`, eight bytes at a time.
[[gnu::hot, gnu::always_inline]] inline std::size_t quick_run(const std::uint8_t*& p, std::uint64_t& acc) {
    std::size_t n = leading_digits8(p);
    acc = acc * POW10_U64[n] + digits8_value(p, n);
    p += n;
    if (n < 8) return n;
    const std::size_t m = leading_digits8(p);
    acc = acc * POW10_U64[m] + digits8_value(p, m);
    p += m;
    return n + m;
}

// The number at `p` as the general reading below gives it, for the numbers
// content streams are made of: an optional sign, at most eighteen digits
// with at most one "." among them, then white space or a delimiter. False,
// with nothing read, for any other form (no digit, a longer run, a "-" or a
// second "." after the digits), which the general reading then takes.
[[gnu::hot, gnu::always_inline]] inline bool read_quick(const std::uint8_t* p, const std::uint8_t*& stop, Number& out) {
    const bool negative = *p == '-';
    p += negative || *p == '+';
    std::uint64_t acc = 0;
    const std::size_t whole = quick_run(p, acc);
    std::size_t fraction = 0;
    const bool dot = *p == '.';
    if (dot) {
        ++p;
        fraction = quick_run(p, acc);
    }
    const std::size_t digits = whole + fraction;
    if (digits == 0 || digits > 18 || !byte_reader::is_stop(*p)) [[unlikely]]
        return false;
    stop = p;
    if (!dot) {
        const auto v = static_cast<std::int64_t>(acc);
        out = Number::integer(negative ? -v : v);
    } else {
        const double v = static_cast<double>(acc) / POW10[fraction];
        out = Number::real(negative ? -v : v);
    }
    return true;
}

}  // namespace quick

// The number at the reader's offset when it is written plainly: an optional
// sign, at most eighteen digits with at most one "." among them, then white
// space or a delimiter; the reader after it. None, with the reader unmoved,
// for any other form and wherever the bytes left are too few to read it a
// word at a time (read_number then gives it).
std::optional<Number> read_plain_number(byte_reader::Reader& reader);

}  // namespace pdf_syntax::object::number
