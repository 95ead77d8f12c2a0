// The save paths of the open document on a generated document of many
// pages: the full rewrite, the full rewrite keeping AES-256 encryption, and
// the incremental update after one small edit (which re-reads the base file
// and compares every object).
#include <benchmark/benchmark.h>

#include "folivane_lib/open_document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"

namespace {

using folivane_lib::pdf_session::OpenDocument;

// Every page carries the same content stream, so the size of the document depends on the page
// count alone.
std::vector<std::uint8_t> pages_document(std::size_t pages) {
    const std::string file =
        folivane_test::simple_document(pages, "BT /F1 12 Tf 72 720 Td (Hello) Tj ET 0 0 1 rg 10 10 50 50 re f");
    return std::vector<std::uint8_t>(file.begin(), file.end());
}

void BM_SerializeFull(benchmark::State& state) {
    // Opening stays outside the timed loop, as in the other two benchmarks, so only the save path
    // is measured, here for 100 and for 1000 pages.
    auto doc = OpenDocument::open_bytes_checked(pages_document(static_cast<std::size_t>(state.range(0))), {});
    if (!doc) {
        // SkipWithError does not leave the function; the return keeps the failed result from being
        // dereferenced below.
        state.SkipWithError(doc.error().detail.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(doc->serialize_full());
}
BENCHMARK(BM_SerializeFull)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SerializeFullEncrypted(benchmark::State& state) {
    auto model =
        folivane_objkit::document::Document::load_mem(pages_document(static_cast<std::size_t>(state.range(0))));
    auto protection = folivane_objkit::encryption::aes256_encryption_state("owner", "user", 0xF3C);
    // The order of the tests matters: both results are dereferenced by the encrypt call, which
    // runs only once both are known to hold a value.
    if (!model || !protection || !model->encrypt(*protection)) {
        state.SkipWithError("could not build the encrypted document");
        return;
    }
    std::vector<std::uint8_t> bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    (void)model->save_internal(sink);
    // The encrypted file exists only in memory: the sink fills the vector, which is then moved
    // into the opening, so neither may be used afterwards. The document is opened with the second
    // of the two passwords set above.
    auto doc = OpenDocument::open_bytes_checked(std::move(bytes), std::string("user"));
    if (!doc) {
        state.SkipWithError(doc.error().detail.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(doc->serialize_full());
}
BENCHMARK(BM_SerializeFullEncrypted)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_IncrementalUpdate(benchmark::State& state) {
    // Kept for the whole run because the update needs the very bytes the document was opened from.
    // The edit is made once, before timing, so each iteration compares the same pair.
    const auto base = pages_document(static_cast<std::size_t>(state.range(0)));
    auto doc = OpenDocument::open_bytes_checked(base, {});
    if (!doc || !doc->set_document_info(std::string("Edited"), std::nullopt)) {
        state.SkipWithError("could not open and edit the document");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(folivane_lib::pdf_session::incremental_update(base, doc->document()));
}
BENCHMARK(BM_IncrementalUpdate)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
