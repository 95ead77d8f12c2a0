// Lanczos3 downsampling of 8-bit RGB and RGBA images, as an area-adaptive
// separable convolution: when shrinking by a factor s the kernel spans 3·s
// source pixels on each side, so every source pixel contributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_render::resample {

// `channels` is 1 (grey), 3 (RGB) or 4 (RGBA, straight alpha: colours are weighted by
// their alpha so transparent pixels lend no colour). Returns target_width ×
// target_height pixels; the source must hold width × height pixels. Sizes of
// 0 give an empty result.
std::vector<std::uint8_t> lanczos3(std::span<const std::uint8_t> src, std::uint32_t width, std::uint32_t height,
                                   int channels, std::uint32_t target_width, std::uint32_t target_height);

// The one channel of RGB data whose `pixels` pixels all have three equal
// channels (grey images drawn in colour), or none.
std::optional<std::vector<std::uint8_t>> grey_plane(std::span<const std::uint8_t> rgb, std::size_t pixels);

}  // namespace pdf_render::resample
