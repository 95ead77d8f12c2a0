// The XFA flattener over arbitrary input, a PDF or an XDP text as it comes
// (a last byte of 0x01 after an XDP asks for the scripts too). Every input
// ends in an error or in a static PDF that our reader loads again, with the
// page count the flatten reported, no /AcroForm and no /NeedsRendering.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "folivane_objkit/document.hpp"
#include "pdf_xfa/flatten_pdf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    pdf_xfa::flatten::FlattenOptions options;
    if (size > 1 && data[0] == '<' && data[size - 1] == 0x01) {
        options.scripts = pdf_xfa::flatten::ScriptMode::BestEffort;
        bytes = bytes.first(size - 1);
    }
    auto outcome = pdf_xfa::flatten::flatten_xfa_with_outcome(bytes, options);
    if (!outcome) {
        if (outcome.error().display().empty()) std::abort();
        return 0;
    }
    if (outcome->pages == 0 || outcome->pdf.size() < 8) std::abort();
    auto loaded = folivane_objkit::document::Document::load_mem(outcome->pdf);
    if (!loaded) std::abort();
    if (loaded->get_pages().size() != outcome->pages) std::abort();
    auto catalog = loaded->catalog();
    if (!catalog || (*catalog)->has("AcroForm") || (*catalog)->has("NeedsRendering")) std::abort();
    return 0;
}
