#include "folivane_jbig2/pdf_backend.hpp"

#include "folivane_jbig2/jbig2.hpp"

namespace folivane_jbig2 {

namespace {

namespace hook = pdf_syntax::filter::jbig2;

class PdfImage final : public hook::Image {
public:
    explicit PdfImage(folivane_jbig2::Image image) : image_(std::move(image)) {}
    std::uint32_t width() const override { return image_.width(); }
    std::uint32_t height() const override { return image_.height(); }

    // The page's words move into the filter's bitmap; no copy.
    std::optional<hook::PageBitmap> decode_segments() override {
        auto page = image_.decode_page();
        if (!page) return std::nullopt;
        hook::PageBitmap out;
        out.width = page->width();
        out.height = page->height();
        out.stride_words = page->stride();
        out.words = page->take_words();
        return out;
    }

private:
    folivane_jbig2::Image image_;
};

}  // namespace

std::unique_ptr<hook::Image> image_for_pdf(pdf_syntax::filter::ByteView embedded,
                                           std::optional<pdf_syntax::filter::ByteView> globals) {
    std::optional<std::span<const std::uint8_t>> g;
    if (globals) g = std::span<const std::uint8_t>(globals->data(), globals->size());
    auto image = Image::new_embedded(std::span<const std::uint8_t>(embedded.data(), embedded.size()), g);
    if (!image) return nullptr;
    try {
        return std::make_unique<PdfImage>(std::move(*image));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void install_pdf_backend() { hook::set_backend(&image_for_pdf); }

}  // namespace folivane_jbig2
