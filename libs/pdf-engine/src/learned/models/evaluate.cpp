#include "learned/models/evaluate.hpp"

#include <cmath>

namespace pdf_engine::learned::models {

namespace {

// One step from node `at`: the child the value goes to, or `at` itself at a
// leaf. The child is chosen without branches: which way a value goes is a
// coin toss to the branch predictor. A leaf's fields are zero, so its feature
// names element 0, which every caller's vector has.
inline std::uint32_t step(const Node* nodes, std::uint32_t at, const double* x) {
    const Node& node = nodes[at];
    const double v = x[node.feature];
    const std::uint32_t rule = node.rule;
    // A comparison with a missing value (NaN) is false, so `le` alone is the
    // answer for a present value; a missing one goes first under rule left,
    // and under rule zero when +0.0 would.
    const std::uint32_t le = v <= node.value;
    const std::uint32_t missing = v != v;
    const std::uint32_t missing_first = static_cast<std::uint32_t>(rule == static_cast<std::uint8_t>(Rule::left)) |
                                        (static_cast<std::uint32_t>(rule == static_cast<std::uint8_t>(Rule::zero)) &
                                         static_cast<std::uint32_t>(0.0 <= node.value));
    const std::uint32_t first = le | (missing & missing_first);
    // Masks instead of conditionals, so the compiler cannot turn the choice
    // back into a branch.
    const std::uint32_t child = node.no ^ ((node.yes ^ node.no) & (0u - first));
    const std::uint32_t leaf = static_cast<std::uint32_t>(rule == static_cast<std::uint8_t>(Rule::leaf));
    return child ^ ((child ^ at) & (0u - leaf));
}

inline bool is_leaf(const Node* nodes, std::uint32_t at) {
    return nodes[at].rule == static_cast<std::uint8_t>(Rule::leaf);
}

// The trees of [first, last) walked four at a time, each leaf value handed
// to `add` in tree order. The four walks are independent, so the processor
// overlaps their node loads, which are what a single walk waits on; the
// additions stay one per tree and in order, so the margins keep every bit.
template <class Add>
void walk_trees(const Model& model, std::size_t first, std::size_t last, std::span<const double> x, Add&& add) {
    std::size_t t = first;
    if (!x.empty()) {
        const Node* all = model.nodes.data();
        const double* v = x.data();
        for (; t + 4 <= last; t += 4) {
            const Node* n0 = all + model.tree_starts[t];
            const Node* n1 = all + model.tree_starts[t + 1];
            const Node* n2 = all + model.tree_starts[t + 2];
            const Node* n3 = all + model.tree_starts[t + 3];
            std::uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            while (!(is_leaf(n0, a0) && is_leaf(n1, a1) && is_leaf(n2, a2) && is_leaf(n3, a3))) {
                a0 = step(n0, a0, v);
                a1 = step(n1, a1, v);
                a2 = step(n2, a2, v);
                a3 = step(n3, a3, v);
            }
            add(t, n0[a0].value);
            add(t + 1, n1[a1].value);
            add(t + 2, n2[a2].value);
            add(t + 3, n3[a3].value);
        }
    }
    for (; t < last; ++t) add(t, walk(model.tree(t), x));
}

}  // namespace

double walk(const Tree& tree, std::span<const double> x) {
    const Node* nodes = tree.nodes.data();
    std::uint32_t at = 0;
    while (!is_leaf(nodes, at)) at = step(nodes, at, x.data());
    return nodes[at].value;
}

double add_part(const Model& model, std::size_t part, std::span<const double> x, double running) {
    // One addition per tree, in tree order: regrouping would move the last bits.
    double s = running;
    walk_trees(model, model.part_starts[part], model.part_starts[part + 1], x,
               [&s](std::size_t, double leaf) { s = s + leaf; });
    return s;
}

std::array<double, 4> add_trees4(const Model& model, std::size_t first, std::size_t last, std::span<const double> x,
                                 std::array<double, 4> running) {
    walk_trees(model, first, last, x, [&running](std::size_t t, double leaf) {
        double& s = running[t % 4];
        s = s + leaf;
    });
    return running;
}

std::array<double, 4> add_part4(const Model& model, std::size_t part, std::span<const double> x,
                                std::array<double, 4> running) {
    return add_trees4(model, model.part_starts[part], model.part_starts[part + 1], x, running);
}

}  // namespace pdf_engine::learned::models
