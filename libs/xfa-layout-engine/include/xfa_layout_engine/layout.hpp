// The layout engine: a merged form tree laid out into pages of positioned
// boxes. This file holds the engine value with its three switches, the
// result model, the content predicates and occurrence expansion, and the
// placement of children inside one box (positioned, top to bottom, left to
// right, right to left, rows and tables) with the values fields show.
//
// The engine borrows the tree for one layout and returns owned values. Every
// upward walk uses a parent index built once per engine, since the tree only
// keeps child lists. Measuring recurses through a subtree; a layout refuses
// a tree nested deeper than MAX_NESTING before it starts, so the recursion
// stays bounded even for trees that scripts have grown.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "xfa_layout_engine/form.hpp"
#include "xfa_layout_engine/text.hpp"
#include "xfa_layout_engine/types.hpp"

namespace xfa_layout_engine::layout {

using form::FormNode;
using form::FormNodeId;
using form::FormNodeMeta;
using form::FormNodeStyle;
using form::FormTree;
using form::LayoutStrategy;
using types::FontFamily;

inline constexpr std::size_t MAX_NESTING = 512;

// The work one layout may do. Occurrence counts multiply down a tree (a
// repeated subform inside a repeated subform), and a node that several
// parents list (a hostile or script-grown tree) is laid out once per path
// to it, so the boxes to lay out and the subtrees to measure can grow
// exponentially with the tree's size, before any page cap is reached: a
// page holds any number of boxes of no height, and a positioned container
// places all its children on one page. A layout that would make more boxes,
// or take more measuring and searching steps, than these is refused with a
// `General` error ("form too large to lay out: ..."). Both grow with the
// tree, so that the largest forms the merger makes lay out as before: a box
// costs a few hundred bytes, and a table of a million rows (four million
// nodes), stopped at its page caps, makes 111,223 boxes in 5,001,007 steps.
inline constexpr std::uint64_t MAX_LAYOUT_BOXES_BASE = 500'000;
inline constexpr std::uint64_t MAX_LAYOUT_BOXES_PER_NODE = 1;
inline constexpr std::uint64_t MAX_LAYOUT_STEPS_BASE = 2'000'000;
inline constexpr std::uint64_t MAX_LAYOUT_STEPS_PER_NODE = 4;

// ---- Errors.

struct NoMatchingPageArea {
    friend bool operator==(const NoMatchingPageArea&, const NoMatchingPageArea&) = default;
};
struct ContentAreaOverflow {
    friend bool operator==(const ContentAreaOverflow&, const ContentAreaOverflow&) = default;
};
struct InvalidMeasurement {
    std::string text;
    friend bool operator==(const InvalidMeasurement&, const InvalidMeasurement&) = default;
};
struct General {
    std::string text;
    friend bool operator==(const General&, const General&) = default;
};

class LayoutError {
public:
    using Value = std::variant<NoMatchingPageArea, ContentAreaOverflow, InvalidMeasurement, General>;
    template <class Kind>
    requires std::is_constructible_v<Value, Kind&&> &&
        (!std::is_same_v<std::remove_cvref_t<Kind>, LayoutError>)LayoutError(Kind&& kind)
        : value_(std::forward<Kind>(kind)) {}
    const Value& value() const { return value_; }
    // "No matching page area for layout state", "Layout error: ...".
    std::string display() const;
    // NoMatchingPageArea, General("text").
    std::string debug_string() const;
    friend bool operator==(const LayoutError&, const LayoutError&) = default;

private:
    Value value_;
};

// ---- The result.

struct ContentNone {
    friend bool operator==(const ContentNone&, const ContentNone&) = default;
};
struct ContentText {
    std::string text;
    friend bool operator==(const ContentText&, const ContentText&) = default;
};
struct ContentField {
    std::string value;
    double font_size = 0;
    FontFamily font_family = FontFamily::SansSerif;
    std::uint8_t ui_kind = 0;
    friend bool operator==(const ContentField&, const ContentField&) = default;
};
struct ContentWrappedText {
    std::optional<double> space_above;
    std::optional<double> space_below;
    std::vector<std::string> lines;
    std::vector<bool> paragraph_starts;
    double font_size = 0;
    bool is_field = false;
    FontFamily font_family = FontFamily::SansSerif;
    std::uint8_t text_h_align = 0;
    friend bool operator==(const ContentWrappedText&, const ContentWrappedText&) = default;
};
struct ContentImage {
    std::string data;
    std::string content_type;
    friend bool operator==(const ContentImage&, const ContentImage&) = default;
};
struct ContentDraw {
    form::DrawContent shape;
    friend bool operator==(const ContentDraw&, const ContentDraw&) = default;
};
using LayoutContent =
    std::variant<ContentNone, ContentText, ContentField, ContentWrappedText, ContentImage, ContentDraw>;

// A laid-out node's style: the form's shared style handle, so laid-out
// nodes share one immutable copy per distinct style instead of each
// carrying the whole record.
using LayoutStyle = form::SharedStyle;

// A plane map x' = a x + c y + e, y' = b x + d y + f in the layout's
// coordinates (points, y downwards): where a turned node's own box shows on
// the page.
struct Turn {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    std::pair<double, double> apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
    // This map after `inner` (inner first).
    Turn after(const Turn& inner) const {
        return {a * inner.a + c * inner.b, b * inner.a + d * inner.b,     a * inner.c + c * inner.d,
                b * inner.c + d * inner.d, a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
    }
    bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
    friend bool operator==(const Turn&, const Turn&) = default;
};

// The turn of a node placed at (x, y) with extent (w, h): `degrees`
// counter-clockwise as the page shows it (a multiple of 90) about its anchor
// point (anchor_type 0 topLeft ... 8 bottomRight), the point of the box the
// placement put where the template's x and y say.
Turn node_turn(double x, double y, double w, double h, std::uint16_t degrees, std::uint8_t anchor_type);

struct LayoutNode {
    LayoutStyle style;
    LayoutContent content;
    std::string name;
    std::vector<LayoutNode> children;
    std::vector<std::string> display_items;
    std::vector<std::string> save_items;
    FormNodeId form_node = 0;
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const LayoutNode&, const LayoutNode&) = default;
};

struct LayoutPage {
    std::vector<LayoutNode> nodes;
    double width = 0, height = 0;
    bool runtime_instantiated = false;
    // The page area the page was made from; empty without one. Tools show it.
    std::string page_area;
    friend bool operator==(const LayoutPage&, const LayoutPage&) = default;
};

// Content the pagination left out. The page caps and the two rules that end
// a form's trailing pages stop runaway or empty content, but the fields in
// it would otherwise vanish without the caller knowing.
struct LayoutTruncation {
    enum class Reason : std::uint8_t {
        PageCap,              // the overflow or flowed-root loop reached its page cap
        ContinuationGuard,    // only trivial entries were left after a page area
        RuntimeInstantiated,  // every page area is runtime-instantiated: no overflow pages
    };
    Reason reason = Reason::PageCap;
    // Queue entries dropped, and how many of them the layout would have
    // drawn (visible, not a short content-area break).
    std::size_t dropped_entries = 0;
    std::size_t dropped_visible = 0;
    // The page cap reached (PageCap only).
    std::optional<std::size_t> cap;
    friend bool operator==(const LayoutTruncation&, const LayoutTruncation&) = default;
};
std::string_view truncation_reason_name(LayoutTruncation::Reason reason);

struct LayoutDom {
    std::vector<LayoutPage> pages;
    std::optional<LayoutTruncation> truncated;
    friend bool operator==(const LayoutDom&, const LayoutDom&) = default;
};

struct LayoutProfilePage {
    std::optional<std::string> next_entry;
    double content_height = 0;
    double used_height = 0;
    bool continues = false;
    friend bool operator==(const LayoutProfilePage&, const LayoutProfilePage&) = default;
};
using LayoutProfile = std::vector<LayoutProfilePage>;

// One entry of the pagination's content queue.
struct QueuedNode {
    std::optional<std::string> break_target;
    std::optional<std::vector<FormNodeId>> remaining_children;
    std::optional<std::vector<std::string>> remaining_lines;
    std::optional<std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>>> nested_remaining;
    // For a text node split further down than the entry's own children: the
    // lines it still has to show, so the next page resumes there instead of
    // repeating the lines already placed.
    std::optional<std::vector<std::pair<FormNodeId, std::vector<std::string>>>> nested_remaining_lines;
    FormNodeId id = 0;
    bool break_before = false;
    bool break_after = false;
    friend bool operator==(const QueuedNode&, const QueuedNode&) = default;
};

// A page area the form offers, as pagination uses it.
struct PageAreaInfo {
    std::string name;
    std::vector<form::ContentArea> content_areas;
    // Drawn on every page made from the area (headers, logos, page numbers).
    std::vector<FormNodeId> fixed_nodes;
    std::optional<std::string> lookup_key;
    double width = 612;
    double height = 792;
    bool runtime_instantiated = false;
    friend bool operator==(const PageAreaInfo&, const PageAreaInfo&) = default;
};

struct PageStructure {
    std::vector<PageAreaInfo> page_areas;
    // The content to paginate, in document order.
    std::vector<FormNodeId> content;
    friend bool operator==(const PageStructure&, const PageStructure&) = default;
};

// One page filled from the queue: the page, the queue left for the next
// pages (split continuations first), whether only a page break was consumed,
// and the page's profile when asked for.
struct ContentFitResult {
    LayoutPage page;
    std::vector<QueuedNode> remaining;
    bool consumed_break_only = false;
    std::optional<LayoutProfilePage> profile;
};

// The part of a split node laid out now and the entries for the rest.
struct SplitOutcome {
    LayoutNode placed;
    std::vector<QueuedNode> continuation;
};

// The content area a page's content goes into, with its area product: the
// first one within 90 % of the largest product. A page area without any
// content area gets one covering its whole page.
std::pair<form::ContentArea, double> primary_content_area(const std::vector<form::ContentArea>& areas,
                                                          double page_width = 612, double page_height = 792);

// The position of the single body node of a page that holds nothing but one
// small positioned container (at most 0.12 of the page height); none when
// the page is not such a page.
std::optional<std::size_t> page_body_is_tiny_positioned(const FormTree& tree, const LayoutPage& page,
                                                        const std::unordered_set<FormNodeId>& fixed_nodes);

// Whether a leaf's text wraps to two lines or more in its box, and, for a
// box of fixed height, overflows it or is taller than `fresh_height` (the
// height a fresh page offers).
bool is_splittable_text_leaf(const FormTree& tree, FormNodeId id,
                             double fresh_height = std::numeric_limits<double>::infinity());

// A switch's value from its environment text: none (unset) or text that is
// not UTF-8 is on; "", "0", "off" or "false" (trimmed, any ASCII case) off;
// anything else on.
bool switch_value(const char* text);

// The text a field shows: a choice list's display item for its save value,
// a date-time's date, a numeric value's shortest digits without exponent;
// otherwise the stored value.
std::string resolve_display_value(std::string_view value, const FormNodeMeta& meta);

// Whether the laid-out node or one of its children draws something.
bool has_visible_content(const LayoutNode& node);

// Whether a leaf lies at or below the node (structural nodes: false).
bool has_field_descendants(const FormTree& tree, FormNodeId id);

// ---- Layout traces ("XFA_TRACE_DOC", "XFA_OF_TRACE" on standard error).

// The node's lookup key, else its name, else its index.
std::string trace_node_id(const FormTree& tree, FormNodeId id);
// "subform#row": type name and element id.
std::string trace_path_segment(const FormTree& tree, FormNodeId id);
// The last break read by content fitting in this process, when the
// structured trace was on; none before the first.
std::optional<std::string> ground_truth_trace_record();

class LayoutEngine {
public:
    // The switches are read from the environment here, once.
    explicit LayoutEngine(const FormTree& form);

    const FormTree& form() const { return *form_; }
    bool overflow_static_body_continuation() const { return overflow_static_body_continuation_; }
    bool tiny_positioned_page_coalesce() const { return tiny_positioned_page_coalesce_; }
    bool continuation_runtime_instantiated_keep() const { return continuation_runtime_instantiated_keep_; }
    // The node that lists `id` among its children; none for a root.
    std::optional<FormNodeId> parent_of(FormNodeId id) const;

    std::expected<LayoutDom, LayoutError> layout_internal(FormNodeId root, LayoutProfile* profile) const;
    std::expected<std::pair<LayoutDom, LayoutProfile>, LayoutError> layout_with_profile(FormNodeId root) const;

    // ---- Content predicates and occurrence expansion.
    bool is_excluded(FormNodeId id) const;
    std::vector<FormNodeId> expand_occur(const std::vector<FormNodeId>& ids) const;
    bool subtree_is_blank(FormNodeId id) const;
    bool subtree_has_visible_body_content(FormNodeId id) const;
    bool subtree_has_data_backed_body_content(FormNodeId id, const std::vector<FormNodeId>* override_children,
                                              const std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>>* nested,
                                              bool inherited) const;

    // ---- Pagination.
    // Fills one page with queue entries from the top of the content area.
    std::expected<ContentFitResult, LayoutError> layout_content_fitting(const form::ContentArea& area,
                                                                        std::span<const QueuedNode> queue,
                                                                        bool collect_profile, double page_width,
                                                                        double page_height) const;
    // Lays the nodes out in the content area by one strategy, without fitting.
    std::expected<LayoutPage, LayoutError> layout_content_on_page(const form::ContentArea& area,
                                                                  const std::vector<FormNodeId>& ids,
                                                                  LayoutStrategy strategy, double page_width,
                                                                  double page_height) const;
    // "subform#row (h=24.0)": the trace and profile text of a queue entry.
    std::string describe_queued_node(const QueuedNode& entry) const;
    // "root#form1/subform#body/field#name": the node and its ancestors.
    std::string trace_node_path(FormNodeId id) const;

    // ---- Page structure.
    std::expected<PageStructure, LayoutError> extract_page_structure(FormNodeId id) const;
    std::optional<FormNodeId> lookup_overflow_target(FormNodeId start, std::string_view name) const;
    std::pair<std::optional<FormNodeId>, std::optional<FormNodeId>> resolve_active_overflow_refs(
        FormNodeId id, std::pair<std::optional<FormNodeId>, std::optional<FormNodeId>> fallback) const;
    std::expected<void, LayoutError> prepend_fixed_nodes(const std::vector<FormNodeId>& fixed, LayoutPage& page) const;
    // Moves the body of every tiny positioned page but the last onto the page after it.
    void coalesce_tiny_positioned_pages(std::vector<LayoutPage>& pages, LayoutProfile* profile,
                                        const std::unordered_set<FormNodeId>& fixed_nodes) const;

    // ---- Splitting across pages.
    bool can_split(FormNodeId id) const;
    std::expected<SplitOutcome, LayoutError> split_text_node(FormNodeId id, const std::vector<std::string>& lines,
                                                             double top, double available) const;
    // `fresh_height` is the height a fresh page offers: children kept
    // together that are taller than it are not taken back to an earlier
    // break, since no page can hold them together anyway.
    // `width` is the width the node is laid out at, when the caller knows
    // it: its children are then measured at the width they get inside it
    // (a left-to-right row wraps there). The part placed keeps the node's
    // natural width.
    std::expected<SplitOutcome, LayoutError> split_tb_node(
        FormNodeId id, const std::vector<FormNodeId>* override_children,
        const std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>>* nested,
        const std::vector<std::pair<FormNodeId, std::vector<std::string>>>* nested_lines, double top, double available,
        double fresh_height = std::numeric_limits<double>::infinity(),
        std::optional<double> width = std::nullopt) const;
    // A table split between its rows: the rows that fit are laid out in the
    // table's columns, and the rest stay one entry of the table (its
    // remaining rows as override), so the next page lays them out in the
    // same columns instead of as rows of their own.
    std::expected<SplitOutcome, LayoutError> split_table_node(FormNodeId id,
                                                              const std::vector<FormNodeId>* override_children,
                                                              double top, double available,
                                                              std::optional<double> width) const;
    // Whether a child of a table is one of its rows (a container laid out
    // as a row), whose cells go into the columns.
    bool is_table_row(FormNodeId id) const;
    // The width a node laid out `outer` wide offers its children: less its
    // margins, border and a caption beside it.
    double inner_width(FormNodeId id, double outer) const;
    std::expected<SplitOutcome, LayoutError> split_positioned_node(FormNodeId id,
                                                                   const std::vector<FormNodeId>* override_children,
                                                                   double top, double available) const;
    // The lines of a text leaf at the width it wraps to inside a container.
    std::vector<std::string> split_wrap_lines(FormNodeId id) const;
    double split_line_height(FormNodeId id) const;

    // ---- Placement.
    std::pair<double, double> compute_extent_with_available_and_override(
        FormNodeId id, std::optional<double> available_width, const std::vector<FormNodeId>* override_children) const;
    // The size a left-to-right row gives a child that wraps at `wrap_at`.
    std::pair<double, double> lr_tb_child_extent(FormNodeId id, std::optional<double> wrap_at) const;
    std::expected<LayoutNode, LayoutError> layout_single_node_with_extent(
        FormNodeId id, const FormNode& node, const std::vector<FormNodeId>* override_children, double x, double y,
        double width, double height) const;
    std::expected<std::vector<LayoutNode>, LayoutError> layout_children(const std::vector<FormNodeId>& ids,
                                                                        LayoutStrategy strategy, double available_width,
                                                                        double available_height) const;
    std::expected<std::vector<LayoutNode>, LayoutError> layout_positioned(const std::vector<FormNodeId>& ids) const;

    // ---- Tables.
    std::vector<double> resolve_column_widths_with_override(FormNodeId table,
                                                            const std::vector<FormNodeId>* override_rows,
                                                            double available_width) const;
    std::expected<std::vector<LayoutNode>, LayoutError> layout_table_rows(const std::vector<FormNodeId>& rows,
                                                                          const std::vector<double>& widths,
                                                                          double available_width) const;

private:
    struct FitState;
    struct QueueView;
    // `layout_children` and `layout_table_rows` over lists of instances,
    // already expanded (an override list, or the expanded children).
    std::expected<std::vector<LayoutNode>, LayoutError> place_children(const std::vector<FormNodeId>& list,
                                                                       LayoutStrategy strategy, double available_width,
                                                                       double available_height) const;
    std::expected<std::vector<LayoutNode>, LayoutError> place_table_rows(const std::vector<FormNodeId>& rows,
                                                                         const std::vector<double>& widths,
                                                                         double available_width) const;
    // The pages of `layout_internal`, once the tree is known to be shallow
    // enough; the budgets are checked by the caller.
    std::expected<LayoutDom, LayoutError> layout_pages(FormNodeId root, LayoutProfile* profile) const;
    std::expected<void, LayoutError> fit_entries(FitState& st, const QueueView& queue) const;
    // `tracing`: the fitting's reading of the trace switch, once per page
    // (this runs for every entry a page takes).
    std::pair<double, std::size_t> visible_keep_chain_height(const QueueView& queue, std::size_t start,
                                                             double available_width, double effective_height,
                                                             bool tracing) const;
    // The text a field or text draw holds, when it is a text leaf.
    const std::string* leaf_text(const FormNode& node) const;
    double text_border(FormNodeId id) const;
    double text_margins(FormNodeId id) const;
    text::TextLayout wrap(FormNodeId id, std::string_view text, double width) const;
    // The extent itself, without the memo.
    std::pair<double, double> measure_extent(FormNodeId id, std::optional<double> available_width,
                                             const std::vector<FormNodeId>* override_children) const;
    std::size_t nesting_depth(FormNodeId root) const;
    // How many times the node stands in its parent's expanded list (0 when
    // it is left out), capped as `expand_occur` caps it.
    std::uint64_t occurrences(FormNodeId id) const;
    std::uint64_t count_occurrences(FormNodeId id) const;
    // A search's answer for the node from `answers_`, else `search()`'s, kept.
    template <class Search>
    bool remembered(FormNodeId id, unsigned slot, Search&& search) const;
    bool search_blank(FormNodeId id) const;
    bool search_visible_body_content(FormNodeId id) const;
    bool search_data_backed_body_content(FormNodeId id, const std::vector<FormNodeId>* override_children,
                                         const std::vector<std::pair<FormNodeId, std::vector<FormNodeId>>>* nested,
                                         bool inherited) const;
    // `expand_occur(ids)` without a copy when every child stands once, as
    // nearly all do: then `ids` itself, else the list made in `scratch`.
    const std::vector<FormNodeId>& expanded(const std::vector<FormNodeId>& ids, std::vector<FormNodeId>& scratch) const;
    // The node's style for its laid-out boxes: made once per node, and one
    // shared copy for all nodes whose styles are equal.
    LayoutStyle shared_style(FormNodeId id) const;

    // The budgets of one layout (see MAX_LAYOUT_BOXES_BASE): counted down
    // as boxes are made and as extents are measured or subtrees searched.
    // Once one is spent, the layout stops making boxes and measures nothing
    // more, and `layout_internal` returns the error `budget_error` names.
    enum class Budget : std::uint8_t { None, Boxes, Steps };
    void reset_budgets() const;
    // False, and the budget marked spent, when no box may be made.
    bool take_box() const;
    // False, and the budget marked spent, when no more work may be done.
    bool take_step() const;
    LayoutError budget_error() const;

    const FormTree* form_;
    mutable std::uint64_t boxes_left_ = 0;
    mutable std::uint64_t steps_left_ = 0;
    mutable Budget spent_ = Budget::None;
    // `occurrences` of each node, once known (the count plus one; 0 unknown):
    // it searches the node's subtree, and is asked for every child of every
    // container each time one is measured or laid out.
    mutable std::vector<std::uint16_t> occurrences_;
    // The answers of the subtree searches (see `remembered`).
    mutable std::vector<std::uint8_t> answers_;
    // The laid-out style of each form style met (keyed by the form style's
    // address, which the kept handle holds alive), and the laid-out styles
    // by a digest of the style. An engine lays out one tree on one thread;
    // these caches are why it must not be shared between threads.
    mutable std::unordered_map<const FormNodeStyle*, std::pair<LayoutStyle, LayoutStyle>> styles_by_source_;
    mutable std::unordered_map<std::uint64_t, std::vector<LayoutStyle>> styles_by_digest_;
    // The extents measured for each node without overridden children: the
    // one with no width offered, and the last one with a width offered (with
    // that width). A row of a left-to-right container asks for both in turn
    // for each child: kept in one place, each would push the other out.
    struct ExtentMemo {
        double width = 0;
        std::pair<double, double> natural;
        std::pair<double, double> offered;
        bool has_natural = false;
        bool has_offered = false;
    };
    mutable std::vector<ExtentMemo> extents_;
    std::vector<FormNodeId> parents_;
    bool overflow_static_body_continuation_ = true;
    bool tiny_positioned_page_coalesce_ = true;
    bool continuation_runtime_instantiated_keep_ = true;
};

}  // namespace xfa_layout_engine::layout
