// Gray-scale images of halftone regions: GSBPP bitplanes, Gray-coded, MMR
// or arithmetic, turned into one value per grid cell.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folivane_jbig2/bitmap.hpp"
#include "folivane_jbig2/budget.hpp"
#include "folivane_jbig2/region.hpp"

namespace folivane_jbig2::gray_scale {

struct GrayScaleParameters {
    const bitmap::Bitmap* skip = nullptr;  // GSKIP, when GSUSESKIP
    std::uint32_t bits_per_value = 0;      // GSBPP
    std::uint32_t width = 0;               // GSW
    std::uint32_t height = 0;              // GSH
    std::uint8_t template_ = 0;            // GSTEMPLATE
    bool mmr = false;                      // GSMMR
};

// GSW x GSH values, row by row; the charge pays for them.
struct GrayScaleImage {
    std::vector<std::uint32_t> values;
    Charge charge;
};

// Each plane is MMR-coded from the byte after the previous plane's end.
std::expected<GrayScaleImage, DecodeError> decode_mmr(std::span<const std::uint8_t> data,
                                                      const GrayScaleParameters& parameters, Budget* budget);
// All planes from one MQ decoder and one context array (the buffer's).
std::expected<GrayScaleImage, DecodeError> decode_arithmetic(std::span<const std::uint8_t> data,
                                                             const GrayScaleParameters& parameters,
                                                             ContextBuffer& buffer, Budget* budget);

}  // namespace folivane_jbig2::gray_scale
