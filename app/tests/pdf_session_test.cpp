// Page pictures for the front end: Base64 PNG records, the raw body, raw
// thumbnails and exported picture files.
#include "folivane_lib/pdf_session.hpp"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "folivane_lib/base64.hpp"
#include "folivane_lib/image_encode.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_engine/render.hpp"

namespace pdf_session_test {

namespace {

using namespace folivane_lib::pdf_session;
using folivane_test::PdfBuilder;
using pdf_engine::document::PdfDocument;
namespace fs = std::filesystem;

// Pages of the given media boxes, each with a blue square in its lower left.
std::string document(const std::vector<std::string>& boxes) {
    PdfBuilder b;
    // The tree's object is reserved before its body exists because the references run both ways:
    // each page names the tree as /Parent, and the tree lists the pages in /Kids. The body is set
    // once every page has its reference.
    const auto tree = b.reserve();
    std::string kids;
    for (const auto& box : boxes) {
        // Fills a 100 by 100 point square from the origin. PDF user space starts at the lower
        // left, so the blue ends up in the last rows of the rendered bitmap, not the first.
        const auto c = b.add_stream("", "0 0 1 rg 0 0 100 100 re f");
        kids += PdfBuilder::ref(b.add("<< /Type /Page /Parent " + PdfBuilder::ref(tree) + " /MediaBox " + box +
                                      " /Contents " + PdfBuilder::ref(c) + " >>")) +
                " ";
    }
    // The tree is flat, so /Count is simply the number of boxes.
    b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(boxes.size()) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
    return b.build();
}

PdfDocument open(const std::string& file) {
    auto doc = PdfDocument::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!doc) {
        // A helper that returns a value cannot use ASSERT macros, and ADD_FAILURE only records the
        // failure. With no document to hand back, the whole test program is ended here.
        ADD_FAILURE() << doc.error().message();
        std::abort();
    }
    return std::move(*doc);
}

// US Letter in points, 8.5 by 11 inches at 72 per inch. At scale 1 a point becomes a pixel, so the
// expected bitmap is 612 by 792.
const std::string LETTER = "[0 0 612 792]";

// Pixels are four bytes each, top row first, with no padding between rows. Zero sizes and an empty
// buffer mean that the PNG header could not be read.
struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

Decoded decode_png(const std::vector<std::uint8_t>& png) {
    png_image image;
    // libpng's simplified reader needs a zeroed structure with the version filled in before the
    // first call, since it looks at both to decide whether the structure is usable.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        ADD_FAILURE() << "not a PNG: " << image.message;
        return out;
    }
    // The format has to be set between begin and finish: PNG_IMAGE_SIZE depends on it, and libpng
    // converts the stored pixels to it. For a Letter page at scale 1 the buffer is 612 × 792 × 4 =
    // 1,938,816 bytes.
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. No background colour is needed as alpha is
    // kept, and no colour map as the format has none.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) ADD_FAILURE() << image.message;
    return out;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator reads raw bytes without skipping white space. A file that cannot be
    // opened yields an empty vector, which the callers' size check turns into a failure.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id keeps test programs running at the same time apart. Two objects alive in one
// process would share the folder, and the first one destroyed would empty it for both, so use one
// at a time.
class TempDir {
public:
    TempDir() : path_(fs::temp_directory_path() / ("folivane_session_" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(Base64Test, StandardAlphabetWithPadding) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    // The last case reaches the two symbols of the alphabet: FB FF BF splits into the six-bit
    // values 62, 63, 62, 63, written "+/+/". The cases before it go through every padding length.
    for (const auto& [plain, text] : cases) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
        EXPECT_EQ(folivane_lib::base64::encode(bytes), text);
        const auto back = folivane_lib::base64::decode(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(std::string(back->begin(), back->end()), plain);
    }
    // The decoder is strict: it refuses a length that is not a multiple of four, padding ahead of
    // a data character, and a trailing line break.
    EXPECT_FALSE(folivane_lib::base64::decode("Zg="));
    EXPECT_FALSE(folivane_lib::base64::decode("Z=g="));
    EXPECT_FALSE(folivane_lib::base64::decode("Zm9v\n"));
}

TEST(RenderedPageTest, JsonKeyOrder) {
    // The members are initialised as Base64 text, index, width, height, while the JSON puts the
    // index first and the text last. Distinct numbers make a swapped field show.
    const RenderedPage page{"AAAA", 3, 10, 20};
    EXPECT_EQ(page.to_json(), R"({"index":3,"width":10,"height":20,"data_base64":"AAAA"})");
}

TEST(RenderPageTest, PngRecordOfThePage) {
    const PdfDocument doc = open(document({LETTER}));
    for (const auto& [scale, width, height] : {std::tuple{1.0f, 612u, 792u}, std::tuple{2.0f, 1224u, 1584u}}) {
        const auto page = render_page(doc, 0, scale);
        ASSERT_TRUE(page) << page.error();
        EXPECT_EQ(page->index, 0u);
        EXPECT_EQ(page->width, width);
        EXPECT_EQ(page->height, height);
        EXPECT_EQ(page->data_base64.size() % 4, 0u);
        const auto png = folivane_lib::base64::decode(page->data_base64);
        ASSERT_TRUE(png);
        const Decoded d = decode_png(*png);
        EXPECT_EQ(d.width, width);
        EXPECT_EQ(d.height, height);
        // Lower left is blue, the rest white.
        const std::uint8_t* corner = d.rgba.data() + (std::size_t{height - 1} * width) * 4;
        // The corner is the first pixel of the last row: (791 × 612) × 4 = byte 1,936,368. The
        // extra parentheses keep the commas inside the braces from being read as macro arguments.
        EXPECT_EQ((std::array{corner[0], corner[1], corner[2], corner[3]}),
                  (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
        // Red alone tells the two colours apart: it is 255 in white and 0 in the blue square.
        EXPECT_EQ(d.rgba[0], 255);
    }
}

TEST(RenderPageTest, IndexAtPageCount) {
    const PdfDocument doc = open(document({LETTER, LETTER, LETTER}));
    // Indices start at zero, so 3 is the first one past a three-page document.
    const auto page = render_page(doc, 3, 1);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), "Failed to render page 3: page 3 out of range (document has 3 pages)");
    const auto raw = render_page_raw_bytes(doc, 3, 1);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error(), "Failed to render page 3: page 3 out of range (document has 3 pages)");
    // The index is valid here, so the refusal comes from the rendering step. Only the prefix is
    // compared, not the wording that follows it.
    const auto bad = render_page(doc, 0, std::numeric_limits<float>::quiet_NaN());
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("Failed to render page 0: render error: ")) << bad.error();
}

// Any zoom keeps to the front end's budget: the page comes out scaled down.
TEST(RenderPageTest, ZoomKeepsToTheBudget) {
    const PdfDocument doc = open(document({LETTER}));
    const auto& page = doc.pdf().pages()[0];
    for (const float scale : {1.0f, 13.0f, 100.0f, 1e6f}) {
        const auto size = pdf_engine::render::planned_size(page, page_render_options(scale));
        ASSERT_TRUE(size) << scale;
        // One part in a thousand is allowed over the budget, because sides are whole pixels and
        // their product can land slightly above it. The product is taken in 64 bits so that a huge
        // size cannot wrap round to a small one.
        EXPECT_LE(std::uint64_t{size->first} * size->second, std::uint64_t{FRONT_END_MAX_PIXELS} * 1001 / 1000)
            << scale;
    }
    // A page within the budget must not be scaled down.
    EXPECT_EQ(pdf_engine::render::planned_size(page, page_render_options(1)),
              (std::pair<std::uint32_t, std::uint32_t>{612, 792}));
    // Export uses a fixed 150 pixels per inch: 612 × 150 / 72 = 1275 and 792 × 150 / 72 = 1650.
    EXPECT_EQ(pdf_engine::render::planned_size(page, export_render_options()),
              (std::pair<std::uint32_t, std::uint32_t>{1275, 1650}));
}

TEST(RawRenderTest, HeaderThenPixels) {
    const PdfDocument doc = open(document({LETTER}));
    const auto body = render_page_raw_bytes(doc, 0, 1);
    ASSERT_TRUE(body) << body.error();
    // This has to be an ASSERT: the comparisons below read from offset 8 on and rely on the full
    // length being there.
    ASSERT_EQ(body->size(), 8u + 612u * 792u * 4u);
    // Width and height as 32-bit little-endian numbers: 0x0264 is 612 and 0x0318 is 792.
    EXPECT_EQ(std::vector<std::uint8_t>(body->begin(), body->begin() + 8),
              (std::vector<std::uint8_t>{0x64, 0x02, 0x00, 0x00, 0x18, 0x03, 0x00, 0x00}));
    const auto image = doc.render_page(0, page_render_options(1));
    ASSERT_TRUE(image);
    EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.end(), body->begin() + 8));
}

TEST(ThumbnailTest, LongerSideIs280) {
    const PdfDocument doc = open(document({LETTER, "[0 0 792 612]"}));
    const auto portrait = render_thumbnail(doc, 0);
    ASSERT_TRUE(portrait) << portrait.error();
    // The longer side is pinned and the other follows the proportions: 612 × 280 / 792 = 216.4,
    // which gives 216.
    EXPECT_EQ(portrait->height, 280u);
    EXPECT_EQ(portrait->width, 216u);
    const auto landscape = render_thumbnail(doc, 1);
    ASSERT_TRUE(landscape);
    EXPECT_EQ(landscape->width, 280u);
    EXPECT_EQ(landscape->height, 216u);
    EXPECT_EQ(landscape->index, 1u);

    const auto png = render_thumbnail_png_bytes(doc, 1);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(std::vector<std::uint8_t>(png->begin(), png->begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    const Decoded d = decode_png(*png);
    EXPECT_EQ(d.width, 280u);
    EXPECT_EQ(d.height, 216u);
    // The record carries the same PNG, Base64-encoded.
    EXPECT_EQ(folivane_lib::base64::decode(landscape->data_base64), *png);

    // Index 2 is the first past the end and 7 is well beyond it. Both thumbnail calls must give
    // the same text, with "thumbnail" where the page calls say "page".
    for (const std::uint32_t index : {2u, 7u}) {
        const std::string text = "Failed to render thumbnail " + std::to_string(index) + ": page " +
                                 std::to_string(index) + " out of range (document has 2 pages)";
        EXPECT_EQ(render_thumbnail(doc, index).error(), text);
        EXPECT_EQ(render_thumbnail_png_bytes(doc, index).error(), text);
    }
}

// A rendered page of `bytes` pixel bytes said to be width × height.
pdf_engine::document::RenderedImage pixels(std::size_t bytes, std::uint32_t width, std::uint32_t height) {
    pdf_engine::document::RenderedImage image;
    // The byte count is independent of the stated size so that tests can make the two disagree.
    // The new bytes are zero.
    image.pixels.resize(bytes);
    image.width = width;
    image.height = height;
    return image;
}

TEST(EncodeRenderedPageTest, PixelBufferChecks) {
    const std::string unusable = "Failed to create image from rendered pixels";
    // Shorter than width × height × 4.
    EXPECT_EQ(encode_rendered_page(0, pixels(15, 2, 2)).error(), unusable);
    // A size that overflows.
    EXPECT_EQ(encode_rendered_page(0, pixels(4, 0xFFFFFFFFu, 0xFFFFFFFFu)).error(), unusable);
    // Empty with a non-empty picture.
    EXPECT_EQ(encode_rendered_page(0, pixels(0, 3, 1)).error(), unusable);
    // Empty and empty: on to the encoder, which refuses a picture of no pixels.
    const auto empty = encode_rendered_page(0, pixels(0, 0, 0));
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().starts_with("Failed to encode PNG: ")) << empty.error();

    // A longer buffer is cut to the picture.
    auto longer = pixels(2 * 1 * 4 + 12, 2, 1);
    // The picture needs 8 bytes and the buffer has 20. Alpha is 0x7F as well, so the comparison at
    // the end also shows that translucent pixels are stored without being scaled by their alpha.
    std::fill(longer.pixels.begin(), longer.pixels.end(), 0x7F);
    const auto page = encode_rendered_page(9, longer);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->index, 9u);
    const Decoded d = decode_png(*folivane_lib::base64::decode(page->data_base64));
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.height, 1u);
    EXPECT_EQ(d.rgba, std::vector<std::uint8_t>(8, 0x7F));
}

TEST(ExportTest, FormatsAndFailures) {
    TempDir dir;
    const PdfDocument doc = open(document({LETTER}));
    // Format names are matched without regard to case, and "jpg" and "jpeg" mean the same.
    for (const char* format : {"PNG", "png", "Jpeg", "JPG", "jpg"}) {
        const fs::path path = dir.path() / (std::string("page.") + format);
        const auto done = export_page_as_image(doc, 0, format, path.string());
        ASSERT_TRUE(done) << format << ": " << done.error();
        const auto bytes = read_file(path);
        ASSERT_GT(bytes.size(), 8u);
        // "jpg" has three letters too, so the first letter has to decide.
        if (std::string_view(format).size() == 3 && (format[0] == 'P' || format[0] == 'p')) {
            EXPECT_EQ(bytes[1], 'P');
            const Decoded d = decode_png(bytes);
            EXPECT_EQ(d.width, 1275u);
            EXPECT_EQ(d.height, 1650u);
        } else {
            // FF D8 is the start-of-image marker that opens a JPEG file.
            EXPECT_EQ(bytes[0], 0xFF);
            EXPECT_EQ(bytes[1], 0xD8);
        }
    }
    const fs::path gif = dir.path() / "page.gif";
    EXPECT_EQ(export_page_as_image(doc, 0, "gif", gif.string()).error(),
              "Unsupported image format: gif. Use png or jpeg.");
    // The message repeats the format as the caller wrote it, not in lower case.
    EXPECT_EQ(export_page_as_image(doc, 0, "GiF", gif.string()).error(),
              "Unsupported image format: GiF. Use png or jpeg.");
    EXPECT_FALSE(fs::exists(gif));
    // The format argument decides, not the file extension: "png" with a .gif path gets as far as
    // rendering, and fails there on the page index.
    EXPECT_EQ(export_page_as_image(doc, 1, "png", gif.string()).error(),
              "Failed to render page 1: page 1 out of range (document has 1 page)");
    // Export does not create missing parent folders.
    EXPECT_EQ(export_page_as_image(doc, 0, "png", (dir.path() / "missing" / "x.png").string()).error(),
              "Failed to save image: No such file or directory (os error 2)");
}

TEST(ExportTest, JpegFlattensOntoWhite) {
    using folivane_lib::image_encode::flatten_onto_white;
    const std::vector<std::uint8_t> rgba = {10, 20,  30,  0,    // transparent: white
                                            10, 20,  30,  255,  // opaque: unchanged
                                            0,  255, 100, 128};
    // Each channel is (colour × alpha + 255 × (255 − alpha)) / 255, rounded down, and alpha is
    // dropped. At alpha 128 a colour of 0 becomes 127, and 100 becomes 45185 / 255 = 177.
    EXPECT_EQ(flatten_onto_white(rgba),
              (std::vector<std::uint8_t>{255, 255, 255, 10, 20, 30, 127, 255, (100 * 128 + 127 * 255) / 255}));

    // A transparent picture encodes to a white JPEG.
    const std::vector<std::uint8_t> clear(16 * 16 * 4, 0);
    const auto jpeg = folivane_lib::image_encode::encode_jpeg(flatten_onto_white(clear), 16, 16, 75);
    ASSERT_TRUE(jpeg) << jpeg.error();
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler must be in place before the decompressor is created, since creation can
    // already report through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg->data(), jpeg->size());
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    jpeg_start_decompress(&cinfo);
    EXPECT_EQ(cinfo.output_width, 16u);
    EXPECT_EQ(cinfo.output_components, 3);
    std::vector<std::uint8_t> row(16 * 3);
    JSAMPROW rows[1] = {row.data()};
    // Each read moves output_scanline on by one, which ends the loop. All rows must be read before
    // jpeg_finish_decompress, which treats an early call as an error.
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, rows, 1);
        // JPEG is lossy, so 254 is accepted beside 255. Indices 0 and 47 are the first and last
        // samples of a row of 16 × 3.
        EXPECT_GE(row[0], 254);
        EXPECT_GE(row[47], 254);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    // Too large for the format: the encoder's own text.
    const auto wide = folivane_lib::image_encode::encode_jpeg(std::vector<std::uint8_t>(70000 * 3), 70000, 1, 75);
    // JPEG stores its sides in 16 bits, so 70000 cannot be written. The buffer does match the
    // stated size, which leaves the width as the only reason to refuse.
    ASSERT_FALSE(wide);
    EXPECT_FALSE(wide.error().empty());
}

}  // namespace

}  // namespace pdf_session_test
