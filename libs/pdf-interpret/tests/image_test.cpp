// Image XObjects and inline images: how they reach a device, and the pixel
// planes a device gets when it decodes them.
#include "pdf_interpret/x_object/image.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folivane_support/log.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/device.hpp"
#include "test_util.hpp"

namespace image_test {

namespace {

using namespace interp_test;
using folivane_support::log::ScopedCapture;
using pdf_interpret::geometry::Affine;
using pdf_interpret::x_object::DecodedImageXObject;
using pdf_interpret::x_object::ImageXObject;
using Bytes = std::vector<std::uint8_t>;

// Builds raw sample data from numbers in 0 to 255. The string counts its length, so zero bytes are
// kept, and a value such as 200 keeps its bit pattern even where char is signed.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

Bytes vec(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Records transparency groups and images, and keeps the images to decode.
class ImageDevice final : public pdf_interpret::device::Device {
public:
    // One entry per recorded call in call order, with the group calls around a draw; tests index
    // into it, so another recorded call would shift the expected positions.
    std::vector<std::string> lines;
    // Copies of what was drawn, decoded by tests after the run, when the interpreter and the local
    // document handle are gone.
    std::vector<pdf_interpret::types::Image> images;

    void draw_path(const pdf_interpret::geometry::BezPath&, const Affine&, const pdf_interpret::types::Paint&,
                   const pdf_interpret::types::PathDrawMode&) override {
        lines.push_back("draw_path");
    }
    void draw_glyph(const pdf_interpret::font::Glyph&, const Affine&, const Affine&, const pdf_interpret::types::Paint&,
                    const pdf_interpret::types::GlyphDrawMode&) override {}
    void draw_image(const pdf_interpret::types::Image& image, const Affine& transform) override {
        images.push_back(image);
        if (const auto* stencil = std::get_if<pdf_interpret::types::StencilImage>(&image)) {
            lines.push_back("draw_image stencil ctm=" + pdf_interpret::recording::format_affine(transform) +
                            " paint=" + pdf_interpret::recording::format_paint(stencil->paint));
        } else {
            lines.push_back("draw_image raster ctm=" + pdf_interpret::recording::format_affine(transform));
        }
    }
    void push_transparency_group(float opacity, const std::optional<pdf_interpret::soft_mask::SoftMask>& mask,
                                 pdf_interpret::types::BlendMode mode) override {
        lines.push_back(fmt::format("push_transparency_group {} mask={} {}", opacity, mask ? "yes" : "none",
                                    pdf_interpret::types::blend_mode_name(mode)));
    }
    void pop_transparency_group() override { lines.push_back("pop_transparency_group"); }

    // Works for both alternatives, as each holds a pointer to the ImageXObject. The reference
    // points to the object behind it, so it stays good as long as the device keeps its images.
    const ImageXObject& image(std::size_t i) const {
        return std::visit([](const auto& v) -> const ImageXObject& { return *v.image; }, images.at(i));
    }
};

struct DeviceRun {
    ImageDevice device;
    std::vector<InterpreterWarning> warnings;
};

// Interprets the first page with a recording device and returns the device with its images. A file
// that does not open adds a failure and gives an empty run.
DeviceRun run_images(const std::string& file, pdf_syntax::PdfLimits limits = pdf_syntax::PdfLimits::unlimited()) {
    DeviceRun run;
    auto pdf = pdf_syntax::pdf::Pdf::new_with_password_and_limits(pdf_syntax::SharedBytes::copy_of(file), {}, limits);
    if (!pdf) {
        ADD_FAILURE() << "the fixture does not open";
        return run;
    }
    InterpreterSettings settings;
    // The sink shares ownership of this vector, so a copy of the sink held by an image can still
    // report after this function ends. run.warnings is a snapshot and does not see those later
    // warnings.
    auto warnings = std::make_shared<std::vector<InterpreterWarning>>();
    settings.warning_sink =
        pdf_interpret::interpret::WarningSink([warnings](const InterpreterWarning& w) { warnings->push_back(w); });
    pdf_interpret::context::Context ctx(Affine::identity(), {0, 0, 612, 792}, pdf->xref(), settings);
    pdf_interpret::interpret::interpret_page(pdf->pages()[0], ctx, run.device);
    run.warnings = *warnings;
    EXPECT_EQ(ctx.num_states(), 1u);
    return run;
}

// Image objects of a document, built the way the Do operator builds them.
class Images {
public:
    // The page is empty: the document exists just so that its objects can be fetched by number.
    // The sink captures this, so an Images object has to stay where it was made.
    explicit Images(PdfBuilder& b) {
        auto opened = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(finish(b, {"", "", "", ""})));
        EXPECT_TRUE(opened);
        pdf_ = std::make_shared<pdf_syntax::pdf::Pdf>(std::move(*opened));
        sink = pdf_interpret::interpret::WarningSink([this](const InterpreterWarning& w) { warnings.push_back(w); });
    }
    // Builds a new ImageXObject on each call, but with the shared cache and sink, so decoding the
    // same number again can find the earlier result.
    std::optional<ImageXObject> get(std::uint32_t number,
                                    std::optional<pdf_interpret::interpret::state::ActiveTransferFunction> tf = {}) {
        auto stream = pdf_->xref().get<pdf_syntax::object::Stream>({static_cast<std::int32_t>(number), 0});
        if (!stream) return std::nullopt;
        return ImageXObject::create(*stream, nullptr, sink, cache, std::move(tf), false);
    }
    std::optional<DecodedImageXObject> decode(std::uint32_t number) {
        auto image = get(number);
        if (!image) return std::nullopt;
        return image->decoded_object(std::nullopt);
    }

    pdf_interpret::cache::Cache cache;
    pdf_interpret::interpret::WarningSink sink;
    std::vector<InterpreterWarning> warnings;

private:
    std::shared_ptr<pdf_syntax::pdf::Pdf> pdf_;
};

// cs is pasted in as PDF text, so a name, an array or a reference will do; extra goes last and
// adds further entries.
std::string image_dict(std::uint32_t w, std::uint32_t h, const std::string& cs, int bpc,
                       const std::string& extra = "") {
    return fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} /BitsPerComponent {} {}", w,
                       h, cs, bpc, extra);
}

// ---------------------------------------------------------------- drawing

TEST(ImageDrawing, ImagesAreDrawnInAGroupOntoTheUnitSquare) {
    PdfBuilder b;
    const auto im = b.add_stream(image_dict(2, 1, "/DeviceRGB", 8), bytes({1, 2, 3, 4, 5, 6}));
    const auto run = run_images(
        finish(b, {"q 100 0 0 50 10 20 cm /Im Do Q", "/XObject << /Im " + PdfBuilder::ref(im) + " >>", "", ""}));
    // The device receives a matrix for image pixels, with y running down: the unit square's 100 x
    // 50 is divided by 2 x 1 pixels, giving 50 and -50, and the origin moves to the top left
    // corner, (10, 20 + 50).
    const std::vector<std::string> expected = {"push_transparency_group 1 mask=none Normal",
                                               "draw_image raster ctm=[50 0 0 -50 10 70]", "pop_transparency_group"};
    EXPECT_EQ(run.device.lines, expected);
}

// Which images the graphics state's soft mask still applies to.
TEST(ImageDrawing, SoftMaskPrecedence) {
    PdfBuilder b;
    const auto group =
        b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceGray >>", "");
    // Alpha, blend mode and soft mask are set together, so the group line of each case shows which
    // of the three were passed on.
    const auto gs = b.add("<< /ca 0.5 /BM /Multiply /SMask << /S /Luminosity /G " + PdfBuilder::ref(group) + " >> >>");
    const auto smask = b.add_stream(image_dict(1, 1, "/DeviceGray", 8), bytes({128}));
    // The state's mask is dropped when the image has an /SMask, has /SMaskInData 1 or is a
    // stencil; opacity and blend mode stay in the group in each case.
    struct Case {
        std::string extra;
        std::string group;
        std::string draw;
    } cases[] = {
        {"", "push_transparency_group 0.5 mask=yes Multiply", "draw_image raster"},
        {"/SMask " + PdfBuilder::ref(smask), "push_transparency_group 0.5 mask=none Multiply", "draw_image raster"},
        {"/SMaskInData 1", "push_transparency_group 0.5 mask=none Multiply", "draw_image raster"},
        // A colour key or SMaskInData 0 is no soft mask: the state's stays.
        {"/Mask [0 10 0 10 0 10]", "push_transparency_group 0.5 mask=yes Multiply", "draw_image raster"},
        {"/SMaskInData 0", "push_transparency_group 0.5 mask=yes Multiply", "draw_image raster"},
        // A stencil is painted with the fill colour at full strength: the
        // group carries the alpha once.
        {"/ImageMask true", "push_transparency_group 0.5 mask=none Multiply",
         "draw_image stencil ctm=[1 0 0 -1 0 1] paint=DeviceRGB(1 0 0) a=1"},
    };
    for (const auto& c : cases) {
        PdfBuilder d = b;
        const auto im = d.add_stream(image_dict(1, 1, "/DeviceRGB", 8, c.extra), bytes({1, 2, 3}));
        const auto run = run_images(finish(
            d, {"1 0 0 rg /G0 gs /Im Do 0 0 1 1 re f",
                "/XObject << /Im " + PdfBuilder::ref(im) + " >> /ExtGState << /G0 " + PdfBuilder::ref(gs) + " >>", "",
                ""}));
        ASSERT_EQ(run.device.lines.size(), 4u) << c.extra;
        EXPECT_EQ(run.device.lines[0], c.group) << c.extra;
        EXPECT_TRUE(run.device.lines[1].starts_with(c.draw)) << c.extra << ": " << run.device.lines[1];
        EXPECT_EQ(run.device.lines[2], "pop_transparency_group");
        // The state after the image is as before it.
        EXPECT_EQ(run.device.lines[3], "draw_path") << c.extra;
    }
}

TEST(ImageDrawing, DimensionsAndMaskFlags) {
    // In the first case both /Width 10 and /W 20 are given and the short key wins: 1 / 20 = 0.05
    // across and 1 / 5 = 0.2 down. A zero or missing dimension, or a /Subtype other than /Image,
    // draws nothing.
    struct Case {
        std::string dict;
        // Start of the expected draw line; empty means that no call at all is recorded, so there
        // is no empty group either.
        std::string draw;
    } cases[] = {
        {"/Subtype /Image /Width 10 /W 20 /H 5 /ColorSpace /DeviceGray /BPC 8",
         "draw_image raster ctm=[0.05 0 0 -0.2 0 1]"},
        {"/Subtype /Image /Width 0 /Height 5 /ColorSpace /DeviceGray", ""},
        {"/Subtype /Image /Width 4 /ColorSpace /DeviceGray", ""},
        {"/Subtype /PS /Width 4 /Height 4", ""},
        {"/Width 4 /Height 4", ""},
        // A boolean IM decides even over ImageMask; a stencil ignores its colour space.
        {"/Subtype /Image /W 1 /H 1 /ImageMask false /IM true /CS /DeviceRGB", "draw_image stencil"},
        {"/Subtype /Image /W 1 /H 1 /ImageMask true /IM false /CS /DeviceRGB", "draw_image raster"},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        const auto im = b.add_stream(c.dict, bytes({0}));
        const auto run = run_images(finish(b, {"/Im Do", "/XObject << /Im " + PdfBuilder::ref(im) + " >>", "", ""}));
        if (c.draw.empty()) {
            EXPECT_TRUE(run.device.lines.empty()) << c.dict;
            continue;
        }
        ASSERT_EQ(run.device.lines.size(), 3u) << c.dict;
        EXPECT_TRUE(run.device.lines[1].starts_with(c.draw)) << c.dict << ": " << run.device.lines[1];
    }
    PdfBuilder b;
    const auto mask = b.add_stream("/Subtype /Image /W 1 /H 1 /IM true /CS /DeviceRGB", bytes({0}));
    const auto run = run_images(finish(b, {"/Im Do", "/XObject << /Im " + PdfBuilder::ref(mask) + " >>", "", ""}));
    ASSERT_EQ(run.device.images.size(), 1u);
    // The dictionary says DeviceRGB, yet a stencil has one component, so its space is DeviceGray.
    // Reading it as RGB would expect three samples a pixel.
    EXPECT_EQ(run.device.image(0).color_space->family(), pdf_interpret::color::Family::DeviceGray);
}

TEST(ImageDrawing, HiddenImagesReachNoDevice) {
    PdfBuilder b;
    const auto layer = b.add("<< /Type /OCG /Name (L) >>");
    const auto im = b.add_stream(image_dict(1, 1, "/DeviceGray", 8, "/OC " + PdfBuilder::ref(layer)), bytes({0}));
    // Three images, of which the XObject is hidden through its own /OC and the second inline image
    // by the marked content around it; the layer is off in the default configuration. The data
    // bytes 1 and 2 tell the inline images apart.
    const auto run = run_images(finish(
        b,
        {"/Im Do BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI /OC /L BDC BI /W 1 /H 1 /CS /G /BPC 8 ID \x02 EI EMC",
         "/XObject << /Im " + PdfBuilder::ref(im) + " >> /Properties << /L " + PdfBuilder::ref(layer) + " >>", "",
         "/OCProperties << /OCGs [" + PdfBuilder::ref(layer) + "] /D << /OFF [" + PdfBuilder::ref(layer) + "] >> >>"}));
    // Only the first inline image is visible. It is decoded after the
    // document is gone: an inline image owns what it views.
    ASSERT_EQ(run.device.images.size(), 1u);
    EXPECT_EQ(run.device.image(0).decoded_object(std::nullopt)->rgb->data, Bytes({1, 1, 1}));
}

// ---------------------------------------------------------------- inline images

TEST(InlineImages, AreDecodedWithTheirOwnData) {
    PdfBuilder b;
    // Index 0 is red and index 1 green. The image that uses it as /P0 has two-bit samples in the
    // byte 0x11, which is 00 01 00 01: red, green, red, green.
    const auto palette = b.add("[/Indexed /DeviceRGB 1 <FF000000FF00>]");
    // The samples stand raw between ID and EI, in the page content itself. Two images share one
    // dictionary text, so a cache keyed on that alone would return the first picture twice.
    const std::string content =
        "BI /W 2 /H 1 /CS /RGB /BPC 8 ID " + bytes({10, 20, 30, 40, 50, 60}) +
        " EI "
        // Same dictionary text, other pixels: another picture.
        "BI /W 2 /H 1 /CS /RGB /BPC 8 ID " +
        bytes({70, 80, 90, 100, 110, 120}) +
        " EI "
        "BI /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Interpolate true ID " +
        bytes({99}) +
        " EI "
        "BI /W 4 /H 1 /CS /P0 /BPC 2 /I true ID " +
        bytes({0x11}) +
        " EI "
        "0.5 g BI /W 8 /H 1 /IM true ID " +
        bytes({0x0F}) + " EI";
    const auto run = run_images(finish(b, {content, "/ColorSpace << /P0 " + PdfBuilder::ref(palette) + " >>", "", ""}));
    ASSERT_EQ(run.device.images.size(), 5u);
    const auto decoded = [&](std::size_t i) { return *run.device.image(i).decoded_object(std::nullopt); };
    EXPECT_EQ(decoded(0).rgb->data, Bytes({10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(decoded(1).rgb->data, Bytes({70, 80, 90, 100, 110, 120}));
    EXPECT_EQ(decoded(2).rgb->data, Bytes({99, 99, 99}));
    EXPECT_TRUE(decoded(2).rgb->interpolate);
    EXPECT_FALSE(decoded(0).rgb->interpolate);
    // A colour space named by resource, through the palette.
    EXPECT_EQ(decoded(3).rgb->data, Bytes({255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0}));
    EXPECT_TRUE(decoded(3).rgb->interpolate);
    // A stencil paints where its bits are 0.
    ASSERT_TRUE(decoded(4).alpha);
    EXPECT_FALSE(decoded(4).rgb);
    // 0x0F is 0000 1111, so the first four pixels are painted and the last four are clear.
    EXPECT_EQ(decoded(4).alpha->data, Bytes({255, 255, 255, 255, 0, 0, 0, 0}));
    // Each image makes three lines, so the draw of the fifth is at 4 * 3 + 1 = 13. Eight pixels
    // across the unit square give 1 / 8 = 0.125.
    EXPECT_EQ(run.device.lines[13], "draw_image stencil ctm=[0.125 0 0 -1 0 1] paint=DeviceGray(0.5) a=1");
}

TEST(InlineImages, TheDocumentPixelLimitApplies) {
    pdf_syntax::PdfLimits limits;
    // The limit is inclusive: 10 x 10 = 100 pixels still decode, 20 x 10 = 200 do not. It takes
    // effect at decoding, so both images reach the device.
    limits.max_image_pixels = 100;
    // Rows are padded to whole bytes: 10 pixels of one bit take 2 bytes, so ten rows take 20; 20
    // pixels take 3 bytes, so ten rows take 30.
    const std::string small = "BI /W 10 /H 10 /CS /G /BPC 1 ID " + std::string(20, '\0') + " EI ";
    const std::string large = "BI /W 20 /H 10 /CS /G /BPC 1 ID " + std::string(30, '\0') + " EI";
    const auto run = run_images(page_doc({small + large, "", "", ""}), limits);
    ASSERT_EQ(run.device.images.size(), 2u);
    EXPECT_TRUE(run.device.image(0).decoded_object(std::nullopt));
    EXPECT_FALSE(run.device.image(1).decoded_object(std::nullopt));
}

// ---------------------------------------------------------------- decoding

TEST(ImageDecoding, RasterPaths) {
    // Samples are scaled to 0 to 255 whatever their depth. The four-bit bytes 0xF0 0x80 hold 15, 0
    // and 8, and 8 * 255 / 15 = 136. The two-bit indexed byte 0x24 is 00 10 01 00, so the palette
    // entries 0, 2 and 1 are read and the last two bits are padding.
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        // Expected pixels, three bytes each for any source space. Left empty, the comparison is
        // skipped and just the size is checked.
        Bytes rgb;
        // Rows delivered, which can be fewer than /Height: in the one-bit case 4 bytes fill 4 of 8
        // rows. In the short RGB case a row is 6 bytes, so 8 bytes reach into a second row, which
        // is kept.
        std::uint32_t height;
        bool cmyk;
    } cases[] = {
        {"rgb, default decode",
         image_dict(2, 1, "/DeviceRGB", 8),
         bytes({0, 128, 255, 10, 20, 30}),
         {0, 128, 255, 10, 20, 30},
         1,
         false},
        {"rgb, decode as default",
         image_dict(2, 1, "/DeviceRGB", 8, "/Decode [0 1 0 1 0 1]"),
         bytes({0, 128, 255, 10, 20, 30}),
         {0, 128, 255, 10, 20, 30},
         1,
         false},
        {"rgb, inverted",
         image_dict(2, 1, "/DeviceRGB", 8, "/Decode [1 0 1 0 1 0]"),
         bytes({0, 128, 255, 10, 20, 30}),
         {255, 127, 0, 245, 235, 225},
         1,
         false},
        {"gray 16 bits",
         image_dict(2, 1, "/DeviceGray", 16),
         bytes({0xFF, 0xFF, 0x00, 0x00, 0x7}),
         {255, 255, 255, 0, 0, 0},
         1,
         false},
        {"cmyk", image_dict(1, 1, "/DeviceCMYK", 8), bytes({0, 0, 0, 0}), {255, 255, 255}, 1, true},
        {"gray 4 bits",
         image_dict(3, 1, "/DeviceGray", 4),
         bytes({0xF0, 0x80}),
         {255, 255, 255, 0, 0, 0, 136, 136, 136},
         1,
         false},
        // Too short: the missing rows go; a partial last row is completed with zeros.
        {"rgb, short",
         image_dict(2, 2, "/DeviceRGB", 8),
         bytes({1, 2, 3, 4, 5, 6, 7, 8}),
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0},
         2,
         false},
        {"rgb, long", image_dict(1, 1, "/DeviceRGB", 8), bytes({1, 2, 3, 4, 5, 6}), {1, 2, 3}, 1, false},
        // Sub-byte depths likewise keep only the rows the data reaches.
        {"1 bit, short", image_dict(8, 8, "/DeviceGray", 1), bytes({0xFF, 0x00, 0xFF, 0x00}), {}, 4, false},
        // A depth the data contradicts is taken from the data length: 7 bits
        // over 2 × 1 RGB with 6 bytes is 8 bits.
        {"odd depth", image_dict(2, 1, "/DeviceRGB", 7), bytes({1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6}, 1, false},
        // One component goes through a table of its levels: the palette
        // index is clamped to hival, Decode applies before the lookup, and
        // a pixel missing from the data reads as value 0.
        {"indexed",
         image_dict(3, 1, "[/Indexed /DeviceRGB 1 <FF000000FF00>]", 8),
         bytes({0, 1, 5}),
         {255, 0, 0, 0, 255, 0, 0, 255, 0},
         1,
         false},
        {"indexed, inverted",
         image_dict(2, 1, "[/Indexed /DeviceRGB 1 <FF000000FF00>]", 8, "/Decode [1 0]"),
         bytes({0, 255}),
         {0, 255, 0, 255, 0, 0},
         1,
         false},
        {"indexed, short",
         image_dict(2, 2, "[/Indexed /DeviceRGB 1 <FF000000FF00>]", 8),
         bytes({1, 1, 1}),
         {0, 255, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0},
         2,
         false},
        {"indexed 2 bits",
         image_dict(3, 1, "[/Indexed /DeviceGray 2 <00 80 FF>]", 2),
         bytes({0x24}),
         {0, 0, 0, 255, 255, 255, 128, 128, 128},
         1,
         false},
        {"separation",
         image_dict(2, 1, "[/Separation /S /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]", 8),
         bytes({0, 255}),
         {255, 255, 255, 0, 0, 0},
         1,
         false},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        const auto im = b.add_stream(c.dict, c.data);
        Images images(b);
        const auto decoded = images.decode(im);
        ASSERT_TRUE(decoded && decoded->rgb) << c.name;
        if (!c.rgb.empty()) {
            EXPECT_EQ(decoded->rgb->data, c.rgb) << c.name;
        }
        EXPECT_EQ(decoded->rgb->height, c.height) << c.name;
        // The plane has no row padding, and its length fits the reduced height, not the one in the
        // dictionary.
        EXPECT_EQ(decoded->rgb->data.size(), std::size_t{decoded->rgb->width} * c.height * 3) << c.name;
        EXPECT_EQ(decoded->cmyk.has_value(), c.cmyk) << c.name;
        if (c.cmyk) {
            EXPECT_EQ(decoded->cmyk->data, vec(c.data));
        }
        EXPECT_FALSE(decoded->alpha) << c.name;
        EXPECT_FLOAT_EQ(decoded->rgb->scale_x, 1);
    }
}

TEST(ImageDecoding, TransferFunctionsApplyAndAreNotCached) {
    PdfBuilder b;
    // Maps x to 1 - x, so the white that CMYK 0 0 0 0 decodes to has to come out black.
    const auto invert = b.add("<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>");
    const auto cmyk = b.add_stream(image_dict(1, 1, "/DeviceCMYK", 8), bytes({0, 0, 0, 0}));
    const auto gs = b.add("<< /TR " + PdfBuilder::ref(invert) + " >>");
    const auto run = run_images(finish(
        b,
        {"/G0 gs /Im Do",
         "/XObject << /Im " + PdfBuilder::ref(cmyk) + " >> /ExtGState << /G0 " + PdfBuilder::ref(gs) + " >>", "", ""}));
    ASSERT_EQ(run.device.images.size(), 1u);
    const ImageXObject& image = run.device.image(0);
    const auto decoded = image.decoded_object(std::nullopt);
    ASSERT_TRUE(decoded && decoded->rgb);
    EXPECT_EQ(decoded->rgb->data, Bytes({0, 0, 0}));
    // The stored CMYK samples would not show the inversion, so they are not offered beside the RGB
    // plane.
    EXPECT_FALSE(decoded->cmyk);
    // The transfer function belongs to the graphics state, not the image. Storing the result would
    // hand inverted pixels to a later draw without the function.
    EXPECT_EQ(image.cache.with_images([](auto& c) { return c.len(); }), 0u);
}

TEST(ImageDecoding, MasksAndStencils) {
    PdfBuilder b;
    // In 0x50 the first four bits are 0, 1, 0, 1, and a clear bit paints, so alpha is 255, 0, 255,
    // 0. /Decode [1 0] swaps the two meanings.
    const auto stencil = b.add_stream("/Subtype /Image /Width 4 /Height 1 /ImageMask true", bytes({0x50}));
    const auto inverted =
        b.add_stream("/Subtype /Image /Width 4 /Height 1 /ImageMask true /Decode [1 0]", bytes({0x50}));
    Images images(b);
    EXPECT_EQ(images.decode(stencil)->alpha->data, Bytes({255, 0, 255, 0}));
    EXPECT_EQ(images.decode(inverted)->alpha->data, Bytes({0, 255, 0, 255}));
    EXPECT_FALSE(images.decode(stencil)->rgb);
}

TEST(ImageDecoding, AlphaFromSMaskMaskAndColourKeys) {
    PdfBuilder b;
    const auto smask = b.add_stream(image_dict(1, 2, "/DeviceGray", 8), bytes({0, 200}));
    const auto inverted = b.add_stream(image_dict(1, 2, "/DeviceGray", 8, "/Decode [1 0]"), bytes({0, 200}));
    const auto narrowed = b.add_stream(image_dict(1, 2, "/DeviceGray", 8, "/Decode [0.2 0.8]"), bytes({0, 200}));
    const auto stencil = b.add_stream("/Subtype /Image /Width 2 /Height 1 /ImageMask true", bytes({0x40}));
    // The key 0 to 10 per component matches the first pixel, which becomes clear, but not the
    // second, whose red is 20. With [0 255 6 255] the green of 5 is under 6 in both pixels, so
    // neither is masked.
    const std::string pixels = bytes({5, 5, 5, 20, 5, 5});
    struct Case {
        const char* name;
        std::string extra;
        std::optional<Bytes> alpha;
        // Tells where the alpha came from: the soft mask is one pixel wide, while a mask stream or
        // colour key here gives two.
        std::uint32_t alpha_width;
    } cases[] = {
        // The SMask keeps its own size: matching it to the colour is the device's.
        {"smask", "/SMask " + PdfBuilder::ref(smask), Bytes({0, 200}), 1},
        // 0.2 + 200 * 0.6 / 255 = 0.6706, 171 of 255.
        {"smask with a decode array", "/SMask " + PdfBuilder::ref(narrowed), Bytes({51, 171}), 1},
        {"smask decoded inverted", "/SMask " + PdfBuilder::ref(inverted), Bytes({255, 55}), 1},
        {"smask over smask in data", "/SMask " + PdfBuilder::ref(smask) + " /SMaskInData 1", Bytes({0, 200}), 1},
        {"smask over mask", "/SMask " + PdfBuilder::ref(smask) + " /Mask [0 10 0 10 0 10]", Bytes({0, 200}), 1},
        // SMaskInData 1 without alpha in the data: no alpha at all.
        {"smask in data without data alpha", "/SMaskInData 1 /Mask [0 10 0 10 0 10]", std::nullopt, 0},
        {"mask stream", "/Mask " + PdfBuilder::ref(stencil), Bytes({255, 0}), 2},
        {"colour key", "/Mask [0 10 0 10 0 10]", Bytes({0, 255}), 2},
        {"colour key, first component only", "/Mask [0 10]", Bytes({0, 255}), 2},
        {"colour key, second component", "/Mask [0 255 6 255]", Bytes({255, 255}), 2},
        {"empty colour key", "/Mask []", std::nullopt, 0},
        {"colour key over data alpha flag 0", "/SMaskInData 0 /Mask [0 10 0 10 0 10]", Bytes({0, 255}), 2},
    };
    for (const auto& c : cases) {
        PdfBuilder d = b;
        const auto im = d.add_stream(image_dict(2, 1, "/DeviceRGB", 8, c.extra), pixels);
        Images images(d);
        const auto decoded = images.decode(im);
        ASSERT_TRUE(decoded && decoded->rgb) << c.name;
        ASSERT_EQ(decoded->alpha.has_value(), c.alpha.has_value()) << c.name;
        if (c.alpha) {
            EXPECT_EQ(decoded->alpha->data, *c.alpha) << c.name;
            EXPECT_EQ(decoded->alpha->width, c.alpha_width) << c.name;
            EXPECT_FLOAT_EQ(decoded->alpha->scale_x, 1) << c.name;
        }
    }
}

// A soft mask's /Matte says the colours were blended with the matte colour
// by the mask, c' = m + a (c - m): they are taken back before drawing.
TEST(ImageDecoding, SoftMaskMatteTakesTheColoursBack) {
    // Alpha 0, 255, 128 and 51 over four pixels.
    const std::string mask = bytes({0, 255, 128, 51});
    // Undoing the blend is c = m + (c' - m) / a. For the fourth RGB pixel a is 51 / 255 = 0.2 and
    // the matte blue is 255, so the red is 40 / 0.2 = 200 and the blue 255 + (214 - 255) / 0.2 =
    // 50.
    struct Case {
        const char* name;
        std::string space;
        // Added to the dictionary of the soft mask, not of the image: /Matte lives there.
        std::string mask_extra;
        std::string data;
        // For the first pixel the alpha is 0 and there is nothing to divide by, so the stored
        // value 9 is what remains.
        Bytes rgb;
    } cases[] = {
        // (200, 100, 50) blended with blue; where the mask is clear or
        // opaque the colour stays as stored.
        {"rgb",
         "/DeviceRGB",
         "/Matte [0 0 1]",
         bytes({9, 9, 9, 200, 100, 50, 100, 50, 152, 40, 20, 214}),
         {9, 9, 9, 200, 100, 50, 199, 100, 50, 200, 100, 50}},
        {"rgb without matte",
         "/DeviceRGB",
         "",
         bytes({9, 9, 9, 200, 100, 50, 100, 50, 152, 40, 20, 214}),
         {9, 9, 9, 200, 100, 50, 100, 50, 152, 40, 20, 214}},
        // 100 / 0.2 is held to the component's range.
        {"rgb, clamped",
         "/DeviceRGB",
         "/Matte [0 0 1]",
         bytes({9, 9, 9, 200, 100, 50, 100, 50, 152, 100, 20, 214}),
         {9, 9, 9, 200, 100, 50, 199, 100, 50, 255, 100, 50}},
        // 200 blended with mid grey.
        {"gray",
         "/DeviceGray",
         "/Matte [0.5]",
         bytes({9, 200, 164, 142}),
         {9, 9, 9, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
        {"gray, 16 bits",
         "/DeviceGray",
         "/Matte [0.5]",
         bytes({0, 9, 200, 200, 164, 164, 142, 142}),
         {0, 0, 0, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
        // The same blend read through an inverted mask.
        {"mask decoded inverted",
         "/DeviceGray",
         "/Matte [0.5] /Decode [1 0]",
         bytes({9, 200, 164, 142}),
         {9, 9, 9, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
        // A matte of fewer numbers than the space has components, and one
        // over palette indices, are not applied.
        {"short matte",
         "/DeviceRGB",
         "/Matte [0 0]",
         bytes({9, 9, 9, 200, 100, 50, 100, 50, 152, 40, 20, 214}),
         {9, 9, 9, 200, 100, 50, 100, 50, 152, 40, 20, 214}},
        {"indexed",
         "[/Indexed /DeviceGray 255 <" + std::string(512, 'F') + ">]",
         "/Matte [0]",
         bytes({0, 1, 2, 3}),
         {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Such a mask is stored with its bytes flipped, 51 as 204, so that decoding it gives the
        // same alphas and the expected pixels stay the same.
        const bool inverted = std::string(c.mask_extra).find("Decode") != std::string::npos;
        std::string mask_data = mask;
        if (inverted) {
            for (auto& ch : mask_data) ch = static_cast<char>(255 - static_cast<unsigned char>(ch));
        }
        PdfBuilder b;
        const auto smask = b.add_stream(image_dict(4, 1, "/DeviceGray", 8, c.mask_extra), mask_data);
        // Four gray pixels fill 8 bytes at 16 bits a sample, and the depth is read off that
        // length. A new case with 8 bytes of other data would be taken for 16 bits as well.
        const int bpc = c.data.size() == 8 ? 16 : 8;
        const auto im = b.add_stream(image_dict(4, 1, c.space, bpc, "/SMask " + PdfBuilder::ref(smask)), c.data);
        Images images(b);
        const auto decoded = images.decode(im);
        ASSERT_TRUE(decoded && decoded->rgb && decoded->alpha);
        EXPECT_EQ(decoded->rgb->data, c.rgb);
        EXPECT_EQ(decoded->alpha->data, vec(mask));
    }
}

// A mask of another size than the image is read at the nearest pixel, and
// is the alpha as it stands.
TEST(ImageDecoding, SoftMaskMatteOfAnotherSize) {
    PdfBuilder b;
    // Pixels 0 and 1 fall on the mask value 51 and pixels 2 and 3 on 255. With a matte of 0 the
    // first two become 40 / 0.2 = 200; the others are opaque and stay 40.
    const auto half = b.add_stream(image_dict(2, 1, "/DeviceGray", 8, "/Matte [0]"), bytes({51, 255}));
    const auto im =
        b.add_stream(image_dict(4, 1, "/DeviceGray", 8, "/SMask " + PdfBuilder::ref(half)), bytes({40, 40, 40, 40}));
    Images images(b);
    const auto image = images.get(im);
    ASSERT_TRUE(image);
    // The hint of 1 x 1 reduces nothing here: the colours still have their four pixels and the
    // mask its two.
    const auto decoded = image->decoded_object(std::pair<std::uint32_t, std::uint32_t>{1, 1});
    ASSERT_TRUE(decoded && decoded->rgb && decoded->alpha);
    EXPECT_EQ(decoded->rgb->data, Bytes({200, 200, 200, 200, 200, 200, 40, 40, 40, 40, 40, 40}));
    EXPECT_EQ(decoded->alpha->data, Bytes({51, 255}));
}

TEST(ImageDecoding, ShortSubByteDataAllocatesOnlyWhatItHolds) {
    ScopedCapture cap;
    PdfBuilder b;
    // The full image would be 100000 * 100000 * 3 bytes, about 30 GB; the four bytes present reach
    // into one row, so one row of 300000 bytes is delivered.
    const auto wide = b.add_stream(image_dict(100000, 100000, "/DeviceGray", 1), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    // One row of 4000000000 pixels would need 12 GB as RGB, and dropping rows cannot help: a
    // single byte of data already reaches the first row.
    const auto huge = b.add_stream(image_dict(4000000000, 1, "/DeviceGray", 1), bytes({0xFF}));
    const auto mask = b.add_stream("/Subtype /Image /Width 100000 /Height 100000 /ImageMask true", bytes({0}));
    Images images(b);
    const auto decoded = images.decode(wide);
    ASSERT_TRUE(decoded && decoded->rgb);
    EXPECT_EQ(decoded->rgb->width, 100000u);
    EXPECT_EQ(decoded->rgb->height, 1u);
    const auto stencil = images.decode(mask);
    ASSERT_TRUE(stencil && stencil->alpha);
    EXPECT_EQ(stencil->alpha->height, 1u);
    // A single row beyond any sensible size fails instead of allocating it.
    EXPECT_FALSE(images.decode(huge));
    ASSERT_EQ(images.warnings.size(), 1u);
    EXPECT_EQ(images.warnings[0], InterpreterWarning::image_decode_failed());
}

TEST(ImageDecoding, LargeImagesDrawnSmallAreReducedWhileDecoded) {
    // 2050 x 2048 one-bit samples in columns of alternating bits: every box
    // of whole bytes averages to the middle grey; the last box of a row
    // holds two columns (one black, one white).
    std::string row(257, static_cast<char>(0xAA));
    // 2050 bits need 257 bytes: 256 full ones and one with two pixels and six bits of padding.
    row.back() = static_cast<char>(0x80);  // pixels 2048 and 2049: white, black
    std::string data;
    for (int y = 0; y < 2048; ++y) data += row;
    PdfBuilder b;
    const auto gray =
        b.add_stream(image_dict(2050, 2048, "/DeviceGray", 1, "/Filter /FlateDecode"), folivane_test::flate(data));
    const auto stencil = b.add_stream("/Subtype /Image /Width 2050 /Height 2048 /ImageMask true /Filter /FlateDecode",
                                      folivane_test::flate(data));
    // Two bytes a row for 16 rows. This image keeps its 16 x 16 pixels when drawn at 2 x 2, where
    // a large one would be reduced.
    const auto small = b.add_stream(image_dict(16, 16, "/DeviceGray", 1), std::string(32, static_cast<char>(0xAA)));
    Images images(b);
    struct Case {
        const char* name;
        std::uint32_t number;
        // Size the image is drawn at. Each axis is reduced by itself: a width of 256 allows 2050 /
        // 256, or 8 whole columns a box, while a height of 2048 allows no reduction.
        std::pair<std::uint32_t, std::uint32_t> hint;
        // 256 boxes of 8 columns and one of the remaining 2 make 257; the 2048 rows divide evenly
        // into 256.
        std::uint32_t width;  // of the plane delivered
        std::uint32_t height;
    };
    const Case cases[] = {
        {"drawn at an eighth", gray, {256, 256}, 257, 256},
        {"drawn at an eighth across, full height", gray, {256, 2048}, 257, 2048},
        {"drawn at full size", gray, {2050, 2048}, 2050, 2048},
        {"drawn larger", gray, {4100, 4096}, 2050, 2048},
        {"stencil drawn at an eighth", stencil, {256, 256}, 257, 256},
        {"small image drawn small", small, {2, 2}, 16, 16},
    };
    for (const Case& c : cases) {
        auto image = images.get(c.number);
        ASSERT_TRUE(image) << c.name;
        const auto decoded = image->decoded_object(c.hint);
        ASSERT_TRUE(decoded) << c.name;
        const auto& plane = c.number == stencil ? decoded->alpha : decoded->rgb;
        ASSERT_TRUE(plane) << c.name;
        EXPECT_EQ(plane->width, c.width) << c.name;
        EXPECT_EQ(plane->height, c.height) << c.name;
        // The plane still covers the whole image.
        EXPECT_FLOAT_EQ(plane->scale_x * static_cast<float>(plane->width),
                        2050.0f * (c.number == small ? 16.0f / 2050 : 1))
            << c.name;
        // The width of 257 marks the reduced planes. Four set bits in eight average to 127.5,
        // rounded to 128; the last box has to be averaged over its 2 real columns, since counting
        // the six padding bits would shift the value.
        if (c.width == 257) {
            const std::size_t channels = c.number == stencil ? 1 : 3;
            // Whole boxes: half the bits set (stencils paint where the bit is clear).
            EXPECT_EQ(plane->data[0], 128) << c.name;
            // The last box: one set and one clear column.
            EXPECT_EQ(plane->data[256 * channels], 128) << c.name;
            EXPECT_EQ(plane->data.size(), std::size_t{257} * c.height * channels) << c.name;
        }
    }
}

TEST(ImageDecoding, FailuresWarnEachTime) {
    PdfBuilder b;
    const auto broken = b.add_stream(image_dict(2, 2, "/DeviceGray", 8, "/Filter /DCTDecode"), "not a JPEG at all");
    Images images(b);
    EXPECT_FALSE(images.decode(broken));
    EXPECT_FALSE(images.decode(broken));
    EXPECT_EQ(images.warnings.size(), 2u);
    EXPECT_EQ(images.warnings[0], InterpreterWarning::image_decode_failed());
    // A failure leaves no entry behind, so the second decode tries again and reports again.
    EXPECT_EQ(images.cache.with_images([](auto& c) { return c.len(); }), 0u);
}

TEST(ImageDecoding, DataWithoutAWholeRowWarns) {
    // A broken Flate stream reads as no bytes: nothing can be drawn, and the
    // caller is told so once per decode, for images and stencil masks alike.
    PdfBuilder b;
    const auto empty = b.add_stream(image_dict(2, 2, "/DeviceGray", 8, "/Filter /FlateDecode"), "XXXXX");
    const auto mask = b.add_stream("/Subtype /Image /Width 16 /Height 2 /ImageMask true /Filter /FlateDecode", "XXXXX");
    for (const std::uint32_t id : {empty, mask}) {
        Images images(b);
        EXPECT_FALSE(images.decode(id)) << id;
        ASSERT_EQ(images.warnings.size(), 1u) << id;
        EXPECT_EQ(images.warnings[0], InterpreterWarning::image_decode_failed()) << id;
    }
}

TEST(ImageCache, KeepsThirtyTwoImagesLeastRecentlyUsedFirstOut) {
    PdfBuilder b;
    std::vector<std::uint32_t> ids;
    // 33 images are one more than the cache keeps; each has its own gray value, so a mix-up would
    // show in the pixels.
    for (int i = 0; i < 33; ++i) ids.push_back(b.add_stream(image_dict(1, 1, "/DeviceGray", 8), bytes({i})));
    Images images(b);
    // Asks for the key of a newly built ImageXObject, so the key has to depend on the stream and
    // not on the object that was decoded.
    auto stored = [&](int i) {
        const auto key = images.get(ids[i])->cache_key(std::nullopt);
        return images.cache.with_images([&](auto& c) { return c.contains(key); });
    };
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(images.decode(ids[i]));
    EXPECT_EQ(images.cache.with_images([](auto& c) { return c.len(); }), 32u);
    // Image 0 is used again, so image 1 is now the oldest and leaves first.
    auto again = images.decode(ids[0]);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rgb->data, Bytes({0, 0, 0}));
    // The 33rd entry forces one out; image 0 was just read, and without the update of its age it
    // would be the one to go.
    ASSERT_TRUE(images.decode(ids[32]));
    EXPECT_EQ(images.cache.with_images([](auto& c) { return c.len(); }), 32u);
    EXPECT_TRUE(stored(0));
    EXPECT_FALSE(stored(1));
    EXPECT_TRUE(stored(2));
    EXPECT_TRUE(stored(32));
    // Each entry is a single RGB pixel of 3 bytes, so 96 in total; the bytes of the evicted entry
    // must have been taken off.
    EXPECT_EQ(images.cache.with_images([](auto& c) { return c.total_bytes(); }), 32u * 3u);
}

TEST(ImageCache, KeysCoverSizeDataAndUse) {
    PdfBuilder b;
    const auto one = b.add_stream(image_dict(1, 1, "/DeviceGray", 8), bytes({1}));
    const auto same_text = b.add_stream(image_dict(1, 1, "/DeviceGray", 8), bytes({2}));
    Images images(b);
    auto image = images.get(one);
    // The same image drawn at two sizes is two entries.
    ASSERT_TRUE(image->decoded_object(std::pair{4u, 4u}));
    ASSERT_TRUE(image->decoded_object(std::pair{8u, 8u}));
    ASSERT_TRUE(image->decoded_object(std::pair{8u, 8u}));
    // Three decodes, two entries: the repeat at 8 x 8 finds the stored one. The sizes are told
    // apart even though a 1 x 1 image has no smaller form.
    EXPECT_EQ(images.cache.with_images([](auto& c) { return c.len(); }), 2u);
    // Identical dictionary text with other data is another image.
    EXPECT_NE(image->cache_key(std::nullopt), images.get(same_text)->cache_key(std::nullopt));
    EXPECT_EQ(images.decode(same_text)->rgb->data, Bytes({2, 2, 2}));
    // Decoded as the soft mask of another image, a stream is another entry.
    auto as_mask = *image;
    as_mask.as_mask = true;
    EXPECT_NE(as_mask.cache_key(std::nullopt), image->cache_key(std::nullopt));
}

// ---------------------------------------------------------------- samples

TEST(ImageSamples, ComponentsAndDecode) {
    using pdf_interpret::color::ColorSpace;
    using pdf_interpret::x_object::decode;
    using pdf_interpret::x_object::get_components;
    // Two rows of ten one-bit samples, each padded to 2 bytes. 0xFF 0xC0 gives ten ones; in 0x00
    // 0x40 the bit for the tenth pixel is set, which is sample 19.
    const Bytes one_bit = {0xFF, 0xC0, 0x00, 0x40};
    std::vector<std::uint16_t> expected(20, 0);
    for (int i = 0; i < 10; ++i) expected[i] = 1;
    expected[19] = 1;
    EXPECT_EQ(get_components(one_bit, 10, 2, ColorSpace::device_gray(), 1), expected);
    // Sixteen-bit samples are read high byte first, 1 * 256 + 2 = 258. The lone third byte is half
    // a sample and is dropped, and the width and height of 0 play no part.
    EXPECT_EQ(get_components(Bytes{0x01, 0x02, 0x03}, 0, 0, ColorSpace::device_gray(), 16),
              (std::vector<std::uint16_t>{258}));
    EXPECT_EQ(get_components(Bytes{0xAB, 0xCD, 0xEF}, 2, 1, ColorSpace::device_gray(), 12),
              (std::vector<std::uint16_t>{0xABC, 0xDEF}));
    // A 4-bit RGB pixel whose data ends early reads its missing samples as 0.
    EXPECT_EQ(get_components(Bytes{0x12, 0x34}, 2, 1, ColorSpace::device_rgb(), 4),
              (std::vector<std::uint16_t>{1, 2, 3, 4, 0, 0}));
    {
        ScopedCapture cap;
        EXPECT_EQ(get_components(Bytes{1, 2, 3, 4}, 1, 1, ColorSpace::device_gray(), 32), std::nullopt);
        EXPECT_TRUE(cap->contains("unsupported bits per component: 32"));
    }
    // With one bit the maximum is 1, so sample 0 maps to 1.0 and sample 1 to 0.0 under the
    // reversed range.
    const pdf_interpret::color::DecodeRanges inverted = {{1.0f, 0.0f}};
    EXPECT_EQ(decode(std::vector<std::uint16_t>{0, 1}, ColorSpace::device_gray(), 1, inverted),
              (std::vector<float>{1.0f, 0.0f}));
    // Components without a range give no value.
    const pdf_interpret::color::DecodeRanges one = {{0.0f, 1.0f}};
    // Six samples are two RGB pixels, but just the first component has a range, so one value a
    // pixel comes out: 255 / 255 = 1 and 0.
    EXPECT_EQ(decode(std::vector<std::uint16_t>{255, 0, 0, 0, 0, 0}, ColorSpace::device_rgb(), 8, one),
              (std::vector<float>{1.0f, 0.0f}));
}

TEST(ImageSamples, RowFixing) {
    using pdf_interpret::x_object::fix_image_length;
    const auto rgb = pdf_interpret::color::ColorSpace::device_rgb();
    // A row is 10 * 3 = 30 bytes, so 250 bytes are 8 rows and a third of the ninth. The ninth is
    // filled up with zeros to 270 bytes and the tenth is dropped; height is changed in place.
    Bytes data(250, 7);
    std::uint32_t height = 10;
    ASSERT_TRUE(fix_image_length(data, 10, height, rgb));
    EXPECT_EQ(height, 9u);
    EXPECT_EQ(data.size(), 270u);
    EXPECT_EQ(data[249], 7);
    EXPECT_EQ(data[250], 0);
    Bytes long_data(400, 7);
    height = 10;
    ASSERT_TRUE(fix_image_length(long_data, 10, height, rgb));
    EXPECT_EQ(height, 10u);
    EXPECT_EQ(long_data.size(), 300u);
    Bytes empty;
    height = 10;
    // No bytes make no row, and the result is false rather than an image of height 0.
    EXPECT_FALSE(fix_image_length(empty, 10, height, rgb));
}

}  // namespace

}  // namespace image_test
