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
#include "folivane_jpeg2000/jp2.hpp"

namespace folivane_jpeg2000 {

struct ColorSpace {
    enum class Kind : std::uint8_t { Gray, Rgb, Cmyk, Unspecified, Icc };
    Kind kind = Kind::Gray;
    std::uint8_t num_channels = 1;
    std::vector<std::uint8_t> profile;  // Icc only
};

struct Image {
    j2c::codestream::Header header;
    jp2::ImageBoxes boxes;
    // Both set by the colour resolution that ends parsing; unset until it exists.
    std::optional<ColorSpace> color_space;
    std::optional<bool> has_alpha;
    j2c::DecodeOptions options;
    // The codestream from its first SOT marker on; a view into the caller's bytes.
    std::span<const std::uint8_t> codestream;
};

// Recognition by the first bytes, as the callers do it.
bool is_jp2(std::span<const std::uint8_t> data);
bool is_codestream(std::span<const std::uint8_t> data);

}  // namespace folivane_jpeg2000
