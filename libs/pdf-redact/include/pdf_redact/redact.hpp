// What the caller asks to redact, and the image filters redaction refuses.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include <absl/container/flat_hash_map.h>

#include <vector>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_redact/error.hpp"
#include "pdf_redact/tounicode.hpp"

namespace pdf_redact::redact {

// One rectangle to redact on one page.
struct RedactionArea {
    // Counted from 1, in page-tree order.
    std::uint32_t page = 0;
    // Two opposite corners x0, y0, x1, y1 in the page's default user space
    // (before /Rotate), in any order.
    std::array<double, 4> rect{};
    // DeviceRGB fill of the box painted over the area, 0 to 1.
    std::array<double, 3> color{};
    // Caption drawn in white inside the box.
    std::optional<std::string> overlay_text;
    // For an area made around found text (`rect` is then that text's box
    // grown by a margin): the text's own box. A glyph whose width is known
    // goes when the middle of its body lies inside this box, not when a
    // tenth of it meets `rect`: the margin would otherwise take the letter
    // or the comma set next to the found text. Paths, images and the
    // painted box still use `rect`.
    std::optional<std::array<double, 4>> text_box;
    // The turn of the area's frame, in degrees counter-clockwise: `rect`
    // and `text_box` are upright in the page space turned by this angle
    // about its origin, so that a page point p lies in the area when p
    // turned back by the angle lies in `rect`. Text set on a slant gets a
    // box along its own baseline; an upright box over it would reach into
    // the lines beside it. 0 for an upright area.
    double angle = 0.0;
};

// The areas of `areas` grouped by their angle, upright ones first, each
// group in the order given: the page filter runs once per group, in the
// frame of its angle.
std::vector<std::vector<const RedactionArea*>> by_angle(std::span<const RedactionArea* const> areas);
// The matrix that carries page space into the frame of an area turned by
// `angle` degrees (the turn by the opposite angle); the identity for 0.
std::array<double, 6> frame_of(double angle);
// The matrix that carries that frame back into page space.
std::array<double, 6> unframe_of(double angle);

// Refuses an image whose /Filter (not followed through references: a name,
// or the names of an array) names Crypt: its samples cannot be read for the
// pixel work. Every other filter passes (JPEG 2000 and JBIG2 images are
// decoded like the rest).
std::expected<void, RedactError> check_image_filter(const folivane_objkit::object::Dictionary& image);

// ---- ToUnicode stripping -------------------------------------------------
//
// The fonts of a redacted page (and of the forms and appearances it draws)
// get ToUnicode maps that keep the mapping of every code the remaining
// content still shows and drop every other code, through private copies so
// that other pages keep their maps. The text that stays on the page stays
// searchable and readable; the codes only the removed glyphs used map to
// nothing (a font the container no longer shows at all keeps a map of no
// code). The
// maps written carry /XfaRedactionStub true, a marker other tools may
// already look for; it marks redaction's maps and has nothing to do with
// XFA. A map that cannot be read with certainty refuses the redaction.

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;

struct ResourcesSnapshot {
    Dictionary resources;
    std::optional<Dictionary> fonts;
    std::optional<Dictionary> xobjects;
};

struct FontStripPlan {
    std::string name;
    Dictionary font;
    tounicode::TounicodeCodes tounicode;
};

struct FormXObjectEntry {
    std::string name;
    ObjectId id;
};

struct PrivatePath {
    std::optional<ObjectId> fonts;
    std::optional<ObjectId> xobjects;
};

// Forms are followed this deep below a page.
inline constexpr int STRIP_FORM_DEPTH = 64;

std::optional<Dictionary> resolve_inherited_resources_clone(const Document& document, ObjectId node);
ResourcesSnapshot snapshot_from_resources_dict(const Document& document, Dictionary resources);
std::expected<std::vector<FontStripPlan>, RedactError> collect_strip_actions(const Document& document,
                                                                             const ResourcesSnapshot& snapshot);
PrivatePath materialize_private_path(Document& document, ObjectId container, bool is_form,
                                     const ResourcesSnapshot& snapshot, bool want_fonts, bool want_xobjects);
// The stub CMap text of the codes, as the stream holds it before any
// compression.
std::string stub_cmap_text(const tounicode::TounicodeCodes& codes);
ObjectId build_and_insert_stub_stream(Document& document, const tounicode::TounicodeCodes& codes);
// The number of fonts that received a stub in the container and the forms
// reached from it. `page_number` names the page in the refusal of forms
// nested deeper than STRIP_FORM_DEPTH.
// `page_operations`, for a page, are the operations its content streams
// decode to when the caller holds them already (in pieces read as one
// list); the content is read otherwise.
std::expected<std::size_t, RedactError> strip_tounicode_for_container(
    Document& document, ObjectId container, bool is_form, absl::flat_hash_map<ObjectId, ObjectId>& form_copies,
    std::uint32_t page_number,
    std::optional<std::span<const std::span<const folivane_objkit::content::Operation>>> page_operations =
        std::nullopt);

// The same for the appearance streams of the page's annotations, each
// through a copy of its own (appearances may be shared with other pages),
// recorded in `form_copies` with the forms.
std::expected<std::size_t, RedactError> strip_tounicode_for_annotations(
    Document& document, ObjectId page, absl::flat_hash_map<ObjectId, ObjectId>& form_copies, std::uint32_t page_number);

}  // namespace pdf_redact::redact

// ---- the driver ------------------------------------------------------------

namespace pdf_redact::redact {

using folivane_objkit::object::Object;

// Operations read as one list from pieces of the two lists that hold them.
// The page pass writes every operation that passes unchanged where it read
// it, and only those it makes or moves into a list of its own: a page has
// tens of thousands of operations, and moving each one up or down behind a
// removed or added one cost more than judging it. Move-only: the pieces
// point into the lists.
struct OperationPieces {
    using Operation = folivane_objkit::content::Operation;

    // The list the pass read; operations in no piece were given up.
    std::vector<Operation> read;
    std::vector<Operation> made;
    std::vector<std::span<const Operation>> pieces;

    OperationPieces() = default;
    OperationPieces(OperationPieces&&) noexcept = default;
    OperationPieces& operator=(OperationPieces&&) noexcept = default;
    OperationPieces(const OperationPieces&) = delete;
    OperationPieces& operator=(const OperationPieces&) = delete;

    std::size_t size() const;
    // The operations in one list of their own, moved there.
    std::vector<Operation> join() &&;
};

// What a redacted page draws once the redaction wrote its content: the
// operations its joined content streams decode to, with those streams as
// they were stored, so that a later reader can tell the operations still
// stand for the page (nothing rewrote its content since) and spare reading
// the content again.
struct WrittenContent {
    using Operation = folivane_objkit::content::Operation;
    using Pieces = std::vector<std::span<const Operation>>;

    ObjectId page;
    // In pieces, read as one list: the q, the filtered content (the pass's
    // own lists, not copied), then the Q and the boxes.
    std::vector<Operation> head;
    OperationPieces operations;
    std::vector<Operation> tail;
    // The page's content streams in drawing order, as stored then.
    std::vector<std::pair<ObjectId, Object>> streams;

    // The pieces, when the page's content streams are still those.
    std::optional<Pieces> current(const Document& document) const;
};

// What one successful apply did. The first four fields are what the
// application reports; the rest are for library callers.
struct RedactionReport {
    std::size_t areas_redacted = 0;
    std::size_t operations_removed = 0;
    std::size_t pages_affected = 0;
    bool metadata_cleaned = false;
    // Fonts that received a stub ToUnicode map (0 when the caller does that).
    std::size_t fonts_stubbed = 0;
    // Annotation objects replaced or removed (appearances, marks, pop-ups).
    std::size_t annotation_objects_replaced = 0;
    // The text each rewritten text operation of the page content lost, as
    // text extraction read it before the ToUnicode stubs; pages in order.
    std::vector<std::string> removed_texts;
    // The redacted page numbers, ascending.
    std::vector<std::uint32_t> pages;
    // Their page objects, in the same order (the redaction leaves the page
    // tree as it was).
    std::vector<ObjectId> page_objects;
    // For the pages whose content the redaction wrote, what they draw now,
    // in page order.
    std::vector<WrittenContent> written;
    // Every page of the document in order (page n at n - 1), none of which
    // has a thumbnail any more: what a later apply on the document as this
    // one left it may be given as its known pages.
    std::vector<ObjectId> page_order;
    // The trailer keys the redaction dropped (see drop_foreign_trailer_keys),
    // in the trailer's order.
    std::vector<std::string> trailer_keys_dropped;
    // Embedded font programs cut again to what the document still shows.
    std::size_t font_programs_cut = 0;
};

struct ApplyOptions {
    // The ToUnicode maps are left to the caller, which runs its own text
    // checks first and may remove more operations after them: each map then
    // keeps the codes of the content as it is finally written.
    bool leave_tounicode_to_caller = false;
    // The caller has already judged the form's XFA by its own test (a
    // packet with a template refused): an /XFA entry left is stale and is
    // removed from the redacted document instead of refusing.
    bool stale_xfa_checked = false;
    // The objects the redaction leaves unreachable are left for the caller
    // to drop after its own changes (by default they are dropped at the end).
    bool leave_unreachable_to_caller = false;
    // Whether the report keeps what each page whose content the redaction
    // wrote draws now (RedactionReport::written): a caller that reads the
    // pages again in its own way spares the memory of every page's
    // operations held to the end.
    bool keep_written = true;
    // The document's pages in order, as the report of an earlier apply gave
    // them, when the caller knows the document has not changed since that
    // apply ended: no page then has a thumbnail, and the page tree is not
    // walked again. Without it (or when it no longer fits the document)
    // the tree is walked.
    const std::vector<ObjectId>* known_pages = nullptr;
    // When given, receives the number of the page whose own area pass
    // refused (text it cannot place, content it cannot read), so that a
    // caller may try again without that page's areas. Untouched by any other
    // refusal.
    std::uint32_t* refused_page = nullptr;
};

// Drops every trailer key but those whose objects a reader reaches (the
// catalog, the document information, the encryption dictionary, the file
// identifier) and those the writer makes again: a redacted document keeps
// nothing only a custom key reaches (a test suite's /QTest, a hybrid file's
// /AdditionalStreams holding its whole editable source), where the
// redacted text would survive unseen. Gives the keys dropped, in order.
std::vector<std::string> drop_foreign_trailer_keys(Document& document);

// Catalog /XFA or /AcroForm /XFA present, whatever its value.
bool has_xfa(const Document& document);
// The ids of the page's content streams in drawing order (empty when the
// page or its /Contents is missing).
std::expected<std::vector<ObjectId>, RedactError> resolve_content_streams(const Document& document, ObjectId page);
// Arrays are followed through references at most this deep.
inline constexpr int CONTENT_ARRAY_DEPTH = 64;
std::expected<std::vector<ObjectId>, RedactError> flatten_content_refs(const Document& document, const Object& value);
std::vector<ObjectId> get_page_annotation_ids(const Document& document, ObjectId page);
std::optional<double> as_number(const Object& value);
// The clean metadata packet; with `pdfaid` (part, conformance) the PDF/A
// identification the old packet claimed.
std::string metadata_packet(const std::optional<std::pair<std::string, std::string>>& pdfaid);
// The PDF/A part and conformance an XMP packet claims, when both read as
// a number and a letter.
std::optional<std::pair<std::string, std::string>> read_pdfaid(std::string_view xmp);

class Redactor {
public:
    std::vector<RedactionArea> areas;

    // Redacts a copy of the document and puts it in place only when every
    // step succeeded: on an error the document is as it was.
    std::expected<RedactionReport, RedactError> apply(Document& document, ApplyOptions options = {}) const;
    // The same work done on the document itself, for a caller that holds
    // its own copy of the state before: on an error the document is left
    // part-done and the caller must put its copy back.
    std::expected<RedactionReport, RedactError> apply_in_place(Document& document, ApplyOptions options = {}) const;
};

}  // namespace pdf_redact::redact
