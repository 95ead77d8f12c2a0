// The MQ arithmetic decoder of the code-block coding passes, with the code
// register in the inverted form (its first value is the complement of the
// first byte). It never fails: past the end of its bytes, or at a marker, it
// behaves as if the data went on with 0xFF bytes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

namespace folivane_jpeg2000::j2c::arithmetic_decoder {

struct QeEntry {
    std::uint32_t qe;
    std::uint8_t nmps;
    std::uint8_t nlps;
    std::uint8_t switch_mps;
};

// Probability states 0 to 46; 46 is the uniform context's.
inline constexpr QeEntry QE_TABLE[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// A context byte: bit 7 the most probable symbol, bits 0-6 the state index.
inline constexpr std::uint8_t context(std::uint8_t state, std::uint8_t mps = 0) {
    return static_cast<std::uint8_t>(mps << 7 | state);
}

// The table expanded over whole context bytes: Qe and the byte that follows
// an MPS or an LPS decision (state index and MPS together), so a decision
// costs one lookup. Bytes whose index is 47 or more never occur.
struct ByteState {
    std::uint16_t qe;
    std::uint8_t after_mps;
    std::uint8_t after_lps;
};

constexpr std::array<ByteState, 256> make_states() {
    std::array<ByteState, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned index = b & 0x7F, mps = b >> 7;
        if (index >= 47) continue;
        const QeEntry& e = QE_TABLE[index];
        const unsigned lps_mps = e.switch_mps ? mps ^ 1 : mps;
        t[b] = {static_cast<std::uint16_t>(e.qe), static_cast<std::uint8_t>(mps << 7 | e.nmps),
                static_cast<std::uint8_t>(lps_mps << 7 | e.nlps)};
    }
    return t;
}
inline constexpr std::array<ByteState, 256> STATES = make_states();

// One decision: DECODE with RENORMD on the registers C, A and CT, the
// context byte updated in place; `byte_in` is BYTEIN over the caller's
// bytes. Both decoders below make their decisions here.
template <class ByteIn>
[[gnu::always_inline]] inline std::uint32_t decide(std::uint8_t& cx, std::uint32_t& c, std::uint32_t& a,
                                                   std::uint32_t& ct, ByteIn&& byte_in) {
    const ByteState& s = STATES[cx];
    const std::uint32_t qe = s.qe;
    a -= qe;
    std::uint32_t bit;
    if ((c >> 16) < a) {
        if (a & 0x8000) return cx >> 7;
        // Interval of the more probable symbol, exchanged when it became the smaller one.
        if (a < qe) {
            bit = (cx >> 7) ^ 1;
            cx = s.after_lps;
        } else {
            bit = cx >> 7;
            cx = s.after_mps;
        }
    } else {
        c -= a << 16;
        if (a < qe) {
            bit = cx >> 7;
            cx = s.after_mps;
        } else {
            bit = (cx >> 7) ^ 1;
            cx = s.after_lps;
        }
        a = qe;
    }
    // Renormalisation a leading-zero count at a time.
    do {
        if (ct == 0) byte_in();
        const auto zeros = static_cast<std::uint32_t>(std::countl_zero(a) - 16);
        const std::uint32_t n = zeros < ct ? zeros : ct;
        a <<= n;
        c <<= n;
        ct -= n;
    } while (!(a & 0x8000));
    return bit;
}

class ArithmeticDecoder {
public:
    explicit ArithmeticDecoder(std::span<const std::uint8_t> data) : data_(data) {
        const std::uint32_t first = data_.empty() ? 0xFF : data_[0];
        c_ = (first ^ 0xFFu) << 16;
        byte_in();
        c_ <<= 7;
        ct_ -= 7;
        a_ = 0x8000;
    }

    // Inlined whole, so that a caller holding the decoder in a local keeps
    // its registers out of memory.
    [[gnu::always_inline]] std::uint32_t decode(std::uint8_t& cx) {
        return decide(cx, c_, a_, ct_, [this] { byte_in(); });
    }

    std::uint32_t c() const { return c_; }
    std::uint32_t a() const { return a_; }
    std::uint32_t bp() const { return bp_; }
    std::uint32_t ct() const { return ct_; }
    // Takes over the registers of a copy of this decoder that ran on the
    // same bytes (the code-block fast path).
    void restore(std::uint32_t c, std::uint32_t a, std::uint32_t bp, std::uint32_t ct) {
        c_ = c;
        a_ = a;
        bp_ = bp;
        ct_ = ct;
    }

private:
    [[gnu::always_inline]] void byte_in() {
        const std::size_t n = data_.size();
        if (bp_ < n && data_[bp_] != 0xFF) {
            ++bp_;
            const std::uint32_t b = bp_ < n ? data_[bp_] : 0xFF;
            c_ += 0xFF00 - (b << 8);
            ct_ = 8;
        } else if (bp_ + 1 < n && data_[bp_ + 1] <= 0x8F) {
            ++bp_;
            c_ += 0xFE00 - (static_cast<std::uint32_t>(data_[bp_]) << 9);
            ct_ = 7;
        } else {
            ct_ = 8;
        }
    }

    std::span<const std::uint8_t> data_;
    std::uint32_t c_ = 0;
    std::uint32_t a_ = 0;
    std::uint32_t bp_ = 0;
    std::uint32_t ct_ = 0;
};

// The same decoder over bytes followed by two 0xFF bytes, which read as the
// endless 0xFF bytes past the end: no byte past them is ever read, so
// BYTEIN needs no bounds tests, and the registers are three words and a
// pointer that stay in machine registers across a coding pass. It takes
// over an ArithmeticDecoder made over data[0 .. n - 1] and hands its
// registers back.
struct PaddedArithmeticDecoder {
    const std::uint8_t* p;
    std::uint32_t c;
    std::uint32_t a;
    std::uint32_t ct;

    PaddedArithmeticDecoder(const ArithmeticDecoder& from, const std::uint8_t* data)
        : p(data + from.bp()), c(from.c()), a(from.a()), ct(from.ct()) {}

    void hand_back(ArithmeticDecoder& to, const std::uint8_t* data) const {
        to.restore(c, a, static_cast<std::uint32_t>(p - data), ct);
    }

    [[gnu::always_inline]] std::uint32_t decode(std::uint8_t& cx) {
        return decide(cx, c, a, ct, [this] { byte_in(); });
    }

    [[gnu::always_inline]] void byte_in() {
        if (p[0] == 0xFF) {
            if (p[1] > 0x8F) {
                ct = 8;
            } else {
                ++p;
                c += 0xFE00u - (std::uint32_t{p[0]} << 9);
                ct = 7;
            }
        } else {
            ++p;
            c += 0xFF00u - (std::uint32_t{p[0]} << 8);
            ct = 8;
        }
    }
};

}  // namespace folivane_jpeg2000::j2c::arithmetic_decoder
