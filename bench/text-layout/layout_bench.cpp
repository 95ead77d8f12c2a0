// Page segmentation of synthetic pages: one column of prose, two columns
// under a heading, and a table grid. The spans look like a text device's:
// one span per word with one box per character.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdf_engine/text/segment.hpp"

namespace {

using pdf_engine::text::TextSpan;

TextSpan word(const std::string& text, double x, double y, double size) {
    TextSpan s;
    s.text = text;
    s.x = x;
    s.y = y;
    s.font_size = size;
    s.height = size;
    s.width = 0.5 * size * static_cast<double>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const double x0 = x + 0.5 * size * static_cast<double>(i);
        s.char_bounds.push_back({x0, y - 0.2 * size, x0 + 0.5 * size, y + 0.8 * size});
    }
    return s;
}

// Lines of words between left and right, from top down, `lines` lines with
// a paragraph gap every eight lines.
void column(std::vector<TextSpan>& out, double left, double right, double top, int lines) {
    static const char* const words[] = {"segment", "the", "page", "into", "blocks", "of", "text", "reading", "order"};
    double y = top;
    for (int l = 0; l < lines; ++l) {
        double x = left;
        for (int w = 0; x < right - 40; ++w) {
            auto s = word(words[(l + w) % 9], x, y, 10);
            x += s.width + 2.5;
            out.push_back(std::move(s));
        }
        y -= (l % 8 == 7) ? 24 : 12;
    }
}

std::vector<TextSpan> one_column() {
    std::vector<TextSpan> spans;
    column(spans, 72, 540, 740, 56);
    return spans;
}

std::vector<TextSpan> two_columns() {
    std::vector<TextSpan> spans;
    spans.push_back(word("A heading across the page", 72, 760, 16));
    column(spans, 72, 290, 720, 52);
    column(spans, 320, 540, 720, 52);
    return spans;
}

std::vector<TextSpan> grid() {
    std::vector<TextSpan> spans;
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 6; ++c)
            spans.push_back(word(r % 3 == 0 ? "12.50" : "cell", 72 + 80.0 * c, 740 - 13.0 * r, 9));
    return spans;
}

template <std::vector<TextSpan> (*Page)()>
void segment(benchmark::State& state) {
    const auto page = Page();
    for (auto _ : state) {
        auto blocks = pdf_engine::text::group_spans_into_blocks(page, {});
        benchmark::DoNotOptimize(blocks);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

BENCHMARK(segment<one_column>)->Name("segment/one_column");
BENCHMARK(segment<two_columns>)->Name("segment/two_columns");
BENCHMARK(segment<grid>)->Name("segment/grid");

}  // namespace

BENCHMARK_MAIN();
