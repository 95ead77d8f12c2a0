// The arithmetic integer decoder (IADH, IADW, IADT and the rest): a sign,
// a prefix that picks one of six value ranges and the value bits, each
// decision in one of 512 contexts chosen by the bits decoded so far.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "folivane_jbig2/arithmetic_decoder.hpp"

namespace folivane_jbig2::integer_decoder {

inline constexpr std::size_t CONTEXTS = 512;

// One number, or none for OOB (sign 1 with value 0). Values wrap at 32 bits
// as the procedure does; nothing here fails, as the MQ decoder delivers bits
// past the end of its data. `cx` holds 512 context bytes.
namespace detail {

// One decision in context PREV, then PREV takes the bit (keeping bit 8 and
// the last eight bits once it has passed 255).
[[gnu::always_inline]] inline unsigned next_bit(arithmetic_decoder::ArithmeticDecoder& decoder, std::uint8_t* cx,
                                                std::uint32_t& prev) {
    const unsigned d = decoder.decode(cx[prev]);
    prev = prev < 256 ? (prev << 1 | d) : (((prev << 1) | d) & 0xFF) | 0x100;
    return d;
}

}  // namespace detail

[[gnu::always_inline]] inline std::optional<std::int32_t> decode_integer(arithmetic_decoder::ArithmeticDecoder& decoder,
                                                                         std::uint8_t* cx) {
    // Value bits and offsets of the six ranges, by the number of 1 bits
    // that open the prefix.
    static constexpr std::uint8_t BITS[6] = {2, 4, 6, 8, 12, 32};
    static constexpr std::uint16_t OFFSET[6] = {0, 4, 20, 84, 340, 4436};
    std::uint32_t prev = 1;
    const unsigned s = detail::next_bit(decoder, cx, prev);
    unsigned range = 0;
    while (range < 5 && detail::next_bit(decoder, cx, prev)) ++range;
    std::uint32_t v = 0;
    for (unsigned i = 0; i < BITS[range]; ++i) v = v << 1 | detail::next_bit(decoder, cx, prev);
    v += OFFSET[range];
    if (s && v == 0) return std::nullopt;
    return static_cast<std::int32_t>(s ? 0u - v : v);
}

inline std::optional<std::int32_t> decode_integer(arithmetic_decoder::ArithmeticDecoder& decoder,
                                                  std::span<std::uint8_t> cx) {
    return decode_integer(decoder, cx.data());
}

}  // namespace folivane_jbig2::integer_decoder
