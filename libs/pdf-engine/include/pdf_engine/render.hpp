// Page pictures: a page at a resolution, or a thumbnail whose longer side has
// a given number of pixels. Every path keeps to the pixel budget below.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "pdf_engine/error.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_engine::document {
struct RenderOptions;
struct RenderedImage;
}  // namespace pdf_engine::document

namespace pdf_engine::render {

enum class PixelFormat : std::uint8_t {
    // Red, green, blue, alpha (not premultiplied).
    Rgba8,
    // Cyan, magenta, yellow, black.
    Cmyk8,
};

// The largest picture any render produces: 268,435,456 pixels (1 GiB of
// RGBA). A request that fits the budget to its size is scaled down to stay
// within it; any other request above it fails with ImageTooLarge. A fixed
// width and height of 65535 would otherwise ask for 17 GiB.
inline constexpr std::uint64_t MAX_RENDER_PIXELS = 268'435'456;

struct RenderedPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width × height × 4 bytes, RGBA, rows from the top.
    std::vector<std::uint8_t> pixels;
};

// Renders the page at options.dpi (scaled down to the budget when the
// options ask for it). Fails with LimitExceeded carrying ImageTooLarge above
// the budget, with RenderError for a resolution that is not a finite number
// at least 0 or when the rasteriser fails.
std::expected<RenderedPixels, EngineError> render_rgba_pixels(
    const pdf_syntax::page::Page& page, const document::RenderOptions& options,
    const pdf_interpret::interpret::InterpreterSettings& settings);

// The width and height render_rgba_pixels and render_thumbnail give the
// page, or their failure, without rendering.
std::expected<std::pair<std::uint32_t, std::uint32_t>, EngineError> planned_size(
    const pdf_syntax::page::Page& page, const document::RenderOptions& options);
std::pair<std::uint32_t, std::uint32_t> planned_thumbnail_size(const pdf_syntax::page::Page& page,
                                                               std::uint32_t longest_side);

// Renders the page so that its longer side has `longest_side` pixels, on
// opaque white, with the settings as given. A thumbnail above the budget is
// scaled down to it.
std::expected<document::RenderedImage, EngineError> render_thumbnail(
    const pdf_syntax::page::Page& page, std::uint32_t longest_side,
    const pdf_interpret::interpret::InterpreterSettings& settings);

}  // namespace pdf_engine::render
