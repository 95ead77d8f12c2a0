// ASCII85Decode: base-85 groups of five characters, "z" for four zero bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::ascii_85 {

// Decodes up to "~" or the end of the input. A final group of one character
// gives no bytes and records ASCII85_LENIENT_PARTIAL; a byte outside the
// alphabet or a group worth 2^32 or more makes the data invalid.
Decoded<std::vector<std::uint8_t>> decode(ByteView data, OutputLimit limit = {});

}  // namespace pdf_syntax::filter::ascii_85
