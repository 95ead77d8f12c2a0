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
#include <optional>
#include <string>
#include <string_view>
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

struct LayoutNode {
    FormNodeStyle style;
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
    friend bool operator==(const LayoutPage&, const LayoutPage&) = default;
};

struct LayoutDom {
    std::vector<LayoutPage> pages;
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
    FormNodeId id = 0;
    bool break_before = false;
    bool break_after = false;
    friend bool operator==(const QueuedNode&, const QueuedNode&) = default;
};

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

    // ---- Placement.
    std::pair<double, double> compute_extent_with_available_and_override(
        FormNodeId id, std::optional<double> available_width, const std::vector<FormNodeId>* override_children) const;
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
    // The text a field or text draw holds, when it is a text leaf.
    const std::string* leaf_text(const FormNode& node) const;
    double text_border(FormNodeId id) const;
    double text_margins(FormNodeId id) const;
    text::TextLayout wrap(FormNodeId id, std::string_view text, double width) const;
    std::size_t nesting_depth(FormNodeId root) const;

    const FormTree* form_;
    std::vector<FormNodeId> parents_;
    bool overflow_static_body_continuation_ = true;
    bool tiny_positioned_page_coalesce_ = true;
    bool continuation_runtime_instantiated_keep_ = true;
};

}  // namespace xfa_layout_engine::layout
