// Big-endian reads that give none instead of reading past the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pdf_font::sfnt::detail {

inline std::optional<std::uint16_t> u16(std::span<const std::uint8_t> d, std::size_t at) {
    if (at > d.size() || d.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

inline std::optional<std::uint32_t> u32(std::span<const std::uint8_t> d, std::size_t at) {
    if (at > d.size() || d.size() - at < 4) return std::nullopt;
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           std::uint32_t{d[at + 3]};
}

}  // namespace pdf_font::sfnt::detail
