// The two generated forms of one model, walked on the same vectors: the
// node tables the build ships (one loop over a table per tree) against the
// trees written out as nested branches (model-tables --branches), on the
// synthetic judge-shaped model of make_synthetic_models.cpp with 10 % of the
// inputs missing. Both must give the same margins bit for bit; the program
// stops before measuring when they do not.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

#include "learned/models/evaluate.hpp"
#include "synthetic_model.hpp"

namespace pdf_engine::learned::models::generated {
const Model* synthetic_judge();
double synthetic_judge_branches(const double* x, double running);
}  // namespace pdf_engine::learned::models::generated

namespace {

namespace models = pdf_engine::learned::models;
namespace gen = models::generated;

double tables(const std::vector<double>& x) {
    const models::Model& model = *gen::synthetic_judge();
    return models::add_part(model, 1, x, models::add_part(model, 0, x, 0.0));
}

const std::vector<std::vector<double>>& vectors() {
    static const auto v = folivane_bench_learned::make_vectors(35, 256);
    return v;
}

void BM_tables(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(tables(vectors()[i++ % vectors().size()]));
    state.counters["ns_per_tree"] = benchmark::Counter(static_cast<double>(state.iterations()) * 200,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_tables);

void BM_branches(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gen::synthetic_judge_branches(vectors()[i++ % vectors().size()].data(), 0.0));
    }
    state.counters["ns_per_tree"] = benchmark::Counter(static_cast<double>(state.iterations()) * 200,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_branches);

}  // namespace

int main(int argc, char** argv) {
    for (const auto& x : vectors()) {
        if (std::bit_cast<std::uint64_t>(tables(x)) !=
            std::bit_cast<std::uint64_t>(gen::synthetic_judge_branches(x.data(), 0.0))) {
            std::fprintf(stderr, "branches_bench: the two forms differ\n");
            return 1;
        }
    }
    std::printf("the two forms agree bit for bit on %zu vectors\n", vectors().size());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
