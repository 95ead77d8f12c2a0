#include "pdf_engine/render.hpp"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <new>

#include "float_text.hpp"
#include "folivane_support/num.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_render/glyph_cache.hpp"
#include "pdf_render/render.hpp"

namespace pdf_engine::render {

namespace {

using folivane_support::num::to_f32;

std::uint64_t pixel_count(const pdf_render::PageGeometry& g) { return std::uint64_t{g.width} * g.height; }

// Shrinks both scales until the picture fits `ceiling`. Rounding each side to
// whole pixels can leave a scaled picture a little above its target, so the
// scale is stepped down again until it fits.
void shrink_to(const pdf_syntax::page::Page& page, pdf_render::RenderOptions& request, std::uint64_t ceiling) {
    for (int step = 0; step < 64; ++step) {
        const std::uint64_t pixels = pixel_count(pdf_render::page_geometry(page, request));
        if (pixels <= ceiling) return;
        const double factor = std::sqrt(static_cast<double>(ceiling) / static_cast<double>(pixels));
        float scale = to_f32(static_cast<double>(request.x_scale) * factor);
        scale = std::nextafter(scale, 0.0f);
        request.x_scale = scale;
        request.y_scale = scale;
    }
}

EngineError too_large(const pdf_render::PageGeometry& g) {
    return EngineError(limits::ImageTooLarge{g.width, g.height, pixel_count(g), MAX_RENDER_PIXELS});
}

std::expected<RenderedPixels, EngineError> run(const pdf_syntax::page::Page& page,
                                               const pdf_interpret::interpret::InterpreterSettings& settings,
                                               const pdf_render::RenderOptions& request) {
    pdf_render::glyph_cache::GlyphOutlineCache glyphs(pdf_render::glyph_cache::DEFAULT_CAPACITY);
    auto out = pdf_render::render_with_glyph_cache(page, settings, request, glyphs);
    if (!out) {
        const auto& e = out.error();
        if (e.kind == pdf_render::RenderError::Kind::TooManyPixels)
            return std::unexpected(too_large(pdf_render::page_geometry(page, request)));
        return std::unexpected(EngineError(error::RenderError{e.message()}));
    }
    return RenderedPixels{out->width, out->height, std::move(out->pixels)};
}

// The renderer's request for a page render: the scale from the resolution,
// fitted to the budget when asked, and never above the ceiling.
std::expected<pdf_render::RenderOptions, EngineError> plan(const pdf_syntax::page::Page& page,
                                                           const document::RenderOptions& options) {
    if (!std::isfinite(options.dpi) || options.dpi < 0)
        return std::unexpected(EngineError(
            error::RenderError{fmt::format("resolution must be a finite number of dots per inch, at least 0, got {}",
                                           detail::display_f64(options.dpi))}));

    const double scale64 = options.dpi / 72.0;
    float scale = to_f32(scale64);
    const bool fixed = options.width || options.height;
    const bool fit = options.fit_to_budget && !fixed && scale64 > 0x1p-150;
    if (fit) {
        const std::uint64_t budget = (options.max_pixels == 0 || options.max_pixels > MAX_RENDER_PIXELS)
                                         ? MAX_RENDER_PIXELS
                                         : options.max_pixels;
        // Rotation does not change the area.
        const auto [w, h] = page.base_size();
        const double area = (static_cast<double>(w) * scale) * (static_cast<double>(h) * scale);
        if (area > static_cast<double>(budget)) scale *= to_f32(std::sqrt(static_cast<double>(budget) / area));
    }

    pdf_render::RenderOptions request;
    request.width = options.width;
    request.height = options.height;
    request.x_scale = scale;
    request.y_scale = scale;
    request.background = options.background;
    request.fast = options.render_mode_switch;
    request.num_threads = options.threads;
    request.lend_tiles = options.lend_tiles;
    request.max_pixels = MAX_RENDER_PIXELS;
    // Pictures leave the engine with straight alpha, as image files hold it.
    request.straight_alpha = true;

    // A fitted picture may come out a few pixels above its budget after
    // rounding; that is accepted, but never above the ceiling.
    if (fit) shrink_to(page, request, MAX_RENDER_PIXELS);
    const auto g = pdf_render::page_geometry(page, request);
    if (pixel_count(g) > MAX_RENDER_PIXELS) return std::unexpected(too_large(g));
    return request;
}

pdf_render::RenderOptions plan_thumbnail(const pdf_syntax::page::Page& page, std::uint32_t longest_side) {
    const auto [w, h] = page.base_size();
    const float longer = std::max(w, h);
    pdf_render::RenderOptions request;
    request.x_scale = to_f32(static_cast<double>(longest_side) / static_cast<double>(longer));
    request.y_scale = request.x_scale;
    request.background = {1, 1, 1, 1};
    request.fast = false;
    request.max_pixels = MAX_RENDER_PIXELS;
    request.straight_alpha = true;
    shrink_to(page, request, MAX_RENDER_PIXELS);
    return request;
}

std::pair<std::uint32_t, std::uint32_t> size_of(const pdf_syntax::page::Page& page,
                                                const pdf_render::RenderOptions& request) {
    const auto g = pdf_render::page_geometry(page, request);
    return {g.width, g.height};
}

}  // namespace

std::expected<std::pair<std::uint32_t, std::uint32_t>, EngineError> planned_size(
    const pdf_syntax::page::Page& page, const document::RenderOptions& options) {
    auto request = plan(page, options);
    if (!request) return std::unexpected(std::move(request.error()));
    return size_of(page, *request);
}

std::pair<std::uint32_t, std::uint32_t> planned_thumbnail_size(const pdf_syntax::page::Page& page,
                                                               std::uint32_t longest_side) {
    return size_of(page, plan_thumbnail(page, longest_side));
}

std::expected<RenderedPixels, EngineError> render_rgba_pixels(
    const pdf_syntax::page::Page& page, const document::RenderOptions& options,
    const pdf_interpret::interpret::InterpreterSettings& settings) {
    auto request = plan(page, options);
    if (!request) return std::unexpected(std::move(request.error()));
    pdf_interpret::interpret::InterpreterSettings run_settings = settings;
    run_settings.draw_annotations = options.annotations;
    return run(page, run_settings, *request);
}

std::expected<document::RenderedImage, EngineError> render_thumbnail(
    const pdf_syntax::page::Page& page, std::uint32_t longest_side,
    const pdf_interpret::interpret::InterpreterSettings& settings) {
    std::expected<RenderedPixels, EngineError> out = std::unexpected(EngineError(error::RenderError{}));
    try {
        out = run(page, settings, plan_thumbnail(page, longest_side));
    } catch (const std::bad_alloc&) {
        return std::unexpected(EngineError(error::RenderError{"out of memory while rendering a thumbnail"}));
    } catch (const std::exception& e) {
        return std::unexpected(
            EngineError(error::RenderError{fmt::format("rendering a thumbnail failed: {}", e.what())}));
    }
    if (!out) return std::unexpected(std::move(out.error()));
    return document::RenderedImage{std::move(out->pixels), out->width, out->height, PixelFormat::Rgba8, {}};
}

}  // namespace pdf_engine::render
