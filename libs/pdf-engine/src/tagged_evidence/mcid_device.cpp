// The marked-content collection: a device that records where each glyph is
// drawn with the identifier and artifact state in force, and the page pass
// that runs every page through it.
#include <algorithm>

#include "pdf_engine/geometry.hpp"
#include "pdf_engine/tagged_evidence.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"

namespace pdf_engine::tagged_evidence {

void McidDevice::record(double x, double y) {
    PlacedGlyph g;
    g.x = x;
    g.y = y;
    if (!in_force_.empty()) g.mcid = in_force_.back();
    g.artifact = artifacts_ > 0;
    glyphs.push_back(g);
}

void McidDevice::draw_glyph(const pdf_interpret::font::Glyph&, const pdf_interpret::geometry::Affine& transform,
                            const pdf_interpret::geometry::Affine& glyph_transform, const pdf_interpret::types::Paint&,
                            const pdf_interpret::types::GlyphDrawMode&) {
    const auto p = transform.apply({glyph_transform.e, glyph_transform.f});
    record(p.x, p.y);
}

void McidDevice::begin_marked_content(std::string_view tag, std::optional<std::int32_t> mcid,
                                      const std::optional<std::string>&) {
    open.push_back(OpenSequence{mcid, tag == "Artifact"});
    in_force_.push_back(mcid ? mcid : (in_force_.empty() ? std::nullopt : in_force_.back()));
    if (open.back().artifact) ++artifacts_;
}

void McidDevice::end_marked_content() {
    if (open.empty()) return;
    if (open.back().artifact) --artifacts_;
    open.pop_back();
    in_force_.pop_back();
}

void McidDevice::place_widget_text(std::string_view, const pdf_interpret::geometry::Rect& region) {
    record((region.x0 + region.x1) / 2.0, (region.y0 + region.y1) / 2.0);
}

std::vector<std::vector<PlacedGlyph>> collect_glyphs(const pdf_syntax::pdf::Pdf& pdf,
                                                     const pdf_interpret::interpret::InterpreterSettings& settings) {
    const auto& pages = pdf.pages();
    std::vector<std::vector<PlacedGlyph>> out;
    out.reserve(pages.len());
    for (std::size_t i = 0; i < pages.len(); ++i) {
        const auto& page = pages[i];
        // The same box and transform as the text device's page run, so the
        // points land where the spans of the blocks are.
        const auto [width, height] = geometry::page_size(page);
        const auto t = pdf_syntax::page::initial_transform(page, false);
        pdf_interpret::context::Context context(pdf_interpret::geometry::Affine{t[0], t[1], t[2], t[3], t[4], t[5]},
                                                pdf_interpret::geometry::Rect{0, 0, width, height},
                                                page.context().xref(), settings);
        McidDevice device;
        pdf_interpret::interpret::interpret_page(page, context, device);
        out.push_back(std::move(device.glyphs));
    }
    return out;
}

}  // namespace pdf_engine::tagged_evidence
