// The boxes and rotation of a page, and the size pages are laid out at.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "pdf_syntax/object/rect.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_engine::geometry {

using Rect = pdf_syntax::object::Rect;

struct PageGeometry {
    Rect media_box;
    // Defaults to the media box.
    Rect crop_box;
    // Only the page's own entries; these three are not inherited.
    std::optional<Rect> trim_box;
    std::optional<Rect> bleed_box;
    std::optional<Rect> art_box;
    // 0, 90, 180 or 270.
    std::uint32_t rotation = 0;
};

PageGeometry extract_geometry(const pdf_syntax::page::Page& page);

// The page size in points: the crop box clipped to the media box (when its
// lower-left corner lies inside it), 612 × 792 when degenerate, each side at
// least 1, swapped for pages turned by 90 or 270 degrees.
std::pair<float, float> page_size(const pdf_syntax::page::Page& page);

}  // namespace pdf_engine::geometry
