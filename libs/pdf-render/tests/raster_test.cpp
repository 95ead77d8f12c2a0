// The rasteriser's replay: a leading opaque fill (the page background) is
// laid down directly instead of through cairo, and must give the pixels the
// drawn fill gives, for every tiling and whatever the buffer held. And the
// display list's snapping to cairo's grid.
#include "pdf_render/raster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "pdf_interpret/geometry.hpp"
#include "raster/recording.hpp"
#include "raster/sampler.hpp"

namespace raster_test {

namespace {

using pdf_interpret::geometry::BezPath;
using pdf_interpret::geometry::Point;
using pdf_interpret::geometry::Rect;
using pdf_interpret::geometry::rect_path;
using pdf_render::raster::RenderContext;
using pdf_render::raster::SolidPaint;
using pdf_render::raster::Tile;

constexpr std::uint16_t W = 37;
constexpr std::uint16_t H = 29;

// Premultiplied bytes that were in the buffer before drawing.
std::vector<std::uint8_t> old_pixels() {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const auto a = static_cast<std::uint8_t>(rng() % 256);
        for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>(a == 0 ? 0 : rng() % (a + 1u));
        px[i + 3] = a;
    }
    return px;
}

// What every case draws over its first fill: a curve, a translucent fill and
// a stroke, crossing the first fill's edges.
void draw_content(RenderContext& ctx) {
    BezPath blob;
    blob.move_to(Point{2.3, 3.1});
    blob.curve_to(Point{30, -4}, Point{40, 20}, Point{20.5, 27.75});
    blob.close_path();
    ctx.set_paint(SolidPaint{0.1f, 0.2f, 0.7f, 1});
    ctx.fill_path(blob);
    ctx.set_paint(SolidPaint{0.9f, 0.3f, 0.1f, 0.45f});
    ctx.fill_rect(Rect{5.5, 8.25, 33.75, 20.5});
    ctx.set_paint(SolidPaint{0, 0, 0, 1});
    BezPath line;
    line.move_to(Point{0, 28});
    line.line_to(Point{36, 1});
    ctx.stroke_path(line);
}

struct FirstFill {
    const char* name;
    SolidPaint paint;
    Rect rect;
};

// Draws `first` then the content; with `shielded`, under a clip of the whole
// canvas first, so the first command is the clip and the fill is drawn by
// cairo as any other.
std::vector<std::uint8_t> draw(const FirstFill& first, bool shielded, const std::vector<Tile>& tiles,
                               std::uint16_t threads) {
    RenderContext ctx(W, H, pdf_render::raster::RasterSettings{});
    if (shielded) ctx.push_clip_path(rect_path(Rect{0, 0, W, H}));
    ctx.set_paint(first.paint);
    ctx.fill_rect(first.rect);
    draw_content(ctx);
    if (shielded) ctx.pop_clip_path();
    std::vector<std::uint8_t> px = old_pixels();
    const auto done = pdf_render::raster::rasterise_tiles(ctx, px, tiles, threads);
    EXPECT_TRUE(done.has_value());
    return px;
}

TEST(LeadingFill, GivesThePixelsOfTheDrawnFill) {
    const FirstFill cases[] = {
        {"white page", {1, 1, 1, 1}, Rect{0, 0, W, H}},
        {"grey page", {0.3f, 0.3f, 0.3f, 1}, Rect{0, 0, W, H}},
        {"coloured page", {0.2f, 0.55f, 0.9f, 1}, Rect{0, 0, W, H}},
        {"larger than the canvas", {0.5f, 1, 0.25f, 1}, Rect{-10, -3.5, 80, 60}},
        {"fractional part of the canvas", {1, 0.8f, 0.6f, 1}, Rect{3.5, 2.25, 30.75, 27.5}},
        {"whole-pixel part of the canvas", {0.7f, 0.7f, 0.1f, 1}, Rect{4, 6, 21, 29}},
        {"translucent page", {1, 1, 1, 0.5f}, Rect{0, 0, W, H}},
    };
    // One tile, bands, and columns of odd widths (the channel swap's rows
    // then start and end off a group of four pixels).
    const std::vector<std::vector<Tile>> tilings = {
        {Tile{0, 0, W, H}},
        {Tile{0, 0, W, 10}, Tile{0, 10, W, 9}, Tile{0, 19, W, 10}},
        {Tile{0, 0, 5, H}, Tile{5, 0, 13, H}, Tile{18, 0, 19, H}},
        {Tile{0, 0, 3, 7}, Tile{3, 0, 34, 7}, Tile{0, 7, 37, 22}},
        // A tile wholly inside the whole-pixel rectangle beside tiles that
        // are only partly inside.
        {Tile{0, 0, W, 6}, Tile{0, 6, 4, 23}, Tile{4, 6, 17, 23}, Tile{21, 6, 16, 23}},
    };
    for (const FirstFill& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t t = 0; t < tilings.size(); ++t) {
            SCOPED_TRACE(t);
            const auto expected = draw(c, true, tilings[t], 0);
            for (std::uint16_t threads : {0, 4}) EXPECT_EQ(draw(c, false, tilings[t], threads), expected);
        }
    }
}

// A buffer filled with white in place of zeros (Start::WhiteForZero, which
// spares a white page its second write) gives the bytes a zeroed buffer
// gives: tiles under a white background keep the white, every other tile
// (under a background of another colour, partly covered or not covered at
// all) is drawn as over zeros. On one thread, on four, and lent.
TEST(WhiteForZero, GivesThePixelsOfAZeroedBuffer) {
    const FirstFill cases[] = {
        {"white page", {1, 1, 1, 1}, Rect{0, 0, W, H}},
        {"grey page", {0.3f, 0.3f, 0.3f, 1}, Rect{0, 0, W, H}},
        {"white, larger than the canvas", {1, 1, 1, 1}, Rect{-10, -3.5, 80, 60}},
        {"white part of the canvas", {1, 1, 1, 1}, Rect{4, 6, 21, 29}},
        {"white, fractional part", {1, 1, 1, 1}, Rect{3.5, 2.25, 30.75, 27.5}},
        {"translucent white page", {1, 1, 1, 0.5f}, Rect{0, 0, W, H}},
    };
    const std::vector<std::vector<Tile>> tilings = {
        {Tile{0, 0, W, H}},
        {Tile{0, 0, W, 10}, Tile{0, 10, W, 9}, Tile{0, 19, W, 10}},
        {Tile{0, 0, W, 6}, Tile{0, 6, 4, 23}, Tile{4, 6, 17, 23}, Tile{21, 6, 16, 23}},
    };
    using pdf_render::raster::Alpha;
    using pdf_render::raster::Start;
    for (const FirstFill& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool shielded : {false, true}) {
            RenderContext ctx(W, H, pdf_render::raster::RasterSettings{});
            if (shielded) ctx.push_clip_path(rect_path(Rect{0, 0, W, H}));
            ctx.set_paint(c.paint);
            ctx.fill_rect(c.rect);
            draw_content(ctx);
            if (shielded) ctx.pop_clip_path();
            for (std::size_t t = 0; t < tilings.size(); ++t) {
                SCOPED_TRACE(t);
                std::vector<std::uint8_t> zeroed(std::size_t{W} * H * 4, 0);
                ASSERT_TRUE(pdf_render::raster::rasterise_tiles(ctx, zeroed, tilings[t], 0));
                for (const auto& [threads, lend] : {std::pair{0, false}, std::pair{4, false}, std::pair{0, true}}) {
                    std::vector<std::uint8_t> white(zeroed.size(), 0xFF);
                    ASSERT_TRUE(pdf_render::raster::rasterise_tiles(ctx, white, tilings[t],
                                                                    static_cast<std::uint16_t>(threads),
                                                                    Alpha::Premultiplied, lend, Start::WhiteForZero));
                    EXPECT_EQ(white, zeroed);
                }
            }
        }
    }
}

// A rectangle's device path written directly is the one its rect_path
// gives, op for op and point for point with the same bounds, and fails where
// that one fails: under shears, flips, fractional and whole corners, beyond
// the coordinate limit (cut) and with corners that are not finite.
TEST(DeviceRect, IsTheDevicePathOfItsRectPath) {
    using pdf_interpret::geometry::Affine;
    using pdf_render::raster::DevicePath;
    using pdf_render::raster::Recording;
    const double inf = std::numeric_limits<double>::infinity();
    const Rect rects[] = {
        Rect{0, 0, 37, 29},      Rect{3.3, 7.1, 20.6, 9.02}, Rect{12, 4, 5, -2}, Rect{-0.0, -0.0, 1, 1},
        Rect{-5e6, 10, 5e6, 20}, Rect{0, 0, inf, 3},         Rect{1, 2, 1, 2},
    };
    const Affine transforms[] = {
        Affine::identity(),
        Affine{2.0833, 0, 0, -2.0833, 12.5, 1650.25},
        Affine{0.7, 0.7, -0.7, 0.7, 3, 4},
        Affine{0, 1, 1, 0, -8.125, 0.5},
        Affine{1e7, 0, 0, 1e7, 0, 0},
    };
    for (std::size_t r = 0; r < std::size(rects); ++r) {
        for (std::size_t t = 0; t < std::size(transforms); ++t) {
            SCOPED_TRACE(testing::Message() << "rect " << r << ", transform " << t);
            Recording general;
            Recording direct;
            // Something recorded before, so that the paths start inside the arrays.
            for (Recording* rec : {&general, &direct}) {
                DevicePath before;
                ASSERT_TRUE(pdf_render::raster::append_device_path(*rec, rect_path(Rect{1, 1, 2, 2}),
                                                                   Affine::identity(), true, before));
            }
            DevicePath a;
            DevicePath b;
            const bool made =
                pdf_render::raster::append_device_path(general, rect_path(rects[r]), transforms[t], true, a);
            EXPECT_EQ(pdf_render::raster::append_device_rect(direct, rects[r], transforms[t], b), made);
            ASSERT_EQ(direct.ops.size(), general.ops.size());
            ASSERT_EQ(direct.points.size(), general.points.size());
            EXPECT_TRUE(std::equal(direct.ops.begin(), direct.ops.end(), general.ops.begin()));
            for (std::size_t i = 0; i < general.points.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(direct.points[i].x),
                          std::bit_cast<std::uint64_t>(general.points[i].x));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(direct.points[i].y),
                          std::bit_cast<std::uint64_t>(general.points[i].y));
            }
            if (!made) continue;
            EXPECT_EQ(b.op_begin, a.op_begin);
            EXPECT_EQ(b.op_end, a.op_end);
            EXPECT_EQ(b.pt_begin, a.pt_begin);
            EXPECT_EQ(b.x0, a.x0);
            EXPECT_EQ(b.y0, a.y0);
            EXPECT_EQ(b.x1, a.x1);
            EXPECT_EQ(b.y1, a.y1);
        }
    }
}

// Straight alpha is the premultiplied result with each colour divided by
// alpha, rounded and capped at 255, and 0 where alpha is 0: over the old
// pixels' every alpha, in opaque runs and out of them, in odd tile widths.
TEST(StraightAlpha, DividesTheFinishedPixelsByAlpha) {
    RenderContext ctx(W, H, pdf_render::raster::RasterSettings{});
    ctx.set_paint(SolidPaint{1, 1, 1, 1});
    ctx.fill_rect(Rect{0, 0, W, 9});
    draw_content(ctx);
    const std::vector<Tile> tiles = {Tile{0, 0, 5, H}, Tile{5, 0, 13, H}, Tile{18, 0, 19, H}};
    std::vector<std::uint8_t> premultiplied = old_pixels();
    ASSERT_TRUE(pdf_render::raster::rasterise_tiles(ctx, premultiplied, tiles, 0));
    std::vector<std::uint8_t> straight = old_pixels();
    ASSERT_TRUE(pdf_render::raster::rasterise_tiles(ctx, straight, tiles, 4, pdf_render::raster::Alpha::Straight));
    std::size_t translucent = 0;
    for (std::size_t i = 0; i < straight.size(); i += 4) {
        const unsigned a = premultiplied[i + 3];
        translucent += a != 255;
        for (std::size_t k = 0; k < 3; ++k) {
            const unsigned c = premultiplied[i + k];
            const unsigned want = a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a);
            ASSERT_EQ(straight[i + k], want) << "pixel " << i / 4 << " channel " << k;
        }
        ASSERT_EQ(straight[i + 3], a);
    }
    EXPECT_GT(translucent, 100u);
}

}  // namespace

}  // namespace raster_test

namespace device_path_test {

using pdf_interpret::geometry::BezPath;
using pdf_interpret::geometry::Point;
using pdf_render::raster::RenderContext;
using pdf_render::raster::SolidPaint;
constexpr std::uint16_t W = 37;
constexpr std::uint16_t H = 29;

// The display list snaps every point to cairo's grid with its own rounding,
// which must agree with the library's to the last bit, or pixels move.
TEST(Snap, RoundsAsNearbyintDoes) {
    using pdf_render::raster::round_to_even;
    const double cases[] = {0.0,
                            -0.0,
                            0.5,
                            1.5,
                            2.5,
                            -0.5,
                            -1.5,
                            -2.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            4503599627370495.5,
                            -4503599627370495.5,
                            4503599627370496.0,
                            9007199254740993.0,
                            1e300,
                            -1e300,
                            5e-324,
                            -5e-324,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (const double v : cases) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(round_to_even(v)), std::bit_cast<std::uint64_t>(std::nearbyint(v))) << v;
    }
    EXPECT_TRUE(std::isnan(round_to_even(std::numeric_limits<double>::quiet_NaN())));
    // Device coordinates as the display list meets them, scaled to the grid,
    // and the halfway points between its steps.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> device(-70000.0, 70000.0);
    for (int i = 0; i < 200000; ++i) {
        const double v = device(rng) * 256.0;
        for (const double x : {v, std::floor(v) + 0.5}) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(round_to_even(x)), std::bit_cast<std::uint64_t>(std::nearbyint(x)))
                << x;
        }
    }
}

std::vector<std::uint8_t> filled(const BezPath& path) {
    RenderContext ctx(W, H, pdf_render::raster::RasterSettings{});
    ctx.set_paint(SolidPaint{0, 0, 1, 1});
    ctx.fill_path(path);
    std::vector<std::uint8_t> px(std::size_t{W} * H * 4, 0);
    EXPECT_TRUE(ctx.rasterise(px).has_value());
    return px;
}

// A path reaching far beyond cairo's fixed-point range is flattened and cut
// to a box it can hold, often into more points than its elements could give
// otherwise: a circle of radius 10^8 around the canvas still covers every
// pixel, and a far-away piece added to a curved shape on the canvas leaves
// the shape as it was, but for its flattened edge.
TEST(DevicePath, FarPathsAreCutAndKeepWhatTheyCover) {
    constexpr double R = 1e8;
    constexpr double K = 0.5522847498 * R;
    const Point c{W / 2.0, H / 2.0};
    BezPath circle;
    circle.move_to(Point{c.x + R, c.y});
    circle.curve_to(Point{c.x + R, c.y + K}, Point{c.x + K, c.y + R}, Point{c.x, c.y + R});
    circle.curve_to(Point{c.x - K, c.y + R}, Point{c.x - R, c.y + K}, Point{c.x - R, c.y});
    circle.curve_to(Point{c.x - R, c.y - K}, Point{c.x - K, c.y - R}, Point{c.x, c.y - R});
    circle.curve_to(Point{c.x + K, c.y - R}, Point{c.x + R, c.y - K}, Point{c.x + R, c.y});
    circle.close_path();
    const auto all = filled(circle);
    for (std::size_t i = 0; i < all.size(); i += 4) {
        ASSERT_EQ((std::array<std::uint8_t, 4>{all[i], all[i + 1], all[i + 2], all[i + 3]}),
                  (std::array<std::uint8_t, 4>{0, 0, 255, 255}))
            << "pixel " << i / 4;
    }

    BezPath wave;
    wave.move_to(Point{2, 14});
    for (int k = 0; k < 4; ++k) {
        const double x = 2 + 8.25 * k;
        wave.curve_to(Point{x + 2, k % 2 ? 40.0 : -12.0}, Point{x + 6, k % 2 ? -12.0 : 40.0}, Point{x + 8.25, 14});
    }
    wave.line_to(Point{35, 27});
    wave.line_to(Point{2, 27});
    wave.close_path();
    BezPath with_far = wave;
    with_far.move_to(Point{1e9, 1e9});
    with_far.line_to(Point{1e9 + 5, 1e9});
    with_far.line_to(Point{1e9, 1e9 + 5});
    with_far.close_path();
    const auto near = filled(wave);
    const auto far = filled(with_far);
    int edge = 0;
    for (std::size_t i = 0; i < near.size(); ++i) {
        const int d = std::abs(int{near[i]} - int{far[i]});
        ASSERT_LE(d, 96) << "byte " << i;
        if (d > 0) ++edge;
    }
    EXPECT_LT(edge, static_cast<int>(near.size() / 8));
}

}  // namespace device_path_test

namespace raster_pool_test {

TEST(Pool, AnItemThatThrowsFailsTheJobNotTheProcess) {
    // Running out of memory inside a tile on a worker reaches the thread that
    // joined the job; the pool keeps serving later jobs.
    std::atomic<int> ran{0};
    EXPECT_THROW(pdf_render::raster::run_parallel(64, 4,
                                                  [&](std::size_t i) {
                                                      ++ran;
                                                      if (i == 3) throw std::bad_alloc();
                                                  }),
                 std::bad_alloc);
    EXPECT_GE(ran.load(), 1);
    std::atomic<int> after{0};
    pdf_render::raster::run_parallel(16, 4, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 16);
}

}  // namespace raster_pool_test

namespace raster_test {

namespace {

// Diagonal strokes, curves and translucent fills scattered over a page, so
// that many of them cross band edges wherever the bands fall.
std::vector<std::uint8_t> scattered_page(std::uint16_t width, std::uint16_t height, std::uint16_t threads) {
    RenderContext ctx(width, height, pdf_render::raster::RasterSettings{threads});
    ctx.set_paint(SolidPaint{1, 1, 1, 1});
    ctx.fill_rect(Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
    std::mt19937 rng(81);
    std::uniform_real_distribution<double> x(0, width);
    std::uniform_real_distribution<double> y(0, height);
    std::uniform_real_distribution<double> d(-40, 40);
    std::vector<pdf_render::raster::Stroke> strokes(5);
    for (std::size_t k = 0; k < strokes.size(); ++k) strokes[k].width = 0.5 + static_cast<double>(k);
    for (int i = 0; i < 300; ++i) {
        const Point p{x(rng), y(rng)};
        BezPath shape;
        shape.move_to(p);
        shape.line_to(Point{p.x + d(rng), p.y + d(rng)});
        shape.curve_to(Point{p.x + d(rng), p.y + d(rng)}, Point{p.x + d(rng), p.y + d(rng)},
                       Point{p.x + d(rng), p.y + d(rng)});
        shape.close_path();
        ctx.set_paint(
            SolidPaint{static_cast<float>(i % 7) / 7, 0.5f, static_cast<float>(i % 3) / 3, i % 2 ? 1.0f : 0.6f});
        if (i % 3 == 0) {
            ctx.set_stroke(strokes[static_cast<std::size_t>(i % 5)]);
            ctx.stroke_path(shape);
        } else {
            ctx.fill_path(shape);
        }
    }
    std::vector<std::uint8_t> px(std::size_t{width} * height * 4, 0);
    EXPECT_TRUE(ctx.rasterise(px).has_value());
    return px;
}

}  // namespace

TEST(RasterBands, EveryThreadCountGivesTheSameBytes) {
    struct Size {
        std::uint16_t width;
        std::uint16_t height;
    };
    // A 72-dpi and a 150-dpi letter page, and a short wide strip.
    for (const Size size : {Size{612, 792}, Size{1275, 1650}, Size{900, 40}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto one = scattered_page(size.width, size.height, 0);
        for (std::uint16_t threads : {1, 2, 3, 4, 7, 16}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(scattered_page(size.width, size.height, threads) == one);
        }
    }
}

TEST(RasterBands, CoverTheCanvasOnceAndStayWithinSurfaceLimits) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::size_t tiles;
    };
    const Case cases[] = {
        {1, 1, 1},         // one pixel
        {37, 29, 1},       // fewer rows than two bands need
        {612, 792, 16},    // a 72-dpi page
        {1275, 1650, 16},  // 150 dpi
        {5100, 6600, 65},  // 600 dpi: bands of at most BAND_PIXELS
        {40000, 100, 12},  // wider than a surface: two columns
        {100, 40000, 16},  // taller than a surface
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const auto tiles = pdf_render::raster::plan_tiles(c.width, c.height);
        EXPECT_EQ(tiles.size(), c.tiles);
        std::vector<std::uint8_t> hits(std::size_t{c.width} * c.height, 0);
        for (const Tile& t : tiles) {
            ASSERT_LE(t.width, static_cast<int>(pdf_render::raster::MAX_SURFACE_SIDE));
            ASSERT_LE(t.height, static_cast<int>(pdf_render::raster::MAX_SURFACE_SIDE));
            for (int yy = t.y; yy < t.y + t.height; ++yy)
                for (int xx = t.x; xx < t.x + t.width; ++xx)
                    ++hits[std::size_t{static_cast<std::uint32_t>(yy)} * c.width + xx];
        }
        EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](std::uint8_t h) { return h == 1; }));
    }
}

// Nearest sampling of an image neither skewed nor turned other than by
// quarters takes a shortcut (image offsets per column and row, bytes copied
// at full opacity); a skew far too
// small to move any sample sends the same placement down the per-pixel way,
// and both must give the same bytes: edges met exactly, mirroring, strong
// magnification, regions reaching outside the image, both extends, a
// translucent paint and a matrix with no finite samples.
TEST(ImageSampler, UprightAndQuarterTurnedNearestGiveTheBytesOfPerPixelSampling) {
    using pdf_interpret::geometry::Affine;
    using pdf_render::raster::Extend;
    using pdf_render::raster::ImagePaint;
    using pdf_render::raster::ImageSampler;
    using pdf_render::raster::Pixmap;
    using pdf_render::raster::Quality;
    constexpr std::uint32_t IW = 13;
    constexpr std::uint32_t IH = 9;
    std::mt19937 rng(11);
    std::vector<std::uint8_t> rgba(std::size_t{IW} * IH * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const auto a = static_cast<std::uint8_t>(i % 12 == 0 ? 255 : rng() % 256);
        for (int k = 0; k < 3; ++k) rgba[i + k] = static_cast<std::uint8_t>(a == 0 ? 0 : rng() % (a + 1u));
        rgba[i + 3] = a;
    }
    const auto pixmap = Pixmap::from_rgba(IW, IH, rgba);
    ASSERT_TRUE(pixmap);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Affine device_to_image;
    };
    const Case cases[] = {
        {"samples on pixel edges", Affine{0.25, 0, 0, 0.5, -1, -2}},
        {"fractional scale and offset", Affine{0.37, 0, 0, 0.29, 0.113, -0.71}},
        {"mirrored", Affine{-0.4, 0, 0, -0.3, 11.9, 8.7}},
        {"magnified", Affine{1.0 / 7, 0, 0, 1.0 / 9, 2.5, 1.25}},
        {"shrunk", Affine{3.3, 0, 0, 2.1, -20, -5}},
        {"turned a quarter", Affine{0, 0.21, -0.19, 0, 12.3, 0.4}},
        {"turned the other way", Affine{0, -0.25, 0.5, 0, 2, 12.1}},
        {"no finite column", Affine{0.5, 0, 0, 0.5, inf, 0}},
        {"no finite row", Affine{0.5, 0, 0, 0.5, 0, std::nan("")}},
    };
    constexpr int X0 = -7;
    constexpr int Y0 = -5;
    constexpr int RW = 61;
    constexpr int RH = 43;
    for (const auto& c : cases) {
        for (const Extend extend : {Extend::Pad, Extend::Repeat}) {
            for (const float opacity : {1.0f, 0.6f}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", repeat " << (extend == Extend::Repeat) << ", opacity " << opacity);
                const ImagePaint paint{pixmap, opacity, extend, extend, Quality::Nearest};
                Affine skewed = c.device_to_image;
                if (skewed.b == 0 && skewed.c == 0) {
                    skewed.b = skewed.c = 1e-300;
                } else {
                    skewed.a = skewed.d = 1e-300;
                }
                std::vector<std::uint8_t> upright(std::size_t{RW} * RH * 4, 0xAB);
                std::vector<std::uint8_t> general(upright.size(), 0xCD);
                ImageSampler(pixmap, c.device_to_image, paint).generate(X0, Y0, RW, RH, upright.data(), RW * 4);
                ImageSampler(pixmap, skewed, paint).generate(X0, Y0, RW, RH, general.data(), RW * 4);
                EXPECT_EQ(upright, general);
            }
        }
    }
}

namespace {

// A pixmap of every kind of pixel: opaque, clear and translucent ones.
std::shared_ptr<const pdf_render::raster::Pixmap> speckled(std::uint32_t w, std::uint32_t h) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::uint32_t pick = rng() % 4;
        const auto a = static_cast<std::uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : rng() % 256);
        for (int k = 0; k < 3; ++k) rgba[i + k] = static_cast<std::uint8_t>(a == 0 ? 0 : rng() % (a + 1u));
        rgba[i + 3] = a;
    }
    return pdf_render::raster::Pixmap::from_rgba(w, h, rgba);
}

struct PixmapCase {
    const char* name;
    double x, y;
    // A clip before the draw, none when empty.
    Rect clip;
};

// The pixmap drawn at (x, y) under the case's clip over old pixels, with
// the given sampling.
std::vector<std::uint8_t> draw_pixmap_case(const PixmapCase& c, pdf_render::raster::Quality quality,
                                           const std::vector<Tile>& tiles) {
    using pdf_render::raster::Affine;
    RenderContext ctx(W, H, pdf_render::raster::RasterSettings{});
    ctx.set_paint(SolidPaint{0.2f, 0.4f, 0.6f, 0.5f});
    ctx.fill_rect(Rect{1.5, 2.5, 30.25, 20.75});
    const bool clipped = c.clip.x1 > c.clip.x0;
    if (clipped) ctx.push_clip_path(rect_path(c.clip));
    const auto pixmap = speckled(11, 9);
    ctx.set_transform(Affine::translate(c.x, c.y));
    ctx.set_paint(pdf_render::raster::ImagePaint{pixmap, 1.0f, pdf_render::raster::Extend::Pad,
                                                 pdf_render::raster::Extend::Pad, quality});
    ctx.set_paint_transform(Affine::identity());
    ctx.fill_rect(Rect{0, 0, 11, 9});
    ctx.set_transform(Affine::identity());
    if (clipped) ctx.pop_clip_path();
    std::vector<std::uint8_t> px = old_pixels();
    EXPECT_TRUE(pdf_render::raster::rasterise_tiles(ctx, px, tiles, 0).has_value());
    return px;
}

}  // namespace

// A pixmap at whole pixels, unscaled, is copied onto the tile without
// cairo: the bytes must be those cairo composites. Bilinear sampling at
// whole pixels samples as nearest does, and always goes through cairo.
TEST(WholePixelPixmaps, AreCopiedAsCairoCompositesThem) {
    const PixmapCase cases[] = {
        {"inside the canvas", 4, 3, {}},
        {"across the canvas's corner", -3, -4, {}},
        {"across the far edges", 30, 24, {}},
        {"under a whole-pixel clip", 2, 5, Rect{5, 6, 12, 11}},
        {"under a clip off the pixmap", 2, 5, Rect{20, 20, 30, 28}},
        {"under a fractional clip", 2, 5, Rect{4.5, 6.25, 11.5, 12.75}},
    };
    const std::vector<std::vector<Tile>> tilings = {
        {Tile{0, 0, W, H}},
        {Tile{0, 0, W, 6}, Tile{0, 6, 7, 23}, Tile{7, 6, 30, 23}},
    };
    for (const PixmapCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& tiles : tilings)
            EXPECT_EQ(draw_pixmap_case(c, pdf_render::raster::Quality::Nearest, tiles),
                      draw_pixmap_case(c, pdf_render::raster::Quality::Bilinear, tiles));
    }
}

// A render drawn on one thread lends its tiles to threads that help: the
// helpers draw some of them into the same buffer, and the bytes are those
// of the render on its own. The helpers stop once told to.
TEST(LentTiles, HelpersGiveTheBytesOfTheRenderAlone) {
    constexpr std::uint16_t BIG_W = 640;
    constexpr std::uint16_t BIG_H = 900;
    RenderContext ctx(BIG_W, BIG_H, pdf_render::raster::RasterSettings{});
    ctx.set_paint(SolidPaint{1, 1, 1, 1});
    ctx.fill_rect(Rect{0, 0, BIG_W, BIG_H});
    for (int i = 0; i < 60; ++i) {
        BezPath blob;
        blob.move_to(Point{3.5 + i * 10.25, 2.0});
        blob.curve_to(Point{600.0 - i * 7, 300.5}, Point{20.0 + i * 3, 700.25}, Point{630.0 - i, 897.5});
        blob.close_path();
        ctx.set_paint(SolidPaint{0.01f * i, 0.5f, 1 - 0.01f * i, 0.6f});
        ctx.fill_path(blob);
    }
    std::vector<std::uint8_t> alone(std::size_t{BIG_W} * BIG_H * 4);
    ASSERT_TRUE(ctx.rasterise(alone));
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> drawing{true};
        std::vector<std::thread> helpers;
        for (int h = 0; h < 2; ++h)
            helpers.emplace_back([&] { pdf_render::raster::help_with_lent_tiles([&] { return drawing.load(); }); });
        std::vector<std::uint8_t> lent(alone.size());
        ASSERT_TRUE(ctx.rasterise_lending(lent, pdf_render::raster::Alpha::Premultiplied));
        drawing = false;
        for (auto& t : helpers) t.join();
        EXPECT_EQ(lent, alone);
    }
}

}  // namespace raster_test
