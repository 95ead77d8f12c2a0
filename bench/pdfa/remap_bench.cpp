// remap_clause_numbers on 100,000 issues: a mix of tags the table renumbers,
// tags it leaves alone and suppressed ones, as a large report holds them.
// Goal: under 10 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdf_compliance/pdfa/clause_map.hpp"

namespace {

// Cycles through the ten tags by index, so each lands on exactly 10,000 issues; issue 13, for
// example, gets TAGS[3], "6.2.6-img".
std::vector<pdf_compliance::ComplianceIssue> issues() {
    constexpr std::string_view TAGS[] = {"6.1.2",      "6.2.6",     "6.3.4",   "6.2.6-img", "6.1.13",
                                         "6.2.11.4.1", "6.6.2.3.1", "6.1.7.1", "6.5.2",     "6.3.7-cmap"};
    std::vector<pdf_compliance::ComplianceIssue> out;
    out.reserve(100'000);
    for (std::size_t i = 0; i < 100'000; ++i) {
        out.push_back({std::string(TAGS[i % std::size(TAGS)]), "Font F1 is not embedded", "page 12",
                       pdf_compliance::Severity::Error});
    }
    return out;
}

void BM_Remap(benchmark::State& state, pdf_compliance::PdfALevel level) {
    // Built once per run and left untouched, so every iteration starts from the same tags;
    // remapping one vector repeatedly would feed it tags already renumbered.
    const auto base = issues();
    for (auto _ : state) {
        // Copying 100,000 issues with their strings would otherwise count towards the measured
        // time.
        state.PauseTiming();
        auto copy = base;
        state.ResumeTiming();
        pdf_compliance::pdfa::remap_clause_numbers(copy, level);
        benchmark::DoNotOptimize(copy.data());
    }
    // Counts issues, not calls, so the reported rate is issues per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * base.size()));
}

// The last argument becomes the level; milliseconds allow direct comparison with the 10 ms goal.
BENCHMARK_CAPTURE(BM_Remap, part1, pdf_compliance::PdfALevel::A1b)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Remap, part2, pdf_compliance::PdfALevel::A2b)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Remap, part4, pdf_compliance::PdfALevel::A4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
