// Text showing: the string operand of Tj, TJ, ' and " turned into glyphs
// placed by the text state and drawn as its render mode asks.
#pragma once

#include <optional>

#include "pdf_interpret/font.hpp"
#include "pdf_interpret/geometry.hpp"
#include "pdf_interpret/types.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_interpret::context {
class Context;
}
namespace pdf_interpret::device {
class Device;
}
namespace pdf_interpret::font {
class Glyph;
}

namespace pdf_interpret::interpret::text {

// The outline glyph that the strings of one content stream fill again for
// each code they show. Some producers show every glyph with a string of its
// own: one glyph kept for the whole stream spares making and dropping one
// (its font handle, its texts) for each of them.
struct StringGlyph {
    std::optional<font::Glyph> glyph;
    // The fill paint of an earlier string, shown again while the fill
    // colour stays the same: such producers paint string after string in
    // one colour, and making the paint for each copies the colour.
    std::optional<types::Paint> fill;
};

// Shows one string with the current font, code by code, and advances the
// text matrix past it. Without a font: the warning "tried to show text
// without active font" and nothing moves. `reused`, when given, is the
// glyph of the calling stream's strings.
void show_text_string(context::Context& context, device::Device& device, const pdf_syntax::page::Resources& resources,
                      pdf_syntax::Bytes string, StringGlyph* reused = nullptr);

// Adds a glyph's outline, placed by its glyph transform, to the top state's
// text clip. Type 3 glyphs add nothing (with a warning).
void clip_glyph(context::Context& context, const font::Glyph& glyph, const geometry::Affine& glyph_transform);

// A number n of a TJ array: reported to the device, then moves the text
// matrix by −n/1000 of the font size (along y for a vertical font or when
// there is no font; along x, horizontally scaled, otherwise).
void apply_tj_adjustment(context::Context& context, device::Device& device, float amount);

}  // namespace pdf_interpret::interpret::text
