#include "learned/models/evaluate.hpp"

#include <cmath>

namespace pdf_engine::learned::models {

double walk(const Tree& tree, std::span<const double> x) {
    std::uint32_t at = 0;
    for (;;) {
        const Node& node = tree.nodes[at];
        if (node.rule == static_cast<std::uint8_t>(Rule::leaf)) {
            return node.value;
        }
        double v = x[node.feature];
        if (std::isnan(v)) {
            if (node.rule == static_cast<std::uint8_t>(Rule::left)) {
                at = node.yes;
                continue;
            }
            if (node.rule == static_cast<std::uint8_t>(Rule::right)) {
                at = node.no;
                continue;
            }
            // Rule zero: the node alone reads the missing value as +0.0.
            v = 0.0;
        }
        at = v <= node.value ? node.yes : node.no;
    }
}

double add_part(const Model& model, std::size_t part, std::span<const double> x, double running) {
    // One addition per tree, in tree order: regrouping would move the last bits.
    double s = running;
    for (std::size_t t = model.part_starts[part]; t < model.part_starts[part + 1]; ++t) {
        s = s + walk(model.tree(t), x);
    }
    return s;
}

std::array<double, 4> add_trees4(const Model& model, std::size_t first, std::size_t last, std::span<const double> x,
                                 std::array<double, 4> running) {
    for (std::size_t t = first; t < last; ++t) {
        double& s = running[t % 4];
        s = s + walk(model.tree(t), x);
    }
    return running;
}

std::array<double, 4> add_part4(const Model& model, std::size_t part, std::span<const double> x,
                                std::array<double, 4> running) {
    return add_trees4(model, model.part_starts[part], model.part_starts[part + 1], x, running);
}

}  // namespace pdf_engine::learned::models
