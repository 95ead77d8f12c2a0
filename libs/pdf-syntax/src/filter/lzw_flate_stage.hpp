// The end of the LZW and Flate decoders: the predictor stage under the
// caller's output limit.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_syntax/filter/lzw_flate.hpp"
#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::lzw_flate::detail {

// How many bytes the decoder may produce before the predictor stage so that
// the stage's output can still be within `final_cap` (PNG rows carry one type
// byte each, and partial rows are dropped).
std::uint64_t input_cap(const LzwFlateParams& params, std::uint64_t final_cap);

// Runs the predictor stage; its none is an invalid stream, an output beyond
// the caller's limit is over the limit.
Decoded<std::vector<std::uint8_t>> finish(std::vector<std::uint8_t> data, const LzwFlateParams& params,
                                          OutputLimit limit);

}  // namespace pdf_syntax::filter::lzw_flate::detail
