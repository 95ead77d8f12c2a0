// Writing annotation parts into the open document's writable model: form
// XObjects for appearances, and moving an annotation's own coordinates along
// when its rectangle changes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"

namespace folivane_lib::annot_write {

// A new form XObject << /Type /XObject /Subtype /Form /BBox [0 0 w h]
// /Resources ... /Length n >> holding the content unfiltered, stored under the
// document's next object number; its id.
folivane_objkit::object::ObjectId form_xobject(folivane_objkit::document::Document& document,
                                               folivane_objkit::object::Dictionary resources,
                                               std::vector<std::uint8_t> content, float width, float height);

// Maps x, y pairs from the rectangle whose lower corner is (x0, y0) to the one
// whose lower corner is (tx0, ty0), scaling by sx and sy; a final odd value is
// copied unchanged. Single precision throughout.
std::vector<float> remap_pairs(std::span<const float> coords, float x0, float y0, float tx0, float ty0, float sx,
                               float sy);

// The coordinates carried from the source rectangle to the target one (each
// x0, y0, x1, y1): the scale is the ratio of the widths (heights), or 1 when
// the source's is not above 2^-23.
std::vector<float> remap(std::span<const float> coords, const std::array<float, 4>& source,
                         const std::array<float, 4>& target);

// The appearance of a redaction mark: the box filled black under the
// opacity of its /CA, drawn by the builder's painter; the form XObject's id.
std::expected<folivane_objkit::object::ObjectId, std::string> redaction_appearance(
    folivane_objkit::document::Document& document, const std::array<double, 4>& rect, double opacity);

// After an edit of the annotation's entries: with the old rectangle (a move
// or resize) /L, /QuadPoints, /Vertices and /InkList are carried from it to
// the current /Rect; then the appearance is drawn again from the current
// entries and /AP /N points to it ("Could not redraw the annotation: {}").
// Kinds whose appearance is not made from their entries alone (stamps,
// widgets, links and the kinds the builder does not know) keep their
// appearance, which viewers fit to the new /Rect; a redaction mark is drawn
// again as one.
std::expected<void, std::string> refresh_after_edit(folivane_objkit::document::Document& document,
                                                    folivane_objkit::object::Dictionary& annotation,
                                                    const std::optional<std::array<float, 4>>& old_rect);

}  // namespace folivane_lib::annot_write
