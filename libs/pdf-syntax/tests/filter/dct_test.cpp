#include "pdf_syntax/filter/dct.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "folivane_support/log.hpp"
#include "pdf_syntax/filter/filter.hpp"

namespace dct_test {

namespace dct = pdf_syntax::filter::dct;
using folivane_support::log::ScopedCapture;
using pdf_syntax::filter::DecodeParms;
using pdf_syntax::filter::ImageColorSpace;
using pdf_syntax::filter::ImageDecodeParams;
using pdf_syntax::filter::OutputLimit;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Encoding {
    J_COLOR_SPACE in = JCS_RGB;
    int components = 3;
    J_COLOR_SPACE stored = JCS_YCbCr;
    bool progressive = false;
};

// Encodes `width` x `height` pixels with libjpeg: `settings` adjusts the
// compressor after its defaults, `row(y, samples)` fills each row.
template <class Settings, class Row>
Bytes compress_jpeg(std::uint32_t width, std::uint32_t height, int components, J_COLOR_SPACE in, Settings&& settings,
                    Row&& row) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = in;
    jpeg_set_defaults(&cinfo);
    settings(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes samples(std::size_t{width} * components);
    while (cinfo.next_scanline < height) {
        row(cinfo.next_scanline, samples);
        JSAMPROW r = samples.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes jpeg(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return jpeg;
}

// Encodes `width` x `height` pixels of one colour (`pixel`, one byte per
// component) at quality 100 with libjpeg.
Bytes encode_jpeg(std::uint32_t width, std::uint32_t height, const Bytes& pixel, Encoding e) {
    return compress_jpeg(
        width, height, e.components, e.in,
        [&](jpeg_compress_struct& cinfo) {
            jpeg_set_colorspace(&cinfo, e.stored);
            jpeg_set_quality(&cinfo, 100, TRUE);
            if (e.progressive) jpeg_simple_progression(&cinfo);
        },
        [&](std::uint32_t, Bytes& row) {
            for (std::uint32_t x = 0; x < width; ++x) std::memcpy(&row[x * e.components], pixel.data(), e.components);
        });
}

Bytes rgb_jpeg(std::uint32_t w, std::uint32_t h, Bytes rgb = {200, 40, 90}) { return encode_jpeg(w, h, rgb, {}); }

// The offset of the first marker `m` (its 0xFF).
std::size_t find_marker(const Bytes& jpeg, std::uint8_t m) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == m) return i;
    return jpeg.size();
}

ImageDecodeParams declared(std::uint32_t w, std::uint32_t h) {
    ImageDecodeParams p;
    p.width = w;
    p.height = h;
    return p;
}

void expect_near(const Bytes& data, std::size_t at, const Bytes& want, int tolerance = 3) {
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(int(data[at + i]), int(want[i]), tolerance) << "sample " << i;
}

}  // namespace

TEST(Dct, RgbJpegConvertsFromYcbcr) {
    const auto r = dct::decode(rgb_jpeg(16, 8), {}, declared(16, 8));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->image_data);
    EXPECT_EQ(r->image_data->width, 16u);
    EXPECT_EQ(r->image_data->height, 8u);
    EXPECT_EQ(r->image_data->color, ImageColorSpace::rgb_from_ycbcr());
    EXPECT_EQ(r->image_data->bits_per_component, 8);
    EXPECT_FALSE(r->image_data->alpha);
    ASSERT_EQ(r->data.size(), 16u * 8 * 3);
    expect_near(r->data, 0, {200, 40, 90});
    expect_near(r->data, r->data.size() - 3, {200, 40, 90});
}

TEST(Dct, ColorTransformZeroKeepsTheStoredComponents) {
    DecodeParms p;
    p.color_transform = 0;
    const auto r = dct::decode(rgb_jpeg(8, 8), p, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image_data->color, ImageColorSpace::rgb());
    // The YCbCr of (200, 40, 90).
    expect_near(r->data, 0, {94, 126, 204});
    // ColorTransform 1, and a value that is no 8-bit number, convert.
    for (std::int64_t ct : {1, 300}) {
        p.color_transform = ct;
        const auto c = dct::decode(rgb_jpeg(8, 8), p, {});
        ASSERT_TRUE(c);
        EXPECT_EQ(c->image_data->color, ImageColorSpace::rgb_from_ycbcr()) << ct;
    }
}

TEST(Dct, GrayscaleAndProgressive) {
    Encoding gray{JCS_GRAYSCALE, 1, JCS_GRAYSCALE, false};
    for (bool progressive : {false, true}) {
        gray.progressive = progressive;
        const auto r = dct::decode(encode_jpeg(24, 10, {77}, gray), {}, {});
        ASSERT_TRUE(r) << progressive;
        EXPECT_EQ(r->image_data->color, ImageColorSpace::gray());
        ASSERT_EQ(r->data.size(), 240u);
        expect_near(r->data, 0, {77}, 1);
    }
    const auto p = dct::decode(encode_jpeg(24, 10, {10, 250, 30}, {JCS_RGB, 3, JCS_YCbCr, true}), {}, {});
    ASSERT_TRUE(p);
    expect_near(p->data, 3 * 100, {10, 250, 30}, 4);
}

TEST(Dct, AdobeCmykIsTakenAsStored) {
    // libjpeg writes an Adobe marker with transform 0 for CMYK data. Other
    // readers take such samples as they are (a PDF whose samples are
    // inverted says so with /Decode [1 0 1 0 1 0 1 0]).
    const Bytes jpeg = encode_jpeg(8, 8, {0, 64, 128, 255}, {JCS_CMYK, 4, JCS_CMYK, false});
    const auto r = dct::decode(jpeg, {}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image_data->color, ImageColorSpace::cmyk());
    ASSERT_EQ(r->data.size(), 8u * 8 * 4);
    expect_near(r->data, 0, {0, 64, 128, 255});
}

TEST(Dct, YcckComesOutAsCmykWithKInverted) {
    // libjpeg stores CMYK input as YCCK (Adobe transform 2) computed from the
    // inverted C, M and Y; the decoder's conversion gives them back and
    // inverts K.
    const Bytes jpeg = encode_jpeg(8, 8, {30, 100, 220, 60}, {JCS_CMYK, 4, JCS_YCCK, false});
    const std::size_t app14 = find_marker(jpeg, 0xEE);
    ASSERT_LT(app14, jpeg.size());
    ASSERT_EQ(jpeg[app14 + 15], 2);
    const auto r = dct::decode(jpeg, {}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image_data->color, ImageColorSpace::cmyk());
    expect_near(r->data, 0, {30, 100, 220, 195}, 4);
}

TEST(Dct, AdobeTransformAboveTwoAndTwelveBitFramesFail) {
    Bytes jpeg = encode_jpeg(8, 8, {0, 64, 128, 255}, {JCS_CMYK, 4, JCS_CMYK, false});
    jpeg[find_marker(jpeg, 0xEE) + 15] = 3;
    ScopedCapture cap;
    EXPECT_FALSE(dct::decode(jpeg, {}, {}));

    Bytes twelve = rgb_jpeg(8, 8);
    twelve[find_marker(twelve, 0xC0) + 4] = 12;
    EXPECT_FALSE(dct::decode(twelve, {}, {}));
}

TEST(Dct, RawComponentsForTwoComponentColourSpaces) {
    const Bytes two = encode_jpeg(8, 8, {50, 150}, {JCS_UNKNOWN, 2, JCS_UNKNOWN, false});
    ImageDecodeParams image;
    image.num_components = 2;
    const auto r = dct::decode(two, {}, image);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->image_data->color);
    ASSERT_EQ(r->data.size(), 8u * 8 * 2);
    expect_near(r->data, 0, {50, 150}, 2);
    // The raw components must be as many as the image asks for.
    EXPECT_FALSE(dct::decode(rgb_jpeg(8, 8), {}, image));
    image.num_components = 0;
    EXPECT_FALSE(dct::decode(rgb_jpeg(8, 8), {}, image));
}

TEST(Dct, FrameSizeAgainstTheDeclaredSize) {
    const Bytes big = rgb_jpeg(64, 48);
    // Larger than declared: decoded at the declared size.
    auto r = dct::decode(big, {}, declared(16, 12));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image_data->width, 16u);
    EXPECT_EQ(r->image_data->height, 12u);
    EXPECT_EQ(r->data.size(), 16u * 12 * 3);
    // Smaller than declared, and no declared size: the frame's own size.
    for (const auto& image : {declared(640, 480), declared(0, 0), declared(100, 0)}) {
        r = dct::decode(big, {}, image);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->image_data->width, 64u);
        EXPECT_EQ(r->image_data->height, 48u);
    }
    EXPECT_FALSE(dct::decode(big, {}, declared(65536, 10)));
    EXPECT_FALSE(dct::decode(big, {}, declared(10, 65536)));
}

TEST(Dct, BuffersAreBoundedBeforeTheyAreAllocated) {
    // A frame header claiming 65500 x 65500 pixels (the JPEG library's
    // largest) on a tiny stream.
    Bytes huge = rgb_jpeg(8, 8);
    const std::size_t sof = find_marker(huge, 0xC0);
    for (int k : {5, 7}) {
        huge[sof + k] = 0xFF;
        huge[sof + k + 1] = 0xDC;
    }
    ScopedCapture cap;
    EXPECT_FALSE(dct::decode(huge, {}, {}));  // no limits: the ceiling holds
    EXPECT_TRUE(cap->contains("DCT image of 65500 x 65500 pixels needs 12870750000 bytes, over 536870912"));
    ImageDecodeParams limited;
    limited.max_pixels = 1'000'000;
    EXPECT_FALSE(dct::decode(huge, {}, limited));
    EXPECT_TRUE(cap->contains("DCT image of 65500 x 65500 pixels exceeds the pixel limit 1000000"));
    const auto over = dct::decode(huge, {}, {}, OutputLimit{1u << 20});
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().is_over_limit());
    EXPECT_EQ(over.error().size, 65500ull * 65500 * 3);
    // Beyond the library's largest size: refused before anything is allocated.
    huge[sof + 8] = 0xDD;
    EXPECT_FALSE(dct::decode(huge, {}, {}, OutputLimit{UINT64_MAX}));
    EXPECT_TRUE(cap->contains("DCT image of 65501 x 65500 pixels is beyond the JPEG decoder's limit of 65500"));

    limited.max_pixels = 64;
    EXPECT_TRUE(dct::decode(rgb_jpeg(8, 8), {}, limited));
    limited.max_pixels = 63;
    EXPECT_FALSE(dct::decode(rgb_jpeg(8, 8), {}, limited));
}

TEST(Dct, DamagedDataFailsCleanly) {
    const Bytes good = rgb_jpeg(16, 16);
    ScopedCapture cap;
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{20}, find_marker(good, 0xC0) + 5}) {
        const Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(dct::decode(part, {}, {})) << cut;
    }
    // Cut inside the scan data: the library pads the rest of the image.
    const std::size_t sos = find_marker(good, 0xDA);
    const std::size_t scan = sos + 2 + (std::size_t{good[sos + 2]} << 8 | good[sos + 3]);
    ASSERT_LT(scan + 4, good.size());
    const Bytes most(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(scan + (good.size() - scan) / 2));
    const auto r = dct::decode(most, {}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data.size(), 16u * 16 * 3);

    using pdf_syntax::filter::Filter;
    const auto failed = Filter(Filter::Kind::DctDecode).apply(Bytes{0xFF, 0xD8}, {}, {});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(cap->contains("failed to apply filter dct"));
}

}  // namespace dct_test

namespace dct_test {

namespace {

struct BandCase {
    const char* name;
    int components;
    int luma_h;        // horizontal sampling of the first component
    int luma_v;        // vertical sampling of the first component
    int restart_rows;  // restart markers every this many MCU rows, or
    int restart_mcus;  // every this many MCUs
    bool damaged;      // a run of bytes in the middle of the scan changed
};

// 1100 x 1000 pixels of a busy pattern (every block differs), with restart
// markers as the case says.
Bytes banded_jpeg(const BandCase& c) {
    constexpr std::uint32_t W = 1100;
    constexpr std::uint32_t H = 1000;
    Bytes jpeg = compress_jpeg(
        W, H, c.components, c.components == 1 ? JCS_GRAYSCALE : JCS_RGB,
        [&](jpeg_compress_struct& cinfo) {
            jpeg_set_quality(&cinfo, 85, TRUE);
            cinfo.comp_info[0].h_samp_factor = c.luma_h;
            cinfo.comp_info[0].v_samp_factor = c.luma_v;
            cinfo.restart_in_rows = c.restart_rows;
            cinfo.restart_interval = static_cast<unsigned>(c.restart_mcus);
        },
        [&](std::uint32_t y, Bytes& row) {
            for (std::uint32_t x = 0; x < W; ++x)
                for (int k = 0; k < c.components; ++k)
                    row[x * c.components + k] =
                        static_cast<std::uint8_t>((x * (k + 3) + y * (7 - k) + (x * y) % 97) & 0xFF);
        });
    if (c.damaged) {
        const std::size_t sos = find_marker(jpeg, 0xDA);
        for (std::size_t i = sos + (jpeg.size() - sos) / 2, n = 0; n < 40; ++i, ++n)
            if (jpeg[i] != 0xFF && jpeg[i - 1] != 0xFF) jpeg[i] ^= 0x5A;
    }
    return jpeg;
}

}  // namespace

TEST(Dct, BandsOfRowsDecodeToTheSamplesOfTheWholeDecode) {
    // Cut into bands where restart markers fall on rows of blocks (none
    // subsampled vertically); otherwise, or when the library warns, in one
    // piece: either way the same samples as without threads.
    const BandCase cases[] = {
        {"4:4:4, a restart every row", 3, 1, 1, 1, 0, false},
        {"4:2:2, a restart every two rows", 3, 2, 1, 2, 0, false},
        {"grey, a restart every 50 blocks", 1, 1, 1, 0, 50, false},
        {"4:4:4, restarts off the rows (every 7 MCUs)", 3, 1, 1, 0, 7, false},
        {"4:2:0 (vertical subsampling): one piece", 3, 2, 2, 1, 0, false},
        {"no restart markers: one piece", 3, 1, 1, 0, 0, false},
        {"damaged data: one piece, the library's own repair", 3, 1, 1, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = banded_jpeg(c);
        ScopedCapture quiet;
        const auto whole = dct::decode(jpeg, {}, declared(1100, 1000));
        ASSERT_TRUE(whole);
        for (const std::uint16_t threads : {2, 4, 7}) {
            const dct::DecodeThreads banded(threads);
            const auto bands = dct::decode(jpeg, {}, declared(1100, 1000));
            ASSERT_TRUE(bands);
            EXPECT_TRUE(bands->data == whole->data) << threads << " threads";
        }
    }
}

}  // namespace dct_test
