// The structure-tree reader and the tagged pass over arbitrary bytes: open,
// parse_with_details, then extract_blocks without the pass and the pass
// itself on those blocks, must end without a crash or a hang. The pass
// hands back blocks on pages of the document with distinct reading indices;
// a refusal hands back its input unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <folivane_support/log.hpp>
#include <memory>
#include <set>
#include <string_view>

#include "pdf_compliance/tagged.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/tagged_evidence.hpp"

namespace {

class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

// Walks the whole parsed tree, reading every path's details.
std::size_t walk(const pdf_compliance::tagged::StructElement& e, pdf_compliance::tagged::ElementPath& path,
                 const pdf_compliance::tagged::StructureTreeDetails& details) {
    std::size_t n = 1;
    (void)details.spans(path);
    for (std::size_t j = 0; j <= e.mcids.size(); ++j) (void)details.mcid_page(path, j);
    for (std::size_t i = 0; i < e.kids.size(); ++i) {
        path.push_back(i);
        n += walk(e.kids[i], path, details);
        path.pop_back();
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    pdf_engine::document::OpenOptions open;
    // Small budgets keep each run quick; the logic under test is the same.
    open.limits.max_stream_bytes = 1u << 22;
    open.limits.max_operators = 200000;
    auto doc = pdf_engine::document::PdfDocument::open_with(
        pdf_syntax::SharedBytes::copy_of(pdf_syntax::Bytes(data, size)), open);
    if (!doc) return 0;
    if (doc->page_count() > 64) return 0;

    auto parsed = pdf_compliance::tagged::parse_with_details(doc->pdf());
    if (!parsed) return 0;
    pdf_compliance::tagged::ElementPath path;
    std::size_t elements = 0;
    for (std::size_t i = 0; i < parsed->first.kids.size(); ++i) {
        path.assign(1, i);
        elements += walk(parsed->first.kids[i], path, parsed->second);
    }
    if (elements < parsed->second.size()) std::abort();  // every recorded path is an element of the tree

    auto blocks = doc->extract_blocks({});
    if (!blocks) return 0;
    const auto page_sizes = doc->block_page_sizes();
    auto out =
        pdf_engine::tagged_evidence::apply(doc->pdf(), doc->text_extraction_settings(), *blocks, page_sizes, false);
    std::set<std::size_t> seen;
    for (const auto& b : out) {
        if (b.page >= doc->page_count()) std::abort();
        if (!seen.insert(b.reading_index).second) std::abort();
    }
    return 0;
}
