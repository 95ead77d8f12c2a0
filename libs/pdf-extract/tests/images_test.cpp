#include "folivane_extract/images.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include "helpers.hpp"

namespace {

using namespace extract_test;
using namespace folivane_extract::images;

struct Decoded {
    std::uint32_t width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
};

// Reads a PNG back with libpng, in its own colour type (grey or RGB).
Decoded decode_png(const std::vector<std::uint8_t>& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
    Decoded d;
    d.width = image.width;
    d.height = image.height;
    d.channels = (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
    image.format = d.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    d.pixels.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr)) << image.message;
    return d;
}

struct ImageCase {
    const char* name;
    std::string dict;  // entries besides /Type /Subtype /Width /Height
    std::string data;
    std::uint32_t width, height;
    const char* color_space;
    std::uint32_t channels;
    std::vector<int> expected;  // 8-bit pixels, channel by channel
    int tolerance = 0;
};

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

std::vector<ImageCase> cases() {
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
    const auto pages = b.reserve();
    std::string xobjects;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto id = b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} {}",
                                                 images[i].width, images[i].height, images[i].dict),
                                     images[i].data);
        xobjects += fmt::format("/Im{} {} ", i, PdfBuilder::ref(id));
    }
    const auto p1 =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Resources << /XObject << {} "
                          ">> >> >>",
                          PdfBuilder::ref(pages), xobjects));
    const auto inner = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /DCTDecode",
        extra_image_on_form);
    const auto form =
        b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
                                 "/J {} >> >>",
                                 PdfBuilder::ref(inner)),
                     "/J Do");
    const std::string first = xobjects.substr(0, xobjects.find(" R ") + 2);
    const auto p2 =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Resources << /XObject << {} "
                          "/Fm {} >> >> >>",
                          PdfBuilder::ref(pages), first, PdfBuilder::ref(form)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(p1), PdfBuilder::ref(p2)));
    b.set(90, "<< /N 3 /Length 0 >>\nstream\n\nendstream");
    b.set(91, "<< /N 4 /Length 0 >>\nstream\n\nendstream");
    b.set(92, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

TEST(Images, EveryKindDecodesToTheRightColours) {
    const auto table = cases();
    const auto rgb = std::vector<std::uint8_t>{200, 100, 50};
    const std::string jpeg_bytes = "\xFF\xD8\xFF\xE0 a JPEG file's bytes";
    const Document doc = load(image_document(table, jpeg_bytes));
    auto images = extract_all_images(doc);
    ASSERT_TRUE(images.has_value());
    // Every case on page 1; page 2 names the first case itself and the JPEG
    // through its form.
    ASSERT_EQ(images->size(), table.size() + 2);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ImageCase& c = table[i];
        const ExtractedImage& img = (*images)[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(img.page, 1u);
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.color_space, c.color_space);
        auto png = to_png(img);
        ASSERT_TRUE(png.has_value()) << png.error();
        const Decoded d = decode_png(*png);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.channels, c.channels);
        ASSERT_EQ(d.pixels.size(), c.expected.size());
        for (std::size_t k = 0; k < d.pixels.size(); ++k)
            EXPECT_NEAR(d.pixels[k], c.expected[k], c.tolerance) << "byte " << k;
    }
    const ExtractedImage& again = (*images)[table.size()];
    EXPECT_EQ(again.page, 2u);
    EXPECT_EQ(again.object_id, images->front().object_id);
    const ExtractedImage& last = images->back();
    EXPECT_EQ(last.page, 2u);
    EXPECT_EQ(last.filter, ImageFilter::Kind::Jpeg);
    EXPECT_EQ(std::string(last.data.begin(), last.data.end()), jpeg_bytes);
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
    short_data.data.assign(47, 0);
    EXPECT_EQ(to_picture(short_data).error(), "the image data holds 47 bytes, fewer than its 4 x 4 samples need");
    short_data.data.assign(48, 0);
    EXPECT_TRUE(to_picture(short_data).has_value());

    ExtractedImage huge = short_data;
    huge.width = 0xFFFFFFFF;
    huge.height = 0xFFFFFFFF;
    EXPECT_FALSE(to_picture(huge).has_value());

    ExtractedImage odd = short_data;
    odd.bits_per_component = 5;
    EXPECT_EQ(to_picture(odd).error(), "unsupported bits per component: 5");

    ExtractedImage unknown = short_data;
    unknown.space = ColorSpace{};
    EXPECT_EQ(to_picture(unknown).error(), "unsupported colour space");
}

TEST(Images, UndecodableStreamIsKeptAsStored) {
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
    const ExtractedImage& img = images->front();
    EXPECT_EQ(img.data_format, DataFormat::Stored);
    EXPECT_EQ(img.filter, ImageFilter::unknown("NoSuchDecode"));
    EXPECT_EQ(img.filter.debug(), "Unknown(\"NoSuchDecode\")");
    EXPECT_EQ(std::string(img.data.begin(), img.data.end()), "this is not zlib data");
    EXPECT_FALSE(to_png(img).has_value());
    EXPECT_FALSE(encode_image_for_document(img).has_value());
}

}  // namespace
