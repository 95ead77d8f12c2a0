// Where a page picture's time goes before it leaves the host: the render of
// page 1 of FOLIVANE_BENCH_PDF at scale 2 (the front end's zoom 1 on a
// two-times display), then its encoding for the transports: the runs form the
// host sends and the deflated form, in 1 MiB pieces on 1 to 8 threads, against
// one zlib stream on one thread.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "folivane_lib/pdf_session.hpp"
#include "folivane_platform/raw_encoding.hpp"

namespace {

using pdf_engine::document::PdfDocument;

// Opened on the first call and shared by the benchmarks after that. Failures are thrown and
// nothing here catches them, so without a usable document the program ends instead of reporting
// times.
const PdfDocument& document() {
    static const PdfDocument doc = [] {
        const char* path = std::getenv("FOLIVANE_BENCH_PDF");
        if (!path) throw std::runtime_error("FOLIVANE_BENCH_PDF names the document");
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        auto opened = PdfDocument::open(std::move(bytes));
        if (!opened) throw std::runtime_error("cannot open FOLIVANE_BENCH_PDF");
        return std::move(*opened);
    }();
    return doc;
}

// Rendered once and kept, so every encoding works on the same bytes and their ratios can be
// compared. Page index 0 is page 1.
const std::vector<std::uint8_t>& picture() {
    static const std::vector<std::uint8_t> bytes = [] {
        auto raw = folivane_lib::pdf_session::render_page_raw_bytes(document(), 0, 2.0f);
        if (!raw) throw std::runtime_error(raw.error());
        return std::move(*raw);
    }();
    return bytes;
}

void BM_RenderPageRaw(benchmark::State& state) {
    for (auto _ : state) {
        // As the command renders: the size apart from the engine's pixels.
        auto raw = folivane_lib::pdf_session::render_page_raw_picture(document(), 0, 2.0f);
        if (!raw) {
            state.SkipWithError(raw.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(raw->pixels.data());
    }
    // The rate counts the size of picture(), not of raw->pixels. If this is the first call to it,
    // the extra render happens after the timed loop.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture().size()));
}
BENCHMARK(BM_RenderPageRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeflateInPieces(benchmark::State& state) {
    // Fetched before the loop, so that a first render is not timed as encoding.
    const auto& bytes = picture();
    std::size_t packed = 0;
    for (auto _ : state) {
        auto out = folivane_platform::deflate_in_pieces(bytes, folivane_platform::RAW_PIECE_BYTES,
                                                        static_cast<unsigned>(state.range(0)));
        if (!out) {
            state.SkipWithError("deflate failed");
            return;
        }
        packed = out->size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    // Original size over packed size, from the last iteration: 8 MB packed into 2 MB gives 4, and
    // higher is smaller output.
    state.counters["ratio"] = static_cast<double>(bytes.size()) / static_cast<double>(packed);
}
// The argument is the thread count. Wall time is needed because the library's default is the CPU
// time of the benchmark's own thread, which would miss work done on others.
BENCHMARK(BM_DeflateInPieces)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunsInPieces(benchmark::State& state) {
    const auto& bytes = picture();
    std::size_t packed = 0;
    for (auto _ : state) {
        // Unlike the deflated form, the result is used directly, with no failure to test for.
        auto out = folivane_platform::runs_in_pieces(bytes, folivane_platform::RAW_PIECE_BYTES,
                                                     static_cast<unsigned>(state.range(0)));
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["ratio"] = static_cast<double>(bytes.size()) / static_cast<double>(packed);
}
BENCHMARK(BM_RunsInPieces)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeflateOneStream(benchmark::State& state) {
    const auto& bytes = picture();
    // compressBound gives the worst-case length, so compress2 can't run out of room. Allocating
    // once keeps that cost out of the loop.
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(bytes.size())));
    uLongf size = 0;
    for (auto _ : state) {
        // compress2 reads the capacity from size and writes the packed length back into it.
        // Without the reset, the second pass would offer only the length of the first result as
        // room.
        size = out.size();
        // Level 1 is zlib's fastest compressing level.
        if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 1) != Z_OK) {
            state.SkipWithError("compress2 failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["ratio"] = static_cast<double>(bytes.size()) / static_cast<double>(size);
}
BENCHMARK(BM_DeflateOneStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
