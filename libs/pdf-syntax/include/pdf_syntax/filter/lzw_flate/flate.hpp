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
// early keep what was decoded. `expected` (0: unknown) is the size the data
// should inflate to, such as an image's rows: it only sizes the first buffer.
Decoded<std::vector<std::uint8_t>> decode(ByteView data, const DecodeParms& params, OutputLimit limit = {},
                                          std::uint64_t expected = 0);

// Where one zlib reading ended.
enum class InflateEnd : std::uint8_t {
    StreamEnd,   // the end of the deflate stream (later input is ignored)
    InputEnded,  // the input ran out before it
    Full,        // the output reached the budget
    Error,       // zlib refused the data
};

// What one zlib reading inflated before it ended, and why it ended; each
// caller applies its own rule to data that did not end cleanly.
struct Inflated {
    std::vector<std::uint8_t> bytes;
    InflateEnd end = InflateEnd::Error;
    // Error: zlib's return code and its message (none when it gave none).
    int zlib_code = 0;
    const char* message = nullptr;
};

// Inflates `data` with zlib (`window_bits` 15: zlib-wrapped, -15: raw
// deflate) into at most `budget` bytes; `expected` as for `decode`.
Inflated inflate(ByteView data, int window_bits, std::uint64_t budget, std::uint64_t expected = 0);

}  // namespace pdf_syntax::filter::lzw_flate::flate
