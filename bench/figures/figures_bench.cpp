// The figure passes of block extraction and the PNG writer of the figure
// crops.
//
//   bench_figures    the Google Benchmark suites
//
// BM_DemoteFragmentTables runs the fragment-table pass over a generated
// block list of N pages (forty paragraphs, a chart's labels gridded as a
// sparse table and its "Figure N:" caption on every page). Every table needs
// the caption search, so a search over the whole list per table would grow
// with the square of the page count; the time per page must stay flat from
// 10 to 4,000 pages (the benchmark reports it as items per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/markdown_images.hpp"

namespace {

using pdf_engine::blocks::Block;

Block block(std::string text, std::size_t page, pdf_engine::text::Box box,
            pdf_engine::blocks::BlockKind kind = pdf_engine::blocks::Paragraph{}) {
    Block b;
    b.kind = kind;
    b.text = std::move(text);
    b.page = page;
    b.bbox = box;
    return b;
}

std::vector<Block> chart_pages(std::size_t pages) {
    std::vector<Block> list;
    list.reserve(pages * 46);
    for (std::size_t p = 0; p < pages; ++p) {
        for (int i = 0; i < 20; ++i)
            list.push_back(block("A line of body text above the chart that runs on.", p,
                                 {72, 760.0 - 12 * i, 540, 770.0 - 12 * i}));
        const char* labels[] = {"12", "3%", "7", "A"};
        const std::uint16_t rows[] = {0, 0, 1, 2};
        const std::uint16_t cols[] = {0, 2, 1, 2};
        for (int c = 0; c < 4; ++c) {
            const double x = 100 + 50.0 * cols[c];
            const double y = 500 - 15.0 * rows[c];
            list.push_back(block(labels[c], p, {x, y - 10, x + 40, y},
                                 pdf_engine::blocks::TableCell{false, rows[c], cols[c], 1, 1}));
        }
        list.push_back(block("Figure " + std::to_string(p + 1) + ": Revenue by region", p, {90, 420, 300, 432}));
        for (int i = 0; i < 20; ++i)
            list.push_back(block("A line of body text below the chart that runs on.", p,
                                 {72, 400.0 - 12 * i, 540, 410.0 - 12 * i}));
    }
    return list;
}

void BM_DemoteFragmentTables(benchmark::State& state) {
    const auto pages = static_cast<std::size_t>(state.range(0));
    const auto source = chart_pages(pages);
    for (auto _ : state) {
        state.PauseTiming();
        auto list = source;
        state.ResumeTiming();
        pdf_engine::document::PdfDocument::demote_fragment_tables(list);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pages));
}
BENCHMARK(BM_DemoteFragmentTables)->Arg(10)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_FinishBlocksWithFigures(benchmark::State& state) {
    const auto pages = static_cast<std::size_t>(state.range(0));
    const auto source = chart_pages(pages);
    std::vector<std::vector<pdf_engine::text::Box>> images(pages, {{72, 300, 300, 450}});
    std::vector<std::vector<pdf_engine::text::Box>> drawn(pages, {{320, 300, 540, 450}});
    for (auto _ : state) {
        state.PauseTiming();
        auto list = source;
        state.ResumeTiming();
        auto out = pdf_engine::document::PdfDocument::finish_blocks_with_figures(std::move(list), images, drawn, true);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pages));
}
BENCHMARK(BM_FinishBlocksWithFigures)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A 600 × 400 crop, about a quarter of a letter page at 150 dpi.
void BM_EncodePng(benchmark::State& state) {
    std::vector<std::uint8_t> rgb(600 * 400 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 31);
    for (auto _ : state) {
        auto png = pdf_engine::markdown_images::encode_png(600, 400, rgb);
        benchmark::DoNotOptimize(png);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb.size()));
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
