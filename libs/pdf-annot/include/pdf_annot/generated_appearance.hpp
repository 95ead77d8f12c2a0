// Appearances drawn on the fly for annotations that carry none (/AP absent),
// so that the page renderer shows them as other readers do. The renderer's
// interpreter sits below this library and only offers a hook; installing
// puts the appearance writer into it.
#pragma once

#include <array>
#include <optional>

#include "pdf_annot/builder.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_annot::generated_appearance {

// The builder fields of a read-side annotation dictionary (references
// followed), as `builder_from_dictionary` reads them on the writable side.
// None when /Subtype is not one of the builder's kinds or /Rect is not four
// numbers.
std::optional<builder::AnnotationBuilder> builder_from_read_dictionary(const pdf_syntax::object::Dict& annotation);

// The form XObject that draws the annotation, its resources held directly
// (no references), read back as a read-side stream. Text markup with
// /QuadPoints is drawn quad by quad (a highlight over three lines covers the
// three lines, not their bounding box); a sticky note is its icon at the
// rectangle's upper-left corner; a line with /Cap shows /Contents as its
// caption (/CP, /CO). Of the kinds the builder does not make, a caret is
// drawn in its /RD-inset rectangle, a file attachment or sound as its /Name
// icon and a redaction mark as its outline over /IC and /OverlayText. None
// for links, for other kinds and for rectangles without area.
std::optional<pdf_syntax::object::Stream> appearance_for(const pdf_syntax::object::Dict& annotation);

// Where an annotation shows on the page (x0, y0, x1, y1): its /Rect, grown
// to its geometry (quadrilaterals, line, vertices, strokes) where that
// reaches further; a note without an appearance of its own gets its icon's
// box (drawn at the upper-left corner of its /Rect). Producers write
// marks with an empty /Rect that other readers draw from their geometry, and
// a list of the page's marks places them by this box. None when nothing of
// the annotation has area.
std::optional<std::array<double, 4>> shown_box(const pdf_syntax::object::Dict& annotation);

// Puts `appearance_for` behind the interpreter's missing-appearance hook.
// Idempotent.
void install();

}  // namespace pdf_annot::generated_appearance
