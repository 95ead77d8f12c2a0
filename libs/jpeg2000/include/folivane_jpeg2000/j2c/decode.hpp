// The reusable working storage of a tile decode.
#pragma once

#include <cstdint>
#include <vector>

#include "folivane_jpeg2000/j2c/build.hpp"
#include "folivane_jpeg2000/j2c/tag_tree.hpp"

namespace folivane_jpeg2000::j2c::decode {

struct TileDecompositions {
    std::uint32_t decompositions_start = 0, decompositions_end = 0;
    // The lowest resolution's LowLow band.
    std::uint32_t ll_sub_band = 0;
};

struct DecompositionStorage {
    std::vector<build::Layer> layers;
    std::vector<build::CodeBlock> code_blocks;
    std::vector<build::Precinct> precincts;
    std::vector<tag_tree::TagNode> tag_tree_nodes;
    std::vector<build::SubBand> sub_bands;
    std::vector<build::Decomposition> decompositions;
    std::vector<TileDecompositions> tile_decompositions;
    std::vector<float> coefficients;

    // Empties the lists, keeping their allocations (the coefficients are resized by the next build).
    void clear() {
        layers.clear();
        code_blocks.clear();
        precincts.clear();
        tag_tree_nodes.clear();
        sub_bands.clear();
        decompositions.clear();
        tile_decompositions.clear();
    }
};

}  // namespace folivane_jpeg2000::j2c::decode
