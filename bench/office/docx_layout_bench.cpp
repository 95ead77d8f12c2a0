// Grid finding on a page of 4,000 rules (the most a page keeps), which tests
// every pair of rules: one lattice of 2,000 horizontal and 2,000 vertical
// lines, and 400 small ruled tables of ten lines each. Goal: under 50 ms.
// Beside it the whole page layout of a dense text page with ruled tables.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vector>

#include "pdf_docx/layout.hpp"

namespace {

using pdf_docx::rules::Rule;

std::vector<Rule> lattice() {
    std::vector<Rule> rules;
    for (int i = 0; i < 2000; ++i) rules.push_back({0, i * 0.4, 600, i * 0.4});
    for (int i = 0; i < 2000; ++i) rules.push_back({i * 0.3, 0, i * 0.3, 800});
    return rules;
}

std::vector<Rule> small_tables() {
    std::vector<Rule> rules;
    for (int t = 0; t < 400; ++t) {
        const double x = (t % 20) * 30.0, y = (t / 20) * 40.0;
        for (int r = 0; r < 5; ++r) rules.push_back({x, y + r * 5.0, x + 20, y + r * 5.0});
        for (int c = 0; c < 5; ++c) rules.push_back({x + c * 5.0, y, x + c * 5.0, y + 20});
    }
    return rules;
}

void BM_FindGrids(benchmark::State& state, std::vector<Rule> (*make)()) {
    const auto rules = make();
    std::size_t grids = 0;
    for (auto _ : state) {
        auto found = pdf_docx::layout::find_grids(rules);
        grids = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["rules"] = static_cast<double>(rules.size());
    state.counters["grids"] = static_cast<double>(grids);
}
BENCHMARK_CAPTURE(BM_FindGrids, lattice, lattice)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindGrids, small_tables, small_tables)->Unit(benchmark::kMillisecond);

void BM_AnalyzePage(benchmark::State& state) {
    const auto rules = small_tables();
    std::vector<pdf_docx::layout::TextBlock> blocks;
    for (int i = 0; i < 3000; ++i) {
        pdf_docx::layout::TextBlock b;
        b.text = fmt::format("word{}", i);
        const double x = (i % 60) * 10.0, y = 800 - (i / 60) * 14.0;
        b.bbox = {x, y, x + 8, y + 9};
        b.rendered_size = 9;
        blocks.push_back(std::move(b));
    }
    for (auto _ : state) {
        auto elements = pdf_docx::layout::analyze_page_with_rules(blocks, rules);
        benchmark::DoNotOptimize(elements.data());
    }
}
BENCHMARK(BM_AnalyzePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
