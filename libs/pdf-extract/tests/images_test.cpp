/*
 * Builds small PDFs in memory, extracts their images and checks three things: which images a page
 * lists, what pixels their samples turn into, and what PNG or JPEG file comes out. The document
 * builders share one order: the page tree node is reserved first so that pages can name it as
 * /Parent, then it is filled in once the page numbers are known, and the catalog and trailer come
 * last. Objects that the case tables refer to by number are set under fixed numbers from 50 up.
 * Pixel checks read the encoded file back through `decode_png`, so they cover conversion and
 * encoding together. The tests on hand-made `ExtractedImage` values and on `encode_png` need no
 * document.
 */
#include "folivane_extract/images.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include "helpers.hpp"

namespace images_test {

namespace {

using namespace extract_test;
using namespace folivane_extract::images;

// Pixels are 8-bit samples, row by row from the top with no padding, so `pixels` holds width *
// height * channels bytes. `decode_png` sets `channels` to 1, 3 or 4.
struct Decoded {
    std::uint32_t width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
};

// Reads a PNG back with libpng, in its own colour type (grey, RGB or RGBA).
Decoded decode_png(const std::vector<std::uint8_t>& file) {
    // libpng's simplified reader wants the control structure zeroed and its version set before the
    // first call, hence the empty braces.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
    Decoded d;
    d.width = image.width;
    d.height = image.height;
    // At this point `format` still describes the file as its header gives it. The flags have to be
    // read before `format` is overwritten below with the layout wanted for the output.
    const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
    // A grey picture with alpha also counts as 4 channels, because it is read as RGBA: grey 0x10
    // with alpha 0x80 comes back as 10 10 10 80. The masked cases further down expect that form.
    d.channels = alpha ? 4 : (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
    // These formats have neither the linear nor the colour-map flag, so libpng delivers 8-bit
    // samples and expands a palette to plain colours.
    image.format = alpha ? PNG_FORMAT_RGBA : d.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // `PNG_IMAGE_SIZE` works from `format` as well as the width and height, so the buffer can be
    // sized only after the output format is chosen.
    d.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, which matches the size just reserved. No
    // background is needed because alpha, where there is any, is kept.
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr)) << image.message;
    return d;
}

// `color_space` is the name the listing reports for the source, while `channels` and `expected`
// describe the PNG made from it. The two can differ: a DeviceCMYK image has four components but is
// expected as 3 channels. `expected` has to hold width * height * channels values, or the size
// check in the test fails.
struct ImageCase {
    const char* name;
    std::string dict;  // entries besides /Type /Subtype /Width /Height
    std::string data;
    std::uint32_t width, height;
    const char* color_space;
    std::uint32_t channels;
    std::vector<int> expected;  // 8-bit pixels, channel by channel
    // Largest difference allowed per byte. Zero asks for an exact match; only the Lab case loosens
    // it, to 2.
    int tolerance = 0;
};

// Builds a string from byte values, zeros included. A plain string literal turned into a
// `std::string` would end at its first zero byte. Values above 127 keep their bit pattern through
// the cast.
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

// Samples are packed from the high bits down and widened to 8 bits. In gray1, 10100000 holds 1, 0,
// 1 for the three pixels, giving 255, 0, 255, and the other five bits are padding. In gray4, 0F 80
// holds 0, 15 and 8, and 8 * 255 / 15 is 136. In rgb16, 8000 becomes 128 and 0010 becomes 0. A
// /Decode of [1 0] reverses the scale, so 0 and 255 turn into 255 and 0.
std::vector<ImageCase> cases() {
    // In "indexed", 00011011 reads as the indices 0, 1, 2, 3. In "indexedgray" the sample 7 lies
    // beyond the highest index, 1, and takes the last entry, 0x90. CMYK inks subtract from white:
    // full cyan gives 0, 255, 255 and full black gives 0, 0, 0. A separation at full tint comes
    // out dark, 255 to 0, in one channel. The ICC and separation entries name objects 90 to 92,
    // which `image_document` adds, so those numbers must agree in both places.
    return {
        {"gray1",
         "/ColorSpace /DeviceGray /BitsPerComponent 1",
         bytes({0b10100000}),
         3,
         1,
         "DeviceGray",
         1,
         {255, 0, 255}},
        {"gray8",
         "/ColorSpace /DeviceGray /BitsPerComponent 8",
         bytes({0, 64, 128, 255}),
         2,
         2,
         "DeviceGray",
         1,
         {0, 64, 128, 255}},
        {"gray8inverted",
         "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
         bytes({0, 255}),
         2,
         1,
         "DeviceGray",
         1,
         {255, 0}},
        {"gray4",
         "/ColorSpace /DeviceGray /BitsPerComponent 4",
         bytes({0x0F, 0x80}),
         3,
         1,
         "DeviceGray",
         1,
         {0, 255, 136}},
        {"rgb8",
         "/ColorSpace /DeviceRGB /BitsPerComponent 8",
         bytes({255, 0, 0, 0, 0, 255}),
         2,
         1,
         "DeviceRGB",
         3,
         {255, 0, 0, 0, 0, 255}},
        {"rgb16",
         "/ColorSpace /DeviceRGB /BitsPerComponent 16",
         bytes({0xFF, 0xFF, 0x80, 0x00, 0x00, 0x10}),
         1,
         1,
         "DeviceRGB",
         3,
         {255, 128, 0}},
        {"cmyk",
         "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
         bytes({255, 0, 0, 0, 0, 0, 0, 255, 0, 255, 255, 0}),
         3,
         1,
         "DeviceCMYK",
         3,
         {0, 255, 255, 0, 0, 0, 255, 0, 0}},
        {"indexed",
         "/ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFFFF>] /BitsPerComponent 2",
         bytes({0b00011011}),
         4,
         1,
         "Indexed",
         3,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
        {"indexedgray",
         "/ColorSpace [/Indexed /DeviceGray 1 <1090>] /BitsPerComponent 8",
         bytes({1, 0, 7}),
         3,
         1,
         "Indexed",
         1,
         {0x90, 0x10, 0x90}},
        {"icc3",
         "/ColorSpace [/ICCBased 90 0 R] /BitsPerComponent 8",
         bytes({10, 20, 30}),
         1,
         1,
         "ICCBased",
         3,
         {10, 20, 30}},
        {"icc4",
         "/ColorSpace [/ICCBased 91 0 R] /BitsPerComponent 8",
         bytes({0, 255, 0, 0}),
         1,
         1,
         "ICCBased",
         3,
         {255, 0, 255}},
        {"lab",
         "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] >>] /BitsPerComponent 8 /Decode [0 100 -128 127 -128 127]",
         bytes({255, 128, 128, 0, 128, 128}),
         2,
         1,
         "Lab",
         3,
         {255, 255, 255, 0, 0, 0},
         2},
        {"mask", "/ImageMask true", bytes({0b01000000}), 2, 1, "DeviceGray", 1, {0, 255}},
        {"separation",
         "/ColorSpace [/Separation /Spot /DeviceCMYK 92 0 R] /BitsPerComponent 8",
         bytes({255, 0}),
         2,
         1,
         "Separation",
         1,
         {0, 255}},
        {"flate",
         "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
         folivane_test::flate(bytes({1, 2, 3})),
         3,
         1,
         "DeviceGray",
         1,
         {1, 2, 3}},
    };
}

// Page 1 draws every case image directly, page 2 the first again and one
// more through a form.
std::string image_document(const std::vector<ImageCase>& images, std::string_view extra_image_on_form) {
    PdfBuilder b;
    // Each page names its /Parent before the list of /Kids can be written, so the node's number is
    // taken now and its body set after both pages exist.
    const auto pages = b.reserve();
    std::string xobjects;
    std::string draws;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto id = b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} {}",
                                                 images[i].width, images[i].height, images[i].dict),
                                     images[i].data);
        // The index goes into the resource name, so /Im0 is the first case. Page 2 relies on that
        // when it paints /Im0.
        xobjects += fmt::format("/Im{} {} ", i, PdfBuilder::ref(id));
        // Every image is painted twice, once inside q and Q and once outside, so a listing that
        // counted paint operators instead of images would come out too long.
        draws += fmt::format("q /Im{} Do Q /Im{} Do\n", i, i);
    }
    const auto c1 = b.add_stream("", draws);
    const auto p1 =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Contents {} /Resources << /XObject << {} "
                          ">> >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(c1), xobjects));
    // No page resources name this image. It can be found only by following the form, whose own
    // resources call it /J.
    const auto inner = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /DCTDecode",
        extra_image_on_form);
    const auto form =
        b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
                                 "/J {} >> >>",
                                 PdfBuilder::ref(inner)),
                     "/J Do");
    // Page 2 names every image but paints only the first and the form.
    const auto c2 = b.add_stream("", "/Im0 Do /Fm Do /Fm Do");
    const auto p2 =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Contents {} /Resources << /XObject << {} "
                          "/Fm {} >> >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(c2), xobjects, PdfBuilder::ref(form)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(p1), PdfBuilder::ref(p2)));
    // These two profile streams are empty, so only /N tells the components apart. The table
    // expects icc3 to pass through as RGB (10, 20, 30 unchanged) and icc4 to convert like CMYK (0,
    // 255, 0, 0 to 255, 0, 255).
    b.set(90, "<< /N 3 /Length 0 >>\nstream\n\nendstream");
    b.set(91, "<< /N 4 /Length 0 >>\nstream\n\nendstream");
    // The separation's tint function: with exponent 1 it runs straight from C0 to C1, so a tint t
    // gives CMYK 0, 0, 0, t. Full tint is therefore full black.
    b.set(92, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

TEST(Images, EveryKindDecodesToTheRightColours) {
    const auto table = cases();
    const auto rgb = std::vector<std::uint8_t>{200, 100, 50};
    // Begins like a JPEG file but holds no picture, so the checks below can pass only if the bytes
    // are handed on without being decoded. The space after \xE0 matters: a hex escape takes in
    // every hex digit that follows, and the letter "a" is one.
    const std::string jpeg_bytes = "\xFF\xD8\xFF\xE0 a JPEG file's bytes";
    const Document doc = load(image_document(table, jpeg_bytes));
    auto images = extract_all_images(doc);
    ASSERT_TRUE(images.has_value());
    // Every case on page 1 (each once, though painted twice); page 2 paints
    // the first case itself and the JPEG through its form.
    ASSERT_EQ(images->size(), table.size() + 2);
    // Page 1 paints the images in table order and the listing keeps painting order, so entry i
    // belongs to case i.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ImageCase& c = table[i];
        const ExtractedImage& img = (*images)[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(img.page, 1u);
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.color_space, c.color_space);
        // `to_png` gives an optional-like result whose error is text, shown when the conversion is
        // refused. The assertion leaves the whole test, so later cases are not checked after such
        // a failure.
        auto png = to_png(img);
        ASSERT_TRUE(png.has_value()) << png.error();
        const Decoded d = decode_png(*png);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.channels, c.channels);
        // The sizes must agree before the loop indexes both vectors in step.
        ASSERT_EQ(d.pixels.size(), c.expected.size());
        for (std::size_t k = 0; k < d.pixels.size(); ++k)
            EXPECT_NEAR(d.pixels[k], c.expected[k], c.tolerance) << "byte " << k;
    }
    // The first entry after page 1's. It repeats the object id of the very first image: an image
    // is listed once per page that paints it, not once per document.
    const ExtractedImage& again = (*images)[table.size()];
    EXPECT_EQ(again.page, 2u);
    EXPECT_EQ(again.object_id, images->front().object_id);
    const ExtractedImage& last = images->back();
    EXPECT_EQ(last.page, 2u);
    EXPECT_EQ(last.filter, ImageFilter::Kind::Jpeg);
    EXPECT_EQ(std::string(last.data.begin(), last.data.end()), jpeg_bytes);
    // A JPEG has no pixels to convert here, so `to_picture` refuses it.
    // `encode_image_for_document` still succeeds, reporting the JPEG type and extension in place
    // of PNG.
    EXPECT_FALSE(to_picture(last).has_value());
    auto encoded = encode_image_for_document(last);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(std::get<1>(*encoded), "image/jpeg");
    EXPECT_EQ(std::get<2>(*encoded), "jpeg");
}

TEST(Images, UnconvertibleDataIsRefusedNotGuessed) {
    ExtractedImage short_data;
    short_data.width = 4;
    short_data.height = 4;
    short_data.space.family = ColorSpace::Family::Rgb;
    short_data.space.components = 3;
    // Four by four pixels of three one-byte components need 48 bytes, so 47 is one too few and 48,
    // a few lines below, is just enough.
    short_data.data.assign(47, 0);
    EXPECT_EQ(to_picture(short_data).error(), "the image data holds 47 bytes, fewer than its 4 x 4 samples need");
    short_data.data.assign(48, 0);
    EXPECT_TRUE(to_picture(short_data).has_value());

    // The copies from here on are taken after the data has grown to 48 bytes. Each one therefore
    // starts as a valid image and differs in the one property it tests, so the error can be put
    // down to that property.
    ExtractedImage huge = short_data;
    // The pixel count, (2^32 - 1) squared, still fits in 64 bits, but three components per pixel
    // do not. The size check has to refuse this as well.
    huge.width = 0xFFFFFFFF;
    huge.height = 0xFFFFFFFF;
    EXPECT_FALSE(to_picture(huge).has_value());

    ExtractedImage odd = short_data;
    odd.bits_per_component = 5;
    EXPECT_EQ(to_picture(odd).error(), "unsupported bits per component: 5");

    ExtractedImage unknown = short_data;
    // A default colour space names no usable family, so there is no telling how to read the
    // samples even though there are enough of them.
    unknown.space = ColorSpace{};
    EXPECT_EQ(to_picture(unknown).error(), "unsupported colour space");
}

TEST(Images, UndecodableStreamIsKeptAsStored) {
    // The filter name is one no decoder answers to. `expected` stays empty because this test does
    // not compare pixels.
    const std::vector<ImageCase> broken = {{"broken",
                                            "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /NoSuchDecode",
                                            "this is not zlib data",
                                            2,
                                            2,
                                            "DeviceGray",
                                            1,
                                            {}}};
    const Document doc = load(image_document(broken, "\xFF\xD8"));
    auto images = extract_all_images(doc);
    ASSERT_TRUE(images.has_value());
    ASSERT_GE(images->size(), 1u);
    // Page 1 comes first in the listing, so the front entry is the broken image. Page 2 adds more
    // entries, which is why the size is only checked from below.
    const ExtractedImage& img = images->front();
    // An unknown filter does not drop the image or fail the listing. The entry keeps the raw
    // bytes, is marked as stored, and carries the filter's name, so a caller can tell that the
    // data is still encoded.
    EXPECT_EQ(img.data_format, DataFormat::Stored);
    EXPECT_EQ(img.filter, ImageFilter::unknown("NoSuchDecode"));
    EXPECT_EQ(img.filter.debug(), "Unknown(\"NoSuchDecode\")");
    EXPECT_EQ(std::string(img.data.begin(), img.data.end()), "this is not zlib data");
    // Both ways of making a file must refuse bytes that are still encoded, since reading them as
    // grey samples would give noise: the data is longer than the 4 bytes a 2 x 2 image needs, so a
    // length check alone would not catch it.
    EXPECT_FALSE(to_png(img).has_value());
    EXPECT_FALSE(encode_image_for_document(img).has_value());
}

}  // namespace

namespace {

using namespace extract_test;
using namespace folivane_extract::images;

// Three pages under one /Pages node holding the resources; pages 1 and 3
// paint image 50, page 2 paints image 51 only inside a form.
Document shared_resources_document(const std::string& image50, const std::string& image51) {
    PdfBuilder b;
    const auto pages = b.reserve();
    std::string kids;
    // The order of the contents fixes the page numbers. The third page wraps the same paint in q
    // and Q, which must not change the result.
    for (const char* content : {"/A Do", "/F Do", "q /A Do Q"}) {
        const auto c = b.add_stream("", content);
        kids += PdfBuilder::ref(b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(pages),
                                                  PdfBuilder::ref(c)))) +
                " ";
    }
    // The pages have neither /Resources nor /MediaBox of their own and inherit both from this
    // node, so names such as /A resolve only if the lookup climbs to the parent.
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 3 /MediaBox [0 0 10 10] /Resources << /XObject << "
                             "/A 50 0 R /B 51 0 R /F 52 0 R >> >> >>",
                             kids));
    b.set(50, image50);
    b.set(51, image51);
    // The form has no resources either, so its /B is looked up in those of the page that paints
    // it. /Length is counted by hand: "/B Do" is 5 bytes, and the two must change together.
    b.set(52, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 5 >>\nstream\n/B Do\nendstream");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return load(b.build());
}

// Writes a complete object for `PdfBuilder::set`, taking /Length from the data. Data with a zero
// byte must come in as a `std::string` of explicit length, because a literal passed as a view
// stops at the first zero.
std::string image_object(std::string_view dict, std::string_view data) {
    return fmt::format("<< /Type /XObject /Subtype /Image {} /Length {} >>\nstream\n{}\nendstream", dict, data.size(),
                       data);
}

TEST(ImageListing, PaintedImagesPerPageThroughInheritanceAndForms) {
    const Document doc =
        shared_resources_document(image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A"),
                                  image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "B"));
    auto all = extract_all_images(doc);
    ASSERT_TRUE(all.has_value());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const auto& img : *all) got.emplace_back(img.page, img.object_id.number);
    // Pairs of page and object number in page order. Object 50 appears for pages 1 and 3, and
    // object 51 only for page 2, where a form paints it.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {{1, 50}, {2, 51}, {3, 50}};
    EXPECT_EQ(got, want);

    // Pages count from 1, so 0 is as far out of range as 4 is in a document of three pages.
    for (std::uint32_t bad : {0u, 4u}) {
        auto r = extract_page_images(doc, bad);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), fmt::format("page {} out of range (document has 3 pages)", bad));
    }
    auto page3 = extract_page_images(doc, 3);
    ASSERT_TRUE(page3.has_value());
    ASSERT_EQ(page3->size(), 1u);
    // The entry holds the page's number in the document, not its place in this one-page result.
    EXPECT_EQ(page3->front().page, 3u);

    // Object 52 is a form: it exists and is a stream, but not an image. Object 99 does not exist
    // and gets a different error.
    EXPECT_EQ(decode_image(doc, ObjectId{52, 0}, 1).error().message(), "not an image stream");
    // `rfind` with position 0 tests for a prefix, so the rest of the message may vary.
    EXPECT_EQ(decode_image(doc, ObjectId{99, 0}, 1).error().message().rfind("object not found: ", 0), 0u);
}

TEST(ImageListing, ContentWithoutADoOperatorPaintsNothing) {
    // The listing passes over content where "Do" never stands as a word of
    // its own; wherever it may, the content is read and decides.
    const struct {
        // "Documentation" and "/ADo" contain the letters but not the word. In "Do%end" the percent
        // sign starts a comment and so ends the word, while in "q/A" the slash alone separates the
        // tokens. "(a Do b)" has Do as a word of its own, but inside a string, so only reading the
        // content shows that nothing is painted.
        const char* content;
        bool painted;
    } cases[] = {
        {"BT /F1 9 Tf (Documentation) Tj ET", false},
        {"BT (Done) Tj ET /ADo", false},
        {"/A Do", true},
        {"q/A\nDo\nQ", true},
        {"/A Do%end", true},
        {"BT (a Do b) Tj ET", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        PdfBuilder b;
        const auto pages = b.reserve();
        const auto content = b.add_stream("", c.content);
        const auto page = b.add(
            fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(pages), PdfBuilder::ref(content)));
        // /A is named in the resources in every case, so the content alone decides whether the
        // image is listed.
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /MediaBox [0 0 10 10] /Resources << /XObject "
                                 "<< /A 50 0 R >> >> >>",
                                 PdfBuilder::ref(page)));
        b.set(50, image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A"));
        const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        const Document doc = load(b.build());
        auto all = extract_all_images(doc);
        ASSERT_TRUE(all.has_value());
        EXPECT_EQ(all->size(), c.painted ? 1u : 0u);
    }
}

// The page of each image the whole document's listing gives, in order; a
// failed listing gives none and fails the test.
std::vector<std::uint32_t> pages_listed(const Document& doc) {
    std::vector<std::uint32_t> pages;
    auto all = extract_all_images(doc);
    // `EXPECT` is used because `ASSERT` returns without a value and cannot stand in a function
    // that returns one. Execution goes on after a failure, hence the check before the result is
    // read.
    EXPECT_TRUE(all.has_value());
    if (all)
        for (const auto& img : *all) pages.push_back(img.page);
    return pages;
}

// Two pages painting /F, a form; what the form's own resources name and
// what it paints decide whether the image (object 50) is listed, on each
// page, through chains and cycles of forms alike.
TEST(ImageListing, WhatAFormPaintsThroughItsOwnResourcesDecides) {
    // Both the resources and the length come from the arguments, so a case can change a form's
    // content without counting bytes.
    auto form = [](std::string_view resources, std::string_view content) {
        return fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] {} /Length {} >>\nstream\n{}\nendstream",
                           resources, content.size(), content);
    };
    const struct {
        const char* name;
        std::string f;  // object 52
        // Empty when the case needs no second form, in which case object 53 is not written at all.
        std::string g;  // object 53
        // Holds for both pages alike. In "in a cycle of forms", F paints G and G paints F before
        // the image, so the walk must stop at the repeated F and still go on to /I. In
        // "undecodable data", xyz is no zlib stream, so what the form paints cannot be read:
        // nothing is listed, but the listing itself must not fail.
        bool listed;
    } cases[] = {
        {"paints the image", form("/Resources << /XObject << /I 50 0 R >> >>", "/I Do"), "", true},
        {"names it, paints nothing", form("/Resources << /XObject << /I 50 0 R >> >>", "q Q"), "", false},
        {"paints a form without XObjects", form("/Resources << /XObject << /G 53 0 R >> >>", "/G Do"),
         form("/Resources << >>", "/I Do"), false},
        {"through a second form", form("/Resources << /XObject << /G 53 0 R >> >>", "/G Do"),
         form("/Resources << /XObject << /I 50 0 R >> >>", "/I Do"), true},
        {"in a cycle of forms", form("/Resources << /XObject << /G 53 0 R >> >>", "/G Do"),
         form("/Resources << /XObject << /F 52 0 R /I 50 0 R >> >>", "/F Do /I Do"), true},
        {"a cycle that paints none", form("/Resources << /XObject << /G 53 0 R >> >>", "/G Do"),
         form("/Resources << /XObject << /F 52 0 R >> >>", "/F Do"), false},
        {"undecodable data",
         "<< /Type /XObject /Subtype /Form /Filter /FlateDecode /Resources << /XObject << /I 50 "
         "0 R >> >> /Length 3 >>\nstream\nxyz\nendstream",
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        const auto pages = b.reserve();
        std::string kids;
        // Two pages paint the same form, so the answer for F has to be the same the second time it
        // is met.
        for (int i = 0; i < 2; ++i) {
            const auto content = b.add_stream("", "q /F Do Q");
            kids += PdfBuilder::ref(b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>",
                                                      PdfBuilder::ref(pages), PdfBuilder::ref(content)))) +
                    " ";
        }
        b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 2 /MediaBox [0 0 10 10] /Resources << /XObject "
                                 "<< /F 52 0 R >> >> >>",
                                 kids));
        b.set(50, image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A"));
        b.set(52, c.f);
        if (!c.g.empty()) b.set(53, c.g);
        const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        const Document doc = load(b.build());
        const std::vector<std::uint32_t> want =
            c.listed ? std::vector<std::uint32_t>{1, 2} : std::vector<std::uint32_t>();
        EXPECT_EQ(pages_listed(doc), want);
        // Asking for one page at a time must agree with the listing of the whole document.
        for (std::uint32_t page : {1u, 2u}) EXPECT_EQ(extract_page_images(doc, page)->size(), c.listed ? 1u : 0u);
    }
}

// Page 1 paints F, which paints G and then the image; page 2 paints G only,
// which paints F. Looking at F from page 1 meets G, and G meets F again
// before F's image is known: page 2 still lists the image it paints through F.
TEST(ImageListing, AFormMetAgainInACycleIsNotTakenToPaintNothing) {
    PdfBuilder b;
    const auto pages = b.reserve();
    std::string kids;
    // Page 1 paints F, object 52, and page 2 paints G, object 53. The order matters, because the
    // walk has to enter the cycle through F first.
    for (const char* name : {"F", "G"}) {
        const auto content = b.add_stream("", fmt::format("/{} Do", name));
        kids += PdfBuilder::ref(b.add(
                    fmt::format("<< /Type /Page /Parent {} /Contents {} /Resources << /XObject << /{} {} 0 R >> >> >>",
                                PdfBuilder::ref(pages), PdfBuilder::ref(content), name, name[0] == 'F' ? 52 : 53))) +
                " ";
    }
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 2 /MediaBox [0 0 10 10] >>", kids));
    b.set(50, image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A"));
    // /G stands before /I, so G is looked into while F's own image is still unknown. With the two
    // swapped the test would no longer reach that state. The length, 11, counts "/G Do /I Do".
    b.set(52,
          "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /G 53 0 R /I 50 0 R >> >> "
          "/Length 11 >>\nstream\n/G Do /I Do\nendstream");
    b.set(53,
          "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /F 52 0 R >> >> /Length 5 "
          ">>\nstream\n/F Do\nendstream");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const Document doc = load(b.build());
    // If G were remembered as painting nothing because F was still being looked at, page 2 would
    // go missing and this would be just {1}.
    EXPECT_EQ(pages_listed(doc), (std::vector<std::uint32_t>{1, 2}));
}

// Images painted into a soft mask: the page (or a form it paints) sets a
// graphics state whose /SMask group paints image 50. Scanned and designed
// pages often draw every picture this way, through a luminosity mask. One
// painted only there is marked as a mask's: the office exports leave it out.
TEST(ImageListing, ImagesOfSoftMaskGroupsAreListedWhenTheStateIsSet) {
    auto stream = [](std::string_view dict, std::string_view content) {
        return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict, content.size(), content);
    };
    // The mask's group, a form that paints image 50 from its own resources. Nothing on the page
    // names the image, so it is found only by going from the gs operator to the state, its /SMask
    // and then /G.
    const std::string group_paints_image = stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceGray >> "
        "/Resources << /XObject << /I 50 0 R >> >>",
        "q /I Do Q");
    const std::string masked_state = "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 53 0 R >> >>";
    const struct {
        const char* name;
        std::string page_resources;
        std::string page_content;
        std::string form;   // object 52
        std::string group;  // object 53
        bool listed;
        // True when the image is painted only into a mask, false once it is also painted onto the
        // page. In the last case the mask reaches form 52 before the page does, so the later paint
        // must still clear the mark. The value is not looked at when `listed` is false.
        bool mask_only = true;
    } cases[] = {
        {"the page sets the state", "/ExtGState << /M 54 0 R >>", "/M gs 0 0 1 1 re f", "", group_paints_image, true},
        {"the page names the state but never sets it", "/ExtGState << /M 54 0 R >>", "0 0 1 1 re f", "",
         group_paints_image, false},
        {"a form sets it from its own resources", "/XObject << /F 52 0 R >>", "/F Do",
         stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ExtGState << /M 54 0 R >> >>",
                "/M gs 0 0 1 1 re f"),
         group_paints_image, true},
        {"a group without resources paints with the page's", "/ExtGState << /M 54 0 R >> /XObject << /I 50 0 R >>",
         "/M gs 0 0 1 1 re f", "", stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "/I Do"), true},
        {"the group is not a form", "/ExtGState << /M 54 0 R >>", "/M gs 0 0 1 1 re f", "",
         image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "G"), false},
        {"the page paints the image too", "/ExtGState << /M 54 0 R >> /XObject << /I 50 0 R >>",
         "/M gs 0 0 1 1 re f /I Do", "", group_paints_image, true, false},
        {"a form painted into the mask and then onto the page", "/ExtGState << /M 54 0 R >> /XObject << /F 52 0 R >>",
         "/M gs 0 0 1 1 re f /F Do",
         stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /I 50 0 R >> >>", "/I Do"),
         stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /F 52 0 R >> >>", "/F Do"),
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        const auto pages = b.reserve();
        const auto content = b.add_stream("", c.page_content);
        const auto page = b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} /Resources << {} >> >>",
                                            PdfBuilder::ref(pages), PdfBuilder::ref(content), c.page_resources));
        b.set(pages,
              fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /MediaBox [0 0 10 10] >>", PdfBuilder::ref(page)));
        b.set(50, image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A"));
        if (!c.form.empty()) b.set(52, c.form);
        b.set(53, c.group);
        b.set(54, masked_state);
        const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        const Document doc = load(b.build());
        auto all = extract_all_images(doc);
        ASSERT_TRUE(all.has_value());
        // Stops the test on a wrong count, because `front()` below needs an entry.
        ASSERT_EQ(all->size(), c.listed ? 1u : 0u);
        if (c.listed) {
            EXPECT_EQ(all->front().object_id.number, 50u);
            EXPECT_EQ(all->front().page, 1u);
            EXPECT_EQ(all->front().mask_only, c.mask_only);
        }
    }
}

// A signature's picture drawn by its widget's appearance, nowhere in the
// page's content: listed after the content's images when a viewer shows the
// widget.
TEST(ImageListing, ImagesOfShownWidgetAppearancesFollowTheContent) {
    // The image is named only in the appearance's own resources, so it cannot be found from the
    // page's content.
    const std::string appearance =
        "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /I 50 0 R >> >> /Length 5 "
        ">>\nstream\n/I Do\nendstream";
    const struct {
        const char* name;
        // /AS picks one entry of a button's /N dictionary: here /On, which paints the image, while
        // /Off leads to object 54, which paints nothing. /F 2 marks the annotation as hidden. The
        // stamp has the same appearance but a different subtype, and its image is not listed.
        std::string annot;
        // 51 comes before 50 because the page's content is walked before its widgets. Sorting by
        // object number would break the expectation.
        std::vector<std::uint32_t> want;
    } cases[] = {
        {"shown widget", "<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [0 0 5 5] /AP << /N 53 0 R >> >>", {51, 50}},
        {"state of a button",
         "<< /Subtype /Widget /Rect [0 0 5 5] /AS /On /AP << /N << /On 53 0 R /Off 54 0 R >> >> >>",
         {51, 50}},
        {"hidden widget", "<< /Subtype /Widget /F 2 /Rect [0 0 5 5] /AP << /N 53 0 R >> >>", {51}},
        {"not a widget", "<< /Subtype /Stamp /Rect [0 0 5 5] /AP << /N 53 0 R >> >>", {51}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        const auto pages = b.reserve();
        const auto content = b.add_stream("", "/J Do");
        const auto annot = b.add(c.annot);
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent {} /Contents {} /Resources << /XObject << /J 51 0 R >> >> /Annots [{}] >>",
            PdfBuilder::ref(pages), PdfBuilder::ref(content), PdfBuilder::ref(annot)));
        b.set(pages,
              fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /MediaBox [0 0 10 10] >>", PdfBuilder::ref(page)));
        b.set(50, image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A"));
        b.set(51, image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "B"));
        b.set(53, appearance);
        b.set(54, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 3 >>\nstream\nq Q\nendstream");
        const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + PdfBuilder::ref(catalog));
        const Document doc = load(b.build());
        auto all = extract_all_images(doc);
        ASSERT_TRUE(all.has_value());
        std::vector<std::uint32_t> got;
        for (const auto& img : *all) got.push_back(img.object_id.number);
        EXPECT_EQ(got, c.want);
    }
}

// Only compresses: the rows passed in must already start with their PNG filter byte.
std::string png_row_predicted(const std::string& rows) { return folivane_test::flate(rows); }

TEST(ImageListing, ReEncodingCases) {
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        // Empty when the image cannot be made into a file; `pixels` is then not compared.
        std::optional<std::string> mime;
        std::vector<int> pixels;  // PNG pixels when re-encoded as PNG
    };
    // Two rows of two grey pixels with PNG "Up" and "Sub" predictors.
    const std::string predicted = png_row_predicted(std::string("\x01\x10\x10\x02\x05\x05", 6));
    // The predicted rows undo to the expected pixels like this: filter 1 adds the byte to the
    // left, so 10 10 becomes 10 20, and filter 2 adds the byte above, so 05 05 becomes 15 25. In
    // "one bit", F0 is four white pixels and four black. The refused cases each break one thing: a
    // width written as 2.0, 3 bytes where 48 are needed, an unknown colour space, JPEG data that
    // is no JPEG, and a JBIG2 stream.
    const Case cases[] = {
        {"cmyk",
         "/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
         std::string("\0\0\0\0\0\0\0\xFF", 8),
         "image/png",
         {255, 255, 255, 0, 0, 0}},
        {"png predictor",
         "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
         "/DecodeParms << /Predictor 15 /Columns 2 /Colors 1 /BitsPerComponent 8 >>",
         predicted,
         "image/png",
         {0x10, 0x20, 0x15, 0x25}},
        {"indexed",
         "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8",
         std::string("\x01\x00", 2),
         "image/png",
         {0, 255, 0, 255, 0, 0}},
        {"one bit",
         "/Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1",
         "\xF0",
         "image/png",
         {255, 255, 255, 255, 0, 0, 0, 0}},
        {"real width", "/Width 2.0 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "ab", std::nullopt, {}},
        {"short data", "/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8", "abc", std::nullopt, {}},
        {"unknown space", "/Width 1 /Height 1 /ColorSpace /Foo /BitsPerComponent 8", "a", std::nullopt, {}},
        {"not a jpeg",
         "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
         "ab",
         std::nullopt,
         {}},
        {"jbig2", "/Width 1 /Height 1 /BitsPerComponent 1 /Filter /JBIG2Decode", "ab", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image under test is object 50, which page 1 paints. Object 51 only fills the other
        // slot and belongs to page 2, which is not extracted.
        const Document doc = shared_resources_document(image_object(c.dict, c.data), image_object("/Width 1", "x"));
        auto images = extract_page_images(doc, 1);
        ASSERT_TRUE(images.has_value());
        // Cases that cannot be encoded are still listed; the refusal comes only from the encoder.
        ASSERT_EQ(images->size(), 1u);
        auto encoded = encode_image_for_document(images->front());
        ASSERT_EQ(encoded.has_value(), c.mime.has_value());
        if (!encoded) continue;
        EXPECT_EQ(std::get<1>(*encoded), *c.mime);
        const Decoded d = decode_png(std::get<0>(*encoded));
        EXPECT_EQ(std::vector<int>(d.pixels.begin(), d.pixels.end()), c.pixels);
    }
}

// A picture whose image names a soft mask: the mask becomes the PNG's
// alpha, stretched over the picture when its size differs; a mask that
// cannot be read leaves the picture as it was encoded without one.
TEST(ImageListing, ASoftMaskBecomesThePicturesAlpha) {
    // The explicit length keeps the zero bytes: one red pixel, then one blue.
    const std::string red_blue("\xFF\x00\x00\x00\x00\xFF", 6);
    const struct {
        const char* name;
        std::string image;
        std::string mask;  // object 51
        // Tells whether the mask was used: 4 when it became alpha, 3 when it was missing or
        // unreadable and the picture was encoded without it.
        std::uint32_t channels;
        // Stretching picks one mask sample per pixel and does not average. With mask rows 00 40 80
        // C0 over two picture rows, each picture row spans two mask rows and takes the one at its
        // centre: row 0 gets 40 and row 1 gets C0. Averaging would give 20 and A0.
        std::vector<int> pixels;
    } cases[] = {
        {"a mask of the picture's size",
         image_object("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 51 0 R", red_blue),
         image_object("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\xFF\x00", 2)),
         4,
         {255, 0, 0, 255, 0, 0, 255, 0}},
        {"a grey picture, a mask of one pixel stretched over it",
         image_object("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 51 0 R", "\x10\x20"),
         image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"),
         4,
         {0x10, 0x10, 0x10, 0x80, 0x20, 0x20, 0x20, 0x80}},
        {"a mask of two rows over one, its top row on top",
         image_object("/Width 1 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 51 0 R", "\x10\x20"),
         image_object("/Width 1 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8",
                      std::string("\x00\x40\x80\xC0", 4)),
         4,
         {0x10, 0x10, 0x10, 0x40, 0x20, 0x20, 0x20, 0xC0}},
        {"a mask that is no image",
         image_object("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 51 0 R", red_blue),
         "<< /Type /Foo >>",
         3,
         {255, 0, 0, 0, 0, 255}},
        {"a mask of colours",
         image_object("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 51 0 R", red_blue),
         image_object("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", red_blue),
         3,
         {255, 0, 0, 0, 0, 255}},
        {"no mask",
         image_object("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", red_blue),
         image_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"),
         3,
         {255, 0, 0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = shared_resources_document(c.image, c.mask);
        auto images = extract_page_images(doc, 1);
        ASSERT_TRUE(images.has_value());
        ASSERT_EQ(images->size(), 1u);
        // The mask is an object of its own, so this call takes the document as well as the image.
        auto encoded = encode_image_with_mask(doc, images->front());
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(std::get<1>(*encoded), "image/png");
        const Decoded d = decode_png(std::get<0>(*encoded));
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(std::vector<int>(d.pixels.begin(), d.pixels.end()), c.pixels);
    }
}

}  // namespace

namespace {

// Noise does not compress: the encoder's first buffer is too small and the
// picture must still come out whole.
TEST(Png, IncompressiblePicturesRoundTrip) {
    // One pixel is the smallest picture; 64 x 48 in RGB gives 9216 bytes of noise.
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{1, 1}, {64, 48}}) {
        std::vector<std::uint8_t> pixels(std::size_t{w} * h * 3);
        std::uint32_t x = 12345;
        // A linear congruential generator with a fixed start, so every run sees the same noise.
        // The arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such
        // a generator repeat after short cycles.
        for (auto& p : pixels) p = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        auto file = folivane_extract::png::encode_png(pixels, w, h, folivane_extract::png::PngColor::Rgb);
        ASSERT_TRUE(file.has_value()) << file.error();
        const Decoded d = decode_png(*file);
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.pixels, pixels);
    }
    // A 2 x 2 RGB picture needs 12 bytes, so 5 must be refused and not read past their end.
    std::vector<std::uint8_t> few(5);
    EXPECT_FALSE(folivane_extract::png::encode_png(few, 2, 2, folivane_extract::png::PngColor::Rgb).has_value());
}

}  // namespace

}  // namespace images_test
