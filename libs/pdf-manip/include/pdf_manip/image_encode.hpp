// Picture files in memory: PNG (8-bit RGBA, RGB or grey) through libpng and
// JPEG (8-bit RGB) through libjpeg. Failures carry the encoder's own text.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "folivane_extract/png.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::image_encode {

using folivane_extract::png::PngColor;

// `pixels` holds width × height × channels bytes, rows from the top.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 PngColor color);

// `rgb` holds width × height × 3 bytes; quality 1 to 100.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> rgb,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  int quality);

// RGBA composited onto white, alpha dropped: each channel becomes
// (c × a + (255 − a) × 255) / 255, rounded down.
std::vector<std::uint8_t> flatten_onto_white(std::span<const std::uint8_t> rgba);

// Writes the bytes to the path through a temporary file beside it that then
// replaces it; a failure is an Os error (output_file::write_atomic).
std::expected<void, ManipError> write_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace pdf_manip::image_encode
