// Structured page segmentation (paragraph, list-item and table-cell blocks).
//
// Without arguments (or with Google Benchmark flags): synthetic pages through
// the structured entry — prose, prose around a table, a contents list.
//
// With --corpus: every page of each PDF given through the text device's
// paragraph-block output, one line per document (pages, blocks, table cells,
// mean and slowest milliseconds per page for the segmentation alone), then
// the totals.
//
// With --dump, every block is printed too (page, kind, row and column of a
// cell, text).
//
//   bench_paragraph_blocks --corpus [--dump] [--password PW] FILE...
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "pdf_engine/blocks/paragraph_blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/geometry.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"

namespace {

using pdf_engine::text::TextSpan;

// Lays out one span with a made-up font in which each byte is half the font size wide, so the text
// should be ASCII. "page" at x 72 and size 10 is 20 wide, with character boxes starting at 72, 77,
// 82 and 87.
TextSpan word(const std::string& text, double x, double y, double size = 10) {
    TextSpan s;
    s.text = text;
    s.x = x;
    s.y = y;
    s.font_size = size;
    s.height = size;
    s.width = 0.5 * size * static_cast<double>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const double x0 = x + 0.5 * size * static_cast<double>(i);
        // The box reaches from 0.2 of the size below the baseline to 0.8 above it, so its height
        // equals the span's height.
        s.char_bounds.push_back({x0, y - 0.2 * size, x0 + 0.5 * size, y + 0.8 * size});
    }
    return s;
}

// Appends lines from the given baseline downwards, one span per word. The baseline of the last
// line is not returned, so callers choose the next top themselves.
void prose(std::vector<TextSpan>& out, double top, int lines) {
    static const char* const words[] = {"segment", "the", "page", "into", "blocks", "of", "text", "reading", "order"};
    double y = top;
    for (int l = 0; l < lines; ++l) {
        double x = 72;
        // The limit is tested before a word is placed, so the last word starts left of 500 but may
        // end beyond it; the longest words are 35 wide.
        for (int w = 0; x < 500; ++w) {
            auto s = word(words[(l + w) % 9], x, y);
            x += s.width + 2.5;
            out.push_back(std::move(s));
        }
        // Each eighth line is followed by a double step, which leaves a visible gap between
        // paragraphs of eight lines.
        y -= (l % 8 == 7) ? 24 : 12;
    }
}

// 56 lines make seven paragraphs. The last baseline lies at 8 (55 steps of 12 plus six extra 12s
// below 740), so more lines would run off the bottom.
std::vector<TextSpan> prose_page() {
    std::vector<TextSpan> spans;
    prose(spans, 740, 56);
    return spans;
}

// The three parts must not overlap: the upper prose ends at baseline 548, the 20 rows run from 500
// down to 234, and the lower prose starts at 200. The five columns start 90 apart, from 72 to 432.
std::vector<TextSpan> table_page() {
    std::vector<TextSpan> spans;
    prose(spans, 740, 16);
    for (int r = 0; r < 20; ++r) {
        const double y = 500 - 14.0 * r;
        spans.push_back(word("Row" + std::to_string(r), 72, y));
        for (int c = 1; c < 5; ++c) spans.push_back(word(std::to_string(r * 7 + c), 72 + 90.0 * c, y));
    }
    prose(spans, 200, 10);
    return spans;
}

// Each entry is a single span holding title, leader dots and page number, such as "Chapter title 2
// ................ 7", so there is no gap between spans to mark the number off.
std::vector<TextSpan> contents_page() {
    std::vector<TextSpan> spans;
    for (int r = 0; r < 40; ++r) {
        const double y = 740 - 16.0 * r;
        spans.push_back(
            word("Chapter title " + std::to_string(r) + " ................ " + std::to_string(3 * r + 1), 72, y));
    }
    return spans;
}

// The page is built once before timing and stays const, so each iteration segments identical
// spans.
void run(benchmark::State& state, std::vector<TextSpan> (*make)()) {
    const auto spans = make();
    for (auto _ : state) {
        auto blocks = pdf_engine::text::paragraph_blocks_with_cell_path_words(spans, {}, 0, 0, 2, false);
        benchmark::DoNotOptimize(blocks);
    }
}

BENCHMARK_CAPTURE(run, prose, prose_page)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, table, table_page)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, contents, contents_page)->Unit(benchmark::kMicrosecond);

// Serves both for one document and for the whole run; docs and failed are counted only in the
// latter. ms is a sum, from which the means are worked out when printed.
struct Totals {
    std::size_t docs = 0, failed = 0, pages = 0, blocks = 0, cells = 0;
    double ms = 0, slowest = 0;
};

// Arguments are handled from left to right, so --dump and --password affect only the files named
// after them, and a password stays in force until another replaces it.
int corpus(int argc, char** argv) {
    std::string password;
    bool dump = false;
    Totals all;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password" && i + 1 < argc) {
            password = argv[++i];
            continue;
        }
        if (arg == "--dump") {
            dump = true;
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Counted before the opening, so the total of documents includes the refused ones.
        ++all.docs;
        auto doc = pdf_engine::document::PdfDocument::open_with_password(
            pdf_syntax::SharedBytes::copy_of(std::string(bytes.begin(), bytes.end())), password);
        if (!doc) {
            std::printf("%s\trefused\n", arg.c_str());
            ++all.failed;
            continue;
        }
        Totals t;
        const auto& pages = doc->pdf().pages();
        for (std::size_t p = 0; p < doc->page_count(); ++p) {
            // Each page needs a new device, since taking the blocks out of it below consumes it.
            auto device = pdf_engine::text::TextExtractionDevice::with_mode(0);
            const auto [width, height] = pdf_engine::geometry::page_size(pages[p]);
            const auto m = pdf_syntax::page::initial_transform(pages[p], false);
            pdf_interpret::context::Context context(pdf_interpret::geometry::Affine{m[0], m[1], m[2], m[3], m[4], m[5]},
                                                    pdf_interpret::geometry::Rect{0, 0, width, height},
                                                    pages[p].context().xref(), doc->text_extraction_settings());
            pdf_interpret::interpret::interpret_page(pages[p], context, device);
            // The clock starts after the page has been interpreted and stops before anything is
            // printed, which keeps both out of the segmentation time.
            const auto start = std::chrono::steady_clock::now();
            // The second argument is the number of blocks found on earlier pages, so t.blocks may
            // be raised only after this call: if page 0 gives 12 blocks, page 1 is passed 12.
            const auto blocks = std::move(device).into_paragraph_blocks(p, t.blocks);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ++t.pages;
            t.blocks += blocks.size();
            for (const auto& b : blocks) {
                const auto* cell = std::get_if<pdf_engine::blocks::TableCell>(&b.kind);
                t.cells += cell ? 1 : 0;
                if (!dump) continue;
                if (cell) {
                    std::printf("p%zu cell %u,%u\t%s\n", p, cell->row, cell->col, b.text.c_str());
                } else {
                    std::printf("p%zu %s\t%s\n", p, std::string(pdf_engine::blocks::kind_label(b.kind)).c_str(),
                                b.text.c_str());
                }
            }
            t.ms += ms;
            t.slowest = std::max(t.slowest, ms);
        }
        std::printf("%s\tpages %zu\tblocks %zu\tcells %zu\tmean %.2f ms\tslowest %.2f ms\n", arg.c_str(), t.pages,
                    t.blocks, t.cells, t.pages ? t.ms / static_cast<double>(t.pages) : 0.0, t.slowest);
        // Makes each document's line appear at once, even when output goes to a pipe and a later
        // document takes long.
        std::fflush(stdout);
        all.pages += t.pages;
        all.blocks += t.blocks;
        all.cells += t.cells;
        all.ms += t.ms;
        all.slowest = std::max(all.slowest, t.slowest);
    }
    // The mean is taken over pages, not over documents: one page of 10 ms and nine of 1 ms give
    // 1.9 ms.
    std::printf("TOTAL\tdocs %zu\trefused %zu\tpages %zu\tblocks %zu\tcells %zu\tmean %.2f ms\tslowest %.2f ms\n",
                all.docs, all.failed, all.pages, all.blocks, all.cells,
                all.pages ? all.ms / static_cast<double>(all.pages) : 0.0, all.slowest);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before Google Benchmark sees the arguments, and --corpus counts only as the
    // first one.
    if (argc > 1 && std::string(argv[1]) == "--corpus") return corpus(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
