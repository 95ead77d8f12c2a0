// Forward byte searches over parser input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace folivane_objkit::parser::detail {

// Position of the first occurrence of `needle` at or after `from`.
inline std::optional<std::size_t> find_bytes(std::span<const std::uint8_t> in, std::size_t from,
                                             std::string_view needle) {
    if (from > in.size()) return std::nullopt;
    const std::string_view hay(reinterpret_cast<const char*>(in.data()), in.size());
    const std::size_t p = hay.find(needle, from);
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

}  // namespace folivane_objkit::parser::detail
