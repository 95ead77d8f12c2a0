// What LZWDecode and FlateDecode share: their parameters and the predictor
// stage that undoes TIFF predictor 2 and the PNG row filters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::lzw_flate {

// The predictor output (and any one row) is refused beyond this size.
inline constexpr std::uint64_t PREDICTOR_LIMIT = std::uint64_t{256} << 20;

struct LzwFlateParams {
    std::uint8_t predictor = 1;
    std::uint8_t colors = 1;
    std::uint8_t bits_per_component = 8;
    std::size_t columns = 1;
    bool early_change = true;

    // Reads the parameters; a value that is missing or does not fit its field
    // takes the default (so Colors 300 counts as 1). EarlyChange is false only
    // when it is 0.
    static LzwFlateParams from(const DecodeParms& params);
};

// The bytes a decoder's output holds before the predictor stage when it is
// the rows of `image` (one type byte more per row under a PNG predictor), or
// 0 when the image does not say: its height and, without a predictor, its
// width, components and depth are needed.
std::uint64_t image_data_size(const LzwFlateParams& params, const ImageDecodeParams& image);

// Reverses the PNG filter `type` of one row of `row_bytes` bytes: `in` the
// filtered row (without its type byte), `up` the decoded row above (zeros for
// the first), `out` the decoded row, which may be `in` itself. Type 0 and the
// unknown types give the row as it is.
void png_row(std::uint8_t type, const std::uint8_t* in, const std::uint8_t* up, std::size_t row_bytes, std::size_t bpp,
             std::uint8_t* out);

// Reverses TIFF predictor 2 over the first `values` values of one row: each
// adds the value `colors` before it, modulo 2^bits (1, 2, 4, 8 or 16 bits).
// `out` may be `in` itself; its other bits are left as they are. Which values
// a row holds is the caller's rule.
void tiff_row(const std::uint8_t* in, std::size_t values, std::size_t colors, unsigned bits, std::uint8_t* out);

// Undoes the predictor named by `params` over whole rows of `data` (a partial
// last row is dropped). Predictor 1 hands `data` back unchanged. Gives none for
// impossible parameters, an unknown predictor or an output over
// PREDICTOR_LIMIT.
std::optional<std::vector<std::uint8_t>> apply_predictor(std::vector<std::uint8_t> data, const LzwFlateParams& params);

}  // namespace pdf_syntax::filter::lzw_flate
