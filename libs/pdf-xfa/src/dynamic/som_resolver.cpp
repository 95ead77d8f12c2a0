/*
 * Finds the form nodes that a SOM path addresses and reads or writes the property named at its
 * end. A path is trimmed, split into expression and property, then followed from the root, from
 * the current node or, when unqualified, outward through the current node's ancestors. The parent
 * map supplies the way up; a subtree index, when it fits the tree, replaces walking for searches
 * by name. Both are snapshots of the tree's structure and have to be built again after nodes are
 * added, moved or removed.
 */
#include "pdf_xfa/dynamic/som_resolver.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"

namespace pdf_xfa::dynamic {

namespace form = xfa_layout_engine::form;
namespace som = xfa_dom_resolver::som;
using formcalc_interpreter::value::Value;
namespace bridge = formcalc_interpreter::som_bridge;

// The table grows to the highest child id seen, with NONE in the gaps. Giving a known child
// another parent replaces the entry without counting it twice.
void ParentMap::insert(FormNodeId child, FormNodeId parent) {
    if (child >= parents_.size()) parents_.resize(child + 1, NONE);
    if (parents_[child] == NONE) ++count_;
    parents_[child] = parent;
}

// The start node gets no entry of its own, which is what ends a climb there. An explicit stack is
// used, so a deep tree does not deepen the call stack.
void populate_parent_map(const FormTree& tree, FormNodeId node, ParentMap& map) {
    if (node >= tree.size()) return;
    // Children are pushed in reverse, so nodes leave the stack in pre-order
    // and the first time a node is met is its first place in pre-order.
    std::vector<bool> seen(tree.size(), false);
    seen[node] = true;
    std::vector<std::pair<FormNodeId, FormNodeId>> stack;  // (child, parent)
    const auto push_children = [&](FormNodeId parent) {
        const auto& children = tree.nodes[parent].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (*it < tree.size() && !seen[*it]) stack.emplace_back(*it, parent);
    };
    push_children(node);
    while (!stack.empty()) {
        const auto [child, parent] = stack.back();
        stack.pop_back();
        // A node listed under two parents can lie on the stack twice. Dropping the later copy
        // keeps the parent met first in pre-order and also ends cycles.
        if (seen[child]) continue;
        seen[child] = true;
        map.insert(child, parent);
        push_children(child);
    }
}

ParentMap build_parent_map(const FormTree& tree, FormNodeId root) {
    ParentMap map;
    populate_parent_map(tree, root, map);
    return map;
}

namespace {

// Pre-order from `node`, each node once, leaving out the subtree of `skip`.
template <class Visit>
void walk_preorder(const FormTree& tree, FormNodeId node, std::optional<FormNodeId> skip, Visit&& visit) {
    if (node >= tree.size()) return;
    std::vector<bool> seen(tree.size(), false);
    std::vector<FormNodeId> stack{node};
    while (!stack.empty()) {
        const FormNodeId at = stack.back();
        stack.pop_back();
        // The skipped node's children are never pushed from it, which is how its whole subtree is
        // left out.
        if (seen[at] || (skip && at == *skip)) continue;
        seen[at] = true;
        visit(at);
        const auto& children = tree.nodes[at].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (*it < tree.size() && !seen[*it]) stack.push_back(*it);
    }
}

}  // namespace

// The node itself comes first in the result, and out is appended to, not cleared.
void collect_descendants(const FormTree& tree, FormNodeId node, std::vector<FormNodeId>& out) {
    walk_preorder(tree, node, std::nullopt, [&](FormNodeId id) { out.push_back(id); });
}

// Numbers the nodes in pre-order so that each subtree becomes a half-open range from enter to
// leave. For a root with children A and C, and B below A, the enter numbers are root 0, A 1, B 2,
// C 3; A is left at 3, so its subtree is the range 1 to 3 without 3, which holds A and B.
SubtreeIndex SubtreeIndex::build(const FormTree& tree, FormNodeId root) {
    SubtreeIndex index;
    index.root_ = root;
    index.node_count_ = tree.size();
    const std::size_t n = tree.size();
    // NONE marks nodes the walk never reached. A root outside the tree leaves all of them so.
    index.enter_.assign(n, NONE);
    index.leave_.assign(n, NONE);
    index.depth_.assign(n, 0);
    index.same_name_pos_.assign(n, 0);
    if (root >= n) return index;
    struct Frame {
        FormNodeId node;
        std::size_t next;
    };
    std::uint32_t clock = 0;
    std::vector<Frame> stack;
    const auto enter = [&](FormNodeId node, std::uint32_t depth) {
        index.enter_[node] = clock++;
        index.depth_[node] = depth;
        // Nodes are added as they are entered, so the enter numbers in each list rise; the binary
        // search in named_between relies on that. The two vectors run in parallel.
        auto& list = index.by_name_[tree.nodes[node].name];
        list.enters.push_back(index.enter_[node]);
        list.nodes.push_back(node);
        stack.push_back({node, 0});
    };
    enter(root, 0);
    // Shared by all frames, which works because a frame finishes its counting in one go before any
    // child is entered. The keys are views of names in the tree, which does not change here.
    std::unordered_map<std::string_view, std::uint64_t> counts;
    while (!stack.empty()) {
        // This reference is good only until enter pushes a frame, as the vector may then move;
        // nothing after that call may use it.
        Frame& frame = stack.back();
        const auto& children = tree.nodes[frame.node].children;
        if (frame.next == 0) {
            // Positions among same-named siblings, as sibling_position counts them.
            counts.clear();
            for (const FormNodeId child : children) {
                if (child >= n) continue;
                const std::uint64_t pos = counts[tree.nodes[child].name]++;
                // A node already entered keeps the position it had under the parent it was entered
                // from.
                if (index.enter_[child] == NONE) index.same_name_pos_[child] = pos;
            }
        }
        if (frame.next == children.size()) {
            // No number has been given out since the last descendant, so the clock is the end of
            // this subtree's range.
            index.leave_[frame.node] = clock;
            stack.pop_back();
            continue;
        }
        const FormNodeId child = children[frame.next++];
        if (child >= n) continue;
        if (index.enter_[child] != NONE) {
            // A node met a second time cannot have one range that fits both places, so the index
            // is marked and use_index turns it down.
            index.proper_ = false;
            continue;
        }
        enter(child, index.depth_[frame.node] + 1);
    }
    return index;
}

// Gives the nodes of that name whose enter number is at least lo and below hi, in pre-order. With
// enter numbers 2, 5 and 9, the bounds 3 and 9 give only the node at 5. The span points into the
// index and lives no longer than it.
std::span<const FormNodeId> SubtreeIndex::named_between(std::string_view name, std::uint32_t lo,
                                                        std::uint32_t hi) const {
    const auto found = by_name_.find(name);
    if (found == by_name_.end() || lo >= hi) return {};
    const auto& enters = found->second.enters;
    const auto first = std::lower_bound(enters.begin(), enters.end(), lo);
    const auto last = std::lower_bound(first, enters.end(), hi);
    return std::span<const FormNodeId>(found->second.nodes)
        .subspan(static_cast<std::size_t>(first - enters.begin()), static_cast<std::size_t>(last - first));
}

// The scope must be an indexed node, since its numbers are read unchecked. Starting one number
// later leaves out exactly the scope itself.
std::span<const FormNodeId> SubtreeIndex::named_in_subtree(FormNodeId scope, std::string_view name,
                                                           bool include_scope) const {
    return named_between(name, enter_[scope] + (include_scope ? 0 : 1), leave_[scope]);
}

// Names are compared exactly, class names without regard to ASCII case. The class draw also takes
// images, subform also takes the root, and an unknown class matches nothing.
bool SomWalk::node_matches_selector(FormNodeId node, const SomSelector& selector) const {
    if (node >= tree_.size()) return false;
    if (const auto* name = std::get_if<som::SomSelectorName>(&selector)) return tree_.nodes[node].name == name->name;
    if (std::holds_alternative<som::SomSelectorAllChildren>(selector)) return true;
    std::string cls = std::get<som::SomSelectorClass>(selector).name;
    for (char& c : cls)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto& type = tree_.nodes[node].node_type;
    if (cls == "draw")
        return std::holds_alternative<form::node_type::Draw>(type) ||
               std::holds_alternative<form::node_type::Image>(type);
    if (cls == "field") return std::holds_alternative<form::node_type::Field>(type);
    if (cls == "subform")
        return std::holds_alternative<form::node_type::Subform>(type) ||
               std::holds_alternative<form::node_type::Root>(type);
    if (cls == "pageset") return std::holds_alternative<form::node_type::PageSet>(type);
    if (cls == "pagearea") return std::holds_alternative<form::node_type::PageArea>(type);
    // Decided by a flag and not by the node type, so such a node can match the class of its type
    // as well.
    if (cls == "exclgroup") return tree_.metas[node].is_excl_group;
    return false;
}

// Returns whether the node matches and how many matching siblings stand before it. Among children
// A, B, A the last one has position 1 for the name A, but 2 for the selector that takes all
// children. A node without a known parent has position 0.
std::pair<bool, std::uint64_t> SomWalk::sibling_position(FormNodeId node, const SomSelector& selector) const {
    const auto parent = parents_.parent(node);
    if (!parent || parents_.empty() || *parent >= tree_.size()) return {node_matches_selector(node, selector), 0};
    std::uint64_t count = 0;
    for (const FormNodeId child : tree_.nodes[*parent].children) {
        if (!node_matches_selector(child, selector)) continue;
        if (child == node) return {true, count};
        ++count;
    }
    return {false, count};
}

// Applies one segment to one node. With allow_self, a node that matches uses up the segment itself
// and its children are not looked at: from form1, the segment form1 stays there, while form1[1]
// finds nothing because the node counts as number 0.
std::vector<FormNodeId> SomWalk::step_from_node(FormNodeId node, const SomSegment& segment, bool allow_self) const {
    if (node >= tree_.size()) return {};
    if (allow_self && node_matches_selector(node, segment.selector)) {
        if (const auto* specific = std::get_if<som::SomIndexSpecific>(&segment.index); specific && specific->index != 0)
            return {};
        return {node};
    }
    std::vector<FormNodeId> out;
    const bool all = std::holds_alternative<som::SomIndexAll>(segment.index);
    // Stays 0 when no index is given, so Item means the same as Item[0], the first match.
    std::uint64_t wanted = 0;
    if (const auto* specific = std::get_if<som::SomIndexSpecific>(&segment.index)) wanted = specific->index;
    std::uint64_t seen = 0;
    for (const FormNodeId child : tree_.nodes[node].children) {
        if (!node_matches_selector(child, segment.selector)) continue;
        if (all) {
            // Only matching children are counted, so the index is a position among them and not
            // among all children.
            out.push_back(child);
        } else if (seen++ == wanted) {
            out.push_back(child);
            break;
        }
    }
    return out;
}

namespace {

// Each segment is applied to every node the one before it found, and the results are joined in
// order. Row[*].Amount therefore gives the first Amount of each Row, not just one.
std::vector<FormNodeId> follow(const SomWalk& walk, std::vector<FormNodeId> current,
                               std::span<const SomSegment> segments, bool self_first) {
    bool allow_self = self_first;
    for (const SomSegment& segment : segments) {
        std::vector<FormNodeId> next;
        for (const FormNodeId node : current) {
            auto step = walk.step_from_node(node, segment, allow_self);
            next.insert(next.end(), step.begin(), step.end());
        }
        // Only the first segment may name the start node; from then on each segment goes down one
        // level.
        allow_self = false;
        current = std::move(next);
        if (current.empty()) return {};
    }
    return current;
}

}  // namespace

std::vector<FormNodeId> SomWalk::follow_absolute(std::vector<FormNodeId> start,
                                                 std::span<const SomSegment> segments) const {
    return follow(*this, std::move(start), segments, true);
}

// The start nodes have already matched the segment before these, so the next one has to be found
// among their children.
std::vector<FormNodeId> SomWalk::follow_remaining(std::vector<FormNodeId> start,
                                                  std::span<const SomSegment> segments) const {
    return follow(*this, std::move(start), segments, false);
}

// The two kinds of failure differ: nullopt means the expression's root is not served by the form
// tree, an empty list means it is but nothing matched.
std::optional<std::vector<FormNodeId>> SomWalk::resolve_expression(const SomExpression& expression) const {
    std::span<const SomSegment> segments(expression.segments);
    switch (expression.root) {
        case som::SomRoot::Xfa:
            if (!segments.empty()) {
                const auto* first = std::get_if<som::SomSelectorName>(&segments.front().selector);
                // A leading form segment without an index only names the form, so it is dropped
                // and the rest is followed from the root as for SomRoot::Form.
                if (first && first->name == "form" && std::holds_alternative<som::SomIndexNone>(segments.front().index))
                    segments = segments.subspan(1);
            }
            [[fallthrough]];
        case som::SomRoot::Form:
            if (segments.empty()) return std::vector<FormNodeId>{root_};
            return follow_absolute({root_}, segments);
        case som::SomRoot::CurrentContainer:
            if (segments.empty()) return std::vector<FormNodeId>{current_};
            return follow_absolute({current_}, segments);
        case som::SomRoot::Unqualified:
            // Has to be answered here, because scope_search reads the first segment without
            // checking that there is one.
            if (segments.empty()) return std::vector<FormNodeId>{current_};
            return scope_search(expression);
        case som::SomRoot::Data:
        case som::SomRoot::Template:
        case som::SomRoot::Record:
            break;
    }
    return std::nullopt;
}

// The index counts among the node's own siblings, not among the hits of a search: Item[1] accepts
// each Item that is the second under its parent, wherever it lies.
bool SomWalk::passes_position(FormNodeId node, const SomSegment& segment) const {
    if (std::holds_alternative<som::SomIndexAll>(segment.index)) return true;
    std::uint64_t wanted = 0;
    if (const auto* specific = std::get_if<som::SomIndexSpecific>(&segment.index)) wanted = specific->index;
    return sibling_position(node, segment.selector) == std::pair<bool, std::uint64_t>{true, wanted};
}

// An index that does not fit only costs speed, since the search then walks the tree. The node
// count cannot reveal a rename or a move, so the index must be built from the tree as it now
// stands.
bool SomWalk::use_index() const {
    return index_ != nullptr && index_->proper() && index_->root() == root_ && index_->node_count() == tree_.size();
}

// The scopes are the current node and its ancestors, each searched in turn.
// The candidates of an inner scope lead nowhere (or the search would have
// ended there), so each outer scope only looks at what lies outside the
// scope before it: the same answers as searching every subtree whole, in
// time linear in the tree however deep the current node sits.
std::vector<FormNodeId> SomWalk::scope_search(const SomExpression& expression) const {
    const SomSegment& first = expression.segments.front();
    const std::span<const SomSegment> rest = std::span<const SomSegment>(expression.segments).subspan(1);
    const auto* name = std::get_if<som::SomSelectorName>(&first.selector);
    // The index is keyed by name, so class and all-children selectors take the tree walk.
    const bool indexed = name != nullptr && use_index();

    const auto search = [&](FormNodeId scope, std::optional<FormNodeId> inner) {
        std::vector<FormNodeId> candidates;
        // A scope or inner node the index never reached has no range, so that scope is walked
        // instead.
        if (indexed && index_->indexed(scope) && (!inner || index_->indexed(*inner))) {
            const auto take = [&](std::span<const FormNodeId> nodes) {
                for (const FormNodeId node : nodes) {
                    if (std::holds_alternative<som::SomIndexAll>(first.index)) {
                        candidates.push_back(node);
                        continue;
                    }
                    std::uint64_t wanted = 0;
                    if (const auto* s = std::get_if<som::SomIndexSpecific>(&first.index)) wanted = s->index;
                    if (index_->same_name_position(node) == wanted) candidates.push_back(node);
                }
            };
            // The inner subtree is a gap in the scope's range: for a scope from 0 to 10 and an
            // inner one from 3 to 6, the parts 0 to 3 and 6 to 10 are searched. Taking them in
            // this order keeps the candidates in pre-order.
            if (inner) {
                take(index_->named_between(name->name, index_->enter(scope), index_->enter(*inner)));
                take(index_->named_between(name->name, index_->leave(*inner), index_->leave(scope)));
            } else {
                // The scope is included so that the result equals that of the walk below, which
                // visits its start node too.
                take(index_->named_in_subtree(scope, name->name, true));
            }
        } else {
            walk_preorder(tree_, scope, inner, [&](FormNodeId node) {
                if (node_matches_selector(node, first.selector) && passes_position(node, first))
                    candidates.push_back(node);
            });
        }
        // The candidates used up the first segment, so only the rest is followed, and without self
        // matching.
        return follow_remaining(std::move(candidates), rest);
    };

    FormNodeId scope = current_;
    std::optional<FormNodeId> inner;
    while (true) {
        auto result = search(scope, inner);
        if (!result.empty()) return result;
        const auto parent = parents_.parent(scope);
        if (!parent) break;
        inner = scope;
        scope = *parent;
    }
    // The root's subtree holds every scope searched so far when the walk up
    // ended there; a detached current node still gets the root searched.
    if (scope == root_) return {};
    return search(root_, std::nullopt);
}

// Climbs to the root collecting names with their positions, then joins them in reverse: the second
// Row under form1 gives $form.form1[0].Row[1]. The root's own name is included, which
// follow_absolute accepts as a first segment. Unnamed nodes add no part, and a path without any
// part is $form.
std::string SomWalk::som_expression_of(FormNodeId node) const {
    std::vector<std::string> parts;
    FormNodeId at = node;
    while (at < tree_.size()) {
        const std::string& name = tree_.nodes[at].name;
        const auto parent = parents_.parent(at);
        if (!name.empty()) {
            std::uint64_t position = 0;
            if (parent && *parent < tree_.size()) {
                std::uint64_t earlier = 0;
                bool found = false;
                for (const FormNodeId child : tree_.nodes[*parent].children) {
                    if (child == at) {
                        found = true;
                        break;
                    }
                    if (child < tree_.size() && tree_.nodes[child].name == name) ++earlier;
                }
                // If the parent does not list the node, the count covers all its same-named
                // children and says nothing about this one, so 0 stays.
                if (found) position = earlier;
            }
            parts.push_back(name + "[" + std::to_string(position) + "]");
        }
        if (at == root_ || parents_.empty() || !parent) break;
        at = *parent;
    }
    if (parts.empty()) return "$form";
    std::string out = "$form";
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        out += '.';
        out += *it;
    }
    return out;
}

namespace {

bool is_property_word(std::string_view text) {
    return text == "somExpression" || text == "rawValue" || text == "presence";
}

// Everything else falls to Value, so the caller checks with is_property_word first.
PropertyKind property_of_word(std::string_view text) {
    if (text == "presence") return PropertyKind::Presence;
    if (text == "somExpression") return PropertyKind::SomExpression;
    return PropertyKind::Value;
}

// Whether the whole text is a decimal number (sign, digits with an optional
// fraction, an optional exponent, or inf, infinity, nan in any case).
std::optional<double> parse_number(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        // std::from_chars does not take a leading plus, so the sign is removed here and applied to
        // the result at the end.
        body.remove_prefix(1);
    }
    std::string lower(body);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "inf" || lower == "infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    double x = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), x);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the float range: strtod rounds to infinity or to zero.
        const std::string copy(body);
        x = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc{} || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -x : x;
}

}  // namespace

// A blank path, one that does not parse and one whose root is not served give nullopt. A sound
// path that matches no node gives an empty list with its property.
std::optional<std::pair<std::vector<FormNodeId>, PropertyKind>> FormTreeSomResolver::resolve_all(
    std::string_view path) const {
    const std::string_view trimmed = folivane_support::text::trim_unicode_ws(path);
    if (trimmed.empty()) return std::nullopt;
    // A property word on its own refers to the current node.
    if (is_property_word(trimmed)) return std::pair{std::vector<FormNodeId>{current_}, property_of_word(trimmed)};
    auto split = split_property_path(trimmed);
    if (!split) return std::nullopt;
    auto nodes = walk().resolve_expression(split->first);
    if (!nodes) return std::nullopt;
    return std::pair{std::move(*nodes), split->second};
}

// Takes the first match only, so even a path with [*] reads or assigns a single node; visit_values
// is the way to all of them.
std::optional<std::pair<FormNodeId, PropertyKind>> FormTreeSomResolver::resolve_target(std::string_view path) const {
    auto all = resolve_all(path);
    if (!all || all->first.empty()) return std::nullopt;
    return std::pair{all->first.front(), all->second};
}

// Field text is typed by its content: 12.50 between spaces reads as the number 12.5, blank text as
// null, and other text as a string. Nodes that are neither fields nor exclusion groups have no
// value and read as null.
Value FormTreeSomResolver::read_property(FormNodeId node, PropertyKind property) const {
    if (node >= tree_.size()) return Value::null();
    switch (property) {
        case PropertyKind::Presence:
            return Value::string(std::string(presence_name(tree_.metas[node].presence)));
        case PropertyKind::SomExpression:
            return Value::string(walk().som_expression_of(node));
        case PropertyKind::Value:
            break;
    }
    const std::string* source = nullptr;
    if (const auto* field = std::get_if<form::node_type::Field>(&tree_.nodes[node].node_type)) {
        source = &field->value;
    } else if (tree_.metas[node].is_excl_group) {
        // The group's value comes from its first child field that is not empty, as the on value if
        // it has one and otherwise as the field's text. This is the counterpart of the group
        // branch in write_formcalc_value.
        for (const FormNodeId child : tree_.nodes[node].children) {
            if (child >= tree_.size()) continue;
            const auto* field = std::get_if<form::node_type::Field>(&tree_.nodes[child].node_type);
            if (field == nullptr || field->value.empty()) continue;
            source = tree_.metas[child].on_value ? &*tree_.metas[child].on_value : &field->value;
            break;
        }
    }
    if (source == nullptr) return Value::null();
    const std::string_view trimmed = folivane_support::text::trim_unicode_ws(*source);
    if (trimmed.empty()) return Value::null();
    if (const auto number = parse_number(trimmed)) return Value::number(*number);
    // The text is returned untrimmed; trimming served only the blank and number tests.
    return Value::string(*source);
}

// An unresolved path is no error: it logs a warning and gives an empty optional, which differs
// from a node that was found but reads as null. A blank path gives the same result without the
// warning.
bridge::Result<std::optional<Value>> FormTreeSomResolver::resolve_path(std::string_view path) {
    const auto target = resolve_target(path);
    if (!target) {
        const std::string_view trimmed = folivane_support::text::trim_unicode_ws(path);
        if (!trimmed.empty())
            folivane_support::log::warn("pdf_xfa::dynamic", "SOM bridge: path not resolved: {}",
                                        folivane_support::text::debug_quoted(trimmed));
        return std::optional<Value>{};
    }
    return std::optional<Value>{read_property(target->first, target->second)};
}

// The result tells whether a target was found, not whether anything changed: assigning the value
// already there returns true and adds nothing to writes_.
bridge::Result<bool> FormTreeSomResolver::assign_path(std::string_view path, Value value) {
    const auto target = resolve_target(path);
    if (!target) {
        const std::string_view trimmed = folivane_support::text::trim_unicode_ws(path);
        if (!trimmed.empty())
            folivane_support::log::warn("pdf_xfa::dynamic", "SOM bridge: assignment target not found: {}",
                                        folivane_support::text::debug_quoted(trimmed));
        return false;
    }
    const std::uint64_t changed = write_formcalc_value(tree_, target->first, target->second, std::move(value));
    // Stops at the largest value instead of wrapping round to a small one.
    writes_ = (writes_ > UINT64_MAX - changed) ? UINT64_MAX : writes_ + changed;
    return true;
}

// A path that cannot be resolved counts as 0 matches, without error or warning.
bridge::Result<std::size_t> FormTreeSomResolver::count_path_matches(std::string_view path) {
    const auto all = resolve_all(path);
    return all ? all->first.size() : 0;
}

bridge::Result<bool> FormTreeSomResolver::exists_path(std::string_view path) {
    auto count = count_path_matches(path);
    if (!count) return std::unexpected(std::move(count.error()));
    return *count > 0;
}

// Adding and removing nodes is declined with false, and the tree stays as it is.
bridge::Result<bool> FormTreeSomResolver::add_node(std::string_view, std::string_view, Value) { return false; }

bridge::Result<bool> FormTreeSomResolver::remove_node(std::string_view) { return false; }

// Hands over the values in match order until take returns false. Empty fields are passed on as
// null and not left out, and a path that cannot be resolved visits nothing and still succeeds.
bridge::Result<void> FormTreeSomResolver::visit_values(std::string_view path, const std::function<bool(Value)>& take) {
    const auto all = resolve_all(path);
    if (!all) return {};
    for (const FormNodeId node : all->first)
        if (!take(read_property(node, all->second))) break;
    return {};
}

}  // namespace pdf_xfa::dynamic
