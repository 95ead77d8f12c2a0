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
#include "synthetic_model.hpp"

namespace models = pdf_engine::learned::models;

namespace {

using folivane_bench_learned::make_model;
using folivane_bench_learned::make_vectors;
using folivane_bench_learned::Synthetic;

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
