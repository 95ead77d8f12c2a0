// The 391 standard strings of the Compact Font Format: string ids 0 to 390.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cff_parser::std_strings {

inline constexpr std::uint16_t COUNT = 391;

extern const std::array<std::string_view, COUNT> STANDARD_STRINGS;

// The standard string of `sid`, or none for ids past the standard ones.
inline std::optional<std::string_view> standard_string(std::uint16_t sid) {
    if (sid >= COUNT) return std::nullopt;
    return STANDARD_STRINGS[sid];
}

// The id of the first standard string equal to `name`.
std::optional<std::uint16_t> standard_sid(std::string_view name);

}  // namespace cff_parser::std_strings
