// The MQ arithmetic decoder of JBIG2 over the shared decision step, with
// this codec's BYTEIN (bytes past the end read as 0xFF). Callers own the
// context bytes: bits 0 to 6 the state index, bit 7 the MPS; zero is the
// initial state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "folivane_support/mq_decoder.hpp"

namespace folivane_jbig2::arithmetic_decoder {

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
        return folivane_support::mq::decide(cx, c_, a_, ct_, [this] { byte_in(); });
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

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint32_t c_ = 0;
    std::uint32_t a_ = 0;
    std::uint32_t bp_ = 0;
    std::uint32_t ct_ = 0;
};

}  // namespace folivane_jbig2::arithmetic_decoder
