// The form merger: the template packet and the data DOM turned into the
// merged form tree, with repeatable subforms expanded once per data record,
// field values taken from the data, exclusion groups set from their data
// value and image draws filled from the image map or inline Base64 data.
//
// A merger lives for one merge. The walk over the template is recursive,
// and as deep as the template, which the XML tree limits to 256 levels.
// Repeated subforms are bounded twice: at most `max_instances_beyond_data`
// instances beyond the data records of each, and the whole tree at
// `max_nodes` nodes, checked before a set of instances is built (from the
// fewest nodes the template can make of one instance) and again at every
// node entered.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "folivane_support/xml.hpp"
#include "pdf_xfa/error.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::merger {

using error::XfaError;
using xfa_dom_resolver::data_dom::DataNodeId;
using xfa_layout_engine::form::FormNode;
using xfa_layout_engine::form::FormNodeId;
using xfa_layout_engine::form::FormTree;
using xfa_layout_engine::form::LayoutStrategy;
using xfa_layout_engine::form::Occur;
using xfa_layout_engine::types::BoxModel;

// Only labels a merge in the debug log; no binding rule depends on it.
enum class MergeMode : std::uint8_t { ConsumeData, MatchTemplate };
// "ConsumeData", "MatchTemplate".
std::string_view merge_mode_name(MergeMode mode);

struct MergeLimits {
    // Nodes of the whole merged tree; beyond it the merge fails with
    // `TemplateParse` "form too large: more than N nodes".
    std::size_t max_nodes = 1'000'000;
    // Instances of one repeated subform beyond its data records (a minimum
    // or initial count above the data is cut to this many extra).
    std::uint32_t max_instances_beyond_data = 256;
    // Decoded bytes of one inline (Base64) image; a larger one is not decoded
    // and its draw shows its text instead, as an undecodable image does.
    std::size_t max_image_bytes = 64 * 1024 * 1024;
};

// A page break a `break` or `breakBefore` element leaves for the next node
// of its container, or that a container hands back to its own caller.
struct PendingBreak {
    bool set = false;
    std::optional<std::string> target;
    friend bool operator==(const PendingBreak&, const PendingBreak&) = default;
};

struct MergedForm {
    FormTree tree;
    FormNodeId root = 0;
};

class FormMerger {
public:
    // An empty tree and no images; the data must outlive the merger.
    explicit FormMerger(std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data_dom);

    // The template packet merged with the data: the tree and its root (a
    // Root node named "root"). Malformed XML is `ParseFailed` "template XML
    // parse error: ...", a text without template element `PacketNotFound`
    // "no <template> element found", a form past the node budget
    // `TemplateParse` "form too large: more than N nodes". The text is
    // taken by value so a caller can hand a large packet over without a copy.
    std::expected<MergedForm, XfaError> merge(std::string template_text) &&;

    // The text of the data value a field or setting of this name binds to:
    // the first same-named child of the context, then of each ancestor (a
    // group there is passed over), then the first found in the whole data
    // (direct values of a level before deeper ones). The view points into
    // the data DOM.
    std::optional<std::string_view> lookup_value_by_name(std::string_view name,
                                                         std::optional<DataNodeId> context) const;
    // A value named `name` among the group's children, else in its child
    // groups, depth first in document order.
    std::optional<std::string_view> find_value_in_descendants(DataNodeId group, std::string_view name) const;

    // One Subform node with its children added under the instance's data
    // context (found from `context` by the name); not yet entered in the tree.
    std::expected<std::pair<FormNode, PendingBreak>, XfaError> build_subform_instance(
        const folivane_support::xml::Node& element, std::optional<DataNodeId> context, Occur occur, std::string name,
        LayoutStrategy layout, BoxModel box_model);

    // The data value of an exclusion group set on the member whose on value
    // equals it; every other member field is cleared.
    void apply_exclusive_choice_value(const folivane_support::xml::Node& element, std::optional<DataNodeId> context,
                                      std::span<const FormNodeId> children);

    // One template element and its subtree entered in the tree: its id and
    // the page break its children left pending.
    std::expected<std::pair<FormNodeId, PendingBreak>, XfaError> parse_node(const folivane_support::xml::Node& element,
                                                                            std::optional<DataNodeId> context);
    // The children of `element` parsed and appended to `parent`; returns the
    // page break left pending after the last.
    std::expected<PendingBreak, XfaError> add_children(FormNode& parent, const folivane_support::xml::Node& element,
                                                       std::optional<DataNodeId> context);
    // The PageArea node of a pageArea element with its children in the tree.
    std::expected<FormNode, XfaError> parse_page_area(const folivane_support::xml::Node& page_area,
                                                      std::optional<DataNodeId> context);

    // The variables scripts and texts below `container` into `tree`
    // (collect_variables_scripts_recursive of node_meta.hpp).
    void collect_variables_scripts_recursive(const folivane_support::xml::Node& container,
                                             const std::optional<std::string>& enclosing_name);

    FormTree tree;
    std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data_dom;
    // Image bytes by the name an image href refers to; keys come from the
    // document, so the map's per-process seed keeps it from being flooded.
    absl::flat_hash_map<std::string, std::vector<std::uint8_t>> images;
    // When set, `merge` adds the microseconds its XML parse took here (the
    // session's timing of its steps).
    std::uint64_t* parse_micros = nullptr;
    MergeLimits limits;

private:
    // The first child of `group` named `name`, of either kind; groups with
    // many children get a name index on first use, so a look-up from every
    // row of a long table does not scan all its siblings each time.
    std::optional<DataNodeId> first_child_named(DataNodeId group, std::string_view name) const;
    std::optional<std::string_view> lookup_value(std::string_view name, std::optional<DataNodeId> context,
                                                 bool search_everywhere) const;
    // The data value a field named `name` binds to by name: at the nearest
    // level from `context` up whose group holds values of that name, the
    // one at `index` among them (the field's index among same-named sibling
    // fields), none when that level holds fewer.
    std::optional<DataNodeId> value_node_for(std::string_view name, std::optional<DataNodeId> context,
                                             std::size_t index) const;
    std::optional<DataNodeId> instance_context(std::optional<DataNodeId> context, std::string_view name) const;
    std::expected<std::pair<FormNode, PendingBreak>, XfaError> build_instance_under(
        const folivane_support::xml::Node& element, std::optional<DataNodeId> context, std::string name,
        LayoutStrategy layout, BoxModel box_model);
    std::expected<std::vector<FormNodeId>, XfaError> expand_container(const folivane_support::xml::Node& element,
                                                                      std::optional<DataNodeId> context,
                                                                      PendingBreak& pending);
    // Takes the node and meta over (each is nearly a kilobyte or more, so
    // one move fewer per node counts on a long table).
    std::expected<FormNodeId, XfaError> enter(FormNode&& node, xfa_layout_engine::form::FormNodeMeta&& meta);
    std::expected<void, XfaError> reserve(std::uint64_t nodes) const;
    // A field's value: the data value its bind reference names, else the
    // one found by its name, else its template value. `bound_value` is the
    // referenced data value when there is one.
    FormNode parse_field(const folivane_support::xml::Node& element, std::optional<DataNodeId> context,
                         std::optional<DataNodeId>& bound_value, std::string& template_value) const;
    // The first data node a field's bind reference resolves to, from the
    // context (else from the data root), when it is a value.
    std::optional<DataNodeId> referenced_value(const std::string& ref, std::optional<DataNodeId> context) const;
    FormNode parse_draw(const folivane_support::xml::Node& element) const;
    std::optional<std::vector<std::uint8_t>> image_bytes(const folivane_support::xml::Node& image) const;
    // The fewest nodes one instance of each template element makes, by XML
    // node id; filled once per merge.
    std::uint64_t least_nodes(const folivane_support::xml::Node& element) const;
    void count_least_nodes(const folivane_support::xml::Node& template_element);

    // A template element's own parts, read once per merge by XML node id: a
    // table of thousands of rows reads each row element's meta and field
    // parts once instead of once per row. Only `merge` turns the cache on,
    // since node ids are unique within its own template document alone.
    struct FieldTemplateParts {
        FormNode node;
        std::optional<std::string> bind_ref;
        bool bind_none = false;
    };
    FieldTemplateParts read_field_parts(const folivane_support::xml::Node& element) const;
    // `leaf` is the node made of a field or draw element, none for others.
    xfa_layout_engine::form::FormNodeMeta node_meta_of(const folivane_support::xml::Node& element,
                                                       const FormNode* leaf = nullptr);
    bool cache_template_parts_ = false;
    // Building an instance beyond the data's records (a fourth row of three
    // records, a row a minimum asks for): nothing in it binds to data, so it
    // does not show the first record's values found by name.
    bool detached_ = false;
    // The index of the field being parsed among the same-named fields
    // before it in its container (add_children sets it).
    std::size_t field_sibling_index_ = 0;
    // Whether any data node is named "presence": every node of the form
    // looks for one above its data context, and most data has none. Only
    // `merge` clears it, after looking, since the data stays as it is there.
    bool data_names_presence_ = true;
    mutable absl::flat_hash_map<std::size_t, FieldTemplateParts> field_parts_;
    absl::flat_hash_map<std::size_t, xfa_layout_engine::form::FormNodeMeta> node_metas_;

    std::vector<std::uint64_t> least_nodes_;
    std::uint64_t least_total_ = 0;
    mutable absl::flat_hash_map<DataNodeId, absl::flat_hash_map<std::string_view, DataNodeId>> name_index_;
    mutable absl::flat_hash_map<std::string, std::optional<std::string_view>> global_values_;
};

}  // namespace pdf_xfa::merger
