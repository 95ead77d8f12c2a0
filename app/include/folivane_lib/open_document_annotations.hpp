// The annotations of the open document: the listing, ids, comment text and
// the text markup over rectangles of a page. Positions are in the page's
// user space here; the commands convert from and to the displayed page's
// space at their boundary (folivane_lib::page_space).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/records/answer_records.hpp"

namespace folivane_lib::pdf_session {

using commands::AnnotationInfo;

// "annot-p{page}-{index}" as (page index, position in the page's /Annots);
// "Invalid annotation id: {}", "Invalid page in annotation id: {}" or
// "Invalid index in annotation id: {}" with the id as given.
std::expected<std::pair<std::uint32_t, std::size_t>, std::string> parse_annotation_id(std::string_view id);

// Where an annotation id points in the writable model.
struct LocatedAnnotation {
    ObjectId page;
    // The array object when the page's /Annots refers to one; none when the
    // array is held in the page dictionary itself.
    std::optional<ObjectId> annots_object;
    std::size_t index = 0;
    // The annotation object when the entry is a reference to it; none for a
    // dictionary held directly in the array.
    std::optional<ObjectId> annotation;
};

// Resolves the id: "Page {} not found", "Failed to get page object: {}",
// "Page {} has no /Annots array", "Unexpected /Annots value type",
// "Annotation index {} out of bounds (len {})".
std::expected<LocatedAnnotation, std::string> locate_annotation(const OpenDocument& doc, std::string_view id);

// The located annotation's dictionary for writing; none when the entry is
// neither a dictionary nor a reference to one.
folivane_objkit::object::Dictionary* annotation_dictionary_mut(OpenDocument& doc, const LocatedAnnotation& at);

// The page's annotations from the engine view, in /Annots order, rectangles
// in user space; empty beyond the last page.
std::vector<AnnotationInfo> get_page_annotations(const OpenDocument& doc, std::uint32_t page_index);
// get_page_annotations of every page, concatenated in page order.
std::vector<AnnotationInfo> get_all_annotations(const OpenDocument& doc);

// The answer of `get_annotations`: the records of one page, or of every
// page without an index, with their boxes in the displayed page's space.
nlohmann::ordered_json annotations_answer(const OpenDocument& doc, std::optional<std::uint32_t> page_index);

enum class MarkupKind : std::uint8_t { Highlight, Underline, StrikeOut };

// One annotation of the kind over the rectangles (user space, corners in
// either order): one quadrilateral each, /Rect their union, /C the colour,
// /F 4, /CA 0.4 for a highlight. Refuses an empty list ("At least one
// rectangle is required") and a page that does not exist before building
// anything ("Failed to add annotation to page: page {} out of range ...").
std::expected<void, std::string> add_text_markup(OpenDocument& doc, MarkupKind kind, std::uint32_t page_index,
                                                 std::span<const std::array<float, 4>> rects,
                                                 const std::array<float, 3>& color);
std::expected<void, std::string> add_highlight_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          std::span<const std::array<float, 4>> rects,
                                                          const std::array<float, 3>& color);
std::expected<void, std::string> add_underline_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          std::span<const std::array<float, 4>> rects,
                                                          const std::array<float, 3>& color);
std::expected<void, std::string> add_strikeout_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          std::span<const std::array<float, 4>> rects,
                                                          const std::array<float, 3>& color);

// Sets /Contents to the text as a PDF text string; a FreeText, the one kind
// whose appearance shows its contents, is drawn again. The other kinds keep
// their appearance.
std::expected<void, std::string> update_annotation_contents(OpenDocument& doc, std::string_view id,
                                                            std::string_view contents);

// ---- comments, shapes, ink and redaction marks (user space) -----------------

using Point = std::array<float, 2>;

// A sticky note with the icon "Comment" on [x, y, x + 24, y + 24], the text
// as its /Contents ("Failed to build comment annotation: {}", "Failed to add
// annotation to page: {}"). `changes`, when given, answers the undo step's
// record of what the edit changed (none: there is no such record): the view
// is then patched with those objects instead of rebuilt from the whole model.
std::expected<void, std::string> add_comment_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                        std::string_view text, float x, float y,
                                                        const std::function<const DocSnapshot*()>& changes = {});
// The comment's objects (its appearance, then the annotation) added to the
// document and the annotation's id, attached to no page.
std::expected<ObjectId, std::string> build_comment_annotation(folivane_objkit::document::Document& document,
                                                              std::string_view text, float x, float y);

// A comment added to a signed file, written from the file's newest revision
// alone: the page the index names is found through the tree's counts, the
// objects the comment changes are read (the page, its /Annots array) and the
// update appended after the signed bytes is what saving the whole opened
// document writes for the same call. `x` and `y` are in the displayed page's
// space, as the command takes them. None where the file must be opened whole
// for it (unsigned, encrypted, a table or page tree a full load would mend,
// an index beyond the pages): the caller then opens it.
std::optional<Bytes> comment_tail_from_head(std::span<const std::uint8_t> base, std::uint32_t page_index,
                                            std::string_view text, float x, float y, const FileBytesAt& read_at = {});
// Whether `updated` (a base with such a tail after it) reads back with the
// comment as the last entry of the page's /Annots, holding that text.
bool comment_reads_back(std::span<const std::uint8_t> updated, std::uint32_t page_index, std::string_view text);

// "rect" or "rectangle": a Square over the rectangle; "circle": a Circle in
// it; "line": a Line from (x0, y0) to (x1, y1), its rectangle the box of the
// two points widened by 1 along an axis where they coincide. The stroke width
// is clamped to 0.5 to 12.
std::expected<void, std::string> add_shape_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                      const std::array<float, 4>& rect, std::string_view shape_type,
                                                      float stroke_width, const std::array<float, 3>& color);

// A Redact mark: the rectangle, /IC [0 0 0], /CA 0.7, drawn as a black box
// at that opacity until the marks are applied. Over text on a slanted line
// it follows the lines: /QuadPoints of one turned quadrilateral a line
// piece, of the text whose glyph middles lie in the rectangle or, for a
// text selection, given by `selection_ends` (user space), of the text in
// reading order from the glyph at its first point to the glyph at its
// second.
std::expected<void, std::string> add_redaction_annotation(
    OpenDocument& doc, std::uint32_t page_index, const std::array<float, 4>& rect,
    const std::optional<std::array<double, 4>>& selection_ends = std::nullopt);

// An Ink drawing, one /InkList entry per path, its rectangle the box of all
// points widened by the width ("At least one stroke path is required").
std::expected<void, std::string> add_ink_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                    const std::vector<std::vector<Point>>& paths,
                                                    const std::array<float, 3>& color, float width);

// Removes the annotation's /Annots entry and the entry of the pop-up it names;
// objects left unreferenced go too unless the document keeps a signed original.
std::expected<void, std::string> delete_annotation(OpenDocument& doc, std::string_view id);

// Sets /C and draws the appearance again.
std::expected<void, std::string> update_annotation_color(OpenDocument& doc, std::string_view id,
                                                         const std::array<float, 3>& color);

// Sets /Rect to the normalised rectangle, carries the annotation's own
// geometry along and draws it again ("The annotation rectangle is too small"
// for a side under 1 point or a coordinate that is not finite).
std::expected<void, std::string> update_annotation_rect(OpenDocument& doc, std::string_view id,
                                                        const std::array<float, 4>& rect);

// ---- text boxes, stamps, placed images and visual signatures (user space) -
// Each builds its annotation with folivane_lib::annot_write and attaches it
// ("Failed to add text box to page: {}", "Failed to add stamp to page: {}",
// "Failed to add image to page: {}", "Failed to add signature to page: {}");
// a refusal leaves the document without anything it added, so no undo step
// follows.
std::expected<void, std::string> add_free_text_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          const std::array<float, 4>& rect, std::string_view text,
                                                          float font_size, const std::array<float, 3>& color);
std::expected<void, std::string> add_stamp_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                      const std::array<float, 4>& rect, std::string_view name);
std::expected<void, std::string> add_image_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                      const std::array<float, 4>& rect,
                                                      std::span<const std::uint8_t> image);
// The new picture fitted into the image stamp's box; the old image is pruned
// when the document keeps no signed original.
std::expected<void, std::string> replace_annotation_image(OpenDocument& doc, std::string_view id,
                                                          std::span<const std::uint8_t> image);
// With a font id the signature font is loaded first (its refusal answered);
// the signature is drawn from the paths when one holds a point, else typed in
// that font when the text is not blank, else typed in Helvetica-Oblique when
// a text is given; "Draw or type the signature first" otherwise.
std::expected<void, std::string> add_signature_annotation_with_font(
    OpenDocument& doc, std::uint32_t page_index, const std::array<float, 4>& rect, std::string_view signer,
    std::string_view date, const std::optional<std::vector<std::vector<Point>>>& paths,
    const std::optional<std::string>& text, const std::optional<std::string>& font_id);

// The /Rect of the located annotation (lower-left first); none when it has none.
std::optional<std::array<float, 4>> annotation_rect(const OpenDocument& doc, const LocatedAnnotation& at);
// Whether the annotation the id names has the flag NoRotate (/F bit 5), so
// that a turned page shows it upright; false for an id that does not resolve.
bool annotation_no_rotate(const OpenDocument& doc, std::string_view id);

}  // namespace folivane_lib::pdf_session
