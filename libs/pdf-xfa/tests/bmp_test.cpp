// The BMP reader against ImageMagick: files of every depth and compression
// convert writes decode to the pixels `convert x.bmp rgba:-` gives, and so
// do the PNGs made from them.
#include "pdf_xfa/merger/bmp.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"

namespace {

using namespace pdf_xfa::merger;
using folivane_test::run_tool;
using folivane_test::Stderr;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The number of bytes in which two pixel buffers differ (all of them when the sizes differ).
std::size_t differing(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

std::string rgba_by_imagemagick(const std::filesystem::path& file) {
    const auto r = run_tool(fmt::format("convert {} -depth 8 rgba:-", file.string()), Stderr::Discard);
    EXPECT_EQ(r.status, 0) << file;
    return r.output;
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(Bmp, EveryDepthAndCompressionAgainstImageMagick) {
    if (!folivane_test::have_tool("convert")) GTEST_SKIP() << "imagemagick is not installed";
    folivane_test::TempDir dir("bmp-imagemagick");
    const auto src = dir.file("src.png");
    ASSERT_EQ(run_tool(fmt::format("convert -size 41x23 xc: -sparse-color barycentric '0,0 red 40,0 lime 0,22 blue "
                                   "40,22 white' -fill yellow -draw 'rectangle 2,1 6,4' -alpha off {}",
                                   src.string()),
                       Stderr::Merge)
                  .status,
              0);
    struct Variant {
        const char* name;
        const char* options;
        std::uint16_t bpp;
        std::uint32_t compression;
    };
    const Variant variants[] = {
        {"1", "-type bilevel bmp3:", 1, 0},
        {"4", "-colors 16 -type palette -compress none bmp3:", 4, 0},
        {"8", "-colors 200 -type palette -compress none bmp3:", 8, 0},
        {"24", "-type truecolor bmp3:", 24, 0},
        {"32", "-alpha set -channel A -evaluate set 60% +channel -type truecolormatte bmp:", 32, 3},
        {"rle8", "-colors 200 -type palette -compress RLE bmp3:", 8, 1},
        {"565", "-alpha off -define bmp:subtype=RGB565 bmp:", 16, 3},
    };
    for (const auto& v : variants) {
        const std::string opts(v.options);
        const auto split = opts.rfind(' ');
        const auto file = dir.file(fmt::format("x{}.bmp", v.name));
        ASSERT_EQ(run_tool(fmt::format("convert {} {} {}{}", src.string(), opts.substr(0, split),
                                       opts.substr(split + 1), file.string()),
                           Stderr::Merge)
                      .status,
                  0)
            << v.name;
        const std::string bmp = folivane_test::read_file(file);
        // The file is of the kind meant.
        ASSERT_EQ(static_cast<std::uint8_t>(bmp[28]), v.bpp) << v.name;
        ASSERT_EQ(static_cast<std::uint8_t>(bmp[30]), v.compression) << v.name;
        const auto image = decode_bmp(bytes_of(bmp));
        ASSERT_TRUE(image) << v.name;
        EXPECT_EQ(image->width, 41u);
        EXPECT_EQ(image->height, 23u);
        const std::string expected = rgba_by_imagemagick(file);
        EXPECT_EQ(differing(std::string(image->rgba.begin(), image->rgba.end()), expected), 0u) << v.name;
        const auto png = bmp_to_png(bytes_of(bmp));
        ASSERT_TRUE(png) << v.name;
        const auto png_file = dir.file(fmt::format("x{}.png", v.name));
        folivane_test::write_file(png_file, std::string(png->begin(), png->end()));
        EXPECT_EQ(differing(rgba_by_imagemagick(png_file), expected), 0u) << v.name;

        if (std::string(v.name) == "24") {
            // The same pixels stored top-down: rows reversed, height negated.
            std::string top_down = bmp;
            const std::uint32_t offset = static_cast<std::uint8_t>(bmp[10]) | static_cast<std::uint8_t>(bmp[11]) << 8;
            const std::size_t stride = ((41 * 24 + 31) / 32) * 4;
            for (std::size_t row = 0; row < 23; ++row)
                std::memcpy(&top_down[offset + row * stride], &bmp[offset + (22 - row) * stride], stride);
            put32(top_down, 22, static_cast<std::uint32_t>(-23));
            const auto flipped = decode_bmp(bytes_of(top_down));
            ASSERT_TRUE(flipped);
            EXPECT_EQ(differing(std::string(flipped->rgba.begin(), flipped->rgba.end()), expected), 0u);
        }
    }
}

// ImageMagick writes no RLE4: a 5 x 2 image written byte by byte.
TEST(Bmp, Rle4) {
    std::string bmp(14 + 40 + 16 * 4, '\0');
    bmp[0] = 'B', bmp[1] = 'M';
    put32(bmp, 14, 40);
    put32(bmp, 18, 5);
    put32(bmp, 22, 2);
    bmp[26] = 1, bmp[28] = 4;
    put32(bmp, 30, 2);  // BI_RLE4
    put32(bmp, 46, 3);  // three colours: black, red, blue (B, G, R, 0)
    const std::size_t palette = 54;
    bmp[palette + 4 + 2] = '\xFF';
    bmp[palette + 8 + 0] = '\xFF';
    const std::string pixels =
        // bottom row: a run of 5 alternating 1 and 2, end of line
        std::string("\x05\x12\x00\x00", 4) +
        // top row: absolute run of 3 (2, 2, 1), padded to a word, then 2 pixels of 0, end of bitmap
        std::string("\x00\x03\x22\x10\x02\x00\x00\x01", 8);
    put32(bmp, 10, static_cast<std::uint32_t>(bmp.size()));
    bmp += pixels;
    const auto image = decode_bmp(bytes_of(bmp));
    ASSERT_TRUE(image);
    const std::uint8_t K[4] = {0, 0, 0, 255}, R[4] = {255, 0, 0, 255}, B[4] = {0, 0, 255, 255};
    const std::uint8_t* expected[10] = {B, B, R, K, K, R, B, R, B, R};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(std::memcmp(&image->rgba[4 * i], expected[i], 4), 0) << "pixel " << i;
}

TEST(Bmp, RefusedInput) {
    std::string header(14 + 40, '\0');
    header[0] = 'B', header[1] = 'M';
    put32(header, 10, 54);
    put32(header, 14, 40);
    put32(header, 18, 60000);
    put32(header, 22, 60000);
    header[26] = 1, header[28] = 24;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // 3.6 G pixels: refused at once, nothing allocated for them.
    EXPECT_FALSE(decode_bmp(bytes_of(header)));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KiB
    // 8193 x 8193 is just above 64 M pixels.
    put32(header, 18, 8193);
    put32(header, 22, 8193);
    EXPECT_FALSE(decode_bmp(bytes_of(header)));
    // 5 x 9.3 M pixels (under the cap) in 75 bytes: refused before the
    // image is allocated; so is an RLE stream too short to reach its rows.
    put32(header, 18, 5);
    put32(header, 22, 0x008E0003);
    EXPECT_FALSE(decode_bmp(bytes_of(header)));
    std::string rle = header + std::string(8, '\0');
    put32(rle, 30, 1);
    rle[28] = 8;
    put32(rle, 46, 1);
    EXPECT_FALSE(decode_bmp(bytes_of(rle)));
    // A sound header whose pixels are missing.
    put32(header, 18, 4);
    put32(header, 22, 4);
    EXPECT_FALSE(decode_bmp(bytes_of(header)));
    EXPECT_FALSE(bmp_to_png(bytes_of(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16))));
    EXPECT_FALSE(decode_bmp(bytes_of("BM")));
    put32(header, 14, 12);  // an OS/2 core header: not read
    EXPECT_FALSE(decode_bmp(bytes_of(header)));
}

}  // namespace
