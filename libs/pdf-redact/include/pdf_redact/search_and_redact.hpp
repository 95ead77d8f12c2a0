// Search redaction: every occurrence of a searched text in the characters
// text extraction sees on the pages, redacted with the area redaction, then
// proven gone, and its copies outside the page content masked.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_redact/error.hpp"
#include "pdf_redact/search_redact.hpp"

namespace pdf_redact::search_redact {

using folivane_objkit::document::Document;

struct RedactSearchOptions {
    // Pages to search, from 1, in this order (a page listed twice is
    // searched twice); none means every page in order.
    std::optional<std::vector<std::uint32_t>> pages;
    // Caption of every box.
    std::optional<std::string> overlay_text;
    std::array<double, 3> color{};
    bool case_sensitive = true;
    bool regular_expression = false;
    // A match must not have a letter, a digit or an underscore right before
    // or after it ("readline" finds "readline()" but not "readlines").
    bool whole_words = false;
    // Which matches to redact, by their place in the document's order of
    // matches (find_matches); none means every match. The others stay on
    // their pages, and the text-operation removal leaves their pages'
    // content to the boxes alone.
    std::optional<std::vector<std::size_t>> only;
    // The caller has judged the document's XFA by its own test (a packet
    // with a template refused): an /XFA entry left is stale and is removed.
    bool stale_xfa_checked = false;
};

struct SearchBox {
    std::uint32_t page = 0;
    std::array<double, 4> rect{};
    // The turn of the box's frame in degrees (RedactionArea::angle): 0 but
    // for text set on a slant, whose box lies along its baseline.
    double angle = 0.0;
    friend bool operator==(const SearchBox&, const SearchBox&) = default;
};

// A page left as it was because its own redaction refused, and why.
struct PageRefusal {
    std::uint32_t page = 0;
    std::string reason;
    friend bool operator==(const PageRefusal&, const PageRefusal&) = default;
};

struct SearchRedactReport {
    // The rectangle of every redaction area, in the order they were made.
    std::vector<SearchBox> boxes;
    std::size_t matches_found = 0;
    std::size_t areas_redacted = 0;
    std::size_t operations_removed = 0;
    std::size_t pages_affected = 0;
    bool metadata_cleaned = false;
    // The trailer keys dropped (redact::drop_foreign_trailer_keys).
    std::vector<std::string> trailer_keys_dropped;
    // The pages that keep matches: those the caller left out
    // (RedactSearchOptions::only) and those of the pages refused, ascending.
    std::vector<std::uint32_t> pages_keeping_matches;
    // The pages whose own area redaction refused (a font whose glyphs
    // cannot be bounded, vertical writing, content that cannot be read), in
    // the order met: they keep every match and are not counted in
    // matches_found. Only when some other page was redacted; when none
    // could be, the call refuses.
    std::vector<PageRefusal> pages_refused;
};

// A page's text for the matcher: the characters in extraction order, with
// a space where a line breaks or the gap between two glyphs reads as a word
// break (the text as a reader reads it: "Read" and "lines" set apart are not
// "Readlines"), and a hyphen that wraps a word left out; for every byte of
// it the index of its character (a space put in takes the next character's),
// then one entry for the end (the number of characters).
struct PageText {
    std::string text;
    std::vector<std::size_t> char_of_byte;
};
PageText page_text(std::span<const folivane_extract::text::PositionedChar> chars);

// How far a search box reaches past the glyph boxes of its characters.
inline constexpr double SEARCH_BOX_MARGIN = 1.0;

// One line piece of a match: the box redacted and the characters' own box,
// both upright in the page turned by `angle` degrees (RedactionArea::angle).
struct LinePiece {
    std::array<double, 4> rect{};
    std::array<double, 4> text{};
    double angle = 0.0;
};

// The boxes of the characters [first, last) of a page's `chars`, one per
// line piece: a new piece starts where a character's baseline moves from
// the previous one's by more than half its height, or where its x goes
// back, both seen along the characters' own baseline direction (turned text
// makes whole pieces too), and where that direction changes. Text at a slant
// (neither upright nor turned by quarters) has its pieces in the frame of
// its baseline, turned by the baseline's angle, built from the glyphs' own
// boxes there (PositionedChar::along): an upright box over a slanted piece
// would reach into the lines beside it. Along the line each `rect` is the
// piece's `text` box grown by 1 pt on each side (and by the lean of slanted
// glyphs' ink past it), except that a side stops halfway to the middle of
// any other character of the page that the margin would reach. Across the
// line, in the glyphs' own direction whichever way the line is turned, it
// runs from the glyphs' descent to their ascent or their outline's top
// (PositionedChar::descent, ascent and glyph_top; a found glyph without them
// takes the area filter's guess), a little past both, and stops halfway
// into the ink of the lines beside it and short of their bodies; a piece
// with a mirrored glyph, or set tighter than its ink, keeps the grown
// `text` box. A NaN coordinate never wins; a piece with no finite box gives
// none.
std::vector<LinePiece> line_piece_boxes(std::span<const folivane_extract::text::PositionedChar> chars,
                                        std::size_t first, std::size_t last);

// ---- text-operation removal ----

// A page's padded match box: x0, y0, x1, y1 with x0 <= x1 and y0 <= y1.
using TextBox = std::array<double, 4>;
// The upright page-space bounds of a box upright in the page turned by
// `angle` degrees (the box itself for 0).
TextBox page_bounds(const std::array<double, 4>& box, double angle);
// The four corners in page space of a box upright in the page turned by
// `angle` degrees: x0,y0 x1,y0 x1,y1 x0,y1 of the box turned back, so the
// first side runs along the box's baseline and the last corner is the top
// of its start.
std::array<double, 8> page_corners(const std::array<double, 4>& box, double angle);

// The quadrilaterals along the lines of the text of page `number` whose
// glyph middles lie in the upright page-space `box`: one per line piece
// (line_piece_boxes of each run of such characters in reading order), as
// /QuadPoints write them (upper left, upper right, lower left, lower
// right). None when no such text lies on a slant, so that a mark drawn over
// upright text keeps the box it was given, or when the page's text cannot
// be read.
std::optional<std::vector<std::array<double, 8>>> slanted_text_quads(const Document& document, std::uint32_t number,
                                                                     folivane_objkit::object::ObjectId page,
                                                                     const std::array<double, 4>& box);

// The same for a text selection: the characters of page `number` in reading
// order from the one whose glyph lies nearest to `from` to the one nearest
// to `to` (the middles of the selection's first and last glyphs, either
// way round). A selection on a slanted line takes that line's characters,
// not those of the lines beside it that the selection's upright bounds
// reach. None as above, or when no glyph lies at either point.
std::optional<std::vector<std::array<double, 8>>> slanted_selection_quads(const Document& document,
                                                                          std::uint32_t number,
                                                                          folivane_objkit::object::ObjectId page,
                                                                          const std::array<double, 2>& from,
                                                                          const std::array<double, 2>& to);

// The bytes of a text-showing operation's strings, each byte the character
// of the same value (U+0000 to U+00FF, as UTF-8), whatever the encoding of
// a simple font (or none): Tj and ' their string, " its third operand, TJ
// its strings joined (none when that is empty); other operations none. In a
// composite font `font` each string splits into its codes: a code of one
// byte is that byte's character, a longer one U+FFFD.
std::optional<std::string> raw_text_from_op(const folivane_objkit::content::Operation& op,
                                            const pdf_manip::text_run::RunFont* font = nullptr);

// For each box not already covered by a marked run on its baseline: the
// operations whose raw texts, joined along that line, hold a match. Adds
// their indices to `removal`.
void apply_per_bbox_combined_fallback(std::span<const pdf_manip::text_run::TextRun> runs,
                                      std::vector<std::size_t>& removal, std::span<const TextBox> boxes,
                                      std::span<const folivane_objkit::content::Operation> ops,
                                      const TextMatcher& matcher,
                                      std::span<const pdf_manip::text_run::RunFont* const> fonts = {});

// Removes the listed operations (sorted, duplicates dropped, indices past
// the end passed over) from the highest down; the number of distinct indices.
std::size_t remove_marked_operations(std::vector<folivane_objkit::content::Operation>& ops,
                                     std::vector<std::size_t> removal);

// The Form XObjects that a stream's own resources name.
std::vector<folivane_objkit::object::ObjectId> collect_nested_form_xobjects(const Document& document,
                                                                            folivane_objkit::object::ObjectId stream);

// Removes the matching text operations of a form or appearance stream and
// of the forms it uses, each stream once per `visited`; the count removed.
std::expected<std::size_t, RedactError> remove_text_ops_from_stream(
    Document& document, folivane_objkit::object::ObjectId stream, const TextMatcher& matcher,
    const pdf_manip::text_run::FontMap& fonts, std::span<const TextBox> boxes,
    absl::flat_hash_set<folivane_objkit::object::ObjectId>& visited);

// Whether the removal below, given no boxes, would take no operation of
// the page's own content, read as `operations`; false when the page's
// fonts cannot be read.
bool page_content_removes_nothing(const Document& document, std::uint32_t page_number,
                                  std::span<const folivane_objkit::content::Operation> operations,
                                  const TextMatcher& matcher);
// The same for a page whose object the caller has found already.
bool page_content_removes_nothing(const Document& document, folivane_objkit::object::ObjectId page,
                                  std::span<const folivane_objkit::content::Operation> operations,
                                  const TextMatcher& matcher);

// Removes every whole text operation that still shows the query from the
// page content, its forms and the /N, /R and /D appearances of its
// annotations. A page whose fonts or content cannot be read is refused.
// `content_clean`: the caller found with page_content_removes_nothing, on
// objects equal to the page's now and with no boxes, that the page's own
// content keeps everything; only its forms and appearances are searched.
// `unchanged_reading`, when given, receives the operations of the page's
// content as the removal read them when it read them and wrote nothing
// back: they are then the page's content as it stands.
std::expected<std::size_t, RedactError> remove_text_ops_for_page(
    Document& document, std::uint32_t page_number, std::string_view query, bool case_sensitive, bool regular_expression,
    std::span<const TextBox> boxes, bool content_clean = false,
    std::optional<std::vector<folivane_objkit::content::Operation>>* unchanged_reading = nullptr);
// The same with the matcher built once and the page's object found already
// (page number `page_number` in messages), for a caller that removes the
// text of many pages.
std::expected<std::size_t, RedactError> remove_text_ops_for_page(
    Document& document, std::uint32_t page_number, folivane_objkit::object::ObjectId page, const TextMatcher& matcher,
    std::span<const TextBox> boxes, bool content_clean,
    std::optional<std::vector<folivane_objkit::content::Operation>>* unchanged_reading);

// What a search redaction that refuses tells the user to try instead: a
// box drawn over the text on that page redacts it by area.
inline constexpr std::string_view TRY_AREA_REDACTION =
    "Draw a redaction box over the text on that page to redact it by area instead.";
// "the searched text could not be looked for on page {}; ...", with what
// to try instead.
RedactError unsearchable_page(std::uint32_t page);

// One match of a search, as find_matches reports it.
struct FoundMatch {
    std::uint32_t page = 0;
    // The matched text and up to 30 characters of the page's text on each
    // side of it, as the matcher read them.
    std::string text;
    std::string before;
    std::string after;
    // Its boxes, one per line piece (the padded box redacted), in user space;
    // a piece along a slanted baseline gives the upright bounds of its box.
    std::vector<std::array<double, 4>> boxes;
    // The same boxes as they lie on the page, one per box (page_corners):
    // turned with a slanted baseline, where `boxes` holds only their bounds.
    std::vector<std::array<double, 8>> quads;
};

// Every match of the query on the searched pages, in page order and then in
// the order of the page's text, as search_and_redact would redact them
// (the same boxes); the document is not changed. Refusals as there.
std::expected<std::vector<FoundMatch>, RedactError> find_matches(const Document& document, std::string_view query,
                                                                 const RedactSearchOptions& options);

// On success the document is the redacted copy (or, when no page showed the
// text, the copy whose outside copies were masked, only when something was
// masked); on any error it is exactly as before.
std::expected<SearchRedactReport, RedactError> search_and_redact(Document& document, std::string_view query,
                                                                 const RedactSearchOptions& options);

}  // namespace pdf_redact::search_redact
