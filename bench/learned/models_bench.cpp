// Nanoseconds per tree and per vector of the node-table walk, on synthetic
// models of the shipped shapes: 200 trees of 31 leaves and depth 6 over 35
// inputs (the table judge), and 320 four-class trees of depth 8 over 105
// inputs (the line classes), with 10 % of the inputs missing.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "learned/models/evaluate.hpp"

namespace models = pdf_engine::learned::models;

namespace {

struct Synthetic {
    std::vector<models::Node> nodes;
    std::vector<std::uint32_t> trees;
    std::vector<std::uint32_t> parts;
    models::Model view(std::size_t outputs) const { return {nodes, trees, parts, outputs}; }
};

// Grows each tree by splitting a random leaf above the depth limit until it
// has `leaves` leaves, then lists it depth first.
Synthetic make_model(std::size_t tree_count, std::size_t leaves, std::size_t depth, std::size_t inputs,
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

std::vector<std::vector<double>> make_vectors(std::size_t inputs, std::size_t count) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uniform(-1.2, 1.2);
    std::vector<std::vector<double>> out(count, std::vector<double>(inputs));
    for (auto& x : out) {
        for (double& v : x) v = rng() % 10 == 0 ? std::numeric_limits<double>::quiet_NaN() : uniform(rng);
    }
    return out;
}

void BM_judge_shape(benchmark::State& state) {
    Synthetic model = make_model(200, 31, 6, 35, 1);
    model.parts = {0, 173, 200};
    models::Model view = model.view(1);
    auto vectors = make_vectors(35, 256);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& x = vectors[i++ % vectors.size()];
        double m = models::add_part(view, 1, x, models::add_part(view, 0, x, 0.0));
        benchmark::DoNotOptimize(m);
    }
    state.counters["ns_per_tree"] = benchmark::Counter(static_cast<double>(state.iterations()) * 200,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_judge_shape);

void BM_line_classes_shape(benchmark::State& state) {
    Synthetic model = make_model(320, 31, 8, 105, 2);
    model.parts = {0, 161, 315, 320};
    models::Model view = model.view(4);
    auto vectors = make_vectors(105, 256);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& x = vectors[i++ % vectors.size()];
        auto m = models::add_part4(view, 1, x, models::add_part4(view, 0, x, {0.0, 0.0, 0.0, 0.0}));
        m = models::add_trees4(view, 315, 320, x, m);
        benchmark::DoNotOptimize(m);
    }
    state.counters["ns_per_tree"] = benchmark::Counter(static_cast<double>(state.iterations()) * 320,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_line_classes_shape);

}  // namespace

BENCHMARK_MAIN();
