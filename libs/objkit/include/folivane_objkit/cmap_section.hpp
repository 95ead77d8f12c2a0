// Errors of the CMap section parser.
#pragma once

#include <cstdint>
#include <string_view>

namespace folivane_objkit::cmap_section {

enum class CMapParseError : std::uint8_t { Incomplete, Error };

constexpr std::string_view variant_name(CMapParseError e) {
    return e == CMapParseError::Incomplete ? "Incomplete" : "Error";
}

}  // namespace folivane_objkit::cmap_section
