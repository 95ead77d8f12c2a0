// Generic regions: the arithmetic procedure with its four templates and
// adaptive pixels, typical prediction, and MMR through the fax decoder.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "folivane_jbig2/arithmetic_decoder.hpp"
#include "folivane_jbig2/bitmap.hpp"
#include "folivane_jbig2/region.hpp"

namespace folivane_jbig2::decode::generic {

// An adaptive template pixel: offsets from the current pixel. Segment data
// holds signed bytes; pattern dictionaries hand in x down to -255.
struct AtPixel {
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend bool operator==(AtPixel, AtPixel) = default;
};

using AtPixels = std::array<AtPixel, 4>;

struct GenericRegionHeader {
    std::span<const std::uint8_t> data;
    AtPixels adaptive_template_pixels{};
    RegionSegmentInfo region;
    std::uint8_t template_ = 0;
    bool mmr = false;
    bool typical_prediction = false;
};

// The nominal pairs of each template.
AtPixels nominal_pixels(std::uint8_t template_);
// Context array sizes: 2^16, 2^13, 2^10, 2^10.
std::size_t context_size(std::uint8_t template_);

std::expected<GenericRegionHeader, DecodeError> parse(Reader& reader, bool unknown_length);
std::expected<AtPixels, DecodeError> parse_adaptive_template_pixels(Reader& reader, std::uint8_t template_);

std::expected<bitmap::RegionBitmap, DecodeError> decode(const GenericRegionHeader& header, ContextBuffer& buffer,
                                                        Budget* budget);
// Draws into `target` (zero, of its own size) from the coded data.
std::expected<void, DecodeError> decode_into(const GenericRegionHeader& header, bitmap::Bitmap& target,
                                             ContextBuffer& buffer);

// The arithmetic procedure over a whole bitmap, with template 0 to 3 (the
// two bits a header gives; a larger number runs as 3). `force_general` forms every
// context by reading the adaptive pixels one by one even at the nominal
// positions (the two ways must agree; tests run both). With `skip` (at
// least the target's size), pixels whose skip bit is set are not decoded
// and stay 0.
void decode_bitmap_arithmetic_coding(bitmap::Bitmap& target, arithmetic_decoder::ArithmeticDecoder& decoder,
                                     std::span<std::uint8_t> contexts, std::uint8_t template_, bool typical_prediction,
                                     const AtPixels& at, bool force_general = false,
                                     const bitmap::Bitmap* skip = nullptr);

// The MMR procedure; the bytes consumed, or MmrFailed.
std::expected<std::size_t, DecodeError> decode_bitmap_mmr(bitmap::Bitmap& target, std::span<const std::uint8_t> data);

}  // namespace folivane_jbig2::decode::generic
