// Generic refinement regions: each pixel's context mixes pixels already
// decoded in the region with pixels of a reference bitmap around the same
// place.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folivane_jbig2/arithmetic_decoder.hpp"
#include "folivane_jbig2/bitmap.hpp"
#include "folivane_jbig2/decode/generic.hpp"
#include "folivane_jbig2/region.hpp"

namespace folivane_jbig2::decode::generic_refinement {

using generic::AtPixel;

struct RefinementRegionHeader {
    std::vector<AtPixel> adaptive_template_pixels;  // two for template 0, none for template 1
    std::span<const std::uint8_t> data;
    RegionSegmentInfo region;
    bool template_ = false;  // true: template 1
    bool typical_prediction = false;
};

std::size_t context_size(bool template_);

std::expected<RefinementRegionHeader, DecodeError> parse(Reader& reader);
std::expected<bitmap::RegionBitmap, DecodeError> decode(const RefinementRegionHeader& header,
                                                        const bitmap::Bitmap& reference, ContextBuffer& buffer,
                                                        Budget* budget);
std::expected<void, DecodeError> decode_into(const RefinementRegionHeader& header, const bitmap::Bitmap& reference,
                                             bitmap::Bitmap& target, ContextBuffer& buffer);
// Decodes every pixel of `target` against `reference` offset by (dx, dy).
// `force_general` reads the adaptive pixels one by one even at their nominal
// place (tests compare both ways).
void decode_bitmap(arithmetic_decoder::ArithmeticDecoder& decoder, std::span<std::uint8_t> contexts,
                   bitmap::Bitmap& target, const bitmap::Bitmap& reference, std::int32_t dx, std::int32_t dy,
                   bool template_, std::span<const AtPixel> at, bool typical_prediction, bool force_general = false);

}  // namespace folivane_jbig2::decode::generic_refinement
