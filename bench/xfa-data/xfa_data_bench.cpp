// The data DOM on large datasets packets: from_xml followed by
// write_xml_node, and 1,000 SetLeafText edits applied with one
// splice_datasets (one parse and one pass of replacements, so its time
// grows with the text, not with text times edits).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

#include "pdf_xfa/datasets_writeback.hpp"
#include "xfa_dom_resolver/data_dom.hpp"

namespace {

using namespace pdf_xfa::datasets_writeback;
using xfa_dom_resolver::data_dom::DataDom;

// About `size` bytes of invoice lines, shaped like bench/xml-tree/make_datasets.py.
std::string packet(std::size_t size, std::size_t* lines = nullptr) {
    // The fixed seed makes a build produce the same packet for a given size on each run, so
    // timings can be compared.
    std::mt19937 rng(117);
    constexpr const char* WORDS[] = {"alpha", "beta", "gamma", "delta", "invoice", "item", "order",
                                     "paid",  "net",  "gross", "tax",   "&amp;",   "total"};
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfa:datasets "
        "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">\n<xfa:data>\n<form1>\n";
    std::size_t n = 0;
    // The size is tested before a whole line element is added, so the body passes it by less than
    // one element, and the closing tags come on top.
    while (out.size() < size) {
        ++n;
        std::string note;
        for (int i = 0, words = 2 + static_cast<int>(rng() % 8); i < words; ++i)
            note += (i ? " " : "") + std::string(WORDS[rng() % 13]);
        // Quantities run from 1 to 500 and prices from 0.01 to 999.99, since 1 to 99999 is divided
        // by 100. The discount element is left empty on purpose of the edits below, which fill
        // some of them.
        out += fmt::format(
            "  <line id=\"{}\">\n    <item>Item {:07}</item>\n    <qty>{}</qty>\n    <price>{:.2f}</price>\n"
            "    <note>{}</note>\n    <discount/>\n  </line>\n",
            n, n, 1 + rng() % 500, (1 + rng() % 99999) / 100.0, note);
    }
    out += "</form1>\n</xfa:data>\n</xfa:datasets>\n";
    if (lines) *lines = n;
    return out;
}

void BM_FromXmlAndWrite(benchmark::State& state) {
    // The argument counts mebibytes: 10 becomes 10 << 20 = 10,485,760 bytes.
    const std::string text = packet(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        auto dom = DataDom::from_xml(text);
        if (!dom) state.SkipWithError("the packet did not parse");
        std::string out;
        out.reserve(text.size());
        dom->write_xml_node(*dom->root, out, 0, false);
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts the input text once per iteration, though each iteration both parses it and
    // writes it out.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FromXmlAndWrite)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Splice1000Edits(benchmark::State& state) {
    std::size_t lines = 0;
    const std::string text = packet(static_cast<std::size_t>(state.range(0)) << 20, &lines);
    std::vector<DatasetsEdit> edits;
    for (std::size_t k = 0; k < 1000; ++k) {
        const std::size_t line = k * lines / 1000;
        // Odd edits replace the text of a qty, even ones give text to an empty discount, so both
        // kinds of leaf are covered. The value holds markup characters, as in "3 & <3>" for edit
        // 3, so it cannot go into the XML unescaped.
        edits.emplace_back(SetLeafText{{{"data", 0}, {"form1", 0}, {"line", line}, {k % 2 ? "qty" : "discount", 0}},
                                       fmt::format("{} & <{}>", k, k)});
    }
    for (auto _ : state) {
        // The source text is const and the result is dropped, so each iteration applies the same
        // edits to the same packet.
        auto out = splice_datasets(text, edits);
        if (!out) state.SkipWithError("the splice gave none");
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Splice1000Edits)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
