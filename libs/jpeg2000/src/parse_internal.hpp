// What the JP2 and raw-codestream parsers share.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "folivane_jpeg2000/lib.hpp"

namespace folivane_jpeg2000::detail {

// Reads the main header of `codestream` (which starts with SOC) into an image
// with the given boxes.
std::expected<Image, DecodeError> parse_codestream(std::span<const std::uint8_t> codestream, jp2::ImageBoxes boxes,
                                                   const j2c::DecodeOptions& options, j2c::ByteBudget& budget);

// The last step of both parsers.
std::expected<void, DecodeError> resolve_alpha_and_color_space(Image& image);

}  // namespace folivane_jpeg2000::detail
