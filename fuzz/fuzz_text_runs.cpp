// The input is split at its first NUL byte into a content stream and a font
// dictionary (PDF object syntax, the dictionary's streams included); the
// font goes into a one-page document as /F1, the content is read with the
// content parser and its text runs are taken with the page's font map.
// Nothing may crash, hang or grow without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <folivane_support/log.hpp>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/load_options.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/text_run.hpp"

namespace {

class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return false; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

// A document whose page names the font body as /F1. The body may bring
// further objects after it ("endobj 5 0 obj ..."), which the reader's
// recovery finds.
std::string document_with_font(std::string_view font) {
    std::string pdf =
        "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
        ">> >> >> endobj\n4 0 obj ";
    pdf.append(font);
    pdf += "\nendobj\ntrailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
    return pdf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = (folivane_support::log::set_sink(std::make_shared<DiscardSink>()), true);
    (void)installed;
    const std::span<const std::uint8_t> input(data, size);
    const auto split = std::find(input.begin(), input.end(), std::uint8_t{0});
    const std::span<const std::uint8_t> content(input.begin(), split);
    const std::string_view font = split == input.end()
                                      ? std::string_view("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
                                      : std::string_view(reinterpret_cast<const char*>(&*split) + 1,
                                                         static_cast<std::size_t>(input.end() - split - 1));
    const std::string pdf = document_with_font(font);
    folivane_objkit::load_options::LoadOptions options;
    options.max_document_size = 1 << 22;
    options.max_decompressed_size = 1 << 24;
    auto doc = folivane_objkit::document::Document::load_mem_with_options(
        std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()), options);
    if (!doc) return 0;
    auto fonts = pdf_manip::text_run::FontMap::from_page(*doc, 1);
    if (!fonts) return 0;
    auto operations = pdf_manip::inline_image::decode_impl(content, false);
    if (!operations) return 0;
    (void)pdf_manip::text_run::extract_text_runs(*operations, *fonts);
    return 0;
}
