// The merged XFA form: an arena of nodes addressed by their index, with a
// parallel list of each node's meta data (style, data binding, scripts, list
// items, breaks, keeps, flags). The merger builds it, layout reads it, and
// the session, the scripts and the flattening change values, presence and
// child lists in place and append cloned nodes.
//
// The node lists are only appended to, or cut back to an earlier length by
// the script driver's rollback (`truncate`); `nodes` and `metas` always have
// the same length.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_layout_engine/types.hpp"

namespace xfa_layout_engine::form {

using types::BoxModel;
using types::Caption;
using types::CaptionPlacement;
using types::FontMetrics;
using types::HeapOptional;
using xfa_dom_resolver::data_dom::DataNodeId;

// An index into `FormTree::nodes` and `FormTree::metas` alike.
using FormNodeId = std::uint64_t;

// Three 8-bit components.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct ContentArea {
    // Overflow leader and trailer laid out at the top and bottom of the area (set by pagination).
    std::optional<FormNodeId> leader;
    std::optional<FormNodeId> trailer;
    std::string name;
    double x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const ContentArea&, const ContentArea&) = default;
};

struct DrawText {
    std::string text;
    friend bool operator==(const DrawText&, const DrawText&) = default;
};
struct DrawLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    friend bool operator==(const DrawLine&, const DrawLine&) = default;
};
struct DrawRectangle {
    double x = 0, y = 0, width = 0, height = 0, corner_radius = 0;
    friend bool operator==(const DrawRectangle&, const DrawRectangle&) = default;
};
struct DrawArc {
    double x = 0, y = 0, width = 0, height = 0, start_angle = 0, sweep_angle = 0;
    friend bool operator==(const DrawArc&, const DrawArc&) = default;
};
// Text is a text leaf like a field's value; the shapes are drawn, never measured.
using DrawContent = std::variant<DrawText, DrawLine, DrawRectangle, DrawArc>;

namespace node_type {
struct Root {
    friend bool operator==(const Root&, const Root&) = default;
};
struct PageSet {
    friend bool operator==(const PageSet&, const PageSet&) = default;
};
struct PageArea {
    std::vector<ContentArea> content_areas;
    friend bool operator==(const PageArea&, const PageArea&) = default;
};
struct Subform {
    friend bool operator==(const Subform&, const Subform&) = default;
};
struct Area {
    friend bool operator==(const Area&, const Area&) = default;
};
struct ExclGroup {
    friend bool operator==(const ExclGroup&, const ExclGroup&) = default;
};
struct SubformSet {
    friend bool operator==(const SubformSet&, const SubformSet&) = default;
};
struct Field {
    // The raw value text.
    std::string value;
    friend bool operator==(const Field&, const Field&) = default;
};
struct Draw {
    DrawContent content;
    friend bool operator==(const Draw&, const Draw&) = default;
};
struct Image {
    // Image reference or data.
    std::string href;
    std::string content_type;
    friend bool operator==(const Image&, const Image&) = default;
};
}  // namespace node_type

// Structural kinds (Root, PageSet, PageArea), containers (Subform, Area,
// ExclGroup, SubformSet) and leaves (Field, Draw, Image), in this order.
using FormNodeType =
    std::variant<node_type::Root, node_type::PageSet, node_type::PageArea, node_type::Subform, node_type::Area,
                 node_type::ExclGroup, node_type::SubformSet, node_type::Field, node_type::Draw, node_type::Image>;

// "root", "pageSet", "pageArea", "subform", "area", "exclGroup", "subformSet",
// "field", "draw", "image": the names traces give the kinds.
std::string_view trace_name(const FormNodeType& type);
bool is_container(const FormNodeType& type);
bool is_leaf(const FormNodeType& type);
bool is_structural(const FormNodeType& type);

struct Occur {
    // None: unlimited.
    std::optional<std::uint32_t> max = 1;
    std::uint32_t min = 1;
    std::uint32_t initial = 1;
    friend bool operator==(const Occur&, const Occur&) = default;
};

enum class Presence : std::uint8_t { Visible, Hidden, Invisible, Inactive };
enum class LayoutStrategy : std::uint8_t { Positioned, TopToBottom, LeftToRightTB, RightToLeftTB, Table, Row };
enum class ScriptLanguage : std::uint8_t { FormCalc, JavaScript, Other };

struct EventScript {
    // The body, trimmed.
    std::string script;
    // initialize, calculate, click, ...
    std::optional<std::string> activity;
    // The event's ref.
    std::optional<std::string> reference;
    std::optional<std::string> run_at;
    ScriptLanguage language = ScriptLanguage::FormCalc;
    friend bool operator==(const EventScript&, const EventScript&) = default;
};

struct RichTextSpan {
    std::optional<double> font_size;
    std::string text;
    std::optional<std::string> typeface;
    std::optional<std::string> font_weight;
    std::optional<std::string> font_posture;
    // A fraction of the font size.
    double baseline_shift = 0;
    std::optional<Color> color;
    bool underline = false;
    bool line_through = false;
    friend bool operator==(const RichTextSpan&, const RichTextSpan&) = default;
};

struct FormNodeStyle {
    std::optional<double> font_size;
    // When present, layout narrows text by it instead of the box's border width.
    std::optional<double> border_thickness;
    // Top, right, bottom, left; only when the four differ.
    std::optional<std::array<double, 4>> edge_thicknesses;
    std::optional<double> space_above;
    std::optional<double> space_below;
    std::optional<double> para_margin_left;
    std::optional<double> para_margin_right;
    // Replaces the height computed from the font.
    std::optional<double> line_height;
    // The first line of every paragraph is this much narrower.
    std::optional<double> text_indent;
    // For draws and fields: copies of the box margins.
    std::optional<double> inset_top;
    std::optional<double> inset_bottom;
    std::optional<double> inset_left;
    std::optional<double> inset_right;
    std::optional<double> corner_radius;
    // 1.0 = 100 %.
    std::optional<double> font_horizontal_scale;
    std::optional<double> letter_spacing;
    std::optional<double> caption_reserve;
    std::optional<double> caption_font_size;
    std::optional<std::string> typeface;
    std::optional<std::string> font_weight;
    std::optional<std::string> font_posture;
    // Of the border's first edge ("dashed"); none for "none".
    std::optional<std::string> edge_stroke;
    std::optional<std::string> generic_family;
    std::optional<std::string> caption_text;
    // "left", "top", "right", "bottom" or "inline".
    std::optional<std::string> caption_placement;
    std::optional<std::string> caption_typeface;
    // Lower case.
    std::optional<std::string> check_mark;
    std::optional<std::string> check_on_value;
    std::optional<std::string> check_off_value;
    std::optional<std::string> check_neutral_value;
    std::optional<std::vector<RichTextSpan>> rich_text;
    std::optional<Color> font_color;
    std::optional<Color> fill_color;
    std::optional<Color> border_color;
    // Top, right, bottom, left.
    std::array<bool, 4> edge_visible = {true, true, true, true};
    // Only when they differ.
    std::optional<std::array<Color, 4>> edge_colors;
    bool underline = false;
    bool line_through = false;
    // 0 top, 1 middle, 2 bottom.
    std::optional<std::uint8_t> v_align;
    // The node's turn about its anchor point, in degrees counter-clockwise
    // as the page shows it: 0, 90, 180 or 270.
    std::uint16_t rotate = 0;
    friend bool operator==(const FormNodeStyle&, const FormNodeStyle&) = default;
};

// A node's style. A form repeats a handful of styles over thousands of
// nodes (every instance of a repeated row has its template element's), so
// nodes share one copy of a style instead of each carrying the whole
// record; an empty handle is the default style. Copies share; `edit` gives
// this handle a copy of its own first whenever another handle shares it, so
// a write never shows through another node.
class SharedStyle {
public:
    SharedStyle() = default;
    SharedStyle(const FormNodeStyle& style) : shared_(std::make_shared<FormNodeStyle>(style)) {}
    SharedStyle(FormNodeStyle&& style) : shared_(std::make_shared<FormNodeStyle>(std::move(style))) {}
    const FormNodeStyle& get() const { return shared_ ? *shared_ : default_style(); }
    operator const FormNodeStyle&() const { return get(); }
    const FormNodeStyle& operator*() const { return get(); }
    const FormNodeStyle* operator->() const { return &get(); }
    FormNodeStyle& edit();
    // True for a handle that never held a style of its own.
    bool is_default() const { return !shared_; }
    friend bool operator==(const SharedStyle& a, const SharedStyle& b) {
        return a.shared_ == b.shared_ || a.get() == b.get();
    }
    friend bool operator==(const SharedStyle& a, const FormNodeStyle& b) { return a.get() == b; }

    // The style of a node that sets nothing.
    static const FormNodeStyle& default_style();

private:
    // Never shared with anything but other handles, so a handle that is
    // the only owner may write in place.
    std::shared_ptr<FormNodeStyle> shared_;
};

struct FormNodeMeta {
    SharedStyle style;
    // The data node the node was merged against; an edited value goes there.
    std::optional<DataNodeId> bound_data_node;
    std::vector<EventScript> event_scripts;
    std::vector<std::string> display_items;
    std::vector<std::string> save_items;
    // (display text, save value) added by scripts at run time.
    std::vector<std::pair<std::string, std::string>> script_items;
    // The element's id attribute, the key in `FormTree::nodes_by_key`.
    HeapOptional<std::string> lookup_key;
    // Of the break before the node, else of the break after it.
    HeapOptional<std::string> break_target;
    HeapOptional<std::string> overflow_leader;
    HeapOptional<std::string> overflow_trailer;
    HeapOptional<std::string> bookend_leader;
    HeapOptional<std::string> bookend_trailer;
    // None when the bind match is none.
    HeapOptional<std::string> bind_ref;
    // The first item text: the value that switches a check button or radio item on.
    HeapOptional<std::string> on_value;
    // A field's value in the template, when it has one: what a new instance
    // of its container starts with (the merged value may come from data).
    HeapOptional<std::string> template_value;
    // The template's occurrence rule of a repeated container. Each instance
    // the merger expands carries the occurrence 1/1/1 in its node; the
    // instance manager's limits come from this rule instead.
    std::optional<Occur> template_occur;
    bool break_before = false;
    bool break_after = false;
    bool content_area_break = false;
    bool keep_next = false;
    bool keep_previous = false;
    bool keep_intact = false;
    bool bind_none = false;
    bool is_excl_group = false;
    bool script_only_instance = false;
    bool runtime_instantiated = false;
    bool multiline = false;
    // A choice list whose user picks any number of its items
    // (<choiceList open="multiSelect">).
    bool multi_select = false;
    bool required = false;
    Presence presence = Presence::Visible;
    // 0 open, 1 read-only, 2 protected, 3 non-interactive.
    std::optional<std::uint8_t> access;
    // 0 topLeft ... 8 bottomRight, row by row.
    std::uint8_t anchor_type = 0;
    // 0 text or none, 1 check button (2 round), 3 button, 4 choice list,
    // 5 signature, 6 date-time, 7 numeric, 8 password, 9 image, 10 barcode.
    std::uint8_t ui_kind = 0;
    friend bool operator==(const FormNodeMeta&, const FormNodeMeta&) = default;
};

// A columnWidths entry of -1: the column takes the rest of the width.
inline constexpr double TABLE_COLUMN_REST = -1;

struct FormNode {
    BoxModel box_model;
    FormNodeType node_type = node_type::Subform{};
    // The name attribute; empty when unnamed.
    std::string name;
    std::vector<FormNodeId> children;
    FontMetrics font;
    Occur occur;
    // A table's columnWidths in points, in column order; TABLE_COLUMN_REST
    // for a column that takes what the others leave of the table's width.
    // None (nearly every node) when the template gives none.
    HeapOptional<std::vector<double>> column_widths;
    // A table cell's column span; below 2 counts as 1.
    std::uint32_t col_span = 1;
    LayoutStrategy layout = LayoutStrategy::Positioned;
    friend bool operator==(const FormNode&, const FormNode&) = default;
};

// (container name when the variables element has a named container, script
// or text name, content). The script runtime's own notes list the same
// tuples as (name, container, body); this order is the one stored here.
using VariablesEntry = std::tuple<std::optional<std::string>, std::string, std::string>;

class FormTree {
public:
    std::vector<FormNode> nodes;
    std::vector<FormNodeMeta> metas;
    std::vector<VariablesEntry> variables_scripts;
    std::vector<VariablesEntry> variables_texts;
    // A lookup key to the node added last with it.
    std::unordered_map<std::string, FormNodeId> nodes_by_key;

    // Appends the node and its meta; the id is the old length. A lookup key
    // enters `nodes_by_key` (replacing the id of an earlier node with the
    // same key). Attaching the id to a parent is the caller's business.
    FormNodeId add_node_with_meta(FormNode node, FormNodeMeta meta);
    // The same for a node and meta the caller gives up, which must not be
    // this tree's own: they move into the arrays once instead of twice (the
    // merger enters every node of a form this way).
    FormNodeId append_node(FormNode&& node, FormNodeMeta&& meta);

    // Cuts the tree back to its first `length` nodes (the rollback of a script
    // run): child ids and keys past the end are dropped, and a key whose last
    // node was cut names the last surviving node with it again.
    void truncate(std::size_t length);

    std::size_t size() const { return nodes.size(); }
};

// A copied node made part of a new instance of its container (a script's
// addInstance, an instance the saved form adds): it starts as the template
// made it, with no data binding, no lookup key of its own and a field's
// template value, never with the values of the instance it was copied from.
void make_fresh_instance_copy(FormNode& node, FormNodeMeta& meta);

// The queries other subsystems run over the tree; their tests are theirs.

// The node's children that `matches` accepts (a SOM step's selector test).
std::vector<FormNodeId> children_matching(const FormTree& tree, FormNodeId node,
                                          const std::function<bool(FormNodeId)>& matches);
// The candidates inside the tree that `contains_name` accepts (a subtree-name test).
std::vector<FormNodeId> candidates_matching(const FormTree& tree, std::span<const FormNodeId> candidates,
                                            const std::function<bool(FormNodeId)>& contains_name);
// For each node of `from` in order, the ids `step` reaches from it, concatenated.
std::vector<FormNodeId> step_from_nodes(std::span<const FormNodeId> from,
                                        const std::function<std::vector<FormNodeId>(FormNodeId)>& step);
// Every node with event scripts, in arena order, with a copy of its scripts.
std::vector<std::pair<FormNodeId, std::vector<EventScript>>> nodes_with_scripts(const FormTree& tree);
// (position, child id) for each child position not yet claimed whose child
// `matches` accepts (a saved form element's match test).
std::vector<std::pair<std::size_t, FormNodeId>> unclaimed_children_matching(
    const FormTree& tree, FormNodeId parent, const std::vector<bool>& claimed,
    const std::function<bool(FormNodeId)>& matches);

}  // namespace xfa_layout_engine::form
