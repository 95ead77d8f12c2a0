// Base64 with the standard alphabet and "=" padding, no line breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_support::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
// None for text that is not padded standard Base64.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace folivane_support::base64
