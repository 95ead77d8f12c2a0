// Serialisation speed of the writable object model: a 10,000-object
// document saved into memory with both cross-reference forms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "folivane_objkit/document.hpp"

namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using folivane_objkit::xref::XrefFormat;

// 2,500 pages, each with a page dictionary, a content stream of about 1 KiB,
// an annotation with a literal string and a destination array of reals:
// 10,000 objects plus the catalog, the page tree and a font.
Document make_document() {
    // Three objects are added here and four in each of 2,500 rounds, so the document ends with 3 +
    // 4 × 2,500 = 10,003.
    Document doc;
    // The catalog and page tree go in empty because each page's Parent needs the tree's id before
    // the list of kids exists; both are filled in after the loop.
    const ObjectId catalog = doc.add_object(Dictionary{});
    const ObjectId pages = doc.add_object(Dictionary{});
    const ObjectId font = doc.add_object(Dictionary{{"Type", "Font"}, {"Subtype", "Type1"}, {"BaseFont", "Helvetica"}});
    Array kids;
    for (int i = 0; i < 2500; ++i) {
        std::string content;
        for (int line = 0; line < 24; ++line) {
            content +=
                fmt::format("BT /F1 10 Tf {} {} Td (Line {} of page {}) Tj ET\n", 72.5, 720 - line * 12.25, line, i);
        }
        const ObjectId contents = doc.add_object(Stream(Dictionary{}, Bytes(content.begin(), content.end())));
        const ObjectId dest = doc.add_object(Array{ObjectId{2, 0}, "XYZ", 12.5, 792.75, 0.0});
        // The note text holds parentheses and a backslash, which have a special meaning inside a
        // PDF literal string, so the writer's string handling is part of the measured work.
        const ObjectId annot = doc.add_object(
            Dictionary{{"Type", "Annot"},
                       {"Subtype", "Text"},
                       {"Rect", Array{100.125, 200.5, 300.25, 400.0}},
                       {"Contents", Object::string(fmt::format("Note (number {}) with a \\ backslash", i))},
                       {"Dest", dest}});
        const ObjectId page = doc.add_object(Dictionary{{"Type", "Page"},
                                                        {"Parent", pages},
                                                        {"MediaBox", Array{0, 0, 612, 792}},
                                                        {"Resources", Dictionary{{"Font", Dictionary{{"F1", font}}}}},
                                                        {"Contents", contents},
                                                        {"Annots", Array{annot}}});
        kids.emplace_back(page);
    }
    *doc.objects.at(pages).if_dict() = Dictionary{{"Type", "Pages"}, {"Kids", kids}, {"Count", 2500}};
    *doc.objects.at(catalog).if_dict() = Dictionary{{"Type", "Catalog"}, {"Pages", pages}};
    // A PDF reader finds the catalog, and through it the pages, from the trailer's Root entry.
    doc.trailer.set("Root", catalog);
    return doc;
}

// Argument 0 selects the classic table and 1 the cross-reference stream. The document is built
// once, before the timed loop, so only saving is measured.
void BM_SaveToMemory(benchmark::State& state) {
    Document doc = make_document();
    doc.reference_table.format = state.range(0) == 0 ? XrefFormat::Table : XrefFormat::Stream;
    std::size_t size = 0;
    for (auto _ : state) {
        // A new buffer for each run puts its growth and its release inside the measured time.
        Bytes out;
        folivane_objkit::writer::VecSink sink(out);
        auto r = doc.save_internal(sink);
        if (!r) state.SkipWithError(r.error().message.c_str());
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // The size of the last output stands for every run, so the rate relies on repeated saves
    // giving the same length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["objects"] = static_cast<double>(doc.objects.size());
    state.counters["output_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_SaveToMemory)->Arg(0)->Arg(1)->ArgNames({"xref_stream"})->Unit(benchmark::kMillisecond);

// The same save into a buffer kept between runs: the serialiser alone,
// without the cost of faulting in fresh memory for each output.
void BM_SaveIntoReusedBuffer(benchmark::State& state) {
    Document doc = make_document();
    doc.reference_table.format = XrefFormat::Stream;
    Bytes out;
    for (auto _ : state) {
        // Emptying the buffer first leaves just the latest save in it, which the size read after
        // the loop depends on.
        out.clear();
        folivane_objkit::writer::VecSink sink(out);
        auto r = doc.save_internal(sink);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_SaveIntoReusedBuffer)->Unit(benchmark::kMillisecond);

void BM_CloneDocument(benchmark::State& state) {
    const Document doc = make_document();
    for (auto _ : state) {
        // The copy is destroyed at the end of each round, so the time covers freeing the clone as
        // well as making it.
        Document copy = doc.clone();
        benchmark::DoNotOptimize(copy.max_id);
    }
}
BENCHMARK(BM_CloneDocument)->Unit(benchmark::kMillisecond);

}  // namespace

// This defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
