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

// Why the code reader stopped.
enum class CodesEnd : std::uint8_t { EndOfData, InputEnded, InvalidCode, OverCap };

// What the code reader decoded before it stopped, and why it stopped; each
// caller applies its own rule to a stream that did not end cleanly.
struct Codes {
    std::vector<std::uint8_t> bytes;
    CodesEnd end = CodesEnd::InputEnded;
    // InvalidCode: the code, the size of the table when it came, and whether
    // a code before it (since the last clear code) gave a string.
    std::uint32_t code = 0;
    std::uint32_t table_size = 0;
    bool had_previous = false;
};

// Decodes the codes of `data` (no predictor) up to the end-of-data code, the
// end of the input, the first code that names no string, or the first string
// that takes the output past `cap` bytes (that string is kept whole).
Codes decode_codes(ByteView data, bool early_change, std::uint64_t cap);

}  // namespace pdf_syntax::filter::lzw_flate::lzw
