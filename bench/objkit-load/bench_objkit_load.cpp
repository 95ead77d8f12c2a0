// Load, plain save and save with object streams of one file, in process,
// on all cores and on one thread. The file is FOLIVANE_BENCH_PDF, or a
// generated document of 2,000 text pages saved with object streams.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "folivane_objkit/document.hpp"
#include "folivane_support/parallel.hpp"

namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;

// The catalog and the page tree root are added empty to obtain their ids: the pages need the
// root's id as their Parent, while the root's Kids are known only after the last page. Both
// dictionaries are filled in at the end.
Bytes generated() {
    Document doc;
    const ObjectId catalog = doc.add_object(Dictionary{});
    const ObjectId pages = doc.add_object(Dictionary{});
    const ObjectId font = doc.add_object(Dictionary{{"Type", "Font"}, {"Subtype", "Type1"}, {"BaseFont", "Helvetica"}});
    Array kids;
    // The bound appears again as the literal Count of the page tree root, so the two must change
    // together.
    for (int i = 0; i < 2000; ++i) {
        std::string content;
        // Baselines run from 720 down in steps of 12 to 720 - 39 * 12 = 252, inside the 792 high
        // page.
        for (int line = 0; line < 40; ++line)
            content += fmt::format("BT /F1 10 Tf 72 {} Td (Line {} of page {}) Tj ET\n", 720 - line * 12, line, i);
        Stream s(Dictionary{}, Bytes(content.begin(), content.end()));
        (void)s.compress_with_level(6);
        const ObjectId contents = doc.add_object(std::move(s));
        Array annots;
        // Link rectangles are 12 high and stacked edge to edge: the first spans 700 to 712, the
        // fourth 664 to 676.
        for (int a = 0; a < 4; ++a) {
            annots.emplace_back(doc.add_object(Dictionary{{"Type", "Annot"},
                                                          {"Subtype", "Link"},
                                                          {"Rect", Array{72, 700 - 12 * a, 300, 712 - 12 * a}},
                                                          {"Border", Array{0, 0, 0}}}));
        }
        kids.emplace_back(doc.add_object(Dictionary{{"Type", "Page"},
                                                    {"Parent", pages},
                                                    {"MediaBox", Array{0, 0, 612, 792}},
                                                    {"Resources", Dictionary{{"Font", Dictionary{{"F1", font}}}}},
                                                    {"Contents", contents},
                                                    {"Annots", std::move(annots)}}));
    }
    *doc.objects.at(pages).if_dict() = Dictionary{{"Type", "Pages"}, {"Kids", std::move(kids)}, {"Count", 2000}};
    *doc.objects.at(catalog).if_dict() = Dictionary{{"Type", "Catalog"}, {"Pages", pages}};
    doc.trailer.set("Root", catalog);
    Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    (void)doc.save_with_object_streams(sink);
    return out;
}

// The bytes are made on the first call and kept until the program ends, so the benchmarks work on
// the same input and the reference stays valid. The environment variable is read just that once.
const Bytes& input() {
    static const Bytes bytes = [] {
        if (const char* path = std::getenv("FOLIVANE_BENCH_PDF")) {
            std::ifstream in(path, std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(in), {});
        }
        return generated();
    }();
    return bytes;
}

void BM_Load(benchmark::State& state) {
    // With argument 0 the optional stays empty and no limit is set. With 1 it holds a limit of one
    // thread, which lives until the function returns and so spans the whole loop.
    std::optional<folivane_support::parallel::ThreadLimit> cap;
    if (state.range(0) > 0) cap.emplace(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        auto doc = Document::load_mem(input());
        if (!doc) state.SkipWithError(doc.error().message().c_str());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input().size()));
}
// Wall time is used because the default CPU time covers the main thread and would miss work done
// on others.
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save(benchmark::State& state) {
    // Loaded once outside the loop, so parsing is no part of the save time. On failure the
    // function has to return, as there is no document to clone.
    auto doc = Document::load_mem(input());
    if (!doc) {
        state.SkipWithError(doc.error().message().c_str());
        return;
    }
    for (auto _ : state) {
        // Saving a fresh copy keeps anything a save changes in the document from reaching the next
        // iteration.
        Document copy = doc->clone();
        Bytes out;
        folivane_objkit::writer::VecSink sink(out);
        const auto r = state.range(0) ? copy.save_with_object_streams(sink) : copy.save_internal(sink);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(out);
    }
}
// 0: plain save; 1: with object streams. The copy is part of the time.
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
