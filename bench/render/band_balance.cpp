// How far the band-parallel rasteriser can scale on one page, measured
// without the noise of a shared machine: the page is interpreted and recorded
// as a render records it, then every tile of the rasteriser's plan is drawn
// alone and timed by the thread's own CPU clock. From those times it prints
// the serial parts (interpretation and recording), the tile times (total,
// largest, share of the largest few) and, for 1 to 16 threads, the time the
// pool's scheduling (each thread takes the next tile in order) would need and
// the speed-up of the whole page render it gives.
//
//   band_balance FILE PAGE DPI
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <queue>
#include <string>
#include <vector>

#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_render/raster.hpp"
#include "pdf_render/renderer.hpp"
#include "pdf_syntax/page.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using pdf_interpret::geometry::Affine;
using pdf_interpret::geometry::Rect;

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The time `threads` workers need when each takes the next tile as it
// becomes free.
double makespan(const std::vector<double>& tiles, std::size_t threads) {
    std::priority_queue<double, std::vector<double>, std::greater<>> free_at;
    for (std::size_t i = 0; i < threads; ++i) free_at.push(0);
    double end = 0;
    for (double t : tiles) {
        const double start = free_at.top();
        free_at.pop();
        free_at.push(start + t);
        end = std::max(end, start + t);
    }
    return end;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: band_balance FILE PAGE DPI\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    if (!pdf) {
        std::fprintf(stderr, "band_balance: the document does not open\n");
        return 1;
    }
    const auto pages = pdf->pages();
    const std::size_t index = static_cast<std::size_t>(std::max(std::atoi(argv[2]), 1) - 1);
    if (index >= pages.len()) {
        std::fprintf(stderr, "band_balance: no page %s\n", argv[2]);
        return 1;
    }
    const auto& page = pages[index];
    const float scale = static_cast<float>(std::atof(argv[3])) / 72.0f;
    const auto [pw, ph] = page.render_size();
    const auto width = static_cast<std::uint16_t>(std::clamp(std::lround(pw * scale), 1L, 65535L));
    const auto height = static_cast<std::uint16_t>(std::clamp(std::lround(ph * scale), 1L, 65535L));
    const auto t = pdf_syntax::page::initial_transform(page, true);
    const Affine initial = Affine::scale(scale, scale) * Affine{t[0], t[1], t[2], t[3], t[4], t[5]};

    const double start = cpu_seconds();
    pdf_interpret::interpret::InterpreterSettings settings;
    pdf_interpret::context::Context context(
        initial, Rect{0, 0, static_cast<double>(width), static_cast<double>(height)}, page.context().xref(), settings);
    pdf_render::raster::RasterSettings rs;
    rs.level = pdf_render::raster::detect_vector_level();
    pdf_render::renderer::Renderer renderer(width, height, rs);
    auto& ctx = renderer.context();
    const Rect canvas{0, 0, static_cast<double>(width), static_cast<double>(height)};
    ctx.set_transform(Affine::identity());
    ctx.set_paint(pdf_render::raster::SolidPaint{1, 1, 1, 1});
    ctx.fill_rect(canvas);
    ctx.push_clip_path(pdf_interpret::geometry::rect_path(canvas));
    ctx.push_layer(pdf_interpret::types::BlendMode::Normal, 1.0f, nullptr);
    pdf_interpret::interpret::interpret_page(page, context, renderer);
    ctx.pop_layer();
    ctx.pop_clip_path();
    const double interpreted = cpu_seconds() - start;

    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0);
    const auto tiles = pdf_render::raster::plan_tiles(width, height);
    std::vector<double> times;
    for (const auto& tile : tiles) {
        const double t0 = cpu_seconds();
        const std::vector<pdf_render::raster::Tile> one{tile};
        if (!pdf_render::raster::rasterise_tiles(ctx, pixels, one, 0)) {
            std::fprintf(stderr, "band_balance: the tile does not rasterise\n");
            return 1;
        }
        times.push_back(cpu_seconds() - t0);
    }
    double total = 0;
    for (double v : times) total += v;
    std::vector<double> sorted = times;
    std::sort(sorted.rbegin(), sorted.rend());
    double top4 = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, sorted.size()); ++i) top4 += sorted[i];
    fmt::print("{} page {} at {} dpi: {} x {} pixels, {} commands, {} tiles\n", argv[1], argv[2], argv[3], width,
               height, ctx.command_count(), tiles.size());
    fmt::print(
        "interpret and record {:.1f} ms (serial); tiles {:.1f} ms in all, largest {:.1f} ms, largest four "
        "{:.0f} %\n",
        interpreted * 1e3, total * 1e3, sorted.front() * 1e3, total > 0 ? 100 * top4 / total : 0.0);
    fmt::print("threads  raster_ms  raster_speedup  page_speedup\n");
    for (std::size_t n : {1, 2, 3, 4, 8, 16}) {
        const double m = makespan(times, n);
        fmt::print("{:7}  {:9.1f}  {:14.2f}  {:12.2f}\n", n, m * 1e3, m > 0 ? total / m : 0.0,
                   (interpreted + total) / (interpreted + m));
    }
    return 0;
}
