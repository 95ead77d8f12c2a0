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
#include "learned/models/generated.hpp"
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

// The shipped line models as the build compiled them, whole, per scored
// line: the cost a page pays per line once their stages run. Seeded vectors
// stand in for line rows, so the paths are not a real page's; depth bounds
// them all the same.
void shipped_model(benchmark::State& state, const models::Model* model, std::size_t inputs) {
    if (model == nullptr) {
        state.SkipWithError("model not shipped");
        return;
    }
    auto vectors = make_vectors(inputs, 256);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& x = vectors[i++ % vectors.size()];
        if (model->outputs == 4) {
            auto m = models::add_trees4(*model, 0, model->tree_count(), x, {0.0, 0.0, 0.0, 0.0});
            benchmark::DoNotOptimize(m);
        } else {
            double m = 0.0;
            for (std::size_t p = 0; p < model->part_count(); ++p) m = models::add_part(*model, p, x, m);
            benchmark::DoNotOptimize(m);
        }
    }
    state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(shipped_model, line_classes, models::generated::line_classes(), 105);
BENCHMARK_CAPTURE(shipped_model, list_opens, models::generated::list_opens(), 23);
BENCHMARK_CAPTURE(shipped_model, heading_lines, models::generated::heading_lines(), 105);
BENCHMARK_CAPTURE(shipped_model, caption_lines, models::generated::caption_lines(), 109);

}  // namespace

BENCHMARK_MAIN();
