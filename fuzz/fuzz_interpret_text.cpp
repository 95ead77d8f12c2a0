// The input is the content stream of a page whose resources hold standard
// fonts, fonts that fall back to the substitute, image XObjects with soft
// masks, stencil masks and colour keys, a palette, a transparency-group form
// with resources of its own and an ExtGState that sets a font and a soft
// mask. Inline images come from the input itself. The device decodes every
// image it receives (at a small size hint and at full size), checks that each
// plane holds as many bytes as its size says, and asks every outline glyph
// for its outline.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "folivane_support/log.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_interpret/x_object/image.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using namespace pdf_interpret;

// Answers true for each level, so code that asks before logging goes on to write, where the text
// is dropped.
class DiscardSink final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level, std::string_view) const override { return true; }
    void write(folivane_support::log::Level, std::string_view, std::string_view) override {}
};

// An absent plane passes. Width is widened to size_t before the multiplication, so large
// dimensions do not wrap in 32 bits. A 16 by 16 RGB plane needs at least 768 bytes; a longer
// buffer is accepted.
void check_plane(const std::optional<x_object::ImagePlane>& plane, std::size_t bytes_per_pixel) {
    if (!plane) return;
    if (plane->data.size() < std::size_t{plane->width} * plane->height * bytes_per_pixel) std::abort();
}

class FuzzDevice final : public device::Device {
public:
    std::size_t work = 0;

    void draw_path(const geometry::BezPath& path, const geometry::Affine&, const types::Paint&,
                   const types::PathDrawMode&) override {
        work += path.size();
    }
    void draw_glyph(const font::Glyph& glyph, const geometry::Affine&, const geometry::Affine&, const types::Paint&,
                    const types::GlyphDrawMode&) override {
        // Glyphs that are not outlines give null here and are skipped.
        if (const auto* outline = glyph.as_outline()) work += outline->outline().size();
    }
    void draw_image(const types::Image& image, const geometry::Affine&) override {
        // The explicit return type makes the lambda give a reference to the image whichever
        // alternative the variant holds, so nothing is copied. The reference is used only during
        // this call.
        const x_object::ImageXObject& x =
            std::visit([](const auto& v) -> const x_object::ImageXObject& { return *v.image; }, image);
        // Planes are checked against their own width and height, not against the hint, so a
        // decoder may return another size than 16 by 16. A failed decode only skips to the next
        // hint.
        for (const x_object::SizeHint& hint : {x_object::SizeHint{std::pair{16u, 16u}}, x_object::SizeHint{}}) {
            auto decoded = x.decoded_object(hint);
            if (!decoded) continue;
            check_plane(decoded->rgb, 3);
            check_plane(decoded->cmyk, 4);
            check_plane(decoded->alpha, 1);
            work += decoded->cost();
        }
    }
};

// Objects are added before those that refer to them, because ref needs the number that add
// returned. The content reaches a resource only by the name given in the page dictionary below.
std::string build_document(std::string_view content) {
    folivane_test::PdfBuilder b;
    auto ref = folivane_test::PdfBuilder::ref;
    const auto helvetica = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto courier = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /CourierNewPS-BoldMT >>");
    const auto symbol = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    const auto dingbats = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    const auto truetype = b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /MacRomanEncoding >>");
    const auto unknown = b.add("<< /Type /Font /Subtype /Type2 /BaseFont /X >>");
    const auto palette = b.add("[/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFFFF>]");
    std::string rgb;
    // 4 by 4 pixels of 3 bytes make 48. Values rise by 5 from 0 to 235, so pixel i is (15i, 15i+5,
    // 15i+10).
    for (int i = 0; i < 48; ++i) rgb.push_back(static_cast<char>(i * 5));
    // The explicit length is needed because the data starts with a zero byte, which would
    // otherwise end the string. This mask is 2 by 2 while its image is 4 by 4, so the two sizes
    // differ.
    const auto smask = b.add_stream("/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                    std::string("\x00\x40\x80\xff", 4));
    const auto image = b.add_stream(
        "/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate true", rgb);
    const auto masked = b.add_stream(
        "/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/SMask " +
            ref(smask, 0),
        rgb);
    // One bit per pixel gives one byte per row. With Decode [1 0] the 1 bits paint instead of the
    // 0 bits.
    const auto stencil =
        b.add_stream("/Subtype /Image /Width 8 /Height 2 /ImageMask true /Decode [1 0]", std::string("\xA5\x5A", 2));
    // The key ranges are red 0 to 50, green 0 to 50 and any blue. Pixel 3 is (45, 50, 55) and
    // matches, pixel 4 starts at 60 and does not, so exactly the first row is masked out.
    const auto keyed = b.add_stream(
        "/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Mask [0 50 0 50 0 255]",
        rgb);
    // Two bits per pixel: 0x1B holds the indices 0, 1, 2, 3 and 0xE4 the same in reverse. CS0 is a
    // name that the page's ColorSpace resources resolve.
    const auto indexed = b.add_stream("/Subtype /Image /Width 4 /Height 2 /ColorSpace /CS0 /BitsPerComponent 2",
                                      std::string("\x1B\xE4", 2));
    // Four components of 4 bits make 2 bytes per pixel, so 16 pixels take 32 bytes.
    const auto stencil_mask = b.add_stream(
        "/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceCMYK "
        "/BitsPerComponent 4 /Mask " +
            ref(stencil, 0),
        std::string(32, '\x5A'));
    // Compressed once per process, since the data is the same for every input.
    static const std::string compressed = [] {
        std::string gray(256, '\0');
        for (int i = 0; i < 256; ++i) gray[i] = static_cast<char>(i);
        return folivane_test::flate(gray);
    }();
    const auto flate = b.add_stream(
        "/Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Filter /FlateDecode",
        compressed);
    // F1 is Courier here but Helvetica on the page, so a lookup in the wrong resources picks
    // another font.
    const auto form = b.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 10 10] /Group << /S /Transparency >> "
        "/Resources << /Font << /F1 " +
            ref(courier, 0) + " >> /XObject << /Im " + ref(masked, 0) + " >> >>",
        "BT /F1 12 Tf 1 Tr (form) Tj ET /Im Do");
    const auto group = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Group << /S /Transparency >>",
                                    "0.5 g 0 0 50 50 re f");
    const auto gs =
        b.add("<< /Font [" + ref(symbol, 0) + " 9] /ca 0.7 /SMask << /S /Alpha /G " + ref(group, 0) + " >> >>");
    // The page needs its parent's number and the parent needs the page's, so the number is
    // reserved first and the body set once the page exists.
    const auto pages = b.reserve();
    const auto contents = b.add_stream("", content);
    const auto page = b.add(
        "<< /Type /Page /Parent " + ref(pages, 0) + " /MediaBox [0 0 200 200] /Contents " + ref(contents, 0) +
        " /Resources << /Font << /F1 " + ref(helvetica, 0) + " /F2 " + ref(courier, 0) + " /F3 " + ref(symbol, 0) +
        " /F4 " + ref(dingbats, 0) + " /F5 " + ref(truetype, 0) + " /F6 " + ref(unknown, 0) + " >> /XObject << /Im1 " +
        ref(image, 0) + " /Im2 " + ref(masked, 0) + " /Im3 " + ref(stencil, 0) + " /Im4 " + ref(keyed, 0) + " /Im5 " +
        ref(indexed, 0) + " /Im6 " + ref(flate, 0) + " /Im7 " + ref(stencil_mask, 0) + " /Fm1 " + ref(form, 0) +
        " >> /ExtGState << /GS1 " + ref(gs, 0) + " >> /ColorSpace << /CS0 " + ref(palette, 0) + " >> >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page, 0) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + ref(pages, 0) + " >>");
    b.trailer("/Root " + ref(catalog, 0));
    return b.build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool sink_installed = [] {
        folivane_support::log::set_sink(std::make_shared<DiscardSink>());
        return true;
    }();
    (void)sink_installed;
    if (size > 1 << 16) return 0;
    const std::string file = build_document(std::string_view(reinterpret_cast<const char*>(data), size));
    pdf_syntax::PdfLimits limits;
    limits.max_image_pixels = 1 << 20;
    limits.max_decoded_stream_size = 1 << 24;
    auto pdf = pdf_syntax::pdf::Pdf::new_with_password_and_limits(pdf_syntax::SharedBytes::copy_of(file), {}, limits);
    if (!pdf || pdf->pages().is_empty()) return 0;
    interpret::InterpreterSettings settings;
    // The size limit alone allows more operators than this: 65,536 bytes of "q " hold 32,768.
    settings.page_operator_budget = 20'000;
    // The identity transform and this rectangle match the MediaBox, so page units are device
    // units.
    context::Context ctx(geometry::Affine::identity(), geometry::Rect{0, 0, 200, 200}, pdf->xref(), settings);
    FuzzDevice device;
    // Index 0 is valid because an empty page list returned above. Input may leave q or marked
    // content open, and the check below requires that the run unwinds them.
    interpret::interpret_page(pdf->pages()[0], ctx, device);
    // The run leaves the context as it found it.
    if (ctx.num_states() != 1 || ctx.ocg().depth() != 0 || ctx.depth != 0) std::abort();
    return 0;
}
