// Generated pages rendered here and by mutool, compared after a one-pixel
// blur of both images (which evens out the anti-aliasing of the two
// rasterisers): the mean absolute difference must stay within 2/255 and
// fewer than 0.5% of the pixels may differ by more than 32 in some channel.
//
// Skipped when mutool is not installed. With FOLIVANE_RENDER_COMPARE_DIR set,
// each case leaves its PDF and a PNG of ours | mutool's | the difference there.
// Thin rules, which pdftoppm and we put on whole pixels while mutool does not,
// are compared with both peers pixel by pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "render_test_util.hpp"

namespace compare_mutool_test {

namespace {

namespace fs = std::filesystem;

struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;  // 3 bytes per pixel
};

bool have_mutool() { return std::system("command -v mutool >/dev/null 2>&1") == 0; }
bool have_pdftoppm() { return std::system("command -v pdftoppm >/dev/null 2>&1") == 0; }

// A binary PPM (P6, maxval 255).
std::optional<Rgb> read_ppm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string magic;
    in >> magic;
    if (magic != "P6") return std::nullopt;
    auto next_int = [&]() -> int {
        int v = -1;
        while (in >> std::ws && in.peek() == '#') {
            std::string line;
            std::getline(in, line);
        }
        in >> v;
        return v;
    };
    Rgb img;
    img.width = next_int();
    img.height = next_int();
    const int maxval = next_int();
    if (img.width <= 0 || img.height <= 0 || maxval != 255) return std::nullopt;
    in.get();
    img.data.resize(static_cast<std::size_t>(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.data.data()), static_cast<std::streamsize>(img.data.size()));
    if (!in) return std::nullopt;
    return img;
}

Rgb over_white(const render_test::Image& img) {
    Rgb out{img.width, img.height, std::vector<std::uint8_t>(static_cast<std::size_t>(img.width) * img.height * 3)};
    for (std::size_t i = 0, j = 0; i < img.rgba.size(); i += 4, j += 3) {
        const int under = 255 - img.rgba[i + 3];
        for (int c = 0; c < 3; ++c) out.data[j + c] = static_cast<std::uint8_t>(std::min(255, img.rgba[i + c] + under));
    }
    return out;
}

// 3 x 3 box blur of the top-left w x h part, edges clamped. Each pixel's sum
// with its left and right neighbours comes first, then the sum of three such
// rows: the sums are whole numbers, exact in any order, so the blur is the
// same as nine reads per pixel, at a third of the work. No calls in the loops:
// the test programs are built without optimisation, where clamping each read
// through std::clamp took nine tenths of this test's time.
std::vector<float> blur(const Rgb& img, int w, int h) {
    std::vector<float> out(static_cast<std::size_t>(w) * h * 3);
    if (w <= 0 || h <= 0) return out;
    const std::size_t row = static_cast<std::size_t>(w) * 3;
    std::vector<int> across(row * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = img.data.data() + static_cast<std::size_t>(y) * img.width * 3;
        int* dst = across.data() + static_cast<std::size_t>(y) * row;
        for (int x = 0; x < w; ++x) {
            const int left = (x > 0 ? x - 1 : 0) * 3;
            const int mid = x * 3;
            const int right = (x < w - 1 ? x + 1 : w - 1) * 3;
            for (int c = 0; c < 3; ++c) dst[mid + c] = src[left + c] + src[mid + c] + src[right + c];
        }
    }
    for (int y = 0; y < h; ++y) {
        const int* up = across.data() + static_cast<std::size_t>(y > 0 ? y - 1 : 0) * row;
        const int* mid = across.data() + static_cast<std::size_t>(y) * row;
        const int* down = across.data() + static_cast<std::size_t>(y < h - 1 ? y + 1 : h - 1) * row;
        float* dst = out.data() + static_cast<std::size_t>(y) * row;
        for (std::size_t i = 0; i < row; ++i) dst[i] = static_cast<float>(up[i] + mid[i] + down[i]) / 9.0f;
    }
    return out;
}

struct Score {
    double mean = 0;
    double far_fraction = 0;
};

Score compare(const Rgb& a, const Rgb& b) {
    const int w = std::min(a.width, b.width);
    const int h = std::min(a.height, b.height);
    const auto ba = blur(a, w, h);
    const auto bb = blur(b, w, h);
    double total = 0;
    std::size_t far = 0;
    for (std::size_t p = 0; p < ba.size(); p += 3) {
        float worst = 0;
        for (int c = 0; c < 3; ++c) {
            const float d = std::fabs(ba[p + c] - bb[p + c]);
            total += d;
            worst = std::max(worst, d);
        }
        if (worst > 32) ++far;
    }
    const double pixels = static_cast<double>(w) * h;
    return Score{total / (pixels * 3), static_cast<double>(far) / pixels};
}

void write_side_by_side(const fs::path& path, const Rgb& a, const Rgb& b) {
    const int w = std::min(a.width, b.width);
    const int h = std::min(a.height, b.height);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w * 3), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(w) * 9);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int pa = a.data[(static_cast<std::size_t>(y) * a.width + x) * 3 + c];
                const int pb = b.data[(static_cast<std::size_t>(y) * b.width + x) * 3 + c];
                row[static_cast<std::size_t>(x) * 3 + c] = static_cast<png_byte>(pa);
                row[static_cast<std::size_t>(w + x) * 3 + c] = static_cast<png_byte>(pb);
                row[static_cast<std::size_t>(2 * w + x) * 3 + c] =
                    static_cast<png_byte>(255 - std::abs(pa - pb) * 4 < 0 ? 0 : 255 - std::abs(pa - pb) * 4);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST(CompareWithMutool, GeneratedPagesMatchAfterBlur) {
    if (!have_mutool()) GTEST_SKIP() << "mutool is not installed; the comparison with it is skipped";
    const char* keep = std::getenv("FOLIVANE_RENDER_COMPARE_DIR");
    fs::path dir;
    if (keep && *keep) {
        dir = keep;
        fs::create_directories(dir);
    } else {
        char tmpl[] = "/tmp/folivane-render-compare-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    const auto fixtures = render_fixtures::comparison_fixtures();
    ASSERT_GE(fixtures.size(), 40u);
    for (const auto& fixture : fixtures) {
        const fs::path pdf_path = dir / (fixture.name + ".pdf");
        {
            std::ofstream out(pdf_path, std::ios::binary);
            out << fixture.pdf;
        }
        for (const int dpi : {72, 150}) {
            SCOPED_TRACE(fixture.name + " at " + std::to_string(dpi) + " dpi");
            const fs::path ref_path = dir / (fixture.name + "-" + std::to_string(dpi) + ".ppm");
            const std::string cmd = "mutool draw -q -c rgb -r " + std::to_string(dpi) + " -F pnm -o '" +
                                    ref_path.string() + "' '" + pdf_path.string() + "' 1 >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            const auto theirs = read_ppm(ref_path);
            ASSERT_TRUE(theirs) << "cannot read " << ref_path;
            pdf_render::RenderOptions options;
            options.x_scale = options.y_scale = static_cast<float>(dpi) / 72.0f;
            options.num_threads = 0;
            const Rgb ours = over_white(render_test::render(fixture.pdf, options));
            ASSERT_GT(ours.width, 0);
            EXPECT_LE(std::abs(ours.width - theirs->width), 1);
            EXPECT_LE(std::abs(ours.height - theirs->height), 1);
            const Score s = compare(ours, *theirs);
            if (keep && *keep) {
                write_side_by_side(dir / (fixture.name + "-" + std::to_string(dpi) + ".png"), ours, *theirs);
                std::ofstream ppm(dir / (fixture.name + "-" + std::to_string(dpi) + "-ours.ppm"), std::ios::binary);
                ppm << "P6\n" << ours.width << " " << ours.height << "\n255\n";
                ppm.write(reinterpret_cast<const char*>(ours.data.data()),
                          static_cast<std::streamsize>(ours.data.size()));
                std::printf("%-28s %3d dpi  mean %.3f  far %.4f%%\n", fixture.name.c_str(), dpi, s.mean,
                            100 * s.far_fraction);
            }
            EXPECT_LE(s.mean, 2.0) << "mean absolute difference after blur";
            EXPECT_LT(s.far_fraction, 0.005) << "share of pixels differing by more than 32";
        }
    }
    if (!(keep && *keep)) fs::remove_all(dir);
}

// Grey level of pixel (x, y): the darkest of its three channels.
int level(const Rgb& img, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 3;
    return std::min({img.data[i], img.data[i + 1], img.data[i + 2]});
}

// Whether some pixel of the 3 x 3 block around (x, y) is darker than `below`.
bool ink_near(const Rgb& img, int x, int y, int below) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int sx = x + dx, sy = y + dy;
            if (sx >= 0 && sy >= 0 && sx < img.width && sy < img.height && level(img, sx, sy) < below) return true;
        }
    return false;
}

// Thin rules as forms draw them (half-point rectangles inset by a quarter
// point, so their sides lie on x.25 and x.75 at 72 dpi), rules at other
// fractions, hairlines and a dashed pair. pdftoppm puts such rules on whole
// pixels and we must put them on the same pixels; mutool draws them with
// their exact coverage, so there we check only that no rule moved by more
// than a pixel and none was lost or added.
TEST(CompareWithPeers, ThinRulesLandOnThePixelsPdftoppmPutsThemOn) {
    if (!have_mutool() || !have_pdftoppm()) GTEST_SKIP() << "mutool or pdftoppm is not installed";
    const std::string content =
        "0 G 0.5 w 10.25 10.25 30.5 20.5 re S 50.75 10.75 30.5 20.5 re S 12.6 40.4 25.3 15.2 re S "
        "0.3 w 52.1 40.9 27.7 15.1 re S 0 w 10.3 70 m 10.3 95 l S 20.7 70 m 20.7 95 l S 30 80.2 m 60 80.2 l S "
        "30 90.8 m 60 90.8 l S 0.5 w [3 2] 0 d 65.25 70 m 65.25 95 l S 70 75.75 m 95 75.75 l S";
    char tmpl[] = "/tmp/folivane-thin-rules-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const fs::path pdf = dir / "rules.pdf";
    {
        std::ofstream out(pdf, std::ios::binary);
        out << render_test::page_doc(render_test::PageSpec{content});
    }
    const std::string poppler =
        "pdftoppm -r 72 -singlefile '" + pdf.string() + "' '" + (dir / "pdftoppm").string() + "' >/dev/null 2>&1";
    const std::string mupdf = "mutool draw -q -c rgb -r 72 -F pnm -o '" + (dir / "mutool.ppm").string() + "' '" +
                              pdf.string() + "' 1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(poppler.c_str()), 0) << poppler;
    ASSERT_EQ(std::system(mupdf.c_str()), 0) << mupdf;
    const auto splash = read_ppm(dir / "pdftoppm.ppm");
    const auto mu = read_ppm(dir / "mutool.ppm");
    fs::remove_all(dir);
    ASSERT_TRUE(splash && mu);
    const Rgb ours = over_white(render_test::render(render_test::page_doc(render_test::PageSpec{content})));
    ASSERT_EQ(ours.width, splash->width);
    ASSERT_EQ(ours.height, splash->height);
    ASSERT_EQ(ours.width, mu->width);
    ASSERT_EQ(ours.height, mu->height);

    double squared = 0;
    int far = 0;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x) {
            const int d = level(ours, x, y) - level(*splash, x, y);
            squared += static_cast<double>(d) * d;
            if (std::abs(d) > 32) ++far;
        }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (static_cast<double>(ours.width) * ours.height)));
    // Drawn anti-aliased over two grey pixels each, the rules gave 17 dB.
    EXPECT_GE(psnr, 30) << "PSNR against pdftoppm";
    // pdftoppm also lights the pixel past each end of a hairline, which
    // ends there with its butt cap here: four pixels.
    EXPECT_LE(far, 6) << "pixels more than 32 apart from pdftoppm's";

    int ink = 0;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x) {
            if (level(ours, x, y) < 128) {
                ++ink;
                EXPECT_TRUE(ink_near(*mu, x, y, 250)) << "ours " << x << "," << y << " has no mutool rule beside it";
            }
            if (level(*mu, x, y) < 200) {
                EXPECT_TRUE(ink_near(ours, x, y, 128))
                    << "mutool's " << x << "," << y << " has no rule of ours beside it";
            }
        }
    EXPECT_GT(ink, 400);
}

}  // namespace

}  // namespace compare_mutool_test
