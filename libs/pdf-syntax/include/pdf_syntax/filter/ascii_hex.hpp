// ASCIIHexDecode: pairs of hexadecimal digits up to the first ">".
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::ascii_hex {

// Decodes pairs of digits (0-9, A-F, a-f) up to the first ">" or the end of the
// input, skipping PDF white space; an odd final digit is the high nibble of a
// last byte. Any other byte before the end makes the data invalid.
Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit = {});

}  // namespace pdf_syntax::filter::ascii_hex
