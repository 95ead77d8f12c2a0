// The symbol ID decoder (IAID): SBSYMCODELEN decisions, each in the context
// of the bits decoded before it.
#pragma once

#include <bit>
#include <cstdint>

#include "folivane_jbig2/arithmetic_decoder.hpp"

namespace folivane_jbig2::symbol_id_decoder {

// ceil(log2(SBNUMSYMS)); 0 for 0 or 1 symbols.
constexpr std::uint32_t symbol_code_length(std::uint64_t num_symbols) {
    if (num_symbols <= 1) return 0;
    return static_cast<std::uint32_t>(64 - std::countl_zero(num_symbols - 1));
}

// An ID in 0 .. 2^code_length - 1; `cx` holds 2^code_length context bytes.
[[gnu::always_inline]] inline std::uint32_t decode_symbol_id(arithmetic_decoder::ArithmeticDecoder& decoder,
                                                             std::uint8_t* cx, std::uint32_t code_length) {
    if (code_length == 0) return 0;
    std::uint64_t prev = 1;
    for (std::uint32_t i = 0; i < code_length; ++i) prev = prev << 1 | decoder.decode(cx[prev]);
    return static_cast<std::uint32_t>(prev - (std::uint64_t{1} << code_length));
}

}  // namespace folivane_jbig2::symbol_id_decoder
