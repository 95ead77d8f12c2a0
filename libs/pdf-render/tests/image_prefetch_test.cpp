// Large images decoded ahead on the render threads: the renderer takes what
// its own decode would have given it, with the same warnings, whatever the
// thread count.
#include "image_prefetch.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "pdf_interpret/device.hpp"
#include "pdf_interpret/interpret.hpp"
#include "render_test_util.hpp"

namespace image_prefetch_test {

namespace {

using namespace render_test;
using pdf_interpret::geometry::Affine;
using pdf_render::prefetch::ImagePrefetch;

constexpr int N = 600;

std::string pixels(int channels, int seed) {
    std::string data(std::size_t{N} * N * channels, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 31 + seed * 17 + i / 977) % 251);
    return data;
}

// Four large images: one opaque (drawn twice, at two sizes), one with a soft
// mask, one whose compressed data is broken (it warns and draws nothing),
// and one drawn under a transfer function (decoded where it is drawn).
std::string page_of_images() {
    PdfBuilder b;
    const std::string dict = "/Type /XObject /Subtype /Image /Width 600 /Height 600 /BitsPerComponent 8";
    const auto opaque = b.add_stream(dict + " /ColorSpace /DeviceRGB", pixels(3, 1));
    const auto mask = b.add_stream(dict + " /ColorSpace /DeviceGray", pixels(1, 2));
    const auto masked = b.add_stream(dict + " /ColorSpace /DeviceRGB /SMask " + PdfBuilder::ref(mask), pixels(3, 3));
    const auto broken = b.add_stream(dict + " /ColorSpace /DeviceRGB /Filter /FlateDecode", "not deflate data at all");
    const auto toned = b.add_stream(dict + " /ColorSpace /DeviceGray", pixels(1, 4));
    const auto transfer = b.add("<< /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>");
    const std::string resources = "/XObject << /A " + PdfBuilder::ref(opaque) + " /B " + PdfBuilder::ref(masked) +
                                  " /C " + PdfBuilder::ref(broken) + " /D " + PdfBuilder::ref(toned) +
                                  " >> /ExtGState << /T " + PdfBuilder::ref(transfer) + " >>";
    return finish(b, PageSpec{"q 150 0 0 150 0 150 cm /A Do Q q 300 0 0 300 0 0 cm /A Do Q "
                              "q 150 0 0 150 150 150 cm /B Do Q q 150 0 0 150 150 0 cm /C Do Q "
                              "q /T gs 100 0 0 100 200 200 cm /D Do Q",
                              resources, "[0 0 300 300]"});
}

struct Rendered {
    Image image;
    std::vector<std::string> warnings;
};

Rendered render_collecting(const std::string& file, std::uint16_t threads) {
    auto warnings = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    pdf_interpret::interpret::InterpreterSettings settings;
    settings.warning_sink = pdf_interpret::interpret::WarningSink([=](const auto& w) {
        std::lock_guard lock(*mutex);
        warnings->push_back(w.debug_string());
    });
    pdf_render::RenderOptions options;
    options.x_scale = options.y_scale = 2.0f;
    options.num_threads = threads;
    Rendered out{render(file, options, settings), {}};
    out.warnings = *warnings;
    return out;
}

// Takes each image from the prefetch where it can and checks it against
// the image's own decode.
class TakingDevice final : public pdf_interpret::device::Device {
public:
    explicit TakingDevice(ImagePrefetch& prefetch) : prefetch_(prefetch) {}
    void draw_path(const pdf_interpret::geometry::BezPath&, const Affine&, const pdf_interpret::types::Paint&,
                   const pdf_interpret::types::PathDrawMode&) override {}
    void draw_glyph(const pdf_interpret::font::Glyph&, const Affine&, const Affine&, const pdf_interpret::types::Paint&,
                    const pdf_interpret::types::GlyphDrawMode&) override {}
    void draw_image(const pdf_interpret::types::Image& image, const Affine& transform) override {
        const auto& xobject = std::visit(
            [](const auto& i) -> const auto& { return i.image; }, image);
        const auto hint = pdf_render::prefetch::size_hint(*xobject, transform);
        auto taken = prefetch_.take(*xobject, hint);
        if (!taken) {
            ++decoded_here;
            return;
        }
        const auto own = xobject->decoded_object(hint);
        EXPECT_EQ(*taken != nullptr, own.has_value());
        if (own && *taken) {
            EXPECT_EQ((*taken)->rgb, own->rgb);
            EXPECT_EQ((*taken)->alpha, own->alpha);
        }
    }
    int decoded_here = 0;

private:
    ImagePrefetch& prefetch_;
};

TEST(ImagePrefetch, TheRendererTakesWhatItsOwnDecodeGivesWithTheSameWarnings) {
    const std::string file = page_of_images();
    const Rendered one = render_collecting(file, 0);
    const Rendered four = render_collecting(file, 4);
    ASSERT_EQ(one.image.width, N);
    EXPECT_EQ(count_different(one.image, four.image), 0u);
    EXPECT_EQ(four.warnings, one.warnings);
    EXPECT_FALSE(one.warnings.empty()) << "the broken image warns";

    auto pdf = open(file);
    ASSERT_TRUE(pdf);
    const auto& page = pdf->pages()[0];
    const Affine initial = Affine::scale(2, 2) * Affine{1, 0, 0, -1, 0, 300};
    const pdf_interpret::geometry::Rect canvas{0, 0, N, N};
    auto prefetch = ImagePrefetch::start(page, initial, canvas, {}, 4);
    ASSERT_TRUE(prefetch);
    // The opaque image at two sizes, the masked one and the broken one; not
    // the one under a transfer function.
    EXPECT_EQ(prefetch->size(), 4u);
    pdf_interpret::context::Context context(initial, canvas, page.context().xref(), {});
    TakingDevice device(*prefetch);
    pdf_interpret::interpret::interpret_page(page, context, device);
    // The broken image's failed decode is taken too (it fails the same way
    // again); the toned one was never prefetched.
    EXPECT_EQ(prefetch->taken(), 4u);
    EXPECT_EQ(device.decoded_here, 1);

    // With one thread, or fewer than two large images, nothing is prefetched.
    EXPECT_FALSE(ImagePrefetch::start(page, initial, canvas, {}, 1));
    EXPECT_FALSE(ImagePrefetch::start(open(page_doc(PageSpec{"0 0 10 10 re f"}))->pages()[0], initial, canvas, {}, 4));
}

}  // namespace

}  // namespace image_prefetch_test
