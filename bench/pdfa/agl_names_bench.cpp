// is_valid_agl_glyph_name over every name of the Adobe Glyph List, read
// from the copy Debian's python3-fonttools ships (its "name;XXXX" lines),
// and over names it rejects. Goal: under 50 ns per name.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "pdf_compliance/check/font_encodings.hpp"

namespace {

// Times the glyph-name check over two lists, each built once per process: names parsed out of a
// text file, and those same names with ".sc" appended. Both benchmarks hand their list to one
// runner, which does the timing and the counters. The lists are made before the runner starts, so
// file reading and string building stay out of the measured loop. Without the file both lists are
// empty, and each benchmark ends as skipped with an error.
const std::vector<std::string>& agl_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        std::ifstream in("/usr/lib/python3/dist-packages/fontTools/agl.py");
        for (std::string line; std::getline(in, line);) {
            const auto semicolon = line.find(';');
            if (semicolon == std::string::npos || semicolon == 0 || line[0] == '#') continue;
            const std::string rest = line.substr(semicolon + 1);
            // Keeps "A;0041" and entries with several code points, whose separator is the space;
            // other text that happens to hold a semicolon is dropped here.
            if (rest.empty() || rest.find_first_not_of("0123456789ABCDEF ") != std::string::npos) continue;
            out.push_back(line.substr(0, semicolon));
        }
        return out;
    }();
    return names;
}

void run_names(benchmark::State& state, const std::vector<std::string>& names) {
    if (names.empty()) {
        state.SkipWithError("no glyph list: install python3-fonttools");
        return;
    }
    std::size_t accepted = 0;
    for (auto _ : state) {
        for (const std::string& name : names) accepted += pdf_compliance::check::is_valid_agl_glyph_name(name);
        benchmark::DoNotOptimize(accepted);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
    state.counters["names"] = static_cast<double>(names.size());
    // Rate plus invert gives seconds per name: 4,000,000 names in 0.2 s is 2e7 per second,
    // inverted 5e-8, which the console shows as 50n.
    state.counters["ns_per_name"] =
        benchmark::Counter(static_cast<double>(state.iterations() * names.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_AglNames(benchmark::State& state) { run_names(state, agl_names()); }

void BM_RejectedNames(benchmark::State& state) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const std::string& name : agl_names()) out.push_back(name + ".sc");
        return out;
    }();
    run_names(state, names);
}

BENCHMARK(BM_AglNames);
BENCHMARK(BM_RejectedNames);

}  // namespace

BENCHMARK_MAIN();
