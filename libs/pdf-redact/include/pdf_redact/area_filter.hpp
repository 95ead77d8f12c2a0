// The area filter's foundations: readers that look through references, and
// the strict decoding of page and form content, which refuses instead of
// trusting content it cannot read completely.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <memory>
#include <span>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_redact/error.hpp"
#include "pdf_redact/redact.hpp"

namespace pdf_redact::area_filter {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;

// ---- readers -----------------------------------------------------------

// References are followed for at most this many lookups.
inline constexpr int RESOLVE_LOOKUPS = 8;

// The value behind a reference (at most eight lookups); when a lookup fails,
// the value reached so far (the reference itself at the first step). A
// non-reference is returned as it is. Never fails.
const Object& resolve(const Document& document, const Object& value);
// The value of `key`, followed through `resolve`; none when absent.
const Object* get(const Document& document, const Dictionary& dict, std::string_view key);
// After `resolve`: an integer or a real as a double.
std::optional<double> number(const Document& document, const Object& value);
// After `resolve`: the dictionary, or a stream's dictionary (unlike
// pdf_manip::image_edit::dict_of, for which a stream gives none).
const Dictionary* dict_of(const Document& document, const Object& value);

// ---- strict decoding ---------------------------------------------------

// Each decoding step may give at most this many bytes.
inline constexpr std::size_t DECODE_CAP = 268'435'456;

// The ids of the page's content streams in drawing order, each checked to
// reach a stream. Refusals name the page and the object.
std::expected<std::vector<ObjectId>, RedactError> content_stream_ids(const Document& document,
                                                                     std::uint32_t page_number, ObjectId page);
// A stream's content through its filters: FlateDecode, LZWDecode and
// ASCII85Decode by the object model in strict mode with the cap passed in,
// ASCIIHexDecode and RunLengthDecode by our own decoders; any other filter
// is refused. The error is the reason.
std::expected<Bytes, std::string> content_bytes(const Document& document, const Stream& stream);
// One library step: `filter` (full or short name) over `bytes` with the
// optional parameters (their values followed through references).
std::expected<Bytes, std::string> objkit_strict(const Document& document, std::string_view filter, Bytes bytes,
                                                const Dictionary* params);
// The page's content streams decoded and joined by line feeds.
std::expected<Bytes, RedactError> page_content_strict(const Document& document, std::uint32_t page_number,
                                                      ObjectId page);
// Every content stream of the page and every Form XObject reachable from
// `resources` (32 levels deep, each form once) decodes strictly.
std::expected<void, RedactError> check_page_decodes(const Document& document, std::uint32_t page_number, ObjectId page,
                                                    const Dictionary& resources);
// The operations of decoded content, each inline image one operation. A
// tail the content reader cannot read is never kept: one that can draw
// nothing (a literal string left open to the end, which swallows the rest
// in every reader) is left out and `tail_left_out` set, so that the content
// is written back without it; any other is refused with the reason, since
// what other readers draw from it cannot be told.
struct ReadContent {
    std::vector<folivane_objkit::content::Operation> operations;
    bool tail_left_out = false;
};
std::expected<ReadContent, std::string> read_content(std::span<const std::uint8_t> bytes);

// A replacement stream: /DecodeParms and /Length removed, /Filter
// /FlateDecode, the content deflated at level 6. Not stored.
Stream flate_stream(Dictionary dict, std::span<const std::uint8_t> content);

// The decoders of our own, exposed for their tests.
std::expected<Bytes, std::string> ascii_hex_decode(std::span<const std::uint8_t> data);
std::expected<Bytes, std::string> run_length_decode(std::span<const std::uint8_t> data);

}  // namespace pdf_redact::area_filter

namespace pdf_redact::area_filter {

// ---- glyph metrics -----------------------------------------------------

// How a shown string splits into codes.
enum class CodeLayout : std::uint8_t {
    OneByte,     // simple fonts
    TwoByteCid,  // Type0 with Identity-H: two bytes, big-endian, the code is the CID
    ByCMap,      // Type0 with another CMap that can be read: its code spaces, its CIDs
    Unsplit,     // any other Type0 encoding: the whole string is one unit of open width
};

// The widths (glyph units) and vertical extent of a font's glyphs, read from
// its dictionaries alone; a fallback width stands where the font gives
// none. Shared, immutable once built.
struct FontMetrics {
    std::optional<double> missing_width;
    std::optional<double> default_width;
    // Why text in this font cannot be placed (Type 3, vertical writing).
    std::optional<std::string> refusal;
    std::uint32_t first_char = 0;
    // NaN where the array holds something other than a number.
    std::optional<std::vector<double>> widths;
    absl::flat_hash_set<std::uint32_t> differences;
    absl::flat_hash_map<std::uint32_t, double> cid_widths;
    // Widths of codes 32 to 126 of a standard font.
    const std::array<std::uint16_t, 95>* standard_widths = nullptr;
    // Widths of codes 128 to 255 of a standard font through its Latin
    // encoding, 0 where the encoding names no glyph of the font: an accented
    // letter measured at the fallback width made every glyph after it on the
    // line a guess, and an area over a word took the letters beside it.
    const std::array<std::uint16_t, 128>* standard_high_widths = nullptr;
    std::uint16_t quote_width = 0;
    double fallback_width = 1200.0;
    // The font dictionary the metrics were read from, for decoding the text
    // of removed glyphs (none for the empty stand-in).
    std::shared_ptr<const Dictionary> source;
    // That font read for decoding, once a glyph of it is removed.
    mutable std::shared_ptr<const pdf_manip::text_run::RunFont> run_font;
    double ascent = 950.0;
    // The font's deepest descender. The area filter leaves it out of the
    // boxes it judges glyphs by: see show_text.
    double descent = -250.0;
    CodeLayout code_layout = CodeLayout::OneByte;
    // The encoding CMap of a `ByCMap` font.
    std::shared_ptr<const pdf_font::cmap::CMap> cid_encoding;
};

// A code's width w with its lower bound k (k == w: the width is exact).
struct CodeWidth {
    double width = 0.0;
    double lower = 0.0;
};

FontMetrics build_font(const Document& document, const Dictionary& font);
std::pair<double, double> vertical_extent(const Document& document, const Dictionary* descriptor,
                                          const Dictionary& font);
// The ascent and descent (in thousandths of an em) of the glyphs of the font
// dictionary `font`, as build_font reads them (a composite font's from its
// descendant, a Type 3 font's from its box through its matrix); none for a
// Type 3 font whose glyphs cannot be bounded.
std::optional<std::pair<double, double>> font_vertical_extent(const Document& document, const Dictionary& font);
// CIDs above this take no width from /W: a range may name every CID there is.
inline constexpr std::uint32_t CID_WIDTH_LIMIT = 131'072;

// The widths of a CIDFont's /W elements (`pdf_font::cid_metrics`, CIDs up to
// CID_WIDTH_LIMIT) into `widths`.
void parse_cid_widths(const Document& document, std::span<const Object> elements,
                      absl::flat_hash_map<std::uint32_t, double>& widths);
bool is_latin_base_encoding(std::string_view name);
// The width of a one- or two-byte code as the filter reads it; for
// `Unsplit` fonts the width of a whole string of `length` bytes.
CodeWidth code_width(const FontMetrics& metrics, std::uint32_t code, std::size_t length = 1);
// The standard width table of a /BaseFont name (subset prefix removed by
// the caller) and its quote width, or none.
std::optional<std::pair<const std::array<std::uint16_t, 95>*, std::uint16_t>> standard_table(std::string_view name);

}  // namespace pdf_redact::area_filter

namespace pdf_redact::area_filter {

// ---- filter state and geometry -----------------------------------------

using Matrix = std::array<double, 6>;
using Rect = std::array<double, 4>;
using Point = std::array<double, 2>;
using SharedMetrics = std::shared_ptr<const FontMetrics>;

// A form's /Matrix (forms, appearances, soft mask groups): the identity when
// absent, none when it is not six numbers (each caller words its refusal).
std::optional<Matrix> form_matrix(const Document& document, const Dictionary& dict);

// The areas of one page, normalised: x0 <= x1, y0 <= y1.
struct Areas {
    std::vector<Rect> rects;
    // Per rectangle, the normalised box of the found text it was made
    // around (see RedactionArea::text_box), or none.
    std::vector<std::optional<Rect>> text_boxes = {};
    // Page space into the frame the rectangles are upright in (the frame
    // of the areas' common angle): the filter starts its CTM here.
    Matrix frame{1, 0, 0, 1, 0, 0};

    // The areas of one angle (that of the first; see redact::by_angle).
    static Areas from(std::span<const redact::RedactionArea* const> areas);
    // The corners of a page-space rectangle in the areas' frame.
    std::array<Point, 4> in_frame(const Rect& page_rect) const;
    // Whether the bounding box of the quadrilateral meets a rectangle
    // (closed intervals: a shared edge or corner meets).
    bool touches(const std::array<Point, 4>& quad) const;
};

// The part of the graphics state the filter tracks.
struct GState {
    std::optional<Rect> clip;
    SharedMetrics font = std::make_shared<const FontMetrics>();
    Matrix ctm{1, 0, 0, 1, 0, 0};
    double line_width = 1.0;
    double font_size = 0.0;
    double char_spacing = 0.0;
    double word_spacing = 0.0;
    double horizontal_scaling = 1.0;  // Tz / 100
    double leading = 0.0;
    double rise = 0.0;
};

struct Filtered;
struct FilteredInPlace;
struct Container;
using redact::OperationPieces;
using OperationSpans = std::span<const std::span<const folivane_objkit::content::Operation>>;

// The filter of one page or annotation with its running results.
struct Filter {
    // Image and Form XObjects whose drawing was redirected to a replacement.
    std::vector<ObjectId> replaced;
    // The forms being filtered now, outermost first.
    std::vector<ObjectId> form_stack;
    // Where the filter works ("page 3", "page 3, Form XObject 12 0 R").
    std::string context;
    const Areas* areas = nullptr;
    std::size_t text_ops_rewritten = 0;
    // The text of the glyphs each rewritten text operation lost, decoded as
    // text extraction reads the font (before any ToUnicode stub), in the
    // order the operations were rewritten; operations whose glyphs read as
    // nothing are left out.
    std::vector<std::string> removed_texts;

    // "area redaction refused: {reason} ({context})".
    RedactError refuse(std::string_view reason) const;
    // The values of the operands that are numbers, in order.
    static std::vector<double> path_points(std::span<const Object> operands);

    // Filters one decoded content stream against the areas: what is drawn
    // under them goes, everything else stays where it was. Replacement
    // objects are added to the document; no existing object is changed.
    std::expected<Filtered, RedactError> filter(Document& document,
                                                std::span<const folivane_objkit::content::Operation> operations,
                                                Container& container, GState state);
    // The same for operations the caller gives up: those that pass unchanged
    // are moved, not copied.
    std::expected<Filtered, RedactError> filter(Document& document,
                                                std::vector<folivane_objkit::content::Operation>&& operations,
                                                Container& container, GState state);
    // The same, written over the list given up: what passes unchanged
    // stays where it was read, in the pieces of the result.
    std::expected<FilteredInPlace, RedactError> filter_in_place(
        Document& document, std::vector<folivane_objkit::content::Operation>&& operations, Container& container,
        GState state);
    // The same when only the counts are wanted (the proof's second pass):
    // the operations are not kept, and those of marked content not cleaned,
    // so the result has no operations and `changed` may miss that cleaning.
    // Forms the content draws are filtered in full, as above.
    std::expected<Filtered, RedactError> count(Document& document,
                                               std::vector<folivane_objkit::content::Operation>&& operations,
                                               Container& container, GState state);
    // The same over operations the caller only lends, in pieces read as
    // one list: those a path gathers are copied, every other one is only
    // counted.
    std::expected<Filtered, RedactError> count(Document& document, OperationSpans pieces, Container& container,
                                               GState state);
    // A filtered copy of the form drawn with `matrix` (its /Matrix combined
    // with the caller's), with its removal count; none when nothing of it
    // lies under an area.
    std::expected<std::optional<std::pair<ObjectId, std::size_t>>, RedactError> filter_form(
        Document& document, ObjectId form, const Dictionary& form_dict, const Matrix& matrix, const GState& state,
        const Container& caller);
};

// The result of one filtering call.
struct Filtered {
    std::vector<folivane_objkit::content::Operation> operations;
    std::size_t removed = 0;
    bool changed = false;
};

struct FilteredInPlace {
    OperationPieces operations;
    std::size_t removed = 0;
    bool changed = false;
};

// "area redaction refused: {}".
RedactError refuse(std::string_view text);
// One operand as a double (a real at single precision), or none when it is
// not a number. Inline: both passes ask it of nearly every operand.
inline std::optional<double> number_value(const Object& value) {
    if (const std::int64_t* i = value.if_integer()) return static_cast<double>(*i);
    if (const double* d = value.if_real()) return static_cast<double>(static_cast<float>(*d));
    return std::nullopt;
}
// Every operand as a double, or none when one is not a number.
std::optional<std::vector<double>> nums(std::span<const Object> operands);
// The last six operands as a matrix when there are six and all are numbers.
std::optional<Matrix> matrix_operands(std::span<const Object> operands);
// M x N: M applied first.
Matrix mul(const Matrix& m, const Matrix& n);
// The corners (x0, y0), (x1, y0), (x1, y1), (x0, y1) through the matrix.
std::array<Point, 4> quad(const Matrix& m, const Rect& rect);

// ---- resource containers -----------------------------------------------

// The bookkeeping of one filtered content stream and its resources: Do
// operators pointed at replacement copies without touching the shared
// XObjects, the fonts' metrics by name, the shadings removed.
struct Container {
    Dictionary resources;
    Dictionary xobjects;
    absl::flat_hash_set<std::string> redirected;
    absl::flat_hash_map<std::string, SharedMetrics> fonts;
    // An image's replacements by the placement they were made for: the
    // pixels blackened depend on where the image is drawn, so only a Do with
    // the same matrix shares a replacement.
    absl::flat_hash_map<ObjectId, std::vector<std::pair<Matrix, std::string>>> image_copies;
    absl::flat_hash_set<std::string> removed_shadings;
    // Graphics states whose soft mask was filtered, by the matrix the mask
    // was placed with (the CTM at its gs): the copy's name under /ExtGState.
    absl::flat_hash_map<std::string, std::vector<std::pair<Matrix, std::string>>> mask_copies;
    // The /ExtGState entries with the copies added, read once a copy is made,
    // and the names the copies stand in for.
    std::optional<Dictionary> ext_gstates;
    absl::flat_hash_set<std::string> redirected_gstates;
    std::optional<ObjectId> owner;
    bool xobjects_changed = false;

    Container(const Document& document, Dictionary resources, std::optional<ObjectId> owner);

    // Adds the replacement under the first free name "{name}_R{n}" (n from
    // 1) and gives that name.
    std::string add_xobject(std::string_view name, ObjectId replacement);
    // The same for a graphics state dictionary under /ExtGState.
    std::string add_ext_gstate(const Document& document, std::string_view name, Dictionary replacement);

    struct Finished {
        // The resources when something in them changed.
        std::optional<Dictionary> resources;
        // References of removed shadings nothing paints any more.
        std::vector<ObjectId> shadings;
    };
    // Writes the pruned /XObject and /Shading, and /ExtGState with its
    // copies, back into the resources.
    Finished finish(const Document& document, std::span<const folivane_objkit::content::Operation> operations) &&;
    // The same over operations in pieces read as one list.
    Finished finish(const Document& document, OperationSpans pieces) &&;
};

// The normalised /BBox of a form or appearance stream dictionary.
std::optional<Rect> form_bbox(const Document& document, const Dictionary& stream_dict);

// ---- the area filter ---------------------------------------------------
//
// Glyphs are removed whole, and each removed glyph's advance is kept as a
// TJ adjustment so that the glyphs after it stay where they were. The width
// of a redacted word therefore survives in the file; short redacted names
// can be guessed from it. Paths are judged subpath by subpath; images lose
// only the pixels whose centres lie under an area.

// /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray
// /BitsPerComponent 8: the stand-in for an image that cannot be decoded.
Dictionary black_image_dict();
// References to `id` held by `value` (arrays, dictionaries, stream
// dictionaries; never stream content).
std::size_t count_refs(const Object& value, ObjectId id);

// Images larger than this many pixels are not blackened pixel by pixel.
inline constexpr std::uint64_t IMAGE_PIXEL_LIMIT = std::uint64_t{1} << 26;

// How an image's pixels under the areas are replaced.
enum class PixelFill : std::uint8_t {
    Black,   // the colour space's black
    Opaque,  // a soft mask's or stencil mask's opaque value
};
// The image stream `image` drawn with `matrix` (the unit square in page
// space) with every sample whose pixel centre lies inside an area set to
// `fill`, as a new unstored Flate stream of the same size, colour space and
// depth (other colour spaces become 8-bit RGB); its /SMask and /Mask images
// are treated the same way as new objects. None when the image cannot be
// decoded or is too large.
std::optional<Stream> blacken_image(Document& document, ObjectId image, const Matrix& matrix, const Areas& areas,
                                    PixelFill fill = PixelFill::Black);
// The same for an inline image (its abbreviated dictionary); the result is
// an inline image of the same size with /F /Fl, or none.
std::optional<Stream> blacken_inline_image(const Document& document, const Stream& image, const Dictionary& resources,
                                           const Matrix& matrix, const Areas& areas);

// ---- the page pass -----------------------------------------------------

// A copy of the page's resources: its own /Resources, else the nearest
// ancestor's; empty when there are none.
Dictionary page_resources(const Document& document, ObjectId page);

struct PageResult {
    // Objects the pass made superfluous: candidates for `drop_orphans`.
    std::vector<ObjectId> replaced;
    std::size_t removed = 0;
    std::size_t text_ops_rewritten = 0;
    std::vector<std::string> removed_texts;
    // The operations the page's content now holds, when the pass rewrote it.
    std::optional<OperationPieces> content;
};

std::expected<PageResult, RedactError> redact_page_counting(Document& document, std::uint32_t page_number,
                                                            ObjectId page, Dictionary resources,
                                                            std::span<const redact::RedactionArea* const> areas);
// The text operations a second pass would still rewrite, run on a copy of
// the page's own objects (the document is not changed). 0 after a complete
// first pass.
std::expected<std::size_t, RedactError> text_left_under(const Document& document, std::uint32_t page_number,
                                                        ObjectId page, Dictionary resources,
                                                        std::span<const redact::RedactionArea* const> areas);
// The same over `content`, the operations the first pass wrote to the page
// (the pieces of its PageResult::content, lent), instead of the stored
// content read again.
std::expected<std::size_t, RedactError> text_left_under(const Document& document, std::uint32_t page_number,
                                                        ObjectId page, Dictionary resources,
                                                        std::span<const redact::RedactionArea* const> areas,
                                                        OperationSpans content);
// ---- annotations -------------------------------------------------------

// The page's annotation references in /Annots order (direct annotation
// dictionaries are not listed).
std::vector<ObjectId> page_annot_ids(const Document& document, ObjectId page);
// An appearance stream's /Matrix (identity when absent); refused when it
// is not six numbers.
std::expected<Matrix, RedactError> appearance_matrix(const Document& document, const Dictionary& stream_dict);
// A redacted copy of one appearance stream drawn into `rect` (normalised
// /Rect), or none when nothing of it lies under an area; the old id is
// then in the filter's `replaced` list. `frame` carries page space into
// that of the filter's areas (Areas::frame).
std::expected<std::optional<ObjectId>, RedactError> redact_appearance(Document& document, Filter& filter,
                                                                      ObjectId appearance, const Rect& rect,
                                                                      const Matrix& frame = {1, 0, 0, 1, 0, 0});
// The annotations of a page that meet an area lose their texts and field
// values and have their appearances filtered; those wholly inside one area
// (form widgets excepted) go with their pop-ups. Gives the objects made
// superfluous, candidates for `drop_orphans`.
std::expected<std::vector<ObjectId>, RedactError> redact_annotations(
    Document& document, std::uint32_t page_number, ObjectId page, std::span<const redact::RedactionArea* const> areas);

// Removes the candidates nothing reachable from the trailer refers to.
void drop_orphans(Document& document, std::span<const ObjectId> candidates);
void drop_unreachable(Document& document);

}  // namespace pdf_redact::area_filter
