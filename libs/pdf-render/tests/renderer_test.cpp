// The renderer device: thread-count independence, the glyph outline cache,
// the soft-mask cache and its key, once-per-page warnings and stroke widths.
#include "pdf_render/renderer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "pdf_render/resample.hpp"

#include "fixtures.hpp"
#include "folivane_support/log.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"
#include "render_test_util.hpp"

namespace renderer_test {

namespace {

using namespace render_test;
using pdf_interpret::geometry::BezPath;
using pdf_render::RenderOptions;
using pdf_render::glyph_cache::GlyphKey;
using pdf_render::glyph_cache::GlyphOutlineCache;

// --- one page, many threads ---

TEST(Threads, EveryFixtureIsByteIdenticalOnOneAndEightThreads) {
    for (const auto& fixture : render_fixtures::comparison_fixtures()) {
        SCOPED_TRACE(fixture.name);
        RenderOptions options;
        options.x_scale = options.y_scale = 150.0f / 72.0f;
        options.num_threads = 0;
        const Image one = render(fixture.pdf, options);
        options.num_threads = 8;
        const Image eight = render(fixture.pdf, options);
        ASSERT_EQ(one.width, eight.width);
        EXPECT_EQ(count_different(one, eight), 0u);
    }
}

TEST(Threads, LargePageWithLayersMasksAndImagesIsByteIdentical) {
    // About 3000 x 3000 pixels: many tiles, every kind of command crossing
    // tile edges.
    const auto& fixtures = render_fixtures::comparison_fixtures();
    for (const char* name : {"smask-group", "blend-nested-groups", "image-gray-rotated"}) {
        const auto it = std::find_if(fixtures.begin(), fixtures.end(), [&](const auto& f) { return f.name == name; });
        if (it == fixtures.end()) continue;
        SCOPED_TRACE(name);
        RenderOptions options;
        options.x_scale = options.y_scale = 20.0f;
        options.num_threads = 0;
        const Image one = render(it->pdf, options);
        options.num_threads = 8;
        const Image eight = render(it->pdf, options);
        ASSERT_EQ(one.width, 2880);
        EXPECT_EQ(count_different(one, eight), 0u);
    }
}

TEST(Threads, LargeImagesWithAndWithoutAlphaAreConvertedAlikeOnAnyCount) {
    // 600 x 600 pixels, enough for the image's pixels to be converted in
    // bands by the render threads: a colour image with a soft mask of its
    // own size (premultiplied into the pixmap), and the same image opaque.
    constexpr int N = 600;
    std::string rgb(std::size_t{N} * N * 3, '\0');
    std::string alpha(std::size_t{N} * N, '\0');
    auto colour = [](int x, int y) { return std::array<int, 3>{x % 256, y % 256, (x + y) % 256}; };
    auto opacity = [](int x, int y) { return (x * 7 + y * 3) % 256; };
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            const std::size_t i = std::size_t(y) * N + x;
            for (int c = 0; c < 3; ++c) rgb[3 * i + c] = static_cast<char>(colour(x, y)[c]);
            alpha[i] = static_cast<char>(opacity(x, y));
        }
    }
    for (const bool masked : {true, false}) {
        SCOPED_TRACE(masked ? "with a soft mask" : "opaque");
        PdfBuilder b;
        const std::string image_dict = "/Type /XObject /Subtype /Image /Width 600 /Height 600 /BitsPerComponent 8";
        std::string smask;
        if (masked) smask = " /SMask " + PdfBuilder::ref(b.add_stream(image_dict + " /ColorSpace /DeviceGray", alpha));
        const auto image = b.add_stream(image_dict + " /ColorSpace /DeviceRGB" + smask, rgb);
        const std::string file =
            finish(b, PageSpec{"q 300 0 0 300 0 0 cm /Im Do Q", "/XObject << /Im " + PdfBuilder::ref(image) + " >>",
                               "[0 0 300 300]"});
        RenderOptions options;
        options.x_scale = options.y_scale = 2.0f;
        options.num_threads = 0;
        const Image one = render(file, options);
        options.num_threads = 4;
        const Image four = render(file, options);
        ASSERT_EQ(one.width, N);
        EXPECT_EQ(count_different(one, four), 0u);
        // Image row 0 is the top of the page; the page is white below.
        for (const auto& [x, y] : {std::pair{0, 0}, {13, 200}, {599, 599}, {255, 37}, {400, 511}}) {
            const double a = masked ? opacity(x, y) / 255.0 : 1.0;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(one.at(x, y)[c], colour(x, y)[c] * a + 255 * (1 - a), 2) << x << "," << y << " " << c;
        }
    }
}

TEST(Images, RepeatedDrawsOfOneImageMatchEachDrawAlone) {
    // An image drawn again at the same size takes the pixmap its first draw
    // made; another image of that size must not. Each draw must give the
    // pixels it gives alone on the page.
    constexpr int N = 12;
    auto planes = [](int seed, bool grey) {
        std::string rgb(std::size_t{N} * N * 3, '\0');
        for (int i = 0; i < N * N; ++i) {
            for (int c = 0; c < 3; ++c)
                rgb[3 * i + c] = static_cast<char>((i * (grey ? 53 : 37 + 26 * c) + seed * 91) % 256);
        }
        return rgb;
    };
    std::string alpha(std::size_t{N} * N, '\0');
    for (int i = 0; i < N * N; ++i) alpha[i] = static_cast<char>((i * 29) % 256);
    struct Case {
        const char* name;
        bool grey;
        bool masked;
        const char* second;  // the second draw: image and matrix
    };
    const Case cases[] = {
        {"colour, again elsewhere", false, false, "/Im 24 0 0 24 60 10"},
        {"grey, again elsewhere", true, false, "/Im 24 0 0 24 60 10"},
        {"soft mask, again elsewhere", false, true, "/Im 24 0 0 24 60 10"},
        {"colour, again flipped", false, false, "/Im -24 0 0 24 84 10"},
        {"soft mask, again turned", false, true, "/Im 0 24 -24 0 84 10"},
        {"colour, another image of the size", false, false, "/Im2 24 0 0 24 60 10"},
        {"grey, another image of the size", true, false, "/Im2 24 0 0 24 60 10"},
        {"soft mask, another image of the size", false, true, "/Im2 24 0 0 24 60 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = [&](const std::string& content) {
            PdfBuilder b;
            const std::string dict =
                fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /BitsPerComponent 8", N, N);
            std::string smask;
            if (c.masked) smask = " /SMask " + PdfBuilder::ref(b.add_stream(dict + " /ColorSpace /DeviceGray", alpha));
            const auto one = b.add_stream(dict + " /ColorSpace /DeviceRGB" + smask, planes(0, c.grey));
            const auto two = b.add_stream(dict + " /ColorSpace /DeviceRGB" + smask, planes(1, c.grey));
            RenderOptions options;
            options.x_scale = options.y_scale = 2.0f;
            const std::string resources =
                "/XObject << /Im " + PdfBuilder::ref(one) + " /Im2 " + PdfBuilder::ref(two) + " >>";
            return render(finish(b, PageSpec{content, resources, "[0 0 100 50]"}), options);
        };
        const std::string second = c.second;
        const std::string name = second.substr(0, second.find(' '));
        const std::string draw_second = "q " + second.substr(second.find(' ') + 1) + " cm " + name + " Do Q";
        const std::string draw_first = "q 24 0 0 24 10 10 cm /Im Do Q";
        const Image both = page(draw_first + " " + draw_second);
        const Image first_alone = page(draw_first);
        const Image second_alone = page(draw_second);
        ASSERT_EQ(both.width, 200);
        // The first draw covers device x 20 to 68, the second 120 to 168.
        std::size_t differ = 0;
        for (int y = 0; y < both.height; ++y) {
            for (int x = 0; x < both.width; ++x) {
                const Image& alone = x < 100 ? first_alone : second_alone;
                if (both.at(x, y) != alone.at(x, y)) ++differ;
            }
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST(Threads, GlyphTilesDrawnByWorkersMatchThoseDrawnInPlace) {
    // Lines of many letters at positions with fractions of a point: some
    // hundreds of new glyph tiles (outline, size and phase), handed to the
    // workers in batches and a remainder. A tile left undrawn shows as a
    // missing glyph against the one-thread render.
    std::string content = "BT /F1 9 Tf";
    for (int line = 0; line < 24; ++line) {
        content += fmt::format(" 1 0 0 1 {:.3f} {:.3f} Tm (", 4 + line * 0.137, 280 - line * 11.3);
        for (int i = 0; i < 40; ++i) content += static_cast<char>('A' + (line * 7 + i * 3) % 58);
        content += ") Tj";
    }
    content += " ET";
    std::erase(content, '\\');
    PdfBuilder b;
    const std::string file = finish(
        b,
        PageSpec{content, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>", "[0 0 300 300]"});
    RenderOptions options;
    options.x_scale = options.y_scale = 600.0f / 72.0f;
    options.num_threads = 0;
    const Image one = render(file, options);
    for (const std::uint16_t threads : {2, 4}) {
        SCOPED_TRACE(threads);
        options.num_threads = threads;
        const Image many = render(file, options);
        ASSERT_EQ(one.width, many.width);
        EXPECT_EQ(count_different(one, many), 0u);
    }
    // Not a white page: the glyphs are there.
    std::size_t dark = 0;
    for (int y = 0; y < one.height; y += 3)
        for (int x = 0; x < one.width; x += 3) dark += one.at(x, y)[0] < 128;
    EXPECT_GT(dark, 1000u);
}

// Pages drawn side by side, one per thread, take the glyph tiles another
// thread has made instead of scan-converting them again, and draw the same
// pixels with them.
TEST(Threads, GlyphTilesMadeOnOneThreadAreTakenByAnother) {
    std::string content = "BT /F1 11 Tf";
    for (int line = 0; line < 20; ++line) {
        content += fmt::format(" 1 0 0 1 {:.3f} {:.3f} Tm (", 6 + line * 0.211, 280 - line * 13.1);
        for (int i = 0; i < 30; ++i) content += static_cast<char>('A' + (line * 5 + i * 7) % 58);
        content += ") Tj";
    }
    content += " ET";
    std::erase(content, '\\');
    PdfBuilder b;
    // A font object of its own: a document's cache keeps the fonts loaded
    // from those.
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string file =
        finish(b, PageSpec{content, "/Font << /F1 " + PdfBuilder::ref(font) + " >>", "[0 0 300 300]"});
    // One document and resource cache, so that both threads draw the same
    // font objects, as pages of one document do.
    auto pdf = open(file);
    ASSERT_TRUE(pdf);
    pdf_interpret::interpret::InterpreterSettings settings;
    settings.cache = pdf_interpret::cache::Cache();
    struct Run {
        Image image;
        std::size_t tiles_made = 0;
    };
    const auto draw = [&pdf, &settings] {
        const auto& page = pdf->pages()[0];
        RenderOptions options;
        options.x_scale = options.y_scale = 150.0f / 72.0f;
        const auto g = pdf_render::page_geometry(page, options);
        pdf_interpret::context::Context context(g.initial_transform,
                                                {0, 0, static_cast<double>(g.width), static_cast<double>(g.height)},
                                                page.context().xref(), settings);
        pdf_render::renderer::Renderer renderer(g.width, g.height, pdf_render::raster::RasterSettings{});
        auto& ctx = renderer.context();
        ctx.set_paint(pdf_render::raster::SolidPaint{1, 1, 1, 1});
        ctx.fill_rect({0, 0, static_cast<double>(g.width), static_cast<double>(g.height)});
        pdf_interpret::interpret::interpret_page(page, context, renderer);
        Run run;
        run.image = Image{g.width, g.height, std::vector<std::uint8_t>(std::size_t{g.width} * g.height * 4)};
        EXPECT_TRUE(ctx.rasterise(run.image.rgba));
        run.tiles_made = renderer.outline_tiles_made();
        return run;
    };
    Run first;
    std::thread([&] { first = draw(); }).join();
    Run second;
    std::thread([&] { second = draw(); }).join();
    EXPECT_GT(first.tiles_made, 100u);
    EXPECT_EQ(second.tiles_made, 0u);
    ASSERT_EQ(first.image.width, second.image.width);
    EXPECT_EQ(count_different(first.image, second.image), 0u);
    // Once the shared tiles are let go (the window at rest) the page makes
    // its tiles again, to the same pixels.
    pdf_render::renderer::release_shared_glyph_tiles();
    Run third;
    std::thread([&] { third = draw(); }).join();
    EXPECT_GE(third.tiles_made, first.tiles_made);
    ASSERT_EQ(first.image.width, third.image.width);
    EXPECT_EQ(count_different(first.image, third.image), 0u);
    std::size_t dark = 0;
    for (int y = 0; y < first.image.height; ++y)
        for (int x = 0; x < first.image.width; ++x) dark += first.image.at(x, y)[0] < 128;
    EXPECT_GT(dark, 1000u);
}

// --- glyph outline cache ---

BezPath unit_square() { return pdf_interpret::geometry::rect_path({0, 0, 1, 1}); }

TEST(GlyphOutlineCache, BuildsOnceAndEvictsTheLeastRecentlyUsed) {
    GlyphOutlineCache cache(2);
    int builds = 0;
    auto get = [&](GlyphKey k) {
        cache.get_or_insert_with(k, [&] {
            ++builds;
            return unit_square();
        });
    };
    get(1);
    get(1);
    EXPECT_EQ(builds, 1);
    get(2);
    get(1);
    get(3);  // evicts 2, the least recently used
    EXPECT_TRUE(cache.contains(1));
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.contains(3));
    EXPECT_EQ(cache.len(), 2u);
}

TEST(GlyphOutlineCache, CompactsTheRecencyQueue) {
    GlyphOutlineCache cache;
    for (int i = 0; i < 16385; ++i) cache.get_or_insert_with(7, unit_square);
    EXPECT_EQ(cache.builds(), 1u);
    EXPECT_EQ(cache.recency_len(), 1u);
}

TEST(GlyphOutlineCache, CapacityZeroKeepsNothing) {
    GlyphOutlineCache cache(0);
    cache.get_or_insert_with(1, unit_square);
    cache.get_or_insert_with(1, unit_square);
    EXPECT_EQ(cache.builds(), 2u);
    EXPECT_EQ(cache.len(), 0u);
}

std::string text_document(int pages) {
    // Each page has a font dictionary object of its own with the same
    // bytes, and shows the letters in another order, so glyph ids handed out
    // by first use differ from page to page.
    PdfBuilder b;
    const auto pages_ref = b.reserve();
    const char* texts[] = {"(ABCabc) Tj", "(cbaCBA) Tj", "(Hello) Tj"};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const auto content = b.add_stream("", std::string("BT /F 30 Tf 5 40 Td ") + texts[i % 3] + " ET");
        const auto page =
            b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages_ref) + " /MediaBox [0 0 144 100] /Contents " +
                  PdfBuilder::ref(content) + " /Resources << /Font << /F " + PdfBuilder::ref(font) + " >> >> >>");
        kids += PdfBuilder::ref(page) + " ";
    }
    b.set(pages_ref, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages_ref) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

Image render_page(const pdf_syntax::pdf::Pdf& pdf, std::size_t index, GlyphOutlineCache& cache,
                  const pdf_interpret::interpret::InterpreterSettings& settings = {}) {
    auto pixels = pdf_render::render_with_glyph_cache(pdf.pages()[index], settings, RenderOptions{}, cache);
    if (!pixels) return {};
    return Image{pixels->width, pixels->height, std::move(pixels->pixels)};
}

TEST(GlyphOutlineCache, WarmAndColdRendersAreIdentical) {
    auto pdf = open(text_document(3));
    ASSERT_TRUE(pdf);
    GlyphOutlineCache warm;
    pdf_interpret::interpret::InterpreterSettings shared;
    shared.cache = pdf_interpret::cache::Cache();
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        GlyphOutlineCache cold;
        const Image a = render_page(*pdf, i, cold);
        const Image b = render_page(*pdf, i, warm, shared);
        ASSERT_GT(a.width, 0);
        EXPECT_EQ(count_different(a, b), 0u);
        EXPECT_GT(cold.len(), 0u);
    }
    // Within a page each outline is built once: "Hello" has four letters.
    GlyphOutlineCache cold;
    const Image hello = render_page(*pdf, 2, cold);
    EXPECT_EQ(cold.builds(), 4u);
    EXPECT_EQ(cold.len(), 4u);
    // With the cache of the other pages it draws the same pixels.
    EXPECT_EQ(count_different(hello, render_page(*pdf, 2, warm, shared)), 0u);
}

// --- outline glyph tiles ---

// A shading pattern of one colour throughout: text filled with it is filled
// as a path, not through a glyph tile.
std::string flat_pattern(const char* name, const char* rgb) {
    return fmt::format(
        "/{} << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 144 0] /Function "
        "<< /FunctionType 2 /Domain [0 1] /C0 [{}] /C1 [{}] /N 1 >> >> >> ",
        name, rgb, rgb);
}

// A page of Helvetica text; `text` is the text object's content.
Image helvetica_page(const std::string& text, float scale = 1) {
    RenderOptions options;
    options.x_scale = options.y_scale = scale;
    return render(page_doc(PageSpec{"BT " + text + " ET",
                                    "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                                    "/ExtGState << /Half << /ca 0.5 >> >> /Pattern << " +
                                        flat_pattern("PK", "0 0 0") + flat_pattern("PC", "0.8 0.1 0.3") + " >>",
                                    "[0 0 144 100]"}),
                  options);
}

// Image moved right by `dx` pixels, white coming in.
Image shifted_right(const Image& img, int dx) {
    Image out = img;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const int from = x - dx;
            const std::array<int, 4> px =
                from >= 0 && from < img.width ? img.at(from, y) : std::array<int, 4>{255, 255, 255, 255};
            for (int k = 0; k < 4; ++k)
                out.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4 + k] = static_cast<std::uint8_t>(px[k]);
        }
    }
    return out;
}

// A filled outline glyph is drawn once per phase (an eighth of a pixel
// across, a quarter up and down) and laid down at whole pixels: moved by
// less than half a phase it keeps its pixels, moved by whole pixels its
// pixels move as far, and a phase further gives other pixels.
TEST(OutlineGlyphs, LandOnPhasesOfAnEighthAcrossAndAQuarterDown) {
    auto page = [](double x, double y) { return helvetica_page(fmt::format("0 g /F 30 Tf {} {} Td (a) Tj", x, y)); };
    const Image at = page(30.0, 40.0);
    EXPECT_EQ(page(30.05, 40.0), at);
    EXPECT_EQ(page(29.95, 40.0), at);
    EXPECT_EQ(page(30.0, 40.1), at);
    EXPECT_EQ(page(30.0, 39.9), at);
    EXPECT_EQ(page(31.0, 40.0), shifted_right(at, 1));
    EXPECT_EQ(page(33.03, 40.06), shifted_right(at, 3));
    EXPECT_NE(page(30.125, 40.0), at);
    EXPECT_NE(page(30.0, 40.25), at);
    std::size_t inked = 0;
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x) inked += at.at(x, y)[0] < 128;
    EXPECT_GT(inked, 50u);
}

// Text turned by other than quarter turns keeps its exact outline: moved by
// a twentieth of a pixel, less than half a phase, its pixels change.
TEST(OutlineGlyphs, TextTurnedByOtherThanQuarterTurnsIsNotPhased) {
    auto page = [](double x) {
        return helvetica_page(fmt::format("0 g /F 30 Tf 0.866 0.5 -0.5 0.866 {} 30 Tm (a) Tj", x));
    };
    EXPECT_NE(page(30.05), page(30.0));
    auto upright = [](double x) { return helvetica_page(fmt::format("0 g /F 30 Tf 0 1 -1 0 {} 30 Tm (a) Tj", x)); };
    EXPECT_EQ(upright(30.05), upright(30.0));
}

// On a phase the tile holds the coverage of the outline itself: glyphs in a
// colour (through their tiles) and the same glyphs in a pattern of that one
// colour (filled as paths on the page) agree within rounding.
TEST(OutlineGlyphs, ATileHasThePixelsOfTheOutlineFilledOnThePage) {
    struct Case {
        const char* colour;
        const char* pattern;
    };
    for (const Case c : {Case{"0 g", "PK"}, Case{"0.8 0.1 0.3 rg", "PC"}}) {
        SCOPED_TRACE(c.colour);
        for (const float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(scale);
            // Each glyph at a whole point, so on a phase at both scales.
            const std::string glyphs = "/F 30 Tf 10 40 Td (a) Tj 30 0 Td (g) Tj 30 0 Td (&) Tj 30 0 Td (W) Tj";
            const Image tiled = helvetica_page(fmt::format("{} {}", c.colour, glyphs), scale);
            const Image filled = helvetica_page(fmt::format("/Pattern cs /{} scn {}", c.pattern, glyphs), scale);
            ASSERT_EQ(tiled.width, filled.width);
            int largest = 0;
            std::size_t inked = 0;
            for (std::size_t i = 0; i < tiled.rgba.size(); ++i) {
                largest = std::max(largest, std::abs(tiled.rgba[i] - filled.rgba[i]));
                inked += tiled.rgba[i] < 128;
            }
            EXPECT_LE(largest, 2) << count_different(tiled, filled, 2) << " pixels differ by more";
            EXPECT_GT(inked, 200u * scale * scale);
        }
    }
}

// A glyph drawn after others (the same glyph, or another colour, size or
// opacity of it first) has the pixels of the same glyph drawn alone.
TEST(OutlineGlyphs, AReusedGlyphHasThePixelsOfOneDrawnAlone) {
    struct Case {
        const char* name;
        std::string before;
        std::string glyph;
    };
    const std::string glyph = "0 g /F 20 Tf 1 0 0 1 60.37 20.81 Tm (a) Tj";
    const Case cases[] = {
        {"same glyph, size and colour", "0 g /F 20 Tf 1 0 0 1 5.5 60.25 Tm (aa) Tj", glyph},
        {"other colour first", "1 0 0 rg /F 20 Tf 1 0 0 1 5.5 60.25 Tm (a) Tj", glyph},
        {"other size first", "0 g /F 31 Tf 1 0 0 1 5.5 60.25 Tm (a) Tj", glyph},
        {"rotated first", "0 g /F 20 Tf 0 1 -1 0 30 60.25 Tm (a) Tj", glyph},
        {"blue after black", "0 g /F 20 Tf 1 0 0 1 5.5 60.25 Tm (a) Tj",
         "0 0 1 rg /F 20 Tf 1 0 0 1 60.37 20.81 Tm (a) Tj"},
        {"translucent after opaque", "0 g /F 20 Tf 1 0 0 1 5.5 60.25 Tm (a) Tj",
         "/Half gs 0 g /F 20 Tf 1 0 0 1 60.37 20.81 Tm (a) Tj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const float scale : {1.0f, 1.7f, 0.45f}) {
            SCOPED_TRACE(scale);
            const Image alone = helvetica_page(c.glyph, scale);
            const Image after = helvetica_page(c.before + " " + c.glyph, scale);
            ASSERT_EQ(alone.width, after.width);
            std::size_t inked = 0;
            // The glyph alone sits right of x = 55 and below y = 65 (page units).
            for (int y = static_cast<int>(35 * scale); y < alone.height; ++y) {
                for (int x = static_cast<int>(55 * scale); x < alone.width; ++x) {
                    ASSERT_EQ(alone.at(x, y), after.at(x, y)) << x << "," << y;
                    inked += alone.at(x, y)[0] < 200 || alone.at(x, y)[2] < 200;
                }
            }
            EXPECT_GT(inked, 10u * scale * scale);
        }
    }
}

// --- soft masks ---

struct DeviceRun {
    Image image;
    std::size_t masks_drawn = 0;
    std::size_t masks_cached = 0;
};

// Renders page 1 through a renderer made here, to read its counters.
DeviceRun run_device(const std::string& file) {
    auto pdf = open(file);
    if (!pdf) return {};
    const auto& page = pdf->pages()[0];
    const auto g = pdf_render::page_geometry(page, RenderOptions{});
    pdf_interpret::context::Context context(g.initial_transform,
                                            {0, 0, static_cast<double>(g.width), static_cast<double>(g.height)},
                                            page.context().xref(), pdf_interpret::interpret::InterpreterSettings{});
    pdf_render::renderer::Renderer renderer(g.width, g.height, pdf_render::raster::RasterSettings{});
    auto& ctx = renderer.context();
    ctx.set_paint(pdf_render::raster::SolidPaint{1, 1, 1, 1});
    ctx.fill_rect({0, 0, static_cast<double>(g.width), static_cast<double>(g.height)});
    pdf_interpret::interpret::interpret_page(page, context, renderer);
    DeviceRun run;
    run.image = Image{g.width, g.height, std::vector<std::uint8_t>(std::size_t{g.width} * g.height * 4)};
    EXPECT_TRUE(ctx.rasterise(run.image.rgba));
    run.masks_drawn = renderer.masks_drawn();
    run.masks_cached = renderer.masks_cached();
    return run;
}

// Two graphics states with soft masks that share their group and differ in
// one entry, each used for a black square.
std::string two_masks(const std::string& first, const std::string& second) {
    PdfBuilder b;
    const auto group =
        b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >>",
                     "0.5 g 0 0 100 100 re f");
    const auto g1 = b.add("<< /SMask << /Type /Mask /G " + PdfBuilder::ref(group) + " " + first + " >> >>");
    const auto g2 = b.add("<< /SMask << /Type /Mask /G " + PdfBuilder::ref(group) + " " + second + " >> >>");
    return finish(b, PageSpec{"q /A gs 0 g 0 0 50 100 re f Q q /B gs 0 g 50 0 50 100 re f Q",
                              "/ExtGState << /A " + PdfBuilder::ref(g1) + " /B " + PdfBuilder::ref(g2) + " >>"});
}

TEST(SoftMaskCache, KeyCoversSubtypeBackdropAndTransferFunction) {
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        int left;   // grey value expected on the left half
        int right;  // and on the right half
    };
    const Case cases[] = {
        // A 50% grey group: luminosity 0.5 lets half the black through;
        // its alpha is 1 everywhere.
        {"subtype", "/S /Luminosity", "/S /Alpha", 128, 0},
        {"backdrop", "/S /Luminosity", "/S /Luminosity /BC [1]", 128, 128},
        {"transfer function", "/S /Luminosity",
         "/S /Luminosity /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>", 128, 127},
        {"identical masks", "/S /Alpha", "/S /Alpha", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceRun run = run_device(two_masks(c.first, c.second));
        ASSERT_GT(run.image.width, 0);
        EXPECT_NEAR(run.image.at(25, 50)[0], c.left, 2);
        EXPECT_NEAR(run.image.at(75, 50)[0], c.right, 2);
        EXPECT_EQ(run.masks_drawn, c.first == c.second ? 1u : 2u);
    }
}

TEST(SoftMasks, TransferValuesBeyondZeroToOneAreClamped) {
    // The 50% grey group through functions that leave 0..1 there: 1.5 lets
    // all the black through, -0.5 none of it. Neither wraps round (as
    // pdftoppm wraps 1.5 to 0.5) nor is the function ignored (as mutool
    // ignores it).
    const DeviceRun run =
        run_device(two_masks("/S /Luminosity /TR << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [3] /N 1 >>",
                             "/S /Luminosity /TR << /FunctionType 2 /Domain [0 1] /C0 [-1] /C1 [0] /N 1 >>"));
    ASSERT_GT(run.image.width, 0);
    EXPECT_EQ(run.image.at(25, 50), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(run.image.at(75, 50), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(SoftMaskCache, HoldsABoundedNumberOfMasksPerPage) {
    PdfBuilder b;
    std::string content;
    std::string states = "/ExtGState <<";
    const int n = static_cast<int>(pdf_render::renderer::MAX_MASK_CACHE) + 6;
    for (int i = 0; i < n; ++i) {
        const auto group = b.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >>",
            "1 g " + std::to_string(i % 100) + " 0 1 100 re f");
        const auto gs = b.add("<< /SMask << /Type /Mask /S /Luminosity /G " + PdfBuilder::ref(group) + " >> >>");
        states += " /S" + std::to_string(i) + " " + PdfBuilder::ref(gs);
        content += "q /S" + std::to_string(i) + " gs 0 g 0 0 100 100 re f Q ";
    }
    states += " >>";
    const DeviceRun run = run_device(finish(b, PageSpec{content, states}));
    EXPECT_EQ(run.masks_drawn, static_cast<std::size_t>(n));
    EXPECT_EQ(run.masks_cached, pdf_render::renderer::MAX_MASK_CACHE);
}

TEST(PageWarnings, AFailingTransferFunctionIsReportedOncePerPage) {
    // Two masks whose transfer function fails for every one of the 256
    // mask values: one message for the page.
    PdfBuilder b;
    const auto fn1 = b.add_stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ pop pop }");
    const auto fn2 = b.add_stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ pop pop pop }");
    const auto group =
        b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >>",
                     "1 g 0 0 100 100 re f");
    const auto g1 = b.add("<< /SMask << /Type /Mask /S /Luminosity /G " + PdfBuilder::ref(group) + " /TR " +
                          PdfBuilder::ref(fn1) + " >> >>");
    const auto g2 = b.add("<< /SMask << /Type /Mask /S /Luminosity /G " + PdfBuilder::ref(group) + " /TR " +
                          PdfBuilder::ref(fn2) + " >> >>");
    const std::string file =
        finish(b, PageSpec{"q /A gs 0 g 0 0 50 100 re f Q q /B gs 0 g 50 0 50 100 re f Q",
                           "/ExtGState << /A " + PdfBuilder::ref(g1) + " /B " + PdfBuilder::ref(g2) + " >>"});
    folivane_support::log::ScopedCapture cap;
    const Image img = render(file);
    ASSERT_GT(img.width, 0);
    EXPECT_EQ(cap->count("soft mask transfer function failed; those mask values are 0"), 1u);
    // A failed evaluation masks everything away: the white page shows.
    EXPECT_EQ(img.at(25, 50), (std::array<int, 4>{255, 255, 255, 255}));
    // The next page starts with no warning seen.
    folivane_support::log::ScopedCapture cap2;
    render(file);
    EXPECT_EQ(cap2->count("soft mask transfer function failed; those mask values are 0"), 1u);
}

// --- Type 3 glyphs ---

TEST(Type3Glyphs, ShapeGlyphsTakeTheFillColourAndColouredGlyphsKeepTheirs) {
    // A zero FontBBox bounds nothing; an invisible glyph draws nothing.
    struct Case {
        const char* name;
        std::string bbox;
        std::string text;
        std::array<int, 4> shape_pixel;
        std::array<int, 4> coloured_pixel;
    };
    const std::array<int, 4> white{255, 255, 255, 255}, blue{0, 0, 255, 255}, red{255, 0, 0, 255};
    const Case cases[] = {
        {"zero box", "[0 0 0 0]", "0 Tr", blue, red},
        {"glyph-sized box", "[0 0 100 100]", "0 Tr", blue, red},
        {"invisible", "[0 0 0 0]", "3 Tr", white, white},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        const auto font = render_fixtures::type3_font(b,
                                                      {{"shape", "100 0 0 0 100 100 d1 1 0 0 rg 0 0 100 100 re f"},
                                                       {"own", "100 0 d0 1 0 0 rg 0 0 100 100 re f"}},
                                                      "[0.01 0 0 0.01 0 0]", c.bbox, 100);
        const Image img = render(finish(b, PageSpec{"BT /T 40 Tf 0 0 1 rg " + c.text + " 10 10 Td (ab) Tj ET",
                                                    "/Font << /T " + PdfBuilder::ref(font) + " >>"}));
        ASSERT_GT(img.width, 0);
        EXPECT_EQ(img.at(30, 70), c.shape_pixel);
        EXPECT_EQ(img.at(70, 70), c.coloured_pixel);
        EXPECT_EQ(img.at(95, 70), white);
    }
}

// A shape glyph that sets a soft mask of its own before it paints (as
// PDF.js's issue19634 draws its text): the mask's group is white on the left
// half of the glyph and black on the right, so the glyph's box paints in the
// text colour on the left only, as both peers draw it, not as a full box.
TEST(Type3Glyphs, AShapeGlyphPaintsThroughItsOwnSoftMask) {
    PdfBuilder b;
    const auto group =
        b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >>",
                     "1 g 0 0 50 100 re f 0 g 50 0 50 100 re f");
    const auto mask = b.add("<< /SMask << /Type /Mask /S /Luminosity /G " + PdfBuilder::ref(group) + " >> >>");
    const auto font = render_fixtures::type3_font(b, {{"a", "100 0 0 0 100 100 d1 /M gs 0 0 100 100 re f"}},
                                                  "[0.01 0 0 0.01 0 0]", "[0 0 100 100]", 100,
                                                  "/Resources << /ExtGState << /M " + PdfBuilder::ref(mask) + " >> >>");
    const Image img = render(
        finish(b, PageSpec{"BT /T 40 Tf 0 0 1 rg 10 10 Td (a) Tj ET", "/Font << /T " + PdfBuilder::ref(font) + " >>"}));
    ASSERT_GT(img.width, 0);
    const std::array<int, 4> white{255, 255, 255, 255}, blue{0, 0, 255, 255};
    EXPECT_EQ(img.at(20, 70), blue);
    EXPECT_EQ(img.at(40, 70), white);
    // What follows the glyph is drawn without its mask.
    const Image after = render(finish(b, PageSpec{"BT /T 40 Tf 0 0 1 rg 10 10 Td (a) Tj ET 0 0 1 rg 60 10 30 30 re f",
                                                  "/Font << /T " + PdfBuilder::ref(font) + " >>"}));
    EXPECT_EQ(after.at(85, 70), blue);
}

// A bitmap glyph as pdfTeX writes one: d1, then a 1-bit image mask of
// 11 x 9 pixels (rows padded to whole bytes, 0 bits paint with /D [1 0]).
std::string bitmap_glyph() {
    std::string bits;
    for (int y = 0; y < 9; ++y) {
        const unsigned row = (0x7FFu >> (y % 4)) ^ (y == 4 ? 0x0F0u : 0u);
        const unsigned packed = (~row & 0x7FFu) << 5;
        bits.push_back(static_cast<char>(packed >> 8));
        bits.push_back(static_cast<char>(packed & 0xFF));
    }
    return "1300 0 100 0 1200 900 d1 q 1100 0 0 900 100 0 cm BI /W 11 /H 9 /IM true /BPC 1 /D [1 0] ID " + bits +
           " EI Q";
}

// Each distinct bitmap, colour and size is prepared once and reused: a
// glyph drawn after others (a reuse, or a neighbour of another colour or
// size) has the pixels of the same glyph drawn alone on a fresh page.
TEST(Type3Glyphs, AReusedBitmapGlyphHasThePixelsOfOneDrawnAlone) {
    struct Case {
        const char* name;
        std::string before;
        std::string glyph;
    };
    const std::string glyph = "0 g /T 20 Tf 1 0 0 1 60.37 20.81 Tm (a) Tj";
    const Case cases[] = {
        {"same glyph, size and colour", "0 g /T 20 Tf 1 0 0 1 5.5 60.25 Tm (aa) Tj", glyph},
        {"other colour first", "1 0 0 rg /T 20 Tf 1 0 0 1 5.5 60.25 Tm (a) Tj", glyph},
        {"other size first", "0 g /T 31 Tf 1 0 0 1 5.5 60.25 Tm (a) Tj", glyph},
        {"blue after black", "0 g /T 20 Tf 1 0 0 1 5.5 60.25 Tm (a) Tj",
         "0 0 1 rg /T 20 Tf 1 0 0 1 60.37 20.81 Tm (a) Tj"},
        {"translucent after opaque", "0 g /T 20 Tf 1 0 0 1 5.5 60.25 Tm (a) Tj",
         "/Half gs 0 g /T 20 Tf 1 0 0 1 60.37 20.81 Tm (a) Tj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const float scale : {1.0f, 1.7f, 0.45f}) {
            SCOPED_TRACE(scale);
            auto page = [&](const std::string& text) {
                PdfBuilder b;
                const auto font = render_fixtures::type3_font(b, {{"a", bitmap_glyph()}}, "[0.001 0 0 0.001 0 0]",
                                                              "[0 0 1300 900]", 1300);
                RenderOptions options;
                options.x_scale = options.y_scale = scale;
                return render(finish(b, PageSpec{"BT " + text + " ET", "/Font << /T " + PdfBuilder::ref(font) +
                                                                           " >> /ExtGState << /Half << /ca 0.5 >> >>"}),
                              options);
            };
            const Image alone = page(c.glyph);
            const Image after = page(c.before + " " + c.glyph);
            ASSERT_EQ(alone.width, after.width);
            std::size_t inked = 0;
            // The glyph alone sits right of x = 55 and below y = 65 (page units).
            for (int y = static_cast<int>(35 * scale); y < alone.height; ++y) {
                for (int x = static_cast<int>(55 * scale); x < alone.width; ++x) {
                    ASSERT_EQ(alone.at(x, y), after.at(x, y)) << x << "," << y;
                    inked += alone.at(x, y)[0] < 200 || alone.at(x, y)[2] < 200;
                }
            }
            EXPECT_GT(inked, 20u * scale * scale);
        }
    }
}

// A bitmap glyph is drawn once per quarter-pixel phase and laid down at
// whole pixels: moved by less than an eighth of a pixel it keeps its pixels,
// moved by a whole pixel its pixels move by one, and a quarter pixel gives
// another phase.
TEST(Type3Glyphs, BitmapGlyphsLandOnQuarterPixelPhases) {
    auto page = [](double x) {
        PdfBuilder b;
        const auto font =
            render_fixtures::type3_font(b, {{"a", bitmap_glyph()}}, "[0.001 0 0 0.001 0 0]", "[0 0 1300 900]", 1300);
        return render(finish(b, PageSpec{fmt::format("BT 0 g /T 20 Tf 1 0 0 1 {} 40.5 Tm (a) Tj ET", x),
                                         "/Font << /T " + PdfBuilder::ref(font) + " >>"}));
    };
    auto shifted = [](const Image& img, int dx) {
        Image out = img;
        for (int y = 0; y < img.height; ++y) {
            for (int x = 0; x < img.width; ++x) {
                const int from = x - dx;
                const std::array<int, 4> px =
                    from >= 0 && from < img.width ? img.at(from, y) : std::array<int, 4>{255, 255, 255, 255};
                for (int k = 0; k < 4; ++k) {
                    out.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4 + k] = static_cast<std::uint8_t>(px[k]);
                }
            }
        }
        return out;
    };
    const Image at = page(30.0);
    EXPECT_EQ(page(30.1), at);
    EXPECT_EQ(page(31.0), shifted(at, 1));
    EXPECT_EQ(page(33.05), shifted(at, 3));
    EXPECT_NE(page(30.25), at);
}

// A 1-bit image mask decodes a whole byte at a time; rows whose width is no
// multiple of 8 end inside a byte and the next row starts on a new byte,
// /Decode chooses which bits paint, and rows missing from the data paint
// nothing.
TEST(ImageMasks, OneBitMasksPaintTheirBitsExactly) {
    const int w = 13;
    const int h = 4;
    const std::string rows[h] = {"1010110011101", "0111111100001", "1100000000011", "0000111100000"};
    std::string data;
    for (const auto& row : rows) {
        unsigned packed = 0;
        for (int x = 0; x < 16; ++x) packed = (packed << 1) | (x < w && row[x] == '1' ? 1u : 0u);
        data.push_back(static_cast<char>(packed >> 8));
        data.push_back(static_cast<char>(packed & 0xFF));
    }
    struct Case {
        const char* name;
        const char* decode;
        int rows_given;
        char paints;
    };
    for (const Case c : {Case{"default decode", "", h, '0'}, Case{"inverted decode", "/Decode [1 0]", h, '1'},
                         Case{"last row missing", "", h - 1, '0'}, Case{"half a row", "/Decode [1 0]", 1, '1'}}) {
        SCOPED_TRACE(c.name);
        std::string given = data.substr(0, static_cast<std::size_t>(c.rows_given) * 2);
        if (std::string_view(c.name) == "half a row") given = data.substr(0, 3);
        PdfBuilder b;
        const auto mask =
            b.add_stream("/Type /XObject /Subtype /Image /Width 13 /Height 4 /ImageMask true /BitsPerComponent 1 " +
                             std::string(c.decode),
                         given);
        const Image img = render(finish(b, PageSpec{"0 0 1 rg q 13 0 0 4 0 0 cm /M Do Q",
                                                    "/XObject << /M " + PdfBuilder::ref(mask) + " >>", "[0 0 13 4]"}));
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t bit = static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x);
                const bool present = bit < given.size() * 8;
                const bool paints = present && rows[y][x] == c.paints;
                const std::array<int, 4> want =
                    paints ? std::array<int, 4>{0, 0, 255, 255} : std::array<int, 4>{255, 255, 255, 255};
                EXPECT_EQ(img.at(x, y), want) << x << "," << y;
            }
        }
    }
}

// --- strokes ---

// --- images ---

// The shrink written out the slow way, one output sample at a time: the
// float sums in tap order that the resampler's row-at-a-time passes (and
// their shortcuts for opaque and transparent rows) must give to the bit.
std::vector<std::uint8_t> shrink_sample_by_sample(const std::vector<std::uint8_t>& src, std::uint32_t w,
                                                  std::uint32_t h, int c, std::uint32_t tw, std::uint32_t th) {
    struct Tap {
        std::uint32_t first;
        std::vector<float> weights;
    };
    auto taps = [](std::uint32_t n, std::uint32_t m) {
        const double scale = static_cast<double>(n) / m;
        const double support = 3.0 * std::max(scale, 1.0);
        const auto most = static_cast<std::uint32_t>(std::ceil(support) * 2 + 1);
        std::vector<Tap> out;
        for (std::uint32_t i = 0; i < m; ++i) {
            const double centre = (i + 0.5) * scale;
            const auto first = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0);
            const auto last = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), n - 1);
            std::vector<double> wd;
            double sum = 0;
            for (std::int64_t j = first; j <= last && wd.size() < most; ++j) {
                const double x = std::fabs((j + 0.5 - centre) / std::max(scale, 1.0));
                const double px = std::numbers::pi * x;
                wd.push_back(x < 1e-8 ? 1.0 : x >= 3.0 ? 0.0 : 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px));
                sum += wd.back();
            }
            Tap t{static_cast<std::uint32_t>(first), {}};
            for (std::size_t k = 0; k < wd.size(); ++k)
                t.weights.push_back(static_cast<float>(sum != 0 ? wd[k] / sum : (k == 0 ? 1 : 0)));
            out.push_back(t);
        }
        return out;
    };
    const auto ty = taps(h, th);
    const auto tx = taps(w, tw);
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
    std::vector<std::uint8_t> out(std::size_t{tw} * th * c);
    std::vector<float> mid(std::size_t{w} * c);
    for (std::uint32_t j = 0; j < th; ++j) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int ch = 0; ch < c; ++ch) {
                float acc = 0;
                for (std::size_t k = 0; k < ty[j].weights.size(); ++k) {
                    const std::uint8_t* p = &src[(std::size_t{ty[j].first + k} * w + x) * c];
                    const float wk = ty[j].weights[k];
                    const float weight = c == 4 && ch < 3 ? wk * p[3] * (1.0f / 255.0f) : wk;
                    acc += weight * p[ch];
                }
                mid[std::size_t{x} * c + ch] = acc;
            }
        }
        for (std::uint32_t i = 0; i < tw; ++i) {
            float acc[4] = {};
            for (int ch = 0; ch < c; ++ch)
                for (std::size_t k = 0; k < tx[i].weights.size(); ++k)
                    acc[ch] += tx[i].weights[k] * mid[(tx[i].first + k) * c + ch];
            std::uint8_t* o = &out[(std::size_t{j} * tw + i) * c];
            if (c == 4) {
                const float a = std::clamp(acc[3], 0.0f, 255.0f);
                const float inv = a > 0 ? 255.0f / a : 0.0f;
                for (int ch = 0; ch < 3; ++ch) o[ch] = byte(acc[ch] * inv);
                o[3] = byte(a);
            } else {
                for (int ch = 0; ch < c; ++ch) o[ch] = byte(acc[ch]);
            }
        }
    }
    return out;
}

// Rows of RGBA images that are wholly opaque, wholly transparent or mixed
// (each kind in runs and alone), widths that leave odd pixels after whole
// vector steps, and grey and colour images: every byte as the slow way has it.
TEST(Resample, ShrinksToTheBytesOfTheSampleBySampleSums) {
    std::mt19937 rng(17);
    for (const int c : {1, 3, 4}) {
        for (const auto& [w, h, tw, th] :
             {std::array<std::uint32_t, 4>{203, 97, 61, 29}, {37, 41, 36, 40}, {64, 300, 7, 31}, {3, 13, 1, 4}}) {
            std::vector<std::uint8_t> src(std::size_t{w} * h * c);
            for (std::uint32_t y = 0; y < h; ++y) {
                const int kind = (y / 3 + y % 2) % 3;  // 0 mixed, 1 opaque, 2 transparent
                for (std::uint32_t x = 0; x < w; ++x) {
                    std::uint8_t* p = &src[(std::size_t{y} * w + x) * c];
                    for (int ch = 0; ch < c; ++ch) p[ch] = static_cast<std::uint8_t>(rng());
                    if (c == 4 && kind != 0) p[3] = kind == 1 ? 255 : 0;
                    if (c == 4 && kind == 0 && rng() % 4 == 0) p[3] = rng() % 2 ? 255 : 0;
                }
            }
            const auto got = pdf_render::resample::lanczos3(src, w, h, c, tw, th);
            const auto want = shrink_sample_by_sample(src, w, h, c, tw, th);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << "channels " << c << ", " << w << "x" << h << ", byte " << i;
        }
    }
}

// Grey images shrink as one channel: the bytes must be those each of three
// equal channels gets, which a colour image with two channels of the grey
// and a third of its own shows (it takes the three-channel path).
TEST(Resample, AGreyImageShrinksToTheBytesOfItsChannels) {
    std::mt19937 rng(9);
    for (const auto& [w, h, tw, th] :
         {std::array<std::uint32_t, 4>{319, 211, 300, 198}, {64, 64, 17, 9}, {5, 3, 2, 1}}) {
        std::vector<std::uint8_t> grey(std::size_t{w} * h * 3), colour(grey.size());
        for (std::size_t i = 0; i < grey.size(); i += 3) {
            const auto g = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : (i / 97) % 256);
            grey[i] = grey[i + 1] = grey[i + 2] = colour[i] = colour[i + 1] = g;
            colour[i + 2] = static_cast<std::uint8_t>(rng());
        }
        const auto a = pdf_render::resample::lanczos3(grey, w, h, 3, tw, th);
        const auto b = pdf_render::resample::lanczos3(colour, w, h, 3, tw, th);
        ASSERT_EQ(a.size(), std::size_t{tw} * th * 3);
        ASSERT_EQ(b.size(), a.size());
        for (std::size_t i = 0; i < a.size(); i += 3) {
            ASSERT_EQ(a[i], b[i]) << i;
            ASSERT_EQ(a[i + 1], b[i + 1]) << i;
            ASSERT_EQ(a[i + 2], a[i]) << i;
        }
    }
}

TEST(Pixmap, OpaqueRgbIsTheRgbaPixmapWithFullAlpha) {
    const std::vector<std::uint8_t> rgb = {1, 2, 3, 250, 128, 0, 7, 8, 9, 255, 255, 255};
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    const auto a = pdf_render::raster::Pixmap::from_rgb(2, 2, rgb);
    const auto b = pdf_render::raster::Pixmap::from_rgba(2, 2, rgba);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::equal(a->data(), a->data() + 4, b->data()));
    EXPECT_FALSE(pdf_render::raster::Pixmap::from_rgb(2, 2, std::span(rgb).first(11)));
    // A grey image's one channel gives the pixmap of its three equal ones.
    const std::vector<std::uint8_t> grey = {0, 77, 200, 255};
    std::vector<std::uint8_t> grey_rgb;
    for (const std::uint8_t g : grey) grey_rgb.insert(grey_rgb.end(), {g, g, g});
    const auto c = pdf_render::raster::Pixmap::from_grey(2, 2, grey);
    const auto d = pdf_render::raster::Pixmap::from_rgb(2, 2, grey_rgb);
    ASSERT_TRUE(c && d);
    EXPECT_TRUE(std::equal(c->data(), c->data() + 4, d->data()));
    EXPECT_EQ(pdf_render::resample::grey_plane(grey_rgb, 4), grey);
    EXPECT_FALSE(pdf_render::resample::grey_plane(rgb, 4));
    // Pixels beyond a short alpha plane are transparent, on one thread and
    // in bands (the words start unset): 600 x 600 with alpha for the first
    // 1000 pixels only.
    const std::vector<std::uint8_t> big_rgb(600 * 600 * 3, 200);
    const std::vector<std::uint8_t> short_alpha(1000, 255);
    for (const std::uint16_t threads : {0, 4}) {
        const auto e = pdf_render::raster::Pixmap::from_rgb_and_alpha(600, 600, big_rgb, short_alpha, threads);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->data()[999], 0xFFC8C8C8u);
        EXPECT_TRUE(std::all_of(e->data() + 1000, e->data() + 600 * 600, [](std::uint32_t w) { return w == 0; }));
    }
}

TEST(Strokes, ThinLinesAreWidenedToOneDevicePixel) {
    struct Case {
        const char* name;
        std::string content;
        float scale;
        int dark_columns;  // columns of the 100-pixel-wide canvas the vertical line darkens
    };
    const Case cases[] = {
        {"width 0 at scale 2 is one pixel", "0 w 25.25 0 m 25.25 100 l S", 2, 1},
        {"width 0.2 at scale 2 is one pixel", "0.2 w 25.25 0 m 25.25 100 l S", 2, 1},
        {"width 2 at scale 2 is four pixels", "2 w 25 0 m 25 100 l S", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image img = render_content("0 G " + c.content, "", c.scale);
        int dark = 0;
        int coverage = 0;
        for (int x = 0; x < img.width; ++x) {
            const int v = 255 - img.at(x, img.height / 2)[0];
            coverage += v;
            if (v > 0) ++dark;
        }
        // Anti-aliasing may spread one pixel of coverage over two columns.
        EXPECT_NEAR(coverage / 255.0, c.dark_columns, 0.05);
        EXPECT_LE(dark, c.dark_columns + 1);
    }
}

// Thin rules widened to one pixel fill the one pixel that starts at the
// boundary nearest to their first edge (halves rounded upward): across the
// middle of the page every column or row is dark or untouched, never grey.
TEST(Strokes, ThinRulesFillOneWholePixel) {
    struct Case {
        const char* name;
        std::string content;
        float scale;
        bool vertical;          // the rule runs down the page (look along a row)
        std::vector<int> dark;  // the columns or rows it darkens, each wholly
    };
    const Case cases[] = {
        {"half point at x.25: edge at 20.0", "0.5 w 20.25 0 m 20.25 100 l S", 1, true, {20}},
        {"half point at x.75: edge at 20.5, rounded up", "0.5 w 20.75 0 m 20.75 100 l S", 1, true, {21}},
        {"half point at x.6: edge at 20.35", "0.5 w 20.6 0 m 20.6 100 l S", 1, true, {20}},
        {"hairline: the pixel it runs through", "0 w 20.75 0 m 20.75 100 l S", 1, true, {20}},
        {"0.2 at scale 2: edge at 20.4 device", "0.2 w 10.3 0 m 10.3 100 l S", 2, true, {20}},
        {"horizontal half point, device y 20.25", "0.5 w 0 79.75 m 100 79.75 l S", 1, false, {20}},
        {"a rectangle's sides", "0.5 w 30.25 30.25 40 40 re S", 1, true, {30, 70}},
        {"a rectangle's top and bottom, device y 29.75 and 69.75", "0.5 w 30.25 30.25 40 40 re S", 1, false, {30, 70}},
        {"a closing segment is adjusted too", "0.5 w 30.25 30 m 60 30 l 60 70 l 30.25 70 l h S", 1, true, {30, 60}},
        {"a quarter turn: a user-space row is a device column",
         "q 0 1 -1 0 100 0 cm 0.5 w 0 79.75 m 100 79.75 l S Q",
         1,
         true,
         {20}},
        {"dashed", "[10 5] 0 d 0.5 w 20.75 0 m 20.75 100 l S", 1, true, {21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image img = render_content("0 G " + c.content, "", c.scale);
        const int across = c.vertical ? img.width : img.height;
        // The middle of the page, on a dash of the dashed case.
        const int along = c.vertical ? img.height / 2 + 2 : img.width / 2;
        for (int i = 0; i < across; ++i) {
            const int v = c.vertical ? img.at(i, along)[0] : img.at(along, i)[0];
            const bool dark = std::find(c.dark.begin(), c.dark.end(), i) != c.dark.end();
            EXPECT_EQ(v, dark ? 0 : 255) << "pixel " << i;
        }
    }
}

// Rules a pixel wide or wider keep their exact geometry, anti-aliased where
// they fall between pixels.
TEST(Strokes, RulesAPixelWideOrWiderKeepTheirGeometry) {
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"one pixel wide on a pixel boundary", "1 w 20 0 m 20 100 l S"},
        {"one and a half pixels at x.25", "1.5 w 20.25 0 m 20.25 100 l S"},
        {"half a point at scale 3", "q 3 0 0 3 0 0 cm 0.5 w 10.25 0 m 10.25 30 l S Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image img = render_content("0 G " + c.content);
        int grey = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (const int v = img.at(x, y)[0]; v > 0 && v < 255) ++grey;
        EXPECT_GE(grey, 80) << "a grey column beside the rule";
    }
}

}  // namespace

}  // namespace renderer_test
