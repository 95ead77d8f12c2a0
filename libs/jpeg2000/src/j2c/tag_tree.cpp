/*
 * Keeps tag trees as flat runs of nodes in a vector that several trees can share, and decodes
 * their values bit by bit. A tree is named by the index of its root, which also stores the leaf
 * dimensions. Reading a leaf walks from the root down and leaves its progress in the nodes, so
 * calls must follow the order of the bitstream.
 */
#include "folivane_jpeg2000/j2c/tag_tree.hpp"

#include <array>

namespace folivane_jpeg2000::j2c::tag_tree {

namespace {

// Level sizes from the leaves (level 0) up to the 1 x 1 root.
unsigned levels(std::uint32_t width, std::uint32_t height, std::array<std::uint32_t, 33>& w,
                std::array<std::uint32_t, 33>& h) {
    // Halves both sides, rounding up: 5 x 3 leaves give 3 x 2, 2 x 1 and 1 x 1, so 4 levels.
    unsigned n = 0;
    w[0] = width;
    h[0] = height;
    while (w[n] > 1 || h[n] > 1) {
        w[n + 1] = (w[n] + 1) / 2;
        h[n + 1] = (h[n] + 1) / 2;
        ++n;
    }
    return n + 1;
}

}  // namespace

// For 5 x 3 leaves this is 15 + 6 + 2 + 1 = 24.
std::uint64_t node_count(std::uint32_t width, std::uint32_t height) {
    std::array<std::uint32_t, 33> w{}, h{};
    const unsigned n = levels(width, height, w, h);
    std::uint64_t total = 0;
    for (unsigned i = 0; i < n; ++i) total += std::uint64_t{w[i]} * h[i];
    return total;
}

// Needs at least one leaf, because the root node is written. Returns an index since a later resize
// may move the nodes.
std::uint32_t build(std::uint32_t width, std::uint32_t height, std::vector<TagNode>& nodes) {
    const auto root = static_cast<std::uint32_t>(nodes.size());
    nodes.resize(nodes.size() + node_count(width, height));
    nodes[root].leaf_width = width;
    nodes[root].leaf_height = height;
    return root;
}

// A result below the threshold is the leaf's final value; otherwise the value is only known to be
// at least that result. Running out of bits gives nullopt.
std::optional<std::uint32_t> read_tag_node(std::uint32_t root, std::uint32_t x, std::uint32_t y,
                                           reader::BitReader& reader, std::uint32_t lower_bound,
                                           std::uint32_t threshold, std::vector<TagNode>& nodes) {
    std::array<std::uint32_t, 33> w{}, h{};
    const unsigned n = levels(nodes[root].leaf_width, nodes[root].leaf_height, w, h);
    // Start of each level in the node list, coarsest (the root) first.
    std::uint64_t start = root;
    std::uint32_t low = lower_bound;
    for (unsigned level = n; level-- > 0;) {
        // In a 5 x 3 tree with root 0, leaf (4, 2) visits nodes 0, 2, 8 and 23.
        TagNode& node = nodes[start + std::uint64_t{y >> level} * w[level] + (x >> level)];
        // A child is never smaller than its parent, so the parent's value is the starting point
        // and costs no bits.
        if (node.value < low) node.value = low;
        while (!node.is_final) {
            // Checked before a bit is read, so a later call with a higher threshold resumes at
            // this node.
            if (node.value >= threshold) return node.value;
            auto bit = reader.read_bit();
            if (!bit) return std::nullopt;
            if (*bit)
                node.is_final = true;
            else
                ++node.value;
        }
        low = node.value;
        start += std::uint64_t{w[level]} * h[level];
    }
    return low;
}

}  // namespace folivane_jpeg2000::j2c::tag_tree
