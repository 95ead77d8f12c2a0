// The MQ arithmetic decoder of the code-block coding passes, with the code
// register in the inverted form (its first value is the complement of the
// first byte). It never fails: past the end of its bytes, or at a marker, it
// behaves as if the data went on with 0xFF bytes.
#pragma once

#include <cstdint>
#include <span>

#include "folivane_support/mq_decoder.hpp"

namespace folivane_jpeg2000::j2c::arithmetic_decoder {

// The table, the context bytes and the decision step are the shared MQ
// decoder's; only BYTEIN is this codec's.
using folivane_support::mq::context;
using folivane_support::mq::decide;
using folivane_support::mq::QE_TABLE;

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

    // A context byte, or a context word of the shared decoder's word form.
    template <class Context>
    [[gnu::always_inline]] std::uint32_t decode(Context& cx) {
        return decide(cx, c, a, ct, [this] { byte_in(); });
    }
    // The same decision with no branch on its outcome (see decide_even).
    [[gnu::always_inline]] std::uint32_t decode_even(std::uint32_t& cx) {
        return folivane_support::mq::decide_even(cx, c, a, ct, [this] { byte_in(); });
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
