// A page picture as the viewer asks for it: the engine's page render (fitted
// to the front end's budget, white background, annotations drawn) at scales
// 1, 2 and 4, the rasteriser's worker threads as the process configures them.
// The document is FOLIVANE_BENCH_PDF (page FOLIVANE_BENCH_PAGE, 1-based,
// default 1); without it, a generated page of text lines. Instruction counts:
// run under callgrind with FOLIVANE_BENCH_WARMUP 1 and 2 and take the
// difference (one warm render).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pdf_engine/document.hpp"

namespace {

std::vector<std::uint8_t> generated() {
    // A page of body text: 60 lines of 11-point Times, as a report sets it.
    std::string content = "BT /F1 11 Tf 13 TL 56 780 Td ";
    for (int line = 0; line < 60; ++line) {
        content += fmt::format("(Line {} of a page of text, set the way a report sets its body copy.) '", line);
    }
    content += " ET";
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    auto obj = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
    };
    obj("<< /Type /Catalog /Pages 2 0 R >>");
    obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        ">> >>");
    obj(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size() + 1, content));
    obj("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    const std::size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
    for (std::size_t o : offsets) out += fmt::format("{:010} 00000 n \n", o);
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
    return {out.begin(), out.end()};
}

struct Doc {
    std::optional<pdf_engine::document::PdfDocument> doc;
    std::size_t page = 0;
};

const Doc& doc() {
    static const Doc d = [] {
        Doc out;
        std::vector<std::uint8_t> bytes;
        if (const char* path = std::getenv("FOLIVANE_BENCH_PDF"); path && *path) {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        } else {
            bytes = generated();
        }
        if (const char* p = std::getenv("FOLIVANE_BENCH_PAGE")) out.page = std::max(std::atoi(p), 1) - 1;
        if (auto opened = pdf_engine::document::PdfDocument::open(std::move(bytes)))
            out.doc.emplace(std::move(*opened));
        return out;
    }();
    return d;
}

void BM_PageRender(benchmark::State& state) {
    const Doc& d = doc();
    if (!d.doc || d.page >= d.doc->page_count()) {
        state.SkipWithError("the document does not open or has no such page");
        return;
    }
    pdf_engine::document::RenderOptions options;
    options.fit_to_budget = true;
    options.max_pixels = 67'108'864;
    options.dpi = 72.0 * static_cast<double>(state.range(0));
    options.background = {1, 1, 1, 1};
    options.annotations = true;
    // The viewer renders pages of a document it holds open: fonts and other
    // resources are already in the document's cache. FOLIVANE_BENCH_WARMUP
    // untimed renders (default 1) come first; a count of 0 times the cold
    // render too.
    const char* warm = std::getenv("FOLIVANE_BENCH_WARMUP");
    for (int i = warm ? std::atoi(warm) : 1; i > 0; --i) {
        if (!d.doc->render_page(d.page, options)) break;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto image = d.doc->render_page(d.page, options);
        if (!image) {
            state.SkipWithError("the page does not render");
            return;
        }
        bytes = image->pixels.size();
        benchmark::DoNotOptimize(image->pixels.data());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK(BM_PageRender)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
