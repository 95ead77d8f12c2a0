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
[[gnu::always_inline]] inline std::optional<std::int32_t> decode_integer(arithmetic_decoder::ArithmeticDecoder& decoder,
                                                                        std::uint8_t* cx) {
    std::uint32_t prev = 1;
    auto bit = [&]() {
        const unsigned d = decoder.decode(cx[prev]);
        prev = prev < 256 ? (prev << 1 | d) : (((prev << 1) | d) & 0x1FF) | 0x100;
        return d;
    };
    const unsigned s = bit();
    unsigned bits, offset;
    if (!bit()) {
        bits = 2, offset = 0;
    } else if (!bit()) {
        bits = 4, offset = 4;
    } else if (!bit()) {
        bits = 6, offset = 20;
    } else if (!bit()) {
        bits = 8, offset = 84;
    } else if (!bit()) {
        bits = 12, offset = 340;
    } else {
        bits = 32, offset = 4436;
    }
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bits; ++i) v = v << 1 | bit();
    v += offset;
    if (s && v == 0) return std::nullopt;
    return static_cast<std::int32_t>(s ? 0u - v : v);
}

inline std::optional<std::int32_t> decode_integer(arithmetic_decoder::ArithmeticDecoder& decoder,
                                                  std::span<std::uint8_t> cx) {
    return decode_integer(decoder, cx.data());
}

}  // namespace folivane_jbig2::integer_decoder
