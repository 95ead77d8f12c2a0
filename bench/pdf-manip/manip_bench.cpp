// Costs of the page operations on a generated document of many pages.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_manip/pages.hpp"

namespace {

using folivane_objkit::document::Document;

// The span only views the string, which therefore has to live until the load returns. value()
// throws if the document does not load, so no benchmark runs on a missing one.
Document many_pages(std::size_t n) {
    const std::string bytes = folivane_test::simple_document(n, "BT /F1 12 Tf 72 700 Td (page) Tj ET");
    return Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).value();
}

void BM_ExtractHalf(benchmark::State& state) {
    const Document doc = many_pages(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint32_t> odd;
    // Page numbers start at 1: for 100 pages this lists 1, 3 … 99, fifty in all.
    for (std::uint32_t n = 1; n <= state.range(0); n += 2) odd.push_back(n);
    // Extraction returns a new document and leaves its source alone, so no clone is needed here.
    for (auto _ : state) benchmark::DoNotOptimize(pdf_manip::pages::extract_pages(doc, odd));
}
BENCHMARK(BM_ExtractHalf)->Arg(100)->Arg(1000);

void BM_InsertIntoItself(benchmark::State& state) {
    const Document doc = many_pages(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Insertion changes its target, so without a new clone the document would grow with each
        // iteration. The clone is part of the measured time.
        Document copy = doc.clone();
        benchmark::DoNotOptimize(pdf_manip::pages::insert_pages(copy, doc, 2));
    }
}
BENCHMARK(BM_InsertIntoItself)->Arg(100)->Arg(1000);

void BM_DeleteEverySecond(benchmark::State& state) {
    const Document doc = many_pages(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint32_t> even;
    for (std::uint32_t n = 2; n <= state.range(0); n += 2) even.push_back(n);
    for (auto _ : state) {
        // Cloned each time because the listed pages can be deleted only once; this time is
        // measured too.
        Document copy = doc.clone();
        benchmark::DoNotOptimize(pdf_manip::pages::delete_pages(copy, even));
    }
}
BENCHMARK(BM_DeleteEverySecond)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
