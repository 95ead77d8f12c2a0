// Our renderer's pixels of a file's first page, for comparing a page before
// and after a repair.
#pragma once

#include <string>

#include "pdf_render/render.hpp"
#include "pdf_syntax/pdf.hpp"

namespace fixups_test {

// The RGBA bytes of page 1 at 72 pixels per inch, or a text saying why
// there are none (which compares unequal to any page's pixels).
inline std::string our_render(const std::string& file) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf || pdf->pages().is_empty()) return "<no document>";
    pdf_render::glyph_cache::GlyphOutlineCache cache;
    pdf_render::RenderOptions options;
    options.num_threads = 1;
    auto pixels = pdf_render::render_with_glyph_cache(pdf->pages()[0], {}, options, cache);
    if (!pixels) return "<no render>";
    return std::string(pixels->pixels.begin(), pixels->pixels.end());
}

}  // namespace fixups_test
