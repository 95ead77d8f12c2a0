// The MQ arithmetic decoder of JBIG2 (software convention: the code register
// holds the complement of the coded bits). Callers own the context bytes:
// bits 0 to 6 the state index, bit 7 the MPS; zero is the initial state.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace folivane_jbig2::arithmetic_decoder {

struct QeEntry {
    std::uint32_t qe;
    std::uint8_t nmps;
    std::uint8_t nlps;
    std::uint8_t switch_mps;
};

inline constexpr std::array<QeEntry, 47> QE_TABLE = {{
    {0x5601, 1, 1, 1},    {0x3401, 2, 6, 0},    {0x1801, 3, 9, 0},    {0x0AC1, 4, 12, 0},   {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0},  {0x5601, 7, 6, 1},    {0x5401, 8, 14, 0},   {0x4801, 9, 14, 0},   {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0},  {0x2401, 12, 18, 0},  {0x1C01, 13, 20, 0},  {0x1601, 29, 21, 0},  {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0},  {0x5101, 17, 15, 0},  {0x4801, 18, 16, 0},  {0x3801, 19, 17, 0},  {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0},  {0x2801, 22, 19, 0},  {0x2401, 23, 20, 0},  {0x2201, 24, 21, 0},  {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0},  {0x1601, 27, 24, 0},  {0x1401, 28, 25, 0},  {0x1201, 29, 26, 0},  {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0},  {0x09C1, 32, 29, 0},  {0x08A1, 33, 30, 0},  {0x0521, 34, 31, 0},  {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0},  {0x0221, 37, 34, 0},  {0x0141, 38, 35, 0},  {0x0111, 39, 36, 0},  {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0},  {0x0025, 42, 39, 0},  {0x0015, 43, 40, 0},  {0x0009, 44, 41, 0},  {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0},  {0x5601, 46, 46, 0},
}};

namespace detail {

// The table expanded over whole context bytes: Qe and the byte that follows
// an MPS or an LPS decision (index and MPS together), so a decision costs one
// lookup. Bytes whose index is 47 or more never occur.
struct ByteState {
    std::uint16_t qe;
    std::uint8_t after_mps;
    std::uint8_t after_lps;
};

constexpr std::array<ByteState, 256> make_states() {
    std::array<ByteState, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned index = b & 0x7F, mps = b >> 7;
        if (index >= QE_TABLE.size()) continue;
        const QeEntry& e = QE_TABLE[index];
        const unsigned lps_mps = e.switch_mps ? mps ^ 1 : mps;
        t[b] = {static_cast<std::uint16_t>(e.qe), static_cast<std::uint8_t>(mps << 7 | e.nmps),
                static_cast<std::uint8_t>(lps_mps << 7 | e.nlps)};
    }
    return t;
}

inline constexpr std::array<ByteState, 256> STATES = make_states();

}  // namespace detail

class ArithmeticDecoder {
public:
    explicit ArithmeticDecoder(std::span<const std::uint8_t> data) : data_(data.data()), size_(data.size()) {
        bp_ = 0;
        c_ = (byte_at(0) ^ 0xFFu) << 16;
        byte_in();
        c_ <<= 7;
        ct_ -= 7;
        a_ = 0x8000;
    }

    // One decision with the context byte `cx`, which is updated in place.
    [[gnu::always_inline]] unsigned decode(std::uint8_t& cx) {
        const detail::ByteState& s = detail::STATES[cx];
        const std::uint32_t qe = s.qe;
        a_ -= qe;
        unsigned bit;
        if ((c_ >> 16) < a_) {
            if (a_ & 0x8000) return cx >> 7;
            if (a_ < qe) {
                bit = (cx >> 7) ^ 1;
                cx = s.after_lps;
            } else {
                bit = cx >> 7;
                cx = s.after_mps;
            }
        } else {
            c_ -= a_ << 16;
            if (a_ < qe) {
                bit = cx >> 7;
                cx = s.after_mps;
            } else {
                bit = (cx >> 7) ^ 1;
                cx = s.after_lps;
            }
            a_ = qe;
        }
        renormalise();
        return bit;
    }

    std::uint32_t c() const { return c_; }
    std::uint32_t a() const { return a_; }
    std::uint32_t bp() const { return bp_; }
    std::uint32_t ct() const { return ct_; }

private:
    std::uint32_t byte_at(std::size_t i) const { return i < size_ ? data_[i] : 0xFFu; }

    void byte_in() {
        if (byte_at(bp_) == 0xFF) {
            if (byte_at(std::size_t{bp_} + 1) > 0x8F) {
                ct_ = 8;
            } else {
                ++bp_;
                c_ += 0xFE00u - (byte_at(bp_) << 9);
                ct_ = 7;
            }
        } else {
            ++bp_;
            c_ += 0xFF00u - (byte_at(bp_) << 8);
            ct_ = 8;
        }
    }

    [[gnu::always_inline]] void renormalise() {
        do {
            if (ct_ == 0) byte_in();
            const unsigned zeros = static_cast<unsigned>(std::countl_zero(a_)) - 16;
            const unsigned shift = zeros < ct_ ? zeros : ct_;
            a_ <<= shift;
            c_ <<= shift;
            ct_ -= shift;
        } while (!(a_ & 0x8000));
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint32_t c_ = 0;
    std::uint32_t a_ = 0;
    std::uint32_t bp_ = 0;
    std::uint32_t ct_ = 0;
};

}  // namespace folivane_jbig2::arithmetic_decoder
