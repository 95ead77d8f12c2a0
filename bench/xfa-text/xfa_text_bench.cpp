// wrap_text of a 100 KB paragraph at widths of 100 to 500 points, and
// measure_width over the same text, with the built-in Helvetica widths.
// Goals: wrapping at least 50 MB/s, and at least 20x python_wrap.py's figure.
// The library prints bytes per second in units of 1024 x 1024 ("M/s");
// python_wrap.py prints millions of bytes, so multiply ours by 1.048576
// before taking the ratio.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "xfa_layout_engine/text.hpp"

namespace {

using xfa_layout_engine::text::wrap_text;
using xfa_layout_engine::types::FontMetrics;

// The paragraph python_wrap.py builds too: words of 1 to 12 letters, one blank between.
std::string paragraph() {
    std::mt19937 rng(27102);
    std::string text;
    while (text.size() < 100 * 1024) {
        if (!text.empty()) text += ' ';
        const int letters = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < letters; ++i) text += static_cast<char>('a' + rng() % 26);
    }
    return text;
}

void BM_WrapText(benchmark::State& state) {
    const std::string text = paragraph();
    const FontMetrics metrics;
    const double width = static_cast<double>(state.range(0));
    for (auto _ : state) {
        auto layout = wrap_text(text, metrics, false, width, 0, 0);
        benchmark::DoNotOptimize(layout.lines.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WrapText)->Arg(100)->Arg(200)->Arg(300)->Arg(500);

void BM_MeasureWidth(benchmark::State& state) {
    const std::string text = paragraph();
    const FontMetrics metrics;
    for (auto _ : state) benchmark::DoNotOptimize(metrics.measure_width(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MeasureWidth);

}  // namespace

BENCHMARK_MAIN();
