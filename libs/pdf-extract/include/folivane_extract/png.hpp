// PNG files in memory through libpng: 8-bit grey, RGB or RGBA pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace folivane_extract::png {

enum class PngColor : std::uint8_t { Gray = 1, Rgb = 3, Rgba = 4 };

// `pixels` holds width × height × channels bytes, rows from the top.
// Failures carry the encoder's own text.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 PngColor color);

}  // namespace folivane_extract::png
