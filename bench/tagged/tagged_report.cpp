// tagged_report FILE...: for each file, one tab-separated line: the file,
// "no-tree", "accepted" or "refused", the checks that fired (comma-separated,
// "-" for none), the elements visited, empty and claiming content, the
// unplaced references, the blocks, and the milliseconds of the extraction
// without and with the pass. A file that does not open prints "open-error".
#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_engine/document.hpp"
#include "pdf_engine/tagged_evidence.hpp"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto doc = pdf_engine::document::PdfDocument::open_with(
            pdf_syntax::SharedBytes::copy_of(pdf_syntax::Bytes(bytes.data(), bytes.size())), {});
        if (!doc) {
            fmt::print("{}\topen-error\n", argv[i]);
            continue;
        }
        pdf_engine::blocks::ExtractOptions plain;
        // A first run fills the document's caches (fonts, decoded streams),
        // so neither timed run pays for them.
        (void)doc->extract_blocks(plain);
        auto t0 = std::chrono::steady_clock::now();
        auto blocks = doc->extract_blocks(plain);
        const double plain_ms = ms_since(t0);
        if (!blocks) {
            fmt::print("{}\textract-error\t{}\n", argv[i], blocks.error().message());
            continue;
        }
        pdf_engine::blocks::ExtractOptions tagged;
        tagged.tagged = true;
        t0 = std::chrono::steady_clock::now();
        auto with = doc->extract_blocks(tagged);
        const double tagged_ms = ms_since(t0);
        const auto e = pdf_engine::tagged_evidence::evaluate(doc->pdf(), doc->text_extraction_settings(), *blocks);
        std::vector<std::string_view> names;
        for (auto r : e.refusals) names.push_back(pdf_engine::tagged_evidence::refusal_name(r));
        const char* verdict = !e.has_tree ? "no-tree" : e.refusals.empty() ? "accepted" : "refused";
        fmt::print("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{:.1f}\t{:.1f}\n", argv[i], verdict,
                   names.empty() ? std::string("-") : fmt::format("{}", fmt::join(names, ",")), e.totals.visited,
                   e.totals.empty, e.totals.elements.size(), e.totals.unplaced_refs, blocks->size(), plain_ms,
                   tagged_ms);
        (void)with;
    }
    return 0;
}
