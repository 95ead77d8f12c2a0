// Renders one page through the rasteriser, as the viewer's pictures are made.
//
// An input that starts with "%PDF" is opened as a whole file and its first
// page is rendered on a white page. Any other input starts with one byte of
// choices (scale, transparent or opaque background, premultiplied or
// straight alpha) followed by the contents of the document of
// interpret_document.hpp. Every page is rendered on the calling thread and
// again in bands on worker threads, which must agree on the outcome and the
// size. (Not always to the byte: cairo can round a pixel of a band one level
// apart from the same pixel of the whole page.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "interpret_document.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_render/glyph_cache.hpp"
#include "pdf_render/render.hpp"
#include "pdf_syntax/pdf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    pdf_render::RenderOptions options;
    options.x_scale = options.y_scale = 0.5f;
    std::string file;
    if (input.starts_with("%PDF")) {
        file = std::string(input);
    } else {
        if (input.empty()) return 0;
        const auto choice = static_cast<std::uint8_t>(input.front());
        input.remove_prefix(1);
        constexpr float SCALES[4] = {0.25f, 0.5f, 1.0f, 1.5f};
        options.x_scale = options.y_scale = SCALES[choice & 3];
        if (choice & 4) options.background = {0, 0, 0, 0};
        if (choice & 8) options.background = {0.2f, 0.6f, 1.0f, 0.5f};
        options.straight_alpha = (choice & 16) != 0;
        file = fuzz_support::build_document(input);
    }
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf || pdf->pages().len() == 0) return 0;
    // Small budgets keep each run short.
    options.max_pixels = 4'000'000;
    const auto& page = pdf->pages()[0];
    // Each render from scratch: its own resource cache and glyph outlines.
    auto render = [&](std::uint16_t threads) {
        pdf_interpret::interpret::InterpreterSettings settings;
        settings.operator_budget = 5'000;
        settings.page_operator_budget = 30'000;
        settings.cache = pdf_interpret::cache::Cache();
        pdf_render::glyph_cache::GlyphOutlineCache glyphs;
        options.num_threads = threads;
        return pdf_render::render_with_glyph_cache(page, settings, options, glyphs);
    };
    const auto one = render(0);
    const auto four = render(4);
    if (one.has_value() != four.has_value()) __builtin_trap();
    if (one &&
        (one->width != four->width || one->height != four->height || one->pixels.size() != four->pixels.size())) {
        __builtin_trap();
    }
    return 0;
}
