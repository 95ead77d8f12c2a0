// Rendering one page in process, without image encoding: the rasteriser's
// worker threads against one thread, and the 8-bit against the floating-point
// pipeline. The document is FOLIVANE_BENCH_PDF (page FOLIVANE_BENCH_PAGE,
// 1-based, default 1) at FOLIVANE_BENCH_DPI (default 300), or a generated
// page of shapes, text and groups when unset.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench_document.hpp"
#include "pdf_render/render.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

std::string generated() {
    // 612 x 792 points of curves, strokes, text and a transparency group.
    std::string content;
    // The multipliers share no factor with their moduli, so the 400 positions are all different
    // yet the same on every run. For i = 20, x is 20 + 740 % 560 = 200 and y is 20 + 1060 % 740 =
    // 340.
    for (int i = 0; i < 400; ++i) {
        const double x = 20 + (i * 37) % 560;
        const double y = 20 + (i * 53) % 740;
        content += fmt::format("{} {} {} rg {} {} m {} {} {} {} {} {} c {} {} l h f ", (i % 7) / 7.0, (i % 5) / 5.0,
                               (i % 3) / 3.0, x, y, x + 40, y + 60, x + 80, y - 20, x + 30, y + 30, x - 10, y + 20);
        content += fmt::format("0 G {} w {} {} m {} {} l S ", 0.5 + (i % 4), x, y, x + 50, y + 45);
    }
    for (int line = 0; line < 50; ++line) {
        // Each line has its own BT/ET pair, so Td counts from the page origin; baselines run from
        // 760 down to 25.
        content += fmt::format("BT /F1 11 Tf 40 {} Td (The quick brown fox jumps over the lazy dog {}) Tj ET ",
                               760 - line * 15, line);
    }
    // Painted last, so that the Multiply blend has the shapes and text beneath it to work on.
    content += "q /G0 gs 0.2 0.4 0.9 rg 100 100 400 500 re f Q";
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    // The offset is recorded before the body is appended, and the new count of offsets is the
    // object's number.
    auto obj = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
    };
    // The bodies refer to each other by fixed numbers, 1 to 6, so these calls must stay in this
    // order.
    obj("<< /Type /Catalog /Pages 2 0 R >>");
    obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        "/ExtGState << /G0 6 0 R >> >> >>");
    // The extra byte in Length is the line feed before endstream.
    obj(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size() + 1, content));
    obj("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    obj("<< /ca 0.5 /BM /Multiply >>");
    const std::size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
    // Cross-reference entries must be exactly 20 bytes, hence the space before the line feed.
    for (std::size_t o : offsets) out += fmt::format("{:010} 00000 n \n", o);
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
    return out;
}

// A null pdf means the document did not open; render() checks for it.
struct Doc {
    std::shared_ptr<pdf_syntax::pdf::Pdf> pdf;
    std::size_t page = 0;
    float dpi = 300;
};

const Doc& doc() {
    // Built once, on first use, so reading and parsing stay outside the timed loops and all three
    // benchmarks share one document.
    static const Doc d = [] {
        Doc out;
        const std::string bytes = render_bench::document_bytes(generated);
        out.page = render_bench::page_index();
        if (const char* d = std::getenv("FOLIVANE_BENCH_DPI")) out.dpi = static_cast<float>(std::atof(d));
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
        if (pdf) out.pdf = std::make_shared<pdf_syntax::pdf::Pdf>(std::move(*pdf));
        return out;
    }();
    return d;
}

void render(benchmark::State& state, std::uint16_t threads, bool fast) {
    const Doc& d = doc();
    if (!d.pdf || d.page >= d.pdf->pages().len()) {
        state.SkipWithError("the document does not open or has no such page");
        return;
    }
    pdf_render::RenderOptions options;
    // PDF units are 72 to the inch: at 300 dpi the 612 x 792 page becomes 2550 x 3300 pixels.
    options.x_scale = options.y_scale = d.dpi / 72.0f;
    options.num_threads = threads;
    options.fast = fast;
    // Declared outside the loop, so what one iteration leaves in the cache is there for the next.
    pdf_render::glyph_cache::GlyphOutlineCache cache;
    pdf_interpret::interpret::InterpreterSettings settings;
    for (auto _ : state) {
        auto pixels = pdf_render::render_with_glyph_cache(d.pdf->pages()[d.page], settings, options, cache);
        if (!pixels) {
            state.SkipWithError(pixels.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(pixels->pixels.data());
    }
}

void BM_RenderOneThread(benchmark::State& state) { render(state, 0, false); }
void BM_RenderAllCores(benchmark::State& state) {
    // hardware_concurrency() may return 0, which would repeat the one-thread case; the floor of 2
    // prevents that.
    render(state, static_cast<std::uint16_t>(std::max(2u, std::thread::hardware_concurrency())), false);
}
void BM_RenderOneThreadFast(benchmark::State& state) { render(state, 0, true); }

// Wall time is used because the main thread's CPU time would miss work done on other threads.
BENCHMARK(BM_RenderOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderOneThreadFast)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
