// A gradient written as 200 abutting DeviceCMYK bands of one unit (black from
// 0 to 1, as old Distiller versions write them): at a scale where the band
// edges fall inside pixels the picture has no light seams between the bands,
// and its tones follow pdftoppm's (and the peers' middle grey for 50 % black).
// Shapes that are not axis-aligned rectangles keep their anti-aliased edges.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "folivane_test/peer_tools.hpp"
#include "render_test_util.hpp"

namespace abutting_fill_test {
namespace {

using namespace render_test;
using pdf_render::RenderOptions;
namespace fs = std::filesystem;
namespace ft = folivane_test;

constexpr float SCALE = 150.0f / 72.0f;

std::string black_ramp() {
    std::string content;
    for (int i = 0; i < 200; ++i) content += fmt::format("0 0 0 {:.4f} k 0 {} 300 1 re f\n", i / 199.0, i);
    return page_doc(PageSpec{content, "", "[0 0 300 200]"});
}

// The red channel down the middle column, top row first.
std::vector<int> middle_column(const Image& img) {
    std::vector<int> out;
    for (int y = 0; y < img.height; ++y) out.push_back(img.at(img.width / 2, y)[0]);
    return out;
}

// Rows lighter than both neighbours by more than 3 levels.
int seams(const std::vector<int>& column) {
    int n = 0;
    for (std::size_t y = 1; y + 1 < column.size(); ++y)
        if (column[y] > column[y - 1] + 3 && column[y] > column[y + 1] + 3) ++n;
    return n;
}

Image render_ramp() {
    RenderOptions options;
    options.x_scale = options.y_scale = SCALE;
    return render(black_ramp(), options);
}

TEST(AbuttingFills, BandsShowNoSeams) {
    const Image img = render_ramp();
    ASSERT_EQ(img.width, 625);
    ASSERT_EQ(img.height, 417);
    EXPECT_EQ(seams(middle_column(img)), 0);
}

TEST(AbuttingFills, BlackTintsStepEvenly) {
    const auto column = middle_column(render_ramp());
    // Page y of a band's middle to a row.
    auto at = [&](double y) { return column[static_cast<std::size_t>((200 - y) * SCALE)]; };
    EXPECT_EQ(at(0.5), 255);
    // 50 % black is a middle grey (pdftoppm 144, mutool 126), not the light
    // grey (176) of the earlier halftone model.
    EXPECT_NEAR(at(100.5), 145, 4);
    EXPECT_NEAR(at(150.5), 90, 4);
    // Black alone keeps the built-in profile's dark grey near L* 12.
    EXPECT_NEAR(at(199.5), 35, 4);
}

TEST(AbuttingFills, AgreesWithPdftoppm) {
    if (!ft::have_tool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
    const fs::path dir = fs::temp_directory_path() / ("abutting_fill_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ft::write_file(dir / "ramp.pdf", black_ramp());
    ft::run_tool("pdftoppm -r 150 -singlefile " + (dir / "ramp.pdf").string() + " " + (dir / "peer").string(),
                 ft::Stderr::Discard);
    const std::string ppm = ft::read_file(dir / "peer.ppm");
    fs::remove_all(dir);
    // "P6\n625 417\n255\n" then the rows of red, green and blue.
    const std::string header = "P6\n625 417\n255\n";
    ASSERT_EQ(ppm.substr(0, header.size()), header);
    ASSERT_EQ(ppm.size(), header.size() + 625u * 417u * 3u);
    const auto ours = middle_column(render_ramp());
    int worst = 0;
    for (int y = 0; y < 417; ++y) {
        const int peer = static_cast<unsigned char>(ppm[header.size() + (static_cast<std::size_t>(y) * 625 + 312) * 3]);
        worst = std::max(worst, std::abs(peer - ours[static_cast<std::size_t>(y)]));
    }
    EXPECT_LE(worst, 6);
}

TEST(AbuttingFills, OtherShapesKeepTheirAntiAliasing) {
    // A rectangle whose edges fall mid-pixel at this scale, then the same
    // rectangle rotated a little: the first gets whole pixels, the second
    // keeps partly covered ones.
    RenderOptions options;
    options.x_scale = options.y_scale = 1.5f;
    const Image straight = render(page_doc(PageSpec{"0 g 10.3 10.3 40 40 re f"}), options);
    const Image rotated =
        render(page_doc(PageSpec{"q 0.9962 0.0872 -0.0872 0.9962 50 20 cm 0 g 0 0 30 30 re f Q"}), options);
    auto partial = [](const Image& img) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (const int v = img.at(x, y)[0]; v > 20 && v < 235) ++n;
        return n;
    };
    EXPECT_EQ(partial(straight), 0);
    EXPECT_GT(partial(rotated), 40);
}

}  // namespace
}  // namespace abutting_fill_test
