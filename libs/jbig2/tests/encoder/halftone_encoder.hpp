// Pattern dictionaries and halftone regions for tests: ordered-dither
// patterns, gray values quantised from a grey image, the Gray-coded
// bitplanes (MMR or arithmetic, with or without the skip bitmap) and the
// region the grid draws, worked out pixel by pixel. Shares no code with
// the decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder.hpp"

namespace jbig2_test {

// `levels` patterns of size x size, pattern g with about g / (levels - 1)
// of its pixels black, filled in Bayer order (for sizes up to 16; larger
// patterns repeat the 16 x 16 matrix).
std::vector<Pixels> dither_patterns(std::uint32_t width, std::uint32_t height, std::uint32_t levels);

// A pattern dictionary segment's data: the patterns side by side as one
// collective bitmap, MMR or arithmetic with template `template_` and the
// first adaptive pixel one pattern to the left.
std::vector<std::uint8_t> pattern_dictionary_data(const std::vector<Pixels>& patterns, bool mmr, int template_);

struct HalftoneOptions {
    bool mmr = false;
    int template_ = 0;
    bool enable_skip = false;
    int combop = 0;  // HCOMBOP
    bool default_pixel = false;
    std::uint32_t grid_width = 0, grid_height = 0;
    std::int32_t grid_x = 0, grid_y = 0;  // 1/256 pixel
    std::uint16_t rx = 0, ry = 0;         // 1/256 pixel
};

// The top left pixel of cell (ng, mg).
void cell_position(const HalftoneOptions& o, std::int64_t mg, std::int64_t ng, std::int64_t& x, std::int64_t& y);

// A halftone region segment's data (region information included) for the
// gray values (grid row by row, below the number of patterns).
std::vector<std::uint8_t> halftone_region_data(std::uint32_t width, std::uint32_t height, std::int32_t x,
                                               std::int32_t y, unsigned op, const std::vector<std::uint32_t>& values,
                                               const std::vector<Pixels>& patterns, const HalftoneOptions& o);

// The region the grid draws.
Pixels render_halftone(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& values,
                       const std::vector<Pixels>& patterns, const HalftoneOptions& o);

// A grey image (0 black .. 255 white) sampled at the cells' centres and
// quantised to `levels` gray values (0 white .. levels - 1 black).
std::vector<std::uint32_t> quantise(const std::vector<std::uint8_t>& grey, std::uint32_t grey_width,
                                    std::uint32_t grey_height, const HalftoneOptions& o, std::uint32_t pattern_width,
                                    std::uint32_t pattern_height, std::uint32_t levels);

}  // namespace jbig2_test
