// The Markdown writer and the workbook export.
//
//   bench_markdown                      the Google Benchmark suites
//   bench_markdown --corpus FILE...     per document: the block extraction
//                                       and the writer timed apart (best of
//                                       --runs N), the writer's share, and
//                                       the median share over the documents
//
// The corpus mode keeps the comparison inside one process, so the share is
// not blurred by start-up and by a busy machine as two program runs are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "folivane_lib/structured_export.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/markdown.hpp"

namespace {

using pdf_engine::blocks::Block;
namespace se = folivane_lib::structured_export;

// A generated table: a header row and `rows` rows of a label, two figures,
// a code with a leading zero and a date.
std::vector<se::ExtractedTable> generated_table(std::size_t rows) {
    se::ExtractedTable t;
    t.cells = {{"Item", 0, 0}, {"Amount", 0, 1}, {"Share", 0, 2}, {"Code", 0, 3}, {"Date", 0, 4}};
    // Rows start at 1 because row 0 is the header. The remainders bound the values: row 3000 has
    // amount 111000 % 100000 = 11000, and the day stays between 1 and 28, which exists in every
    // month.
    for (std::size_t r = 1; r <= rows; ++r) {
        t.cells.push_back({"Row label " + std::to_string(r), r, 0});
        t.cells.push_back({std::to_string(r * 37 % 100000), r, 1});
        t.cells.push_back({"0." + std::to_string(r % 1000), r, 2});
        t.cells.push_back({"0" + std::to_string(r), r, 3});
        t.cells.push_back({"2026-12-" + std::to_string(1 + r % 28), r, 4});
    }
    return {std::move(t)};
}

// The table is built before the loop, so its cost is left out of the timing.
void BM_Xlsx10000Rows(benchmark::State& state) {
    const auto tables = generated_table(10'000);
    for (auto _ : state) {
        auto bytes = se::workbook_bytes(tables);
        // SkipWithError does not leave the loop body by itself; the line below still runs before
        // the loop ends.
        if (!bytes) state.SkipWithError(bytes.error().c_str());
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Xlsx10000Rows)->Unit(benchmark::kMillisecond);

// Paragraphs of ten styled spans each.
std::vector<Block> styled_paragraphs(std::size_t count) {
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < count; ++i) {
        Block b;
        // Twenty paragraphs share a page: paragraph 45 lands on page 2, counted from 0.
        b.page = i / 20;
        for (int k = 0; k < 10; ++k) {
            pdf_engine::text::TextSpan s;
            s.text = "word" + std::to_string(k) + " and more";
            // Spans start 60 apart and are 50 wide, which leaves a gap of 10 between neighbours:
            // span 1 covers 132 to 182 and span 2 starts at 192.
            s.x = 72 + 60.0 * k;
            s.y = 700;
            s.font_size = 10;
            s.width = 50;
            // Spans 0, 3, 6 and 9 are bold, so the style changes several times within one
            // paragraph.
            s.is_bold = k % 3 == 0;
            s.is_monospace = false;
            // The block's text must match its spans joined by single spaces. Testing before the
            // append avoids a leading space.
            if (!b.text.empty()) b.text += ' ';
            b.text += s.text;
            b.spans.push_back(std::move(s));
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

void BM_RenderStyledParagraphs(benchmark::State& state) {
    const auto blocks = styled_paragraphs(static_cast<std::size_t>(state.range(0)));
    pdf_engine::markdown::MarkdownOptions options;
    options.detect_code = true;
    for (auto _ : state) benchmark::DoNotOptimize(pdf_engine::markdown::render_markdown(blocks, options));
    // An item is one paragraph, which makes the rates of the two sizes comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderStyledParagraphs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The steady clock cannot jump when the system time is adjusted, so a difference is never
// negative.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Returns 1 if no document yielded a share, for instance when all were refused, and 0 if at least
// one did.
int corpus(int argc, char** argv) {
    int runs = 3;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        // The value is taken by advancing i, so it is not read as a file name as well. atoi gives
        // 0 for text that is not a number, and the lower bound turns that into one run; with no
        // run at all there would be no blocks to write and no time to report.
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            files.emplace_back(argv[i]);
    }
    std::vector<double> shares;
    std::printf("file\tpages\tblocks\textract_s\twriter_s\twriter_share\n");
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto doc = pdf_engine::document::PdfDocument::open(std::move(bytes));
        if (!doc) {
            std::printf("%s\trefused\n", file.c_str());
            continue;
        }
        const pdf_engine::blocks::ExtractOptions options;
        // Larger than any real measurement, so the first run replaces it.
        double extract = 1e300, write = 1e300;
        std::vector<Block> blocks;
        bool failed = false;
        for (int r = 0; r < runs && !failed; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            auto got = doc->extract_blocks(options);
            // The time is taken before the result is looked at, which keeps the move of the blocks
            // out of it.
            extract = std::min(extract, seconds_since(t0));
            if (!got)
                failed = true;
            else
                blocks = std::move(*got);
        }
        // A failed document adds no share, so it does not shift the median.
        if (failed) {
            std::printf("%s\tfailed\n", file.c_str());
            continue;
        }
        // The writer's settings are derived from the options used for the extraction, so both
        // stages work from the same choices.
        const auto settings = pdf_engine::markdown::options_from(options);
        for (int r = 0; r < runs; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(pdf_engine::markdown::render_markdown(blocks, settings));
            write = std::min(write, seconds_since(t0));
        }
        // The best write over the best extraction, which may come from different runs: 0.002 s
        // against 0.050 s gives 0.04. It is a ratio to the extraction, not a part of the sum of
        // both.
        const double share = extract > 0 ? write / extract : 0;
        shares.push_back(share);
        std::printf("%s\t%zu\t%zu\t%.4f\t%.5f\t%.4f\n", file.c_str(), doc->page_count(), blocks.size(), extract, write,
                    share);
        // Shows finished documents at once during a long corpus, even when the output goes to a
        // pipe or a file.
        std::fflush(stdout);
    }
    if (shares.empty()) return 1;
    std::sort(shares.begin(), shares.end());
    // For an even number of documents this is the upper of the two middle values: with four
    // shares, index 2, the third smallest.
    std::printf("documents %zu\tmedian writer share %.4f\tmax %.4f\n", shares.size(), shares[shares.size() / 2],
                shares.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The mode is recognised as the first argument only, and before the benchmark library gets to
    // parse the command line.
    if (argc > 1 && std::strcmp(argv[1], "--corpus") == 0) return corpus(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
