#pragma once

// Scoring of the tree ensembles of the learned stages. A node sends a value
// to its first child when it is at most the threshold; a missing value (NaN)
// goes by the node's own rule; the leaves are added in tree order, one double
// addition each, onto a running margin. The node tables here are what the
// model-tables generator writes and what the model file reader builds, so the
// generated models and the tests walk the same code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pdf_engine::learned::models {

// What a NaN element does at a node. `leaf` marks a node that is a leaf.
enum class Rule : std::uint8_t { left = 0, right = 1, zero = 2, leaf = 3 };

// One node of a tree. For a leaf, `value` is the leaf value and the other
// fields are zero; otherwise `value` is the threshold and `yes`/`no` are the
// indices, within the tree, of the first (x <= t) and second child.
struct Node {
    double value;
    std::uint32_t yes;
    std::uint32_t no;
    std::uint16_t feature;
    std::uint8_t rule;
};

// One tree: its nodes, root first.
struct Tree {
    std::span<const Node> nodes;
};

// A whole ensemble as constant tables. `tree_starts` has one entry per tree
// and a last one past the end (node indices); `part_starts` likewise for the
// parts (tree indices). `outputs` is 1 or 4.
struct Model {
    std::span<const Node> nodes;
    std::span<const std::uint32_t> tree_starts;
    std::span<const std::uint32_t> part_starts;
    std::size_t outputs = 1;

    std::size_t tree_count() const { return tree_starts.empty() ? 0 : tree_starts.size() - 1; }
    std::size_t part_count() const { return part_starts.empty() ? 0 : part_starts.size() - 1; }
    Tree tree(std::size_t index) const {
        return Tree{nodes.subspan(tree_starts[index], tree_starts[index + 1] - tree_starts[index])};
    }
};

// The value of one tree for vector x.
double walk(const Tree& tree, std::span<const double> x);

// The running margin with the trees of one part added, in tree order.
double add_part(const Model& model, std::size_t part, std::span<const double> x, double running);

// The four-class form: tree k of the ensemble adds into class k mod 4, so a
// part that begins inside an iteration keeps the class of the whole ensemble.
std::array<double, 4> add_part4(const Model& model, std::size_t part, std::span<const double> x,
                                std::array<double, 4> running);

// Trees [first, last) of the model added into the four classes, for callers
// that score a few trees themselves (line classes' last five).
std::array<double, 4> add_trees4(const Model& model, std::size_t first, std::size_t last, std::span<const double> x,
                                 std::array<double, 4> running);

}  // namespace pdf_engine::learned::models
