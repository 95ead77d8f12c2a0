// SOM paths (Total, $.rawValue, xfa.form.order.item[2], $form.page1.#field[*])
// resolved over the merged form tree. One walk, `SomWalk`, serves both the
// FormCalc resolver below and the JavaScript host bindings.
//
// Every walk keeps its own stack instead of recursing: scripts can deepen the
// tree by cloning, and a tree whose child lists loop or share a child (which
// only a fault elsewhere can make) is walked once per node and ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formcalc_interpreter/som_bridge.hpp"
#include "formcalc_interpreter/value.hpp"
#include "pdf_xfa/dynamic/formcalc_write.hpp"
#include "xfa_dom_resolver/som.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::dynamic {

using xfa_dom_resolver::som::SomExpression;
using xfa_dom_resolver::som::SomIndex;
using xfa_dom_resolver::som::SomSegment;
using xfa_dom_resolver::som::SomSelector;
using xfa_layout_engine::form::FormNodeId;
using xfa_layout_engine::form::FormTree;

// Child to parent, for the nodes reachable from a root through the child
// lists. The root and unreachable nodes have no entry. Dense by id, since
// ids are arena indexes.
class ParentMap {
public:
    std::optional<FormNodeId> parent(FormNodeId node) const {
        if (node >= parents_.size() || parents_[node] == NONE) return std::nullopt;
        return parents_[node];
    }
    bool contains(FormNodeId node) const { return node < parents_.size() && parents_[node] != NONE; }
    // Enters child -> parent; an earlier entry for the child is replaced.
    void insert(FormNodeId child, FormNodeId parent);
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

private:
    static constexpr FormNodeId NONE = ~FormNodeId{0};
    std::vector<FormNodeId> parents_;
    std::size_t count_ = 0;
};

// For each node reachable from `node` below it: child -> its parent, in
// pre-order. A child met a second time (a loop or a shared child list)
// keeps its first parent and is not entered again; ids outside the tree
// are skipped.
void populate_parent_map(const FormTree& tree, FormNodeId node, ParentMap& map);
ParentMap build_parent_map(const FormTree& tree, FormNodeId root);

// Appends the node, then its descendants in pre-order (each node once).
void collect_descendants(const FormTree& tree, FormNodeId node, std::vector<FormNodeId>& out);

// A name index over the tree reachable from a root: the pre-order position
// and depth of every node, its position among same-named siblings, and per
// name its nodes in pre-order. It answers the subtree searches of both
// resolvers without walking the subtree. Valid until the tree's structure
// (children lists, node count) changes; `proper` is false when the child
// lists loop or share a node, and then callers walk instead.
class SubtreeIndex {
public:
    static SubtreeIndex build(const FormTree& tree, FormNodeId root);

    FormNodeId root() const { return root_; }
    std::size_t node_count() const { return node_count_; }
    bool proper() const { return proper_; }
    // Reached from the root.
    bool indexed(FormNodeId node) const { return node < enter_.size() && enter_[node] != NONE; }
    std::uint32_t depth(FormNodeId node) const { return depth_[node]; }
    // Earlier siblings under the same parent with exactly the same name.
    std::uint64_t same_name_position(FormNodeId node) const { return same_name_pos_[node]; }

    // The nodes named `name` strictly inside or at `scope`'s subtree, in
    // pre-order: [begin, end) of the name's list.
    std::span<const FormNodeId> named_in_subtree(FormNodeId scope, std::string_view name, bool include_scope) const;
    // The pre-order position of a node, and the first position past its subtree.
    std::uint32_t enter(FormNodeId node) const { return enter_[node]; }
    std::uint32_t leave(FormNodeId node) const { return leave_[node]; }
    // The nodes named `name` whose pre-order position lies in [lo, hi).
    std::span<const FormNodeId> named_between(std::string_view name, std::uint32_t lo, std::uint32_t hi) const;
    // Whether `a` lies in the subtree of `b` (b included).
    bool within(FormNodeId a, FormNodeId b) const { return enter_[a] >= enter_[b] && enter_[a] < leave_[b]; }

private:
    static constexpr std::uint32_t NONE = ~std::uint32_t{0};
    struct NameList {
        std::vector<std::uint32_t> enters;
        std::vector<FormNodeId> nodes;
    };
    FormNodeId root_ = 0;
    std::size_t node_count_ = 0;
    bool proper_ = true;
    std::vector<std::uint32_t> enter_, leave_, depth_;
    std::vector<std::uint64_t> same_name_pos_;
    // Looked up by string_view, without making a string per lookup.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, NameList, NameHash, std::equal_to<>> by_name_;
};

// The resolution both resolvers share, over a form, its parent map, an
// optional name index of the same tree, the root and the current node ($).
class SomWalk {
public:
    SomWalk(const FormTree& tree, const ParentMap& parents, const SubtreeIndex* index, FormNodeId root,
            FormNodeId current)
        : tree_(tree), parents_(parents), index_(index), root_(root), current_(current) {}

    bool node_matches_selector(FormNodeId node, const SomSelector& selector) const;
    // (found, position among the parent's children that match the selector).
    std::pair<bool, std::uint64_t> sibling_position(FormNodeId node, const SomSelector& selector) const;
    std::vector<FormNodeId> step_from_node(FormNodeId node, const SomSegment& segment, bool allow_self) const;
    std::vector<FormNodeId> follow_absolute(std::vector<FormNodeId> start, std::span<const SomSegment> segments) const;
    std::vector<FormNodeId> follow_remaining(std::vector<FormNodeId> start, std::span<const SomSegment> segments) const;
    // None when the root kind is not resolved here ($data, $template, $record).
    std::optional<std::vector<FormNodeId>> resolve_expression(const SomExpression& expression) const;

    // "$form.form1[0].s[0].f[1]" of a node; "$form" without named nodes.
    std::string som_expression_of(FormNodeId node) const;

private:
    std::vector<FormNodeId> scope_search(const SomExpression& expression) const;
    bool passes_position(FormNodeId node, const SomSegment& segment) const;
    bool use_index() const;

    const FormTree& tree_;
    const ParentMap& parents_;
    const SubtreeIndex* index_;
    FormNodeId root_;
    FormNodeId current_;
};

// The resolver FormCalc reaches the form through. Values and presence are
// read here and written through write_formcalc_value; nothing else of the
// tree changes, so a parent map and index built once per run stay valid.
class FormTreeSomResolver final : public formcalc_interpreter::som_bridge::SomResolver {
public:
    FormTreeSomResolver(FormTree& tree, std::shared_ptr<const ParentMap> parent_map, FormNodeId root,
                        FormNodeId current, std::shared_ptr<const SubtreeIndex> index = nullptr)
        : tree_(tree), parent_map_(std::move(parent_map)), root_(root), current_(current), index_(std::move(index)) {}

    bool node_matches_selector(FormNodeId node, const SomSelector& selector) const {
        return walk().node_matches_selector(node, selector);
    }
    std::vector<FormNodeId> step_from_node(FormNodeId node, const SomSegment& segment, bool allow_self) const {
        return walk().step_from_node(node, segment, allow_self);
    }

    // The node and property a path addresses; none when nothing answers.
    std::optional<std::pair<FormNodeId, PropertyKind>> resolve_target(std::string_view path) const;
    // The property of a node as FormCalc reads it.
    formcalc_interpreter::value::Value read_property(FormNodeId node, PropertyKind property) const;

    formcalc_interpreter::som_bridge::Result<std::optional<formcalc_interpreter::value::Value>> resolve_path(
        std::string_view path) override;
    formcalc_interpreter::som_bridge::Result<bool> assign_path(std::string_view path,
                                                               formcalc_interpreter::value::Value value) override;
    formcalc_interpreter::som_bridge::Result<std::size_t> count_path_matches(std::string_view path) override;
    formcalc_interpreter::som_bridge::Result<bool> exists_path(std::string_view path) override;
    formcalc_interpreter::som_bridge::Result<bool> add_node(std::string_view parent_path, std::string_view name,
                                                            formcalc_interpreter::value::Value initial) override;
    formcalc_interpreter::som_bridge::Result<bool> remove_node(std::string_view path) override;
    // Every node the path selects, so that Sum(Row[*].Amount) totals all rows.
    formcalc_interpreter::som_bridge::Result<void> visit_values(
        std::string_view path, const std::function<bool(formcalc_interpreter::value::Value)>& take) override;

    std::uint64_t writes() const { return writes_; }
    FormNodeId current() const { return current_; }

    // Every node and the property a path names; none when it does not parse
    // or its root is not resolved here.
    std::optional<std::pair<std::vector<FormNodeId>, PropertyKind>> resolve_all(std::string_view path) const;

private:
    SomWalk walk() const { return SomWalk(tree_, *parent_map_, index_.get(), root_, current_); }

    FormTree& tree_;
    std::shared_ptr<const ParentMap> parent_map_;
    FormNodeId root_;
    FormNodeId current_;
    std::uint64_t writes_ = 0;
    std::shared_ptr<const SubtreeIndex> index_;
};

}  // namespace pdf_xfa::dynamic
