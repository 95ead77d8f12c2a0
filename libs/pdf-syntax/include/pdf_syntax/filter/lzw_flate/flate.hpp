// FlateDecode.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_syntax/filter/lzw_flate.hpp"
#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::lzw_flate::flate {

// Each zlib attempt stops, keeping what it has, once its output reaches this size.
inline constexpr std::uint64_t ZLIB_OUTPUT_LIMIT = std::uint64_t{100} << 20;

// Inflates zlib-wrapped data, else raw deflate data, else (for data both zlib
// attempts reject) decodes what it can with the lenient inflater
// (FLATE_BROKEN_FALLBACK); then applies the predictor. Data that simply end
// early keep what was decoded.
Decoded<std::vector<std::uint8_t>> decode(ByteView data, const DecodeParms& params, OutputLimit limit = {});

}  // namespace pdf_syntax::filter::lzw_flate::flate
