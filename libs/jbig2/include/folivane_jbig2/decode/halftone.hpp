// Halftone regions: a grid of cells, one gray value per cell from a
// gray-scale image, each cell drawn as the pattern of its value at a place
// that follows a rotated, scaled grid in 1/256 pixel.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "folivane_jbig2/bitmap.hpp"
#include "folivane_jbig2/budget.hpp"
#include "folivane_jbig2/decode/pattern.hpp"
#include "folivane_jbig2/reader.hpp"
#include "folivane_jbig2/region.hpp"

namespace folivane_jbig2::decode::halftone {

inline constexpr std::uint32_t MAX_GRID_SIDE = 65535;
// The most grid cells times bitplanes one region may decode. Within the
// memory budget a grid can still hold over 200 million cells, each decoded
// once per plane and drawn: 4096 x 4096 cells of 14 planes took 3.9 s of
// CPU. At this bound the worst case stays near 2 s; real halftones (a
// 600 dpi A4 page of 4 x 4 cells at 8 bits is 18 million) stay far below.
inline constexpr std::uint64_t MAX_GRID_PLANE_CELLS = std::uint64_t{1} << 27;

struct HalftoneRegionHeader {
    RegionSegmentInfo region_info;
    bool mmr = false;                                                                    // HMMR
    std::uint8_t template_ = 0;                                                          // HTEMPLATE
    bool enable_skip = false;                                                            // HENABLESKIP
    bitmap::CombinationOperator combination_operator = bitmap::CombinationOperator::Or;  // HCOMBOP
    bool default_pixel = false;                                                          // HDEFPIXEL
    std::uint32_t grid_width = 0;                                                        // HGW
    std::uint32_t grid_height = 0;                                                       // HGH
    std::int32_t grid_x = 0;                                                             // HGX
    std::int32_t grid_y = 0;                                                             // HGY
    std::uint16_t grid_vector_x = 0;                                                     // HRX
    std::uint16_t grid_vector_y = 0;                                                     // HRY
    std::span<const std::uint8_t> data;
};

std::expected<HalftoneRegionHeader, DecodeError> parse(Reader& reader);

// A new region bitmap (filled with HDEFPIXEL) at the region's place.
std::expected<bitmap::RegionBitmap, DecodeError> decode(const HalftoneRegionHeader& header,
                                                        const pattern::PatternDictionary& dictionary,
                                                        ContextBuffer& buffer, Budget* budget);
// Draws the grid into `target` as it stands.
std::expected<void, DecodeError> decode_into(const HalftoneRegionHeader& header,
                                             const pattern::PatternDictionary& dictionary, bitmap::Bitmap& target,
                                             ContextBuffer& buffer, Budget* budget);

// Draws pattern `value` of the dictionary with its top left pixel at (x, y)
// with `op`: from the pre-shifted rows when the pattern has them and lies
// wholly inside the target, else by `Bitmap::combine`. `force_general`
// always takes the combination (tests compare the two).
void draw_pattern(bitmap::Bitmap& target, const pattern::PatternDictionary& dictionary, std::uint32_t value,
                  std::int32_t x, std::int32_t y, bitmap::CombinationOperator op, bool force_general = false);

}  // namespace folivane_jbig2::decode::halftone
