// ASCIIHexDecode: pairs of hexadecimal digits up to the first ">".
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter {

// How the text filters (ASCIIHexDecode, ASCII85Decode) read the NUL byte:
// as white space (the read side, as PDF says) or as a byte outside their
// alphabet (the writable model's reading).
enum class NulByte : std::uint8_t { WhiteSpace, Invalid };

}  // namespace pdf_syntax::filter

namespace pdf_syntax::filter::ascii_hex {

// Decodes pairs of digits (0-9, A-F, a-f) up to the first ">" or the end of the
// input, skipping PDF white space; an odd final digit is the high nibble of a
// last byte. Any other byte before the end makes the data invalid.
Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit = {}, NulByte nul = NulByte::WhiteSpace);

}  // namespace pdf_syntax::filter::ascii_hex
