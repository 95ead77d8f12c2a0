// Loads the input into the writable model and runs the extraction library
// over it: the text blocks of the document, the positioned characters of
// every page, every image and its re-encoding. Nothing may crash, hang or
// grow without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "folivane_extract/images.hpp"
#include "folivane_extract/text.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/load_options.hpp"
#include "folivane_support/log.hpp"

namespace {

class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)installed;
    folivane_objkit::load_options::LoadOptions options;
    options.max_document_size = 1 << 22;
    options.max_decompressed_size = 1 << 24;
    auto doc = folivane_objkit::document::Document::load_mem_with_options(std::span(data, size), options);
    if (!doc) return 0;
    (void)folivane_extract::text::extract_text(*doc);
    const auto pages = doc->get_pages();
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(pages.size(), 64));
    for (std::uint32_t n = 0; n <= count + 1; ++n) (void)folivane_extract::text::extract_positioned_chars(*doc, n);
    if (auto images = folivane_extract::images::extract_all_images(*doc)) {
        for (const auto& image : *images) {
            (void)folivane_extract::images::encode_image_for_document(image);
            // With the image's soft mask as alpha, as the office exports write it.
            (void)folivane_extract::images::encode_image_with_mask(*doc, image);
        }
    }
    return 0;
}
