// The DOCX package writer on a model of 1,000 pages of 40 paragraphs (two
// runs each, every fifth a heading, a small table on every tenth page): the
// whole package, parts rendered and compressed, on one core.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vector>

#include "pdf_docx/writer.hpp"

namespace {

using pdf_docx::layout::PageElement;
using pdf_docx::layout::Paragraph;
using pdf_docx::layout::Run;
using pdf_docx::layout::Table;

std::vector<std::vector<PageElement>> model() {
    std::vector<std::vector<PageElement>> pages(1000);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        for (std::size_t i = 0; i < 40; ++i) {
            const bool heading = i % 5 == 0;
            Paragraph para;
            para.runs.push_back(Run{fmt::format("Paragraph {} of page {} & its opening words", i, p + 1),
                                    "ABCDEF+TimesNewRoman", heading ? 18.0 : 10.0, heading, false});
            para.runs.push_back(Run{" and the rest of the line of text, <as> extracted from the page", "Arial",
                                    heading ? 18.0 : 10.0, false, i % 7 == 0});
            pages[p].emplace_back(std::move(para));
        }
        if (p % 10 == 0) pages[p].emplace_back(Table{{{"a", "b", "c"}, {"1", "2", "3"}}, 3, 0.0, {}});
    }
    return pages;
}

void BM_WriteDocx(benchmark::State& state) {
    const auto pages = model();
    const auto xml = pdf_docx::writer::write_document(pages, {});
    std::size_t size = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        if (!pdf_docx::writer::write_docx(pages, {}, out)) state.SkipWithError("write_docx failed");
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput in the XML the writer renders; the package size beside it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml->size()));
    state.counters["document_xml_MB"] = static_cast<double>(xml->size()) / 1e6;
    state.counters["package_MB"] = static_cast<double>(size) / 1e6;
}

BENCHMARK(BM_WriteDocx)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
