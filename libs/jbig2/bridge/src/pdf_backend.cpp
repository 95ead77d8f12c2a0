#include "folivane_jbig2/pdf_backend.hpp"

#include "folivane_jbig2/jbig2.hpp"

namespace folivane_jbig2 {

namespace {

namespace hook = pdf_syntax::filter::jbig2;
using pdf_syntax::filter::ByteView;

// A globals stream's segments decoded once for all its images, or why they
// cannot be: then every image that would use them fails as it would have
// with them decoded along with it. Globals of other segments than
// dictionaries and tables are not shared.
class Prepared final : public hook::PreparedGlobals {
public:
    SharedGlobals::Layout layout;
    std::optional<std::expected<SharedGlobals, DecodeError>> decoded;
    std::uint64_t held_bytes() const override { return decoded && *decoded ? (*decoded)->held() : 0; }
};

// The shared decode gets the whole budget: each image then checks that
// the decode's peak fits beside its page, so it decodes or fails as the
// combined decode would have.
std::shared_ptr<const hook::PreparedGlobals> prepare(ByteView bytes) {
    try {
        auto prepared = std::make_shared<Prepared>();
        const std::span<const std::uint8_t> globals(bytes.data(), bytes.size());
        prepared->layout = SharedGlobals::layout(globals);
        if (prepared->layout.shareable) prepared->decoded = SharedGlobals::decode(globals, DEFAULT_BUDGET);
        return prepared;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

class PdfImage final : public hook::Image {
public:
    explicit PdfImage(folivane_jbig2::Image image, std::shared_ptr<const Prepared> shared = nullptr)
        : image_(std::move(image)), shared_(std::move(shared)) {}
    std::uint32_t width() const override { return image_.width(); }
    std::uint32_t height() const override { return image_.height(); }

    // The page's words move into the filter's bitmap; no copy.
    std::optional<hook::PageBitmap> decode_segments() override {
        std::expected<bitmap::Bitmap, DecodeError> page = std::unexpected(DecodeError(OverflowError::ImageTooLarge));
        if (!shared_)
            page = image_.decode_page();
        else if (*shared_->decoded)
            page = image_.decode_page(DEFAULT_BUDGET, **shared_->decoded);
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
    // Set when the globals were decoded beforehand (or failed to).
    std::shared_ptr<const Prepared> shared_;
};

}  // namespace

std::unique_ptr<hook::Image> image_for_pdf(pdf_syntax::filter::ByteView embedded, const hook::Globals* globals) {
    const std::span<const std::uint8_t> data(embedded.data(), embedded.size());
    try {
        if (globals) {
            auto prepared = std::dynamic_pointer_cast<const Prepared>(globals->prepared(&prepare));
            if (prepared && prepared->decoded) {
                auto image = Image::new_embedded(data, std::nullopt);
                if (!image) return nullptr;
                // Segments numbered into the globals' decode along with them.
                if (image->follows(prepared->layout.last_segment_number))
                    return std::make_unique<PdfImage>(std::move(*image), std::move(prepared));
            }
            const ByteView g = globals->bytes();
            auto image = Image::new_embedded(data, std::span<const std::uint8_t>(g.data(), g.size()));
            if (!image) return nullptr;
            return std::make_unique<PdfImage>(std::move(*image));
        }
        auto image = Image::new_embedded(data, std::nullopt);
        if (!image) return nullptr;
        return std::make_unique<PdfImage>(std::move(*image));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void install_pdf_backend() { hook::set_backend(&image_for_pdf); }

}  // namespace folivane_jbig2
