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
#include <optional>
#include <string>
#include <vector>

#include "bench_document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_render/renderer.hpp"

namespace {

std::string generated() {
    // A page of body text: 60 lines of 11-point Times, as a report sets it.
    std::string content = "BT /F1 11 Tf 13 TL 56 780 Td ";
    for (int line = 0; line < 60; ++line) {
        content += fmt::format("(Line {} of a page of text, set the way a report sets its body copy.) '", line);
    }
    content += " ET";
    folivane_test::PdfBuilder b;
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    const auto contents = b.add_stream("", content);
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + folivane_test::PdfBuilder::ref(pages) +
                            " /MediaBox [0 0 595 842] /Contents " + folivane_test::PdfBuilder::ref(contents) +
                            " /Resources << /Font << /F1 " + folivane_test::PdfBuilder::ref(font) + " >> >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + folivane_test::PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + folivane_test::PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + folivane_test::PdfBuilder::ref(catalog));
    return b.build();
}

struct Doc {
    std::optional<pdf_engine::document::PdfDocument> doc;
    std::size_t page = 0;
};

const Doc& doc() {
    static const Doc d = [] {
        Doc out;
        const std::string bytes = render_bench::document_bytes(generated);
        out.page = render_bench::page_index();
        if (auto opened =
                pdf_engine::document::PdfDocument::open(std::vector<std::uint8_t>(bytes.begin(), bytes.end())))
            out.doc.emplace(std::move(*opened));
        return out;
    }();
    return d;
}

// What the viewer asks of a page: white under it, annotations drawn, the
// image kept within the pixel budget.
pdf_engine::document::RenderOptions viewer_options(double dpi) {
    pdf_engine::document::RenderOptions options;
    options.fit_to_budget = true;
    options.max_pixels = 67'108'864;
    options.dpi = dpi;
    options.background = {1, 1, 1, 1};
    options.annotations = true;
    return options;
}

void BM_PageRender(benchmark::State& state) {
    const Doc& d = doc();
    if (!d.doc || d.page >= d.doc->page_count()) {
        state.SkipWithError("the document does not open or has no such page");
        return;
    }
    const pdf_engine::document::RenderOptions options = viewer_options(72.0 * static_cast<double>(state.range(0)));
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

// The first page after the window has rested, at scale 2: the thread's own
// glyph images are gone (the idle trim lets go of them); with argument 1 the
// outline tiles the threads share are gone too, as after a rest now.
void BM_PageAfterRest(benchmark::State& state) {
    const Doc& d = doc();
    if (!d.doc || d.page >= d.doc->page_count()) {
        state.SkipWithError("the document does not open or has no such page");
        return;
    }
    const pdf_engine::document::RenderOptions options = viewer_options(144.0);
    if (!d.doc->render_page(d.page, options)) {
        state.SkipWithError("the page does not render");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        pdf_render::renderer::release_thread_glyph_images();
        if (state.range(0) == 1) pdf_render::renderer::release_shared_glyph_tiles();
        state.ResumeTiming();
        auto image = d.doc->render_page(d.page, options);
        if (!image) {
            state.SkipWithError("the page does not render");
            return;
        }
        benchmark::DoNotOptimize(image->pixels.data());
    }
}

BENCHMARK(BM_PageAfterRest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
