// Editing a page's drawing instructions as a list of operations.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::content_editor {

using folivane_objkit::content::Operation;
using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;

class ContentEditor {
public:
    ContentEditor() = default;
    explicit ContentEditor(std::vector<Operation> operations) : operations(std::move(operations)) {}

    // Decoded content bytes read leniently, each inline image one operation.
    static std::expected<ContentEditor, ManipError> from_stream(std::span<const std::uint8_t> bytes);

    // Content bytes of the operations. A BI operation is written as BI, its
    // dictionary without /Length, ID, its data and EI. Failures: "content
    // encode: {}", or "inline image operation has no payload".
    std::expected<std::vector<std::uint8_t>, ManipError> encode() const;

    std::vector<Operation> operations;
    // Bytes at the end of the source that the lenient reading could not
    // understand. Encoding refuses while this is not 0: writing back would
    // drop them without a word.
    std::size_t unparsed_bytes = 0;
};

// The ids of a page's content streams in order: /Contents as a reference, or
// the references of a /Contents array (held directly or behind a
// reference). Empty when the page or the entry is missing or of another kind.
std::vector<ObjectId> get_content_stream_ids(const Document& document, ObjectId page);

// The page's content streams decoded and joined with line feeds (a stream
// may end inside a comment, which the line feed closes).
std::expected<std::vector<std::uint8_t>, ManipError> page_content_bytes(const Document& document,
                                                                        std::uint32_t page_number);

// The same for a page whose object the caller has found already, without
// the walk of the page tree that finding it by number takes.
std::expected<std::vector<std::uint8_t>, ManipError> page_content_bytes(const Document& document, ObjectId page);

// An editor over the page's content: page_content_bytes read leniently.
std::expected<ContentEditor, ManipError> editor_for_page(const Document& document, std::uint32_t page_number);
std::expected<ContentEditor, ManipError> editor_for_page(const Document& document, ObjectId page);

// Encodes the editor and makes it the page's only content stream: the first
// existing content stream is reused (else a new object is made), Flate at
// level 6 when that is smaller. On failure the page is unchanged.
std::expected<void, ManipError> write_editor_to_page(Document& document, std::uint32_t page_number,
                                                     const ContentEditor& editor);
// The same for a page already found (its id): the tree is walked once, to
// learn whether another page draws the stream.
std::expected<void, ManipError> write_editor_to_page_object(Document& document, ObjectId page,
                                                            const ContentEditor& editor);

// The bytes with every inline image (BI through EI) replaced by one line
// feed, and the removed segments in order, each exactly as it stood.
std::pair<std::vector<std::uint8_t>, std::vector<std::vector<std::uint8_t>>> strip_inline_images(
    std::span<const std::uint8_t> bytes);

// The graphics and text state in force before one operation, as far as
// text formatting needs it.
struct GraphicsSnapshot {
    // The font resource name and size of the last Tf (empty and 0 before any).
    std::string font;
    double font_size = 0.0;
    // The fill colour as RGB. For a colour space other than DeviceGray,
    // DeviceRGB and DeviceCMYK it is the last RGB known, flagged approximate.
    std::array<float, 3> fill{0.0F, 0.0F, 0.0F};
    bool fill_approximate = false;
    // What restoring the fill colour takes: the operation that set it (none
    // while the initial black holds) and the colour space the last cs set
    // (empty when none did, DeviceGray then being in force).
    std::optional<Operation> fill_operation;
    std::string fill_space;
    // How many q are open, and whether the operation stands inside BT ... ET.
    std::size_t q_depth = 0;
    bool in_text_object = false;
};

class GraphicsStateTracker {
public:
    // One snapshot per operation: the state before it. q and Q nest (a Q
    // without its q leaves the state as it is); BT and ET change neither the
    // font nor the colour, which belong to the graphics state.
    static GraphicsStateTracker from_operations(std::span<const Operation> operations);

    std::vector<GraphicsSnapshot> states;
};

using Matrix = std::array<double, 6>;
// The product of two affine matrices, `a` applied first.
Matrix multiply_matrix(const Matrix& a, const Matrix& b);

}  // namespace pdf_manip::content_editor
