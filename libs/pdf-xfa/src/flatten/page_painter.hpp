// The drawing bridge of the flattener: each laid-out page of a merged form
// becomes a page object of a writable document with one content stream that
// draws what the form shows (fills, borders, captions, values, check marks,
// images and shapes), in fonts embedded as Identity-H subsets with a
// ToUnicode map so that the text extracts again.
#pragma once

#include <cstddef>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_xfa/flatten.hpp"
#include "xfa_layout_engine/form.hpp"
#include "xfa_layout_engine/layout.hpp"

namespace pdf_xfa::flatten::painter {

struct PaintStats {
    // Fonts embedded, images drawn, and images left out because their data
    // did not decode as PNG or JPEG.
    std::size_t fonts = 0;
    std::size_t images = 0;
    std::size_t images_skipped = 0;
    // Characters no face of the form could draw (left out of the page).
    std::size_t missing_glyphs = 0;
};

// Adds one page object per laid-out page (with /Type, /MediaBox, /Resources
// and /Contents; no /Parent) and the fonts and images they use to the
// document; the ids in page order. `source` is the document the embedded
// template fonts are read from (none for an XDP).
std::vector<folivane_objkit::object::ObjectId> paint_pages(folivane_objkit::document::Document& document,
                                                           const folivane_objkit::document::Document* source,
                                                           const xfa_layout_engine::form::FormTree& tree,
                                                           const xfa_layout_engine::layout::LayoutDom& layout,
                                                           const ResolvedFonts& fonts, PaintStats& stats);

}  // namespace pdf_xfa::flatten::painter
