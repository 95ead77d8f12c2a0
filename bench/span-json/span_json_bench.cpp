// Writing a page's span list as JSON, the answer of the span-list command: a
// page of prose as a text device reports it, one span per word with one box
// per character, at coordinates that are not round (a page scaled from its
// own units: 17-digit numbers, as on real pages), and the same page at round
// coordinates.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdf_engine/text_info.hpp"

namespace {

using pdf_engine::text_info::TextSpanInfo;

std::vector<TextSpanInfo> page(double scale) {
    static const char* const words[] = {"writing", "the", "span", "list", "of", "a", "page", "as", "JSON", "text"};
    std::vector<TextSpanInfo> spans;
    double y = 740 * scale;
    for (int line = 0; line < 60; ++line, y -= 12.2 * scale) {
        double x = 72 * scale;
        for (int w = 0; w < 10; ++w) {
            TextSpanInfo s;
            s.text = words[(line + w) % 10];
            s.x = x;
            s.y = y;
            s.font_size = 10 * scale;
            s.height = s.font_size;
            s.font_name = "ABCDEF+CMR10";
            s.color = std::array<float, 3>{0.0f, 0.0f, 0.5019608f};
            for (std::size_t i = 0; i < s.text.size(); ++i) {
                const double x0 = x + 5.1 * scale * static_cast<double>(i);
                s.char_bounds.push_back({x0, y - 2.3 * scale, x0 + 5.1 * scale, y + 7.7 * scale});
            }
            s.width = 5.1 * scale * static_cast<double>(s.text.size());
            s.transform = std::array<double, 6>{s.font_size, 0, 0, s.font_size, x, y};
            x += s.width + 2.7 * scale;
            spans.push_back(std::move(s));
        }
    }
    return spans;
}

void write_page(benchmark::State& state, double scale) {
    const auto spans = page(scale);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto json = pdf_engine::text_info::to_json(std::span<const TextSpanInfo>(spans));
        bytes = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["spans"] = static_cast<double>(spans.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_SpanListUnroundCoordinates(benchmark::State& state) { write_page(state, 0.9772727272727273); }
void BM_SpanListRoundCoordinates(benchmark::State& state) { write_page(state, 1.0); }

BENCHMARK(BM_SpanListUnroundCoordinates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpanListRoundCoordinates)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
