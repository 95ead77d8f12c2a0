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
#include <string_view>
#include <variant>
#include <vector>

#include "folivane_lib/text_font.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/image_insert.hpp"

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

// The appearance of an unapplied redaction mark: the box's edge as a black
// dashed line ("4 2", one point wide, inside the box) under the opacity of
// its /CA, unfilled, drawn by the builder's painter; the form XObject's id.
// With `quads` (page space, /QuadPoints order, inside `rect`) the dashed
// line goes round each quadrilateral instead: a mark over slanted text is
// drawn turned with its lines.
std::expected<folivane_objkit::object::ObjectId, std::string> redaction_appearance(
    folivane_objkit::document::Document& document, const std::array<double, 4>& rect, double opacity,
    std::span<const std::array<double, 8>> quads = {});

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

// ---- text boxes, stamps, placed images and visual signatures --------------
// Rectangles are in the page's user space, corners in either order; each
// builder normalises them, refuses a box with a coordinate that is not finite
// or a side under 1 point ("The box is too small to hold an annotation"),
// and on any refusal leaves the document without the objects it added.

// Objects added to the document after this mark is made are removed again
// when it goes out of scope, unless keep() was called: a refused build leaves
// the document as it found it.
class AddedObjects {
public:
    explicit AddedObjects(folivane_objkit::document::Document& document);
    ~AddedObjects();
    AddedObjects(const AddedObjects&) = delete;
    AddedObjects& operator=(const AddedObjects&) = delete;
    void keep() { kept_ = true; }

private:
    folivane_objkit::document::Document& document_;
    std::uint32_t max_id_;
    bool kept_ = false;
};

// A FreeText annotation: the text in Helvetica of that size and colour
// (WinAnsi, or an embedded Liberation subset beyond it), wrapped inside the
// box, the text as /Contents, the colour as /C and in /DA. "A text box needs
// text" for an empty text.
std::expected<folivane_objkit::object::ObjectId, std::string> free_text(folivane_objkit::document::Document& document,
                                                                        const std::array<float, 4>& rect,
                                                                        std::string_view text, float font_size,
                                                                        const std::array<float, 3>& color);

// The appearance of a text box of that size: the one drawing both the
// builder and a redraw after an edit use.
std::expected<folivane_objkit::object::ObjectId, std::string> free_text_appearance(
    folivane_objkit::document::Document& document, float width, float height, std::string_view text, float font_size,
    const std::array<float, 3>& color);

// The rubber stamps: the name written to /Name, the label the appearance
// shows (as the front end names them), the colour of /C, frame and label.
struct StampStyle {
    std::string_view name;
    std::string_view label;
    std::array<float, 3> color;
};
std::span<const StampStyle> stamp_styles();

// A Stamp annotation of one of the seven names ("Unknown stamp: {}").
std::expected<folivane_objkit::object::ObjectId, std::string> stamp(folivane_objkit::document::Document& document,
                                                                    const std::array<float, 4>& rect,
                                                                    std::string_view name);

// The image XObject of PNG or JPEG bytes (told by their first bytes) built in
// the document; "Could not read the image: {}" otherwise, nothing added.
std::expected<pdf_manip::image_insert::NewImageObject, std::string> image_xobject(
    folivane_objkit::document::Document& document, std::span<const std::uint8_t> bytes);

// A Stamp named Image whose appearance draws the picture over the whole box.
std::expected<folivane_objkit::object::ObjectId, std::string> image_stamp(folivane_objkit::document::Document& document,
                                                                          const std::array<float, 4>& rect,
                                                                          std::span<const std::uint8_t> bytes);

// Draws the new picture into an image stamp, fitted with its aspect ratio in
// the middle of the old rectangle, which becomes the fitted box. "Only a
// placed image can have its image replaced", "The image has no rectangle",
// "Could not read the image: {}".
std::expected<void, std::string> replace_image(folivane_objkit::document::Document& document,
                                               folivane_objkit::object::Dictionary& annotation,
                                               std::span<const std::uint8_t> bytes);

// The sources of a visual signature.
struct DrawnSignature {
    std::vector<std::vector<std::array<float, 2>>> paths;  // user space
};
struct TypedSignature {
    std::string text;  // drawn in Helvetica-Oblique
};
struct FontSignature {
    std::string text;
    text_font::AppearanceFont font;  // the signature face's embedded subset
};
using SignatureSource = std::variant<DrawnSignature, TypedSignature, FontSignature>;

// A Stamp named Signature: the signature above the line "Signed by {} · {}".
// Checks, in order: the box ("The box is too small to hold an annotation"),
// "A signature needs the signer's name", "The signature date must be
// YYYY-MM-DD, not {}", "The box is too small to hold a signature" (under 24
// wide or 22 high), "Nothing was typed" / "Nothing was drawn".
std::expected<folivane_objkit::object::ObjectId, std::string> signature(folivane_objkit::document::Document& document,
                                                                        const std::array<float, 4>& rect,
                                                                        std::string_view signer, std::string_view date,
                                                                        const SignatureSource& source);

// The ink colour of drawn and typed signatures.
inline constexpr std::array<float, 3> SIGNATURE_INK{0.05f, 0.1f, 0.45f};

}  // namespace folivane_lib::annot_write
