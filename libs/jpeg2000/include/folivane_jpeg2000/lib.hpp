// A parsed JPEG 2000 image: the main header, the JP2 boxes and a view of the
// tile-parts, ready to be decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "folivane_jpeg2000/error.hpp"
#include "folivane_jpeg2000/j2c.hpp"
#include "folivane_jpeg2000/j2c/codestream.hpp"
#include "folivane_jpeg2000/j2c/decode.hpp"
#include "folivane_jpeg2000/jp2.hpp"

namespace folivane_jpeg2000 {

struct ColorSpace {
    enum class Kind : std::uint8_t { Gray, Rgb, Cmyk, Unspecified, Icc };
    Kind kind = Kind::Gray;
    std::uint8_t num_channels = 1;
    std::vector<std::uint8_t> profile;  // Icc only
};

namespace jp2 {
// The result of a decode: the planes live in the context they were decoded
// into, so the context stays untouched while this is in use.
struct DecodedImage {
    ImageBoxes boxes;
    std::vector<j2c::ComponentData>* components = nullptr;
    // Interleaved 8-bit samples, one byte per plane and pixel.
    std::vector<std::uint8_t> data_u8() const;
};
}  // namespace jp2

struct Image {
    j2c::codestream::Header header;
    jp2::ImageBoxes boxes;
    // Both set by the colour resolution that ends parsing; unset until it exists.
    std::optional<ColorSpace> color_space;
    std::optional<bool> has_alpha;
    j2c::DecodeOptions options;
    // The codestream from its first SOT marker on; a view into the caller's bytes.
    std::span<const std::uint8_t> codestream;

    // Decodes the tiles into `ctx`, applies the palette and the channel
    // definitions and converts YCbCr and CIELab samples (unless the options
    // turn that off).
    std::expected<jp2::DecodedImage, DecodeError> decode(j2c::decode::DecoderContext& ctx) const;
};

// Fixes the colour space of the output and whether its last channel is alpha.
std::expected<std::pair<ColorSpace, bool>, DecodeError> resolve_alpha_and_color_space(
    const jp2::ImageBoxes& boxes, const j2c::codestream::Header& header, const j2c::DecodeOptions& options);

// The colour conversion step of Image::decode, in place on the planes after
// palette and channel definitions: sYCC to RGB, YCCK to CMYK and CIELab to
// the encoding of the built-in Lab profile; other specifications leave the
// planes as they are. Runs the loop of the processor's vector level.
std::expected<void, DecodeError> convert_colors(std::vector<j2c::ComponentData>& planes,
                                                const std::optional<jp2::colr::ColorSpecification>& specification);

// Scales every sample of `image` to 8 bits into `out` (planes x pixel_count
// bytes), pixel after pixel.
void interleave_and_convert(const jp2::DecodedImage& image, std::span<std::uint8_t> out);

// Recognition by the first bytes, as the callers do it.
bool is_jp2(std::span<const std::uint8_t> data);
bool is_codestream(std::span<const std::uint8_t> data);

}  // namespace folivane_jpeg2000
