// The table finders on synthetic groups of lines.
//
// Goal: a group is a few dozen lines on a typical page and a few hundred at
// most; `find` and `find_whole` should stay below 0.5 ms for 40 rows of a
// six-column table, grow no worse than linearly (below 5 ms for 400 rows)
// and take below 0.5 ms for 400 lines of running text, so that the
// paragraph builder's per-group call never dominates a page.
//
// With --repair CELLS.json or --repair-corpus FILE... it runs the table-cell
// repairs instead (repair_main.cpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "pdf_engine/tables/tables.hpp"

namespace {

using pdf_engine::tables::Row;
using pdf_engine::text::TextBlock;
using pdf_engine::text::TextSpan;

struct Fixture {
    std::deque<TextBlock> store;
    std::vector<const TextBlock*> lines;
    std::vector<Row> rows;

    void add(const std::vector<std::pair<double, std::string>>& cells) {
        const double y = 780.0 - 12.0 * static_cast<double>(rows.size());
        TextBlock line;
        Row row{lines.size(), lines.size() + 1, 1e300, -1e300, y + 8, y - 2, 10.0, false};
        for (const auto& [x, text] : cells) {
            TextSpan s;
            s.text = text;
            s.x = x;
            s.y = y;
            s.font_size = 10.0;
            s.height = 10.0;
            s.width = 5.0 * static_cast<double>(text.size());
            row.x0 = std::min(row.x0, s.x);
            row.x1 = std::max(row.x1, s.x + s.width);
            line.spans.push_back(std::move(s));
        }
        store.push_back(std::move(line));
        lines.push_back(&store.back());
        rows.push_back(row);
    }
};

Fixture table(std::size_t n) {
    Fixture f;
    for (std::size_t r = 0; r < n; ++r) {
        std::vector<std::pair<double, std::string>> cells;
        for (std::size_t c = 0; c < 6; ++c)
            cells.emplace_back(40.0 + 90.0 * static_cast<double>(c), "v" + std::to_string(r * 6 + c));
        // Every seventh row leaves a column empty, every eleventh is a lone label.
        if (r % 7 == 3) cells.erase(cells.begin() + 2);
        if (r % 11 == 5) cells.resize(1);
        f.add(cells);
    }
    return f;
}

Fixture prose(std::size_t n) {
    Fixture f;
    for (std::size_t r = 0; r < n; ++r)
        f.add({{40.0, "Running text of a page that reads as prose, line " + std::to_string(r)}});
    return f;
}

void BM_FindTable(benchmark::State& state) {
    const Fixture f = table(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(pdf_engine::tables::find(f.lines, f.rows, {}));
}
BENCHMARK(BM_FindTable)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_FindWholeTable(benchmark::State& state) {
    const Fixture f = table(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(pdf_engine::tables::find_whole(f.lines, f.rows, {}));
}
BENCHMARK(BM_FindWholeTable)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_FindProse(benchmark::State& state) {
    const Fixture f = prose(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(pdf_engine::tables::find(f.lines, f.rows, {}));
}
BENCHMARK(BM_FindProse)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace

int repair_main(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "--repair" || std::string(argv[1]) == "--repair-corpus"))
        return repair_main(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
