// Page rendering entry: one page of an opened document to premultiplied RGBA
// pixels, with the caller's glyph outline cache lent for the call.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_render/glyph_cache.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_render {

// 1 GiB of RGBA pixels.
inline constexpr std::uint64_t DEFAULT_MAX_PIXELS = (std::uint64_t{1} << 30) / 4;

struct RenderOptions {
    // When present, replaces the computed pixel width.
    std::optional<std::uint16_t> width;
    // When present, replaces the computed pixel height.
    std::optional<std::uint16_t> height;
    // Device pixels per PDF unit along the displayed page's x and y axes.
    float x_scale = 1;
    float y_scale = 1;
    // Red, green, blue, alpha in 0..1, not premultiplied.
    std::array<float, 4> background{1, 1, 1, 1};
    // The 8-bit integer pixel pipeline rather than the floating-point one.
    bool fast = false;
    // Rasteriser worker threads for this call; none: PDF_RENDER_THREADS.
    std::optional<std::uint16_t> num_threads;
    // With no worker threads, the page's tiles are still lent to threads in
    // raster::help_with_lent_tiles (see RenderContext::rasterise_lending).
    bool lend_tiles = false;
    // Largest width × height a render may allocate; above it the render fails.
    std::uint64_t max_pixels = DEFAULT_MAX_PIXELS;
    // Pixels with straight alpha instead of premultiplied, converted while
    // rasterising (the engine's pictures; see raster::Alpha).
    bool straight_alpha = false;
};

struct PagePixels {
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    // width × height × 4 bytes: red, green, blue, alpha, premultiplied
    // unless the options asked for straight alpha, rows from the top of the
    // displayed page.
    std::vector<std::uint8_t> pixels;
    bool may_have_transparency = true;
};

struct RenderError {
    enum class Kind : std::uint8_t { TooManyPixels, Raster };
    Kind kind = Kind::Raster;
    std::uint64_t pixels = 0;
    std::uint64_t limit = 0;
    std::string detail;

    // "page of 65535 x 65535 pixels is above the limit of 268435456 pixels",
    // "rasterisation failed: ...".
    std::string message() const;
};

// The page's pixel size and its transform from user space to device pixels.
struct PageGeometry {
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    pdf_interpret::geometry::Affine initial_transform;
};
PageGeometry page_geometry(const pdf_syntax::page::Page& page, const RenderOptions& options);

// Renders one page. The glyph cache is moved into the renderer for the call
// and handed back filled. Interpreter problems go to the settings' warning
// sink; only a page above the pixel budget or a rasteriser failure is an error.
std::expected<PagePixels, RenderError> render_with_glyph_cache(
    const pdf_syntax::page::Page& page, const pdf_interpret::interpret::InterpreterSettings& settings,
    const RenderOptions& options, glyph_cache::GlyphOutlineCache& glyph_cache);

// PDF_RENDER_TRACE, read once per process: "1" or "true" in any case.
bool render_trace_enabled();
// PDF_RENDER_THREADS, read once per process; the processor count otherwise.
std::uint16_t configured_num_threads();

// The two readings, for a value (none: unset or not UTF-8) and, for the
// threads, the number of processors online (none: unknown).
bool parse_trace_value(std::optional<std::string_view> value);
std::uint16_t parse_threads_value(std::optional<std::string_view> value, std::optional<unsigned> processors);

}  // namespace pdf_render
