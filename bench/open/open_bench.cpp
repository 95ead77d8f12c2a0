// Opening large documents: open plus page count, and the walk over every
// object. The files come from real/ of the corpus folder (FOLIVANE_CORPUS,
// bench/corpus.hpp); files that are absent are left out.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../corpus.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using namespace pdf_syntax;

const char* const kFiles[] = {
    "texlive-pictures-doc/pgfmanual.pdf",
    "r-doc-pdf/fullrefman.pdf",
    "swig4.0-doc/SWIGDocumentation.pdf",
};

SharedBytes load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return SharedBytes::from_vector(std::move(bytes));
}

void open_and_count(benchmark::State& state, SharedBytes bytes) {
    std::size_t pages = 0;
    for (auto _ : state) {
        auto pdf = pdf::Pdf::open(bytes);
        if (!pdf) {
            state.SkipWithError("the document does not open");
            return;
        }
        pages = pdf->pages().len();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void walk_objects(benchmark::State& state, SharedBytes bytes) {
    std::size_t objects = 0;
    for (auto _ : state) {
        auto pdf = pdf::Pdf::open(bytes);
        if (!pdf) {
            state.SkipWithError("the document does not open");
            return;
        }
        objects = 0;
        auto walk = pdf->xref().objects();
        while (auto object = walk.next()) {
            benchmark::DoNotOptimize(object);
            ++objects;
        }
    }
    state.counters["objects"] = static_cast<double>(objects);
}

// Opening and reading every page: the count alone may come from the tree's
// counts, so this is what a viewer pays before it shows the last page. The
// list read must be as long as the count given at open.
void open_and_read_pages(benchmark::State& state, SharedBytes bytes) {
    for (auto _ : state) {
        auto pdf = pdf::Pdf::open(bytes);
        if (!pdf) {
            state.SkipWithError("the document does not open");
            return;
        }
        const std::size_t count = pdf->pages().len();
        if (pdf->pages().pages().size() != count) {
            state.SkipWithError("the page list differs from the count given at open");
            return;
        }
        benchmark::DoNotOptimize(count);
    }
}

const bool registered = [] {
    const std::filesystem::path root = bench_corpus_root() / "real";
    for (const char* name : kFiles) {
        const auto path = root / name;
        if (!std::filesystem::exists(path)) continue;
        const SharedBytes bytes = load(path);
        const std::string label = std::filesystem::path(name).stem().string();
        benchmark::RegisterBenchmark(("open_page_count/" + label).c_str(), open_and_count, bytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("open_read_pages/" + label).c_str(), open_and_read_pages, bytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("object_walk/" + label).c_str(), walk_objects, bytes)
            ->Unit(benchmark::kMillisecond);
    }
    // FOLIVANE_OPEN_ALL=1: every file below the root, read page by page, to
    // check the page lists of a whole corpus against their counts.
    if (std::getenv("FOLIVANE_OPEN_ALL") != nullptr && std::filesystem::is_directory(root)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".pdf") continue;
            const SharedBytes bytes = load(entry.path());
            const std::string label = std::filesystem::relative(entry.path(), root).string();
            benchmark::RegisterBenchmark(("open_read_pages/" + label).c_str(), open_and_read_pages, bytes)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
