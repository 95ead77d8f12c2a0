// What the reader's source files share: their log target and a byte span
// read as text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace folivane_objkit::reader {

inline constexpr std::string_view TARGET = "folivane_objkit::reader";

inline std::string_view view(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace folivane_objkit::reader
