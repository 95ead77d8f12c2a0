// Synthetic tree ensembles of the learned models' shapes, for the benchmarks:
// random tests and leaves, every tree grown to its leaf count within a depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "learned/models/evaluate.hpp"

namespace folivane_bench_learned {

namespace models = pdf_engine::learned::models;

struct Synthetic {
    std::vector<models::Node> nodes;
    std::vector<std::uint32_t> trees;
    std::vector<std::uint32_t> parts;
    models::Model view(std::size_t outputs) const { return {nodes, trees, parts, outputs}; }
};

// Grows each tree by splitting a random leaf above the depth limit until it
// has `leaves` leaves, then lists it depth first.
inline Synthetic make_model(std::size_t tree_count, std::size_t leaves, std::size_t depth, std::size_t inputs,
                            std::uint32_t seed) {
    struct Grow {
        int yes = -1, no = -1;
        std::size_t depth = 0;
    };
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Synthetic out;
    for (std::size_t t = 0; t < tree_count; ++t) {
        std::vector<Grow> grow(1);
        std::size_t count = 1;
        for (int tries = 0; count < leaves && tries < 10000; ++tries) {
            std::size_t at = rng() % grow.size();
            if (grow[at].yes >= 0 || grow[at].depth >= depth) continue;
            grow[at].yes = static_cast<int>(grow.size());
            grow.push_back({-1, -1, grow[at].depth + 1});
            grow[at].no = static_cast<int>(grow.size());
            grow.push_back({-1, -1, grow[at].depth + 1});
            ++count;
        }
        out.trees.push_back(static_cast<std::uint32_t>(out.nodes.size()));
        std::size_t base = out.nodes.size();
        auto emit = [&](auto&& self, int at) -> void {
            std::size_t me = out.nodes.size() - base;
            out.nodes.push_back({uniform(rng), 0, 0, 0, static_cast<std::uint8_t>(models::Rule::leaf)});
            if (grow[at].yes < 0) return;
            models::Node node{uniform(rng), static_cast<std::uint32_t>(me + 1), 0,
                              static_cast<std::uint16_t>(rng() % inputs), static_cast<std::uint8_t>(rng() % 3)};
            self(self, grow[at].yes);
            node.no = static_cast<std::uint32_t>(out.nodes.size() - base);
            self(self, grow[at].no);
            out.nodes[base + me] = node;
        };
        emit(emit, 0);
    }
    out.trees.push_back(static_cast<std::uint32_t>(out.nodes.size()));
    return out;
}

// Vectors of uniform values with one element in ten missing.
inline std::vector<std::vector<double>> make_vectors(std::size_t inputs, std::size_t count) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uniform(-1.2, 1.2);
    std::vector<std::vector<double>> out(count, std::vector<double>(inputs));
    for (auto& x : out) {
        for (double& v : x) v = rng() % 10 == 0 ? std::numeric_limits<double>::quiet_NaN() : uniform(rng);
    }
    return out;
}

}  // namespace folivane_bench_learned
