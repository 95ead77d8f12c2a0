// The images a page draws, and edits of one such drawing.
//
// Listing finds every image XObject drawn with Do and every inline image,
// also inside Form XObjects nested up to eight deep, except those the page
// view does not show because optional content hides them (a layer the
// default configuration switches off, the XObject's own /OC). It describes
// each as an ImagePlacement: where it lands in the page's default user space (the
// content's own coordinates; /Rotate and the page boxes play no part), its
// pixel size and an identity hash from which an edit finds the same drawing
// again and notices that the page changed meanwhile. Listing never changes
// the document.
//
// Editing (move and resize, replace, remove) names a drawing by a
// PlacementRef cut from a listing. An edit never changes a form that
// something else may draw: every form on the drawing's path is copied for
// this drawing ("FolivaneFm{n}") and the copy is edited; what nothing uses
// any more afterwards (a resource name, an object with its masks) is removed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::image_edit {

using content_editor::Matrix;
using folivane_objkit::content::Operation;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;

// The most forms one listing enters, over all nesting levels together, and
// the deepest nesting it follows.
inline constexpr std::uint32_t FORM_BUDGET = 4096;
inline constexpr std::size_t MAX_FORM_DEPTH = 8;
// The largest decoded form content read (a form is decoded once per listing
// however often it is drawn).
inline constexpr std::size_t FORM_DECODE_LIMIT = 268'435'456;

inline constexpr std::string_view STALE_TEXT = "the image placement is no longer at that position; list the page again";

// One drawn image.
struct ImagePlacement {
    // Identity of the drawing: changes with any operation of the streams
    // that hold or enclose it. Only meaningful within the running program.
    std::optional<std::uint64_t> id;
    // For each enclosing form, outermost first, the index of the Do that
    // invokes it in the operation list of the stream holding that Do.
    std::vector<std::size_t> path;
    // The drawing operation (Do or BI) in its own stream's operation list.
    std::size_t op_index = 0;
    // Resource names of the enclosing forms, outermost first.
    std::vector<std::string> form_names;
    // The image's resource name; none for an inline image.
    std::optional<std::string> name;
    Matrix matrix{1, 0, 0, 1, 0, 0};
    // The unit square under `matrix`: x0, y0, x1, y1.
    std::array<double, 4> bbox{0, 0, 0, 0};
    // The part of `bbox` the clip paths around the drawing leave to be seen
    // (within the bounds of each), when they cut it: a picture drawn through
    // a clip smaller than itself shows only that. None when nothing is cut,
    // and when the clips leave nothing of it.
    std::optional<std::array<double, 4>> visible;
    std::optional<ObjectId> xobject;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_inline = false;  // "inline" in the listing; the word is a C++ keyword
    bool has_smask = false;
    // The constant opacity it is painted with, 0 to 1: the fill alpha (/ca)
    // of the graphics state in force, times that in force where each
    // transparency group around it is painted.
    double alpha = 1.0;
    friend bool operator==(const ImagePlacement&, const ImagePlacement&) = default;
};

// Whether any of the drawing's visible part (its box, or what the clips
// leave of it) lies within `box` (x0, y0, x1, y1 in the page's default user
// space, as a page's visible box is given).
bool shown_within(const ImagePlacement& drawing, const std::array<double, 4>& box);
// Whether the listing draws the image object `xobject` and every drawing of
// it lies wholly beyond `box`: what the page shows holds nothing of it.
bool drawn_only_beyond(std::span<const ImagePlacement> drawings, std::optional<ObjectId> xobject,
                       const std::array<double, 4>& box);

// What the walk records: the same fields as ImagePlacement.
using Found = ImagePlacement;

// The handle an edit takes.
struct PlacementRef {
    std::optional<std::uint64_t> id;
    std::vector<std::size_t> path;
    std::size_t op_index = 0;
    friend bool operator==(const PlacementRef&, const PlacementRef&) = default;
};

// The placements of page `page_number` (from 1), in drawing order, depth first.
std::expected<std::vector<ImagePlacement>, ManipError> list_image_placements(const Document& document,
                                                                             std::uint32_t page_number);

// ---- listing from another reading of the same file ---------------------------------
//
// Besides the content it parses itself, the listing needs only a few facts
// of the document: the page's content bytes and /XObject names, and of each
// XObject drawn its kind, size, matrix, names and content. A reader of the
// same bytes other than the writable model (a viewer's read-only view) can
// give them, and the listing then finds the same placements with the same
// identities, without the model being read.

// What the listing reads of a font text is shown in as a clip (text render
// modes 4 to 7): each code's advance and the box all of the font's glyphs
// lie in about their origin, both in thousandths of the text size. Codes
// are one byte, or two (a Type 0 font under Identity-H or Identity-V,
// widths by CID). Written downwards (Identity-V), each glyph has its
// vertical origin at the pen, a position vector (vx, vy) away from the
// horizontal origin its box is about, and the pen moves by its w1y.
struct ClipFont {
    bool two_byte = false;
    bool vertical = false;
    std::vector<std::pair<std::uint32_t, double>> widths;  // sorted by code
    double default_width = 0;
    // By code: w1y, vx, vy; sorted by code. A code not listed has the
    // defaults: w1y and vy from `default_vertical` (/DW2: vy, w1y), vx half
    // its width.
    std::vector<std::pair<std::uint32_t, std::array<double, 3>>> vertical_metrics;
    std::array<double, 2> default_vertical{880, -1000};
    std::array<double, 4> bbox{};
    double width(std::uint32_t code) const;
    // w1y, vx and vy of a code.
    std::array<double, 3> vertical_metric(std::uint32_t code) const;
};

// A /XObject resource dictionary: the object a name refers to, when the
// entry is a reference.
class XObjectNames {
public:
    virtual ~XObjectNames() = default;
    virtual std::optional<ObjectId> find(std::string_view name) const = 0;
    // The font of that name in the same resources, when its glyphs' place
    // can be told; none otherwise (a text clip in it then narrows nothing).
    virtual std::optional<ClipFont> clip_font(std::string_view /*name*/) const { return std::nullopt; }
    // For each operation of a stream read with these resources, whether it
    // runs in marked content the default configuration of optional content
    // hides; empty when the reader does not judge it (nothing hidden).
    virtual std::vector<bool> hidden_operations(std::span<const Operation> /*operations*/) const { return {}; }
    // The fill alpha (/ca) the graphics state of that name in the same
    // resources (/ExtGState) sets; none when it sets none.
    virtual std::optional<double> fill_alpha(std::string_view /*name*/) const { return std::nullopt; }
};

struct XObjectFacts {
    enum class Kind { Image, Form, Other };
    Kind kind = Kind::Other;
    // An image's /Width and /Height (else /W, /H), as `dim` reads them.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool has_smask = false;
    // Its own /OC hides it under the default configuration.
    bool hidden = false;
    // A form's /Matrix (the identity when it has none or an unusable one).
    Matrix matrix{1, 0, 0, 1, 0, 0};
    // A form's /BBox in its own space, as stored (corners in any order);
    // none when it has no array of four numbers there.
    std::optional<std::array<double, 4>> bbox;
    // A form that is a transparency group (/Group with /S /Transparency):
    // its content starts opaque, and the whole is painted with the alpha in
    // force where it is painted.
    bool group = false;
    // A form's own /XObject names; null when the form has no usable
    // /Resources and draws with those of its caller.
    std::shared_ptr<const XObjectNames> resources;
};

class PlacementSource {
public:
    struct Page {
        // The content streams decoded and joined as page_content_bytes joins them.
        std::vector<std::uint8_t> content;
        // The page's effective /XObject names (own or inherited resources).
        std::shared_ptr<const XObjectNames> xobjects;
    };
    virtual ~PlacementSource() = default;
    // Page `page_number` (from 1); the model's refusals when it cannot be read.
    virtual std::expected<Page, ManipError> page(std::uint32_t page_number) const = 0;
    // The stream stored under the id; none when there is no such object or
    // it is no stream.
    virtual std::optional<XObjectFacts> xobject(ObjectId id) const = 0;
    // A form's decoded content, at most FORM_DECODE_LIMIT bytes; none when
    // it cannot be decoded.
    virtual std::optional<std::vector<std::uint8_t>> form_content(ObjectId id) const = 0;
};

// The listing over the writable model, as list_image_placements reads it.
class ModelPlacementSource final : public PlacementSource {
public:
    explicit ModelPlacementSource(const Document& document) : document_(document) {}
    std::expected<Page, ManipError> page(std::uint32_t page_number) const override;
    std::optional<XObjectFacts> xobject(ObjectId id) const override;
    std::optional<std::vector<std::uint8_t>> form_content(ObjectId id) const override;

private:
    const Stream* stream(ObjectId id) const;
    const Document& document_;
};

std::expected<std::vector<ImagePlacement>, ManipError> list_image_placements(const PlacementSource& source,
                                                                             std::uint32_t page_number);

struct Collected {
    ObjectId page;
    std::vector<Found> found;
};
std::expected<Collected, ManipError> collect(const Document& document, std::uint32_t page_number);

// ---- resource lookups ------------------------------------------------------------------

// A copy of the page's effective resources: its own /Resources or else the
// nearest ancestor's (at most 64 objects up); empty when there is none.
Dictionary inherited_resources(const Document& document, ObjectId page);
// The resources with /XObject replaced by a direct copy of the dictionary it
// names (an empty one when it names none).
Dictionary direct_xobjects(const Document& document, Dictionary resources);
// The reference under `name` in the direct /XObject dictionary.
std::optional<ObjectId> xobject_id(const Dictionary& resources, std::string_view name);
// A dictionary held or referenced. A stream gives none: its dictionary is
// not a resource dictionary (unlike pdf_redact::area_filter::dict_of, for
// which a stream's dictionary counts).
const Dictionary* dict_of(const Document& document, const Object& object);
std::optional<std::string_view> subtype(const Stream& stream);
// The Integer under k1, else under k2, clamped to 0 .. 2^32 − 1; else 0.
std::uint32_t dim(const Dictionary& dict, std::string_view k1, std::string_view k2);
std::array<double, 4> bbox_of(const Matrix& m);
// Six numbers of an array, held or referenced.
std::optional<Matrix> matrix_from_object(const Document& document, const Object& object);
// The font of that name in the resources' /Font, as a text clip reads it:
// a simple font by its /Widths, one of the standard fonts that states none
// and embeds no program (a Type 1 font, or a TrueType one under another
// name of it such as /Arial) by the standard widths its encoding gives, a
// Type 0 font under Identity-H or Identity-V (or an embedded CMap that maps
// as they do, written downwards by its /WMode) by its descendant's /W and
// /DW (and /W2 and /DW2); each with its descriptor's /FontBBox (a standard
// font without one, the standard font's box). None for any other: a Type 3
// font's glyphs clip nothing in this program's drawing (nor in pdftoppm's),
// so the picture after them is seen whole.
std::optional<ClipFont> clip_font_of(const Document& document, const Dictionary& resources, std::string_view name);
// Four numbers of an array (a rectangle), held or referenced.
std::optional<std::array<double, 4>> rect_from_object(const Document& document, const Object& object);
// The identity mixer: FNV-1a over a, b (each 8 bytes, least significant
// first) and the object's number (4 bytes) and generation (2 bytes).
std::uint64_t mix(std::uint64_t a, std::uint64_t b, std::optional<ObjectId> object);

// ---- editing -------------------------------------------------------------------------

// Moves and resizes the drawing so that its bounding box becomes the
// rectangle (x0, y0, x1, y1 in the coordinates of `bbox`, corners in either
// order). Answers the moved drawing's handle.
std::expected<PlacementRef, ManipError> set_placement_rect(Document& document, std::uint32_t page_number,
                                                           const PlacementRef& ref, std::array<double, 4> rect);

// Draws the image (JPEG or PNG bytes) in the drawing's place, fitted with
// its proportions and centred. Answers the new drawing's handle.
std::expected<PlacementRef, ManipError> replace_placement_image(Document& document, std::uint32_t page_number,
                                                                const PlacementRef& ref,
                                                                std::span<const std::uint8_t> image);

// Deletes the drawing (with its q cm … Q wrapper when it has one).
std::expected<void, ManipError> remove_placement(Document& document, std::uint32_t page_number,
                                                 const PlacementRef& ref);

}  // namespace pdf_manip::image_edit
