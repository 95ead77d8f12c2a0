// A small BMP reader for image content of XFA forms, which may hold BMP
// data that PDF cannot show: BITMAPINFOHEADER and its V2 to V5 forms, 1, 4,
// 8, 16, 24 and 32 bits per pixel, uncompressed, RLE4, RLE8 and bit fields,
// rows bottom-up or top-down.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_xfa::merger {

// A decoded image: width x height RGBA pixels, rows from the top.
struct BmpImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// At most 64 M pixels (so 256 MiB of RGBA) per image: a larger header is
// refused before anything is allocated, since a form may hold many images.
inline constexpr std::uint64_t BMP_MAX_PIXELS = 64ull * 1024 * 1024;

// None for data that is not a BMP this reader knows, is cut short, or is too large.
std::optional<BmpImage> decode_bmp(std::span<const std::uint8_t> bytes);

// The BMP as PNG bytes; none when it does not decode.
std::optional<std::vector<std::uint8_t>> bmp_to_png(std::span<const std::uint8_t> bytes);

}  // namespace pdf_xfa::merger
