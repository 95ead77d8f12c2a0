// Helpers of the cross-reference parser.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "folivane_objkit/error.hpp"
#include "folivane_objkit/object.hpp"
#include "folivane_objkit/xref.hpp"

namespace folivane_objkit::parser_aux {

// The table and trailer held by a cross-reference stream. The stream's data
// is decoded leniently within `limit` (none: the default decoding limit).
std::expected<std::pair<xref::Xref, object::Dictionary>, Error> decode_xref_stream_with_limit(
    object::Stream stream, std::optional<std::size_t> limit, xref::FreeEntries free_entries = xref::FreeEntries::Skip);

// The values of an array of integers.
std::expected<std::vector<std::int64_t>, Error> parse_integer_array(const object::Object& array);

}  // namespace folivane_objkit::parser_aux
