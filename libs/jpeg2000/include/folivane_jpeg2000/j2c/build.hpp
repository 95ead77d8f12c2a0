// The partition of a tile into decompositions, sub-bands, precincts and
// code-blocks, with the tag trees of every precinct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "folivane_jpeg2000/error.hpp"
#include "folivane_jpeg2000/j2c.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"

namespace folivane_jpeg2000::j2c::decode {
struct DecompositionStorage;
}

namespace folivane_jpeg2000::j2c::build {

// Index 0 to 3; first word the horizontal filter, second the vertical.
enum class SubBandType : std::uint8_t { LowLow = 0, HighLow = 1, LowHigh = 2, HighHigh = 3 };

// What one layer contributes to one code-block; filled by the packet reader.
struct Layer {
    std::uint32_t segments_start = 0;
    std::uint32_t segments_end = 0;
};

struct CodeBlock {
    // In sub-band coordinates, clipped to the sub-band.
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Column and row in the precinct's code-block grid.
    std::uint32_t x_idx = 0, y_idx = 0;
    std::uint32_t layers_start = 0, layers_end = 0;
    std::uint8_t l_block = 3;
    std::uint8_t missing_bit_planes = 0;
    std::uint8_t number_of_coding_passes = 0;
    std::uint32_t non_empty_layer_count = 0;
    bool has_been_included = false;
};

inline constexpr std::uint32_t NO_TREE = 0xFFFFFFFFu;

struct Precinct {
    std::uint32_t code_blocks_start = 0, code_blocks_end = 0;
    // The precinct's code-block grid.
    std::uint32_t code_blocks_x = 0, code_blocks_y = 0;
    // Roots in the tag-tree node list; NO_TREE for a precinct without code-blocks.
    std::uint32_t code_block_inclusion_tree = NO_TREE;
    std::uint32_t zero_bitplane_tree = NO_TREE;
};

struct SubBand {
    // In sub-band coordinates; x1 - x0 is the row length of its samples.
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t precincts_start = 0, precincts_end = 0;
    std::size_t coefficients_start = 0, coefficients_end = 0;
    SubBandType sub_band_type = SubBandType::LowLow;
    std::uint8_t resolution = 0;
    // The code-block size in this band (the code-style size bounded by the precinct).
    std::uint8_t code_block_width_exponent = 0;
    std::uint8_t code_block_height_exponent = 0;

    std::uint32_t width() const { return x1 - x0; }
    std::uint32_t height() const { return y1 - y0; }
};

struct Decomposition {
    // The resolution this level reconstructs, in its own coordinates.
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t sub_bands[3] = {0, 0, 0};  // HighLow, LowHigh, HighHigh
};

// Fills the storage (whose lists the caller emptied) for every component of
// the tile, charging every list against the budget first.
std::expected<void, DecodeError> build(const tile::Tile& tile, decode::DecompositionStorage& storage,
                                       std::uint8_t skipped_resolution_levels, ByteBudget& budget);

}  // namespace folivane_jpeg2000::j2c::build
