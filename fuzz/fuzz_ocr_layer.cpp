/*
 * Loads the input as a document, lays one fixed OCR result over up to 64 of its pages as invisible
 * text, and saves the outcome to memory.
 */
#include <cstdint>
#include <cstdlib>
#include <span>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "pdf_ocr/pipeline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pdf_ocr;
    auto loaded = folivane_objkit::document::Document::load_mem(std::span(data, size));
    if (!loaded) return 0;
    folivane_objkit::document::Document& doc = *loaded;
    // The last word ends exactly at 2550 by 3300, the size given for the whole result, so the far
    // edge is covered.
    const engine::OcrPageResult result{
        {{"Grüße", 10, 20, 300, 80, 0.9f}, {"42", 0, 0, 1, 1, 1.0f}, {"漢", 2549, 3299, 2550, 3300, 0.5f}},
        0.8f,
        2550,
        3300};
    std::size_t n = 0;
    for (const auto& [number, page] : doc.get_pages()) {
        if (++n > 64) break;
        (void)pipeline::page_needs_ocr(doc, page, 10);
        const auto frame = pipeline::get_page_frame(doc, page);
        // Written as a negated test so that a NaN size aborts as well.
        if (!(frame.width >= 1 && frame.height >= 1)) std::abort();
        if (!pipeline::insert_invisible_text_layer(doc, page, result, frame, 300)) std::abort();
    }
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    (void)doc.save_internal(sink);
    return 0;
}
