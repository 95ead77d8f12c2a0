// The annotation builder: one markup annotation described as plain fields,
// written into the writable model as its appearance (a form XObject with the
// resources it needs) and its annotation dictionary. Attaching it to a page
// is a separate step (page_attach).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_annot/appearance_writer.hpp"
#include "pdf_annot/error.hpp"

namespace pdf_annot::builder {

using appearance_writer::AppearanceStreamBuilder;
using appearance_writer::Rgb;
using error::AnnotBuildError;
using folivane_objkit::object::ObjectId;

// The subtypes the builder makes; the /Subtype written is the kind's name.
enum class AnnotationKind : std::uint8_t {
    Square,
    Circle,
    Line,
    Highlight,
    Underline,
    StrikeOut,
    Squiggly,
    FreeText,
    Text,
    Stamp,
    Ink,
    Polygon,
    PolyLine,
    Link,
};
std::string_view kind_name(AnnotationKind kind);
std::optional<AnnotationKind> kind_from_name(std::string_view name);

enum class LineEnding : std::uint8_t {
    None,
    Square,
    Circle,
    Diamond,
    OpenArrow,
    ClosedArrow,
    Butt,
    ROpenArrow,
    RClosedArrow,
    Slash,
};
std::string_view line_ending_name(LineEnding ending);
std::optional<LineEnding> line_ending_from_name(std::string_view name);

enum class NoteIcon : std::uint8_t { Comment, Key, Note, Help, NewParagraph, Paragraph, Insert };
std::string_view note_icon_name(NoteIcon icon);

// Draws an appearance in place of the built-in drawing; used once.
using AppearancePainter = std::function<void(AppearanceStreamBuilder&)>;

// Every coordinate is in the page's user space, in points.
struct AnnotationBuilder {
    AnnotationKind subtype = AnnotationKind::Square;
    // x1, y1, x2, y2 as given (not normalised).
    std::array<double, 4> rect{};
    std::uint32_t flags = 0;
    // Also the appearance's stroke colour (black when absent).
    std::optional<Rgb> color;
    std::optional<Rgb> interior_color;
    // Also puts the appearance under an ExtGState.
    std::optional<double> opacity;
    std::optional<std::string> contents;
    std::optional<std::vector<double>> quad_points;
    std::optional<std::array<double, 4>> line;
    std::optional<std::pair<LineEnding, LineEnding>> line_endings;
    std::optional<std::vector<std::vector<double>>> ink_list;
    std::optional<std::vector<double>> vertices;
    double border_width = 1.0;
    std::optional<std::vector<double>> dash_pattern;
    std::optional<std::string> default_appearance;
    std::optional<std::int64_t> quadding;
    std::optional<std::string> name;
    std::optional<std::string> uri;
    std::optional<std::string> destination;
    std::optional<AppearancePainter> appearance_painter;
};

// A Text annotation (sticky note) with the icon's name, /F 4 and border 1.
AnnotationBuilder sticky_note(const std::array<double, 4>& rect, NoteIcon icon);

// Draws the appearance and adds it, with the ExtGState and font it needs, to
// the document; answers the form XObject's id. Takes the painter out of the
// builder. InvalidRect (nothing added) for a rectangle without area.
std::expected<ObjectId, AnnotBuildError> appearance_stream(AnnotationBuilder& builder,
                                                           folivane_objkit::document::Document& document);

// appearance_stream, then the annotation dictionary as a new object (its id
// answered). On failure nothing is added.
std::expected<ObjectId, AnnotBuildError> build(AnnotationBuilder builder,
                                               folivane_objkit::document::Document& document);

// A builder filled from an existing annotation's entries (/Subtype, /Rect,
// /F, /C, /IC, /CA, /Contents, /QuadPoints, /L, /LE, /InkList, /Vertices,
// /BS, /DA, /Q, /Name; references followed), so that appearance_stream draws
// it again after an edit. None when /Subtype is not one of the builder's
// kinds or /Rect is not four numbers.
std::optional<AnnotationBuilder> builder_from_dictionary(const folivane_objkit::document::Document& document,
                                                         const folivane_objkit::object::Dictionary& annotation);

namespace page_attach {

// Appends a reference to the annotation to the /Annots of page `page_number`
// (from 1, page-tree order): a new array when there is none or it is unusable,
// the referenced array updated in place when /Annots is a reference to one.
// PageOutOfRange or PageDictionary; the document is unchanged on failure.
std::expected<void, AnnotBuildError> add_annotation_to_page(folivane_objkit::document::Document& document,
                                                            std::uint32_t page_number, ObjectId annotation);
// The same for the page dictionary under `page`, found by the caller (an
// update built from a file's newest revision knows the page without a walk
// of the whole tree). PageDictionary when it is no dictionary.
std::expected<void, AnnotBuildError> add_annotation_to_page_object(folivane_objkit::document::Document& document,
                                                                   ObjectId page, ObjectId annotation);

}  // namespace page_attach

}  // namespace pdf_annot::builder
