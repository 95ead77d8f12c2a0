// UTF-8 helpers shared by the debug texts, errors and text-string decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "folivane_support/text.hpp"

namespace folivane_objkit::detail {

using folivane_support::text::append_utf8;

using folivane_support::text::lossy_utf8;

// The bytes read as UTF-8, or none when any sequence is invalid.
bool is_valid_utf8(std::string_view bytes);

// Decodes one UTF-8 scalar value at `pos`; advances `pos`. None when the
// sequence there is invalid (then `pos` is moved past the maximal invalid subpart).
std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& pos);

}  // namespace folivane_objkit::detail
