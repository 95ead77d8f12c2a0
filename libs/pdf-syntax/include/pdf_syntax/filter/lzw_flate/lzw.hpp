// LZWDecode.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_syntax/filter/lzw_flate.hpp"
#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::lzw_flate::lzw {

// The decoder stops, keeping what it has, once its output passes this size.
inline constexpr std::uint64_t OUTPUT_LIMIT = std::uint64_t{64} << 20;

// Decodes LZW codes of 9 to 12 bits (EarlyChange from `params`) and applies
// the predictor. Data that end without the end-of-data code keep what was
// decoded (LZW_PREMATURE_EOF); a code beyond the table is invalid
// (LZW_INVALID_CODE).
Decoded<std::vector<std::uint8_t>> decode(ByteView data, const DecodeParms& params, OutputLimit limit = {});

}  // namespace pdf_syntax::filter::lzw_flate::lzw
