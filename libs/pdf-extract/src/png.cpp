/*
 * Encodes a raw pixel buffer as a PNG in memory through libpng's simplified API. The sizes are
 * checked before libpng sees the pointer, and failures come back as a message in the result. A
 * png_image serves one attempt, so describe builds a new one for the retry.
 */
#include "folivane_extract/png.hpp"

#include <png.h>

#include <cstring>

#include "folivane_support/num.hpp"

namespace folivane_extract::png {

namespace {

png_image describe(std::uint32_t width, std::uint32_t height, PngColor color) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = color == PngColor::Rgba  ? PNG_FORMAT_RGBA
                   : color == PngColor::Rgb ? PNG_FORMAT_RGB
                                            : PNG_FORMAT_GRAY;
    return image;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 PngColor color) {
    const auto channels = static_cast<std::uint64_t>(color);
    // The colour's numeric value serves as bytes per pixel. A 100 by 50 picture of 3 channels
    // needs 15000 bytes with a stride of 300, and its first output buffer holds 15000 / 4 + 4096 =
    // 7846.
    const auto need = folivane_support::num::checked_mul<std::uint64_t>(std::uint64_t{width} * channels, height);
    if (!need || *need > pixels.size()) return std::unexpected("pixel buffer smaller than the picture");
    const auto stride = folivane_support::num::checked_cast<png_int_32>(std::uint64_t{width} * channels);
    if (!stride) return std::unexpected("picture too wide");

    // Compressing is the costly part: write once into a buffer of a likely
    // size, and only when that is too small (libpng then reports the size
    // it needs, without a message) a second time into one that fits.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(*need / 4 + 4096));
    // Goes in as the buffer's capacity and comes back as the bytes written or needed, hence the
    // final resize.
    png_alloc_size_t size = out.size();
    png_image image = describe(width, height, color);
    bool written = png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), *stride, nullptr);
    if (!written && image.message[0] == '\0' && size > out.size()) {
        png_image_free(&image);
        out.assign(size, 0);
        image = describe(width, height, color);
        written = png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), *stride, nullptr);
    }
    if (!written) {
        std::string message = image.message[0] ? image.message : "PNG encoder failed";
        png_image_free(&image);
        return std::unexpected(std::move(message));
    }
    out.resize(size);
    return out;
}

}  // namespace folivane_extract::png
