/*
 * Collects a page's boxes, rotation and render size; the media and crop boxes come from page
 * accessors, the other three directly from the page dictionary.
 */
#include "pdf_engine/geometry.hpp"

namespace pdf_engine::geometry {

PageGeometry extract_geometry(const pdf_syntax::page::Page& page) {
    PageGeometry g;
    g.media_box = page.media_box();
    g.crop_box = page.crop_box();
    const auto& dict = page.raw();
    g.trim_box = dict.get<Rect>("TrimBox");
    g.bleed_box = dict.get<Rect>("BleedBox");
    g.art_box = dict.get<Rect>("ArtBox");
    // Quarter turns become degrees: 1 gives 90, 3 gives 270.
    g.rotation = static_cast<std::uint32_t>(page.rotation()) * 90;
    return g;
}

std::pair<float, float> page_size(const pdf_syntax::page::Page& page) { return page.render_size(); }

}  // namespace pdf_engine::geometry
