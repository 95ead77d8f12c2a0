// Whole-document block extraction over arbitrary bytes: open, then
// extract_blocks with the default options, the raw path and a page
// selection must end without a crash or a hang. Every block must lie on a
// page of the document and reading indices must be distinct.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <folivane_support/log.hpp>
#include <memory>
#include <set>
#include <string_view>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"

namespace {

class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

void check(const pdf_engine::document::PdfDocument& doc, const pdf_engine::blocks::ExtractOptions& options) {
    const auto blocks = doc.extract_blocks(options);
    if (!blocks) {
        (void)blocks.error().message();
        return;
    }
    std::set<std::size_t> seen;
    for (const auto& b : *blocks) {
        if (b.page >= doc.page_count()) std::abort();
        if (!seen.insert(b.reading_index).second && !options.raw) std::abort();
    }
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

    check(*doc, {});
    pdf_engine::blocks::ExtractOptions raw;
    raw.raw = true;
    check(*doc, raw);
    pdf_engine::blocks::ExtractOptions selected;
    selected.pages = std::vector<std::size_t>{0};
    selected.clip_margins = pdf_engine::blocks::ClipMargins{10, 20, 10, 20};
    check(*doc, selected);
    return 0;
}
