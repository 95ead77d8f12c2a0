// One page interpreted into a text-extraction device, as every text and
// block call of the engine does it.
#pragma once

#include "pdf_engine/geometry.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"

namespace pdf_engine::document {

// Runs the page through the device over the box (0, 0, width, height) of its
// laid-out size, which is what the page shows: text beyond it is not read.
// The context's settings come back so the next page can reuse them.
inline pdf_interpret::interpret::InterpreterSettings run_page(const pdf_syntax::page::Page& page,
                                                              pdf_interpret::interpret::InterpreterSettings settings,
                                                              text::TextExtractionDevice& device) {
    const auto [width, height] = geometry::page_size(page);
    device.visible_window = text::Box{0, 0, width, height};
    const auto t = pdf_syntax::page::initial_transform(page, false);
    pdf_interpret::context::Context context(pdf_interpret::geometry::Affine{t[0], t[1], t[2], t[3], t[4], t[5]},
                                            pdf_interpret::geometry::Rect{0, 0, width, height}, page.context().xref(),
                                            std::move(settings));
    pdf_interpret::interpret::interpret_page(page, context, device);
    return std::move(context).into_settings();
}

}  // namespace pdf_engine::document
