// The document's own structure tree as evidence about the blocks the
// geometric pipeline built. Every page is interpreted once more with a
// device that records, per drawn glyph, a point, the marked-content
// identifier and whether it lies in an artifact; the structure tree gives
// each element that owns content its role. Blocks are then mapped to the
// elements owning their glyphs; a tree that does not describe the page
// content is refused as a whole (the blocks come back unchanged); otherwise
// blocks mixing elements are split, consecutive pieces of one element on
// one page are joined, kinds follow the roles, and the body follows the
// tree's order.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pdf_compliance/tagged.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_engine::tagged_evidence {

// ---- marked-content collection ---------------------------------------------

struct OpenSequence {
    std::optional<std::int32_t> mcid;
    bool artifact = false;
};

struct PlacedGlyph {
    // The identifier of the innermost open sequence that carries one.
    std::optional<std::int32_t> mcid;
    // The glyph's origin in page space, where the text device places spans.
    double x = 0.0;
    double y = 0.0;
    // Some open sequence is an artifact.
    bool artifact = false;
    bool operator==(const PlacedGlyph&) const = default;
};

// Records one PlacedGlyph per paint of a glyph (fill and stroke count
// apart; clip-only text paints nothing), and one at the centre of each
// widget shown by its field value. Everything else is ignored.
class McidDevice final : public pdf_interpret::device::Device {
public:
    void draw_path(const pdf_interpret::geometry::BezPath&, const pdf_interpret::geometry::Affine&,
                   const pdf_interpret::types::Paint&, const pdf_interpret::types::PathDrawMode&) override {}
    void draw_rect(const pdf_interpret::geometry::Rect&, const pdf_interpret::geometry::Affine&,
                   const pdf_interpret::types::Paint&, const pdf_interpret::types::PathDrawMode&) override {}
    void draw_glyph(const pdf_interpret::font::Glyph& glyph, const pdf_interpret::geometry::Affine& transform,
                    const pdf_interpret::geometry::Affine& glyph_transform, const pdf_interpret::types::Paint& paint,
                    const pdf_interpret::types::GlyphDrawMode& mode) override;
    void draw_image(const pdf_interpret::types::Image&, const pdf_interpret::geometry::Affine&) override {}
    void begin_marked_content(std::string_view tag, std::optional<std::int32_t> mcid,
                              const std::optional<std::string>& actual_text) override;
    void end_marked_content() override;
    void place_widget_text(std::string_view text, const pdf_interpret::geometry::Rect& region) override;

    std::vector<OpenSequence> open;
    std::vector<PlacedGlyph> glyphs;

private:
    void record(double x, double y);
    // Per open sequence, the identifier in force inside it, and the number
    // of open artifact sequences: a glyph reads both without a walk.
    std::vector<std::optional<std::int32_t>> in_force_;
    std::size_t artifacts_ = 0;
};

// Every page of the document interpreted as the text path does (page box,
// initial transform, content, annotation appearances) with `settings`; one
// glyph list per page, in page order.
[[nodiscard]] std::vector<std::vector<PlacedGlyph>> collect_glyphs(
    const pdf_syntax::pdf::Pdf& pdf, const pdf_interpret::interpret::InterpreterSettings& settings);

// ---- structure roles -------------------------------------------------------

struct Plain {
    bool operator==(const Plain&) const = default;
};
struct Heading {
    std::uint8_t level = 1;  // 1 to 6
    bool operator==(const Heading&) const = default;
};
struct ListItem {
    std::uint8_t level = 0;  // nesting level 0 to 4
    bool operator==(const ListItem&) const = default;
};
struct Cell {
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    std::uint16_t row_span = 1;
    std::uint16_t col_span = 1;
    bool operator==(const Cell&) const = default;
};
struct DataCell : Cell {
    bool operator==(const DataCell&) const = default;
};
struct HeaderCell : Cell {
    bool operator==(const HeaderCell&) const = default;
};
using ElementRole = std::variant<Plain, Heading, ListItem, DataCell, HeaderCell>;

// (page index, MCID).
using ContentRef = std::pair<std::size_t, std::int32_t>;

// A structure element that claims placed content.
struct TaggedElement {
    // In the order of the element's identifiers, repeats kept.
    std::vector<ContentRef> refs;
    // Depth-first pre-order number over all elements of the tree, from 0.
    std::size_t preorder = 0;
    ElementRole role;
    // The pre-order number of the innermost Table element around it; none
    // outside every table. Cells of one table spread over several pages
    // find each other by it.
    std::optional<std::size_t> table{};
};

struct VisitContext {
    // Column counters of the innermost table; none outside every table.
    std::optional<std::vector<std::uint16_t>> table;
    // The pre-order number of the innermost Table element.
    std::optional<std::size_t> table_element;
    std::uint16_t next_row = 0;
    std::uint16_t row = 0;
    std::size_t counter = 0;
    ElementRole role;
    bool in_head = false;
    std::uint8_t list_depth = 0;
};

struct VisitTotals {
    std::vector<TaggedElement> elements;
    // Table cells inside a table that claim no content at all (an empty
    // corner cell over two header rows), in pre-order, with no refs: no
    // glyph maps to them, but the table keeps their place and spans.
    std::vector<TaggedElement> empty_cells;
    std::size_t unplaced_refs = 0;
    std::size_t empty = 0;
    std::size_t visited = 0;
};

// Walks one element and its descendants; `path` is the element's path and
// comes back as it went in.
void visit(const pdf_compliance::tagged::StructElement& element, pdf_compliance::tagged::ElementPath& path,
           const pdf_compliance::tagged::StructureTreeDetails& details, VisitContext& context, VisitTotals& totals);

// The walk over all top-level elements of the tree.
[[nodiscard]] VisitTotals visit_tree(const pdf_compliance::tagged::StructureTree& tree,
                                     const pdf_compliance::tagged::StructureTreeDetails& details);

// ---- mapping blocks to elements -------------------------------------------

struct ContentRefHash {
    std::size_t operator()(const ContentRef& r) const;
};

struct Ownership {
    // (page, MCID) -> element index; the last element in pre-order wins.
    absl::flat_hash_map<ContentRef, std::size_t, ContentRefHash> owner;
    // Pairs claimed again by a later element, in claim order.
    std::vector<ContentRef> duplicate_claims;
};

[[nodiscard]] Ownership owner_map(std::span<const TaggedElement> elements);

struct BlockMap {
    // (element index, glyph count), count descending, then index ascending.
    std::vector<std::pair<std::size_t, std::size_t>> owners;
    // Per span, the element owning most of its glyphs.
    std::vector<std::optional<std::size_t>> span_owners;
    std::size_t artifact_glyphs = 0;
    std::size_t glyphs = 0;

    [[nodiscard]] std::optional<std::size_t> top_owner() const {
        if (owners.empty()) return std::nullopt;
        return owners.front().first;
    }
    [[nodiscard]] bool mostly_artifact() const { return glyphs > 0 && artifact_glyphs * 2 > glyphs; }
    [[nodiscard]] bool mapped() const { return !owners.empty() && !mostly_artifact(); }
};

// One map per block. Each page's glyphs are put in bands about one line
// high, sorted by x, so a block looks only at the glyphs near its box.
[[nodiscard]] std::vector<BlockMap> map_blocks(std::span<const blocks::Block> blocks,
                                               std::span<const std::vector<PlacedGlyph>> glyphs,
                                               const Ownership& ownership);

// Glyph intake may run the texts of two neighbouring table cells into one
// span (their padding reads as a word space). A span whose glyphs belong to
// two or more cells, each cell's glyphs side by side, is cut at the word
// space before each later cell's first glyph, so that the split by owner
// gives every cell its own text. Block texts are left to the rebuild.
// Returns whether any span was cut (the maps must then be made again).
bool part_cell_spans(std::vector<blocks::Block>& blocks, std::span<const std::vector<PlacedGlyph>> glyphs,
                     const Ownership& ownership, std::span<const TaggedElement> elements);

enum class Refusal : std::uint8_t {
    NothingPlaceable,
    EmptyElements,
    DuplicateClaims,
    DanglingReferences,
    Headings,
    Coverage,
    Order,
};
// "nothing-placeable", "empty-elements", "duplicate-claims", "dangling-references",
// "headings", "coverage", "order".
[[nodiscard]] std::string_view refusal_name(Refusal r);

// Kendall's tau over the values, counted in one pass with a Fenwick tree;
// none with fewer than 3 ordered pairs.
[[nodiscard]] std::optional<double> kendall_tau(std::span<const std::size_t> values);

// Every refusal check that fires; the tree is used only when this is empty.
[[nodiscard]] std::vector<Refusal> refusal_reasons(std::span<const blocks::Block> blocks,
                                                   std::span<const BlockMap> maps, const VisitTotals& totals,
                                                   const Ownership& ownership,
                                                   std::span<const std::vector<PlacedGlyph>> glyphs);

// ---- rebuilding the blocks -------------------------------------------------

struct Piece {
    blocks::Block block;
    std::optional<std::size_t> owner;
    bool artifact = false;
    // Another piece of the same element ended the previous page: once the
    // final order stands, this block continues the one before it.
    bool continues_element = false;
};

// Blocks cut where their spans change owner.
[[nodiscard]] std::vector<Piece> split_mixed(std::vector<blocks::Block> blocks, std::span<const BlockMap> maps,
                                             bool cell_path_words);
// Consecutive pieces of one element on one page become one block.
[[nodiscard]] std::vector<Piece> join_pieces(std::vector<Piece> pieces, bool cell_path_words);
// Kinds from the owners' roles; artifacts become page headers or footers.
void set_kinds(std::vector<Piece>& pieces, std::span<const TaggedElement> elements,
               std::span<const std::pair<double, double>> page_sizes);
// Body in the tree's order, furniture after it, reading indices from 0.
// Neighbours in that order owned by one element on one page become one block.
// A table of the tree whose cells lie on several pages stays one table: see
// continue_tables.
[[nodiscard]] std::vector<blocks::Block> order_by_tree(std::vector<Piece> pieces,
                                                       std::span<const TaggedElement> elements,
                                                       bool cell_path_words = false,
                                                       std::span<const TaggedElement> empty_cells = {});

// The cells of each tree table, as the Markdown table writer reads a table:
// `list` is the body in its final order and `owners` the owner of each of
// its blocks. Each run of one tree table's cells gets a block without text
// for every empty cell of that table in a row that has cells with content,
// at its place in row order on the page of its row. When the run lies on several pages: the figure merge puts the
// body in page order after this pass, so the run is first put in page order
// here (each page's cells keeping their order); then the first cell of
// every later page's part is marked as continuing, and that part's rows
// count from 0 again, as the writer stitches continued tables: the rows of
// cells whose element also owns a cell on an earlier page (a header row
// repeated on each page, the rest of a cell broken by the page) come first,
// then the part's own rows from its first one, gaps kept.
void continue_tables(std::vector<blocks::Block>& list, std::vector<std::optional<std::size_t>>& owners,
                     std::span<const TaggedElement> elements, std::span<const TaggedElement> empty_cells = {});

// What the pass found, for callers that measure it.
struct Evaluation {
    VisitTotals totals;
    std::vector<Refusal> refusals;
    bool has_tree = false;
};
[[nodiscard]] Evaluation evaluate(const pdf_syntax::pdf::Pdf& pdf,
                                  const pdf_interpret::interpret::InterpreterSettings& settings,
                                  std::span<const blocks::Block> blocks);

[[nodiscard]] std::vector<blocks::Block> apply(const pdf_syntax::pdf::Pdf& pdf,
                                               const pdf_interpret::interpret::InterpreterSettings& settings,
                                               std::vector<blocks::Block> blocks,
                                               std::span<const std::pair<double, double>> page_sizes,
                                               bool cell_path_words);

// ---- labels for the learned stages -----------------------------------------

// One element of the tree as the labels see it: every element, not only
// those the role visit maps, so that captions, notes, figures and list
// markers keep their own type. Read by the label tooling only; the pass
// above never looks at it.
struct LabelNode {
    std::size_t preorder = 0;
    // The type after the role map.
    std::string type;
    // The pre-order number of the enclosing element; none at the top.
    std::optional<std::size_t> parent;
    // (page, MCID) pairs claimed by the element itself.
    std::vector<ContentRef> refs;
};

// Every element of the tree in pre-order (the numbering of visit_tree), so
// that node i has preorder i.
[[nodiscard]] std::vector<LabelNode> label_nodes(const pdf_compliance::tagged::StructureTree& tree,
                                                 const pdf_compliance::tagged::StructureTreeDetails& details);

// What one claimed piece of content is, read from the innermost element
// that owns it up through its ancestors: the type comes from the innermost
// element that names one, the list item and the table from the outer ones,
// so a marker inside a list item stays that item's marker and a caption
// inside a figure or a table keeps its table.
struct ContentLabel {
    std::size_t element = 0;
    std::string type;
    // "heading", "list_item", "table", "caption", "footnote", "figure", "text".
    std::string_view label = "text";
    std::optional<std::uint8_t> heading_level;
    std::optional<std::size_t> list_item;  // pre-order number of the LI
    std::uint8_t list_level = 0;           // L elements around the item, less one
    bool marker = false;                   // inside the item's Lbl
    std::optional<std::size_t> table;      // pre-order number of the Table
    std::optional<std::size_t> cell;       // pre-order number of the TD or TH
    bool operator==(const ContentLabel&) const = default;
};

[[nodiscard]] ContentLabel content_label(std::span<const LabelNode> nodes, std::size_t element);

// (page, MCID) to the pre-order number of the element claiming it; a pair
// claimed twice goes to the later element, as owner_map does.
[[nodiscard]] absl::flat_hash_map<ContentRef, std::size_t, ContentRefHash> label_owners(
    std::span<const LabelNode> nodes);

}  // namespace pdf_engine::tagged_evidence
