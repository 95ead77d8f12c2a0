// The cost of the tagged-structure pass on a generated tagged document of
// 1,000 pages (a heading, four paragraphs of six lines, a three-item list
// and an artifact page number per page): extract_blocks with and without
// the pass, and the second interpretation of every page on its own (the
// glyph collection). Goal: with the pass at most twice the time without it.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <folivane_test/pdf_builder.hpp>
#include <string>

#include "pdf_engine/document.hpp"
#include "pdf_engine/tagged_evidence.hpp"

namespace {

using folivane_test::PdfBuilder;

// The words are plain letters, so they can go between the parentheses of a PDF string without
// escapes.
constexpr const char* WORDS[] = {"since",  "never",  "group",  "value", "thought", "business", "general",
                                 "church", "figure", "report", "water", "number",  "national", "state"};

std::string line_text(std::size_t page, std::size_t n) {
    std::string s;
    for (std::size_t w = 0; w < 11; ++w) {
        if (w) s += ' ';
        s += WORDS[(page * 7 + n * 3 + w * 5) % std::size(WORDS)];
    }
    return s;
}

std::string tagged_document(std::size_t pages) {
    PdfBuilder b;
    // These three objects are referred to before their contents are known: every page names its
    // parent, and the kid lists grow in the loop. Their numbers are reserved here and the bodies
    // set after the loop.
    const auto pages_id = b.reserve();
    const auto root_id = b.reserve();
    const auto doc_id = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string page_kids;
    std::string doc_kids;
    for (std::size_t p = 0; p < pages; ++p) {
        std::string content;
        // Marked-content numbers restart on each page, and /Pg in the structure elements tells
        // which page is meant. The order of emission fixes them: heading 0, paragraphs 1 to 4,
        // list items 5 to 7. The /K values further down are written out to match, so both must
        // change together.
        int mcid = 0;
        content += fmt::format("/H1 <</MCID {}>> BDC BT /F1 18 Tf 72 740 Td (Section {}) Tj ET EMC\n", mcid++, p + 1);
        double y = 700;
        for (int para = 0; para < 4; ++para) {
            content += fmt::format("/P <</MCID {}>> BDC BT /F1 11 Tf 14 TL 72 {} Td\n", mcid++, y);
            for (std::size_t l = 0; l < 6; ++l) content += fmt::format("({}) Tj T*\n", line_text(p, para * 6 + l));
            content += "ET EMC\n";
            // Six lines at a leading of 14 and a gap of one line: the paragraphs start at 700,
            // 602, 504 and 406, and the list at 308.
            y -= 6 * 14 + 14;
        }
        for (int item = 0; item < 3; ++item) {
            // \225 reaches the PDF as an octal escape, which is the bullet in WinAnsiEncoding, the
            // encoding the font declares.
            content += fmt::format("/LBody <</MCID {}>> BDC BT /F1 11 Tf 72 {} Td (\\225 {}) Tj ET EMC\n", mcid++, y,
                                   line_text(p, 30 + item));
            y -= 16;
        }
        // The page number has no marked-content number and no structure element refers to it.
        content += fmt::format("/Artifact BMC BT /F1 9 Tf 300 30 Td ({}) Tj ET EMC\n", p + 1);
        const auto stream = b.add_stream("", content);
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F1 {} >> >> >>",
            PdfBuilder::ref(pages_id), PdfBuilder::ref(stream), PdfBuilder::ref(font)));
        page_kids += PdfBuilder::ref(page) + " ";
        const std::string pg = " /Pg " + PdfBuilder::ref(page);
        doc_kids += PdfBuilder::ref(b.add("<< /Type /StructElem /S /H1" + pg + " /K 0 >>")) + " ";
        for (int para = 1; para <= 4; ++para)
            doc_kids += PdfBuilder::ref(b.add(fmt::format("<< /Type /StructElem /S /P{} /K {} >>", pg, para))) + " ";
        std::string items;
        for (int item = 0; item < 3; ++item) {
            const auto body = b.add(fmt::format("<< /Type /StructElem /S /LBody{} /K {} >>", pg, 5 + item));
            items += PdfBuilder::ref(b.add("<< /Type /StructElem /S /LI /K [" + PdfBuilder::ref(body) + "] >>")) + " ";
        }
        doc_kids += PdfBuilder::ref(b.add("<< /Type /StructElem /S /L /K [" + items + "] >>")) + " ";
    }
    b.set(pages_id, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", page_kids, pages));
    b.set(doc_id, "<< /Type /StructElem /S /Document /K [" + doc_kids + "] >>");
    b.set(root_id, "<< /Type /StructTreeRoot /K [" + PdfBuilder::ref(doc_id) + "] >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages_id) + " /StructTreeRoot " +
                               PdfBuilder::ref(root_id) + " /MarkInfo << /Marked true >> >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

const pdf_engine::document::PdfDocument& document() {
    // Built on the first call and kept until the program ends, so both benchmarks share one
    // document. They call this before their timed loops, which keeps the building out of the
    // measurements.
    static const auto doc = [] {
        auto d =
            pdf_engine::document::PdfDocument::open_with(pdf_syntax::SharedBytes::copy_of(tagged_document(1000)), {});
        if (!d) std::abort();
        return std::move(*d);
    }();
    return doc;
}

void BM_ExtractBlocks(benchmark::State& state) {
    const auto& doc = document();
    pdf_engine::blocks::ExtractOptions options;
    options.tagged = state.range(0) != 0;
    std::size_t blocks = 0;
    for (auto _ : state) {
        auto out = doc.extract_blocks(options);
        if (!out) state.SkipWithError("extraction failed");
        // `SkipWithError` does not leave the current iteration, so the size is read only if there
        // is a result.
        blocks = out ? out->size() : 0;
        benchmark::DoNotOptimize(out);
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    if (options.tagged) {
        // Outside the timed loop: the tree must be accepted, or the run
        // would measure a refusal.
        auto plain = doc.extract_blocks({});
        const auto e = pdf_engine::tagged_evidence::evaluate(doc.pdf(), doc.text_extraction_settings(), *plain);
        // 1 only when a tree was found and nothing was held against it. With 0, the ratio of the
        // two timings says nothing about the goal.
        state.counters["accepted"] = e.has_tree && e.refusals.empty() ? 1 : 0;
    }
}
// The CPU time covers all threads of the process, while wall-clock time decides how many
// iterations are run.
BENCHMARK(BM_ExtractBlocks)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("tagged")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The second interpretation of every page alone.
void BM_CollectGlyphs(benchmark::State& state) {
    const auto& doc = document();
    const auto settings = doc.text_extraction_settings();
    std::size_t glyphs = 0;
    for (auto _ : state) {
        auto out = pdf_engine::tagged_evidence::collect_glyphs(doc.pdf(), settings);
        // Reset in each iteration, so the counter gives the glyphs of one pass over the document
        // and does not grow with the number of iterations.
        glyphs = 0;
        for (const auto& page : out) glyphs += page.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["glyphs"] = static_cast<double>(glyphs);
}
BENCHMARK(BM_CollectGlyphs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
