// The segment sequence of a stream.
#pragma once

#include <expected>
#include <vector>

#include "folivane_jbig2/segment.hpp"

namespace folivane_jbig2::file {

// Parses segments from the whole of `reader` into `out`, stopping after an
// end-of-file segment.
std::expected<void, DecodeError> parse_segments_sequential(Reader& reader, std::vector<segment::Segment>& out);

}  // namespace folivane_jbig2::file
