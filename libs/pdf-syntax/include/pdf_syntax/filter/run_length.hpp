// RunLengthDecode: literal and repeated runs, ended by the byte 128.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::run_length {

// Decodes runs up to the end-of-data byte 128 or the end of the input. A
// literal run cut by the end of the input is dropped; empty input and a
// repeated run without its byte are invalid.
Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit = {});

}  // namespace pdf_syntax::filter::run_length
