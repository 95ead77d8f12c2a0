// Tag trees: the quad-trees that packet headers use for code-block
// inclusion and for the number of missing most significant bit-planes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "folivane_jpeg2000/reader.hpp"

namespace folivane_jpeg2000::j2c::tag_tree {

struct TagNode {
    std::uint32_t value = 0;
    bool is_final = false;
    // Set on a tree's root only: the leaf grid the tree was built for.
    std::uint32_t leaf_width = 0;
    std::uint32_t leaf_height = 0;
};

// The nodes a tree over a width x height leaf grid needs.
std::uint64_t node_count(std::uint32_t width, std::uint32_t height);

// Appends a tree over width x height leaves (both at least 1) and returns its
// root's index. The tree is laid out root first, then each finer level in
// raster order, the leaves last.
std::uint32_t build(std::uint32_t width, std::uint32_t height, std::vector<TagNode>& nodes);

// Decodes from the root down to leaf (x, y). Each node on the path starts at
// least at `lower_bound` and at its parent's value and goes up by one per 0
// bit until a 1 bit makes it final or it reaches `threshold`. Returns the
// leaf's value, a value not below the threshold when decoding stopped there,
// or nothing when a bit cannot be read. Nodes keep their state between calls.
std::optional<std::uint32_t> read_tag_node(std::uint32_t root, std::uint32_t x, std::uint32_t y,
                                           reader::BitReader& reader, std::uint32_t lower_bound,
                                           std::uint32_t threshold, std::vector<TagNode>& nodes);

}  // namespace folivane_jpeg2000::j2c::tag_tree
