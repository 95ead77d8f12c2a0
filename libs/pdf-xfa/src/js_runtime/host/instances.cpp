/*
 * Adds, removes and counts the instances of repeated form containers for scripts. An instance run
 * is the list of same-named children under one parent; each write looks the run up afresh, checks
 * it against its occurrence rule and the budgets, then edits the parent's child list. New
 * instances come from clone_subtree, which appends detached nodes that the caller must link in and
 * report through subtree_attached. Removal only unlinks, so the removed nodes keep their ids in
 * the form. A run that drops to zero has no node left to find it by, so its parent and name go
 * into zero_instance_runs.
 */
#include <algorithm>

#include "folivane_support/text.hpp"
#include "pdf_xfa/js_runtime/host/state.hpp"

namespace pdf_xfa::js_runtime::host {

namespace form_ns = xfa_layout_engine::form;

namespace {

// Decides which nodes live_instance_run accepts, and so whose instances a script can add, remove
// or set. A field fails here, though read_instance_run still reports a run for it.
bool is_repeatable_container(const form_ns::FormNodeType& type) {
    return std::holds_alternative<form_ns::node_type::Root>(type) ||
           std::holds_alternative<form_ns::node_type::Subform>(type) ||
           std::holds_alternative<form_ns::node_type::Area>(type) ||
           std::holds_alternative<form_ns::node_type::ExclGroup>(type) ||
           std::holds_alternative<form_ns::node_type::SubformSet>(type);
}

// The run's rule: the template's, which the merger keeps in the meta of the
// instances it expands (their nodes carry 1/1/1), else the node's own.
const form_ns::Occur& run_rule(const form_ns::FormTree& tree, FormNodeId first) {
    // The result refers into the tree, and adding a node can move that storage, so callers read
    // what they need from it before they clone.
    const auto& kept = tree.metas[first].template_occur;
    return kept ? *kept : tree.nodes[first].occur;
}

// The most instances the run may hold: a rule without a max gets MAX_INSTANCES, and a larger max
// is cut down to it.
std::uint32_t run_limit(const form_ns::FormTree& tree, FormNodeId first) {
    const auto& rule = run_rule(tree, first);
    return rule.max ? std::min(*rule.max, MAX_INSTANCES) : MAX_INSTANCES;
}

}  // namespace

// Collects the children of the node's parent that share its name, in child order. They need not be
// adjacent: for children A, B, A the run of A has positions 0 and 2. Positions index the parent's
// child list and go stale with the next edit of it; ids do not.
std::optional<InstanceRun> build_instance_run(const std::vector<form_ns::FormNode>& nodes, const ParentMap& parents,
                                              FormNodeId node) {
    const auto parent = parents.parent(node);
    if (!parent || *parent >= nodes.size() || node >= nodes.size()) return std::nullopt;
    InstanceRun run;
    run.parent = *parent;
    bool found = false;
    const auto& children = nodes[*parent].children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const FormNodeId child = children[i];
        if (child >= nodes.size() || nodes[child].name != nodes[node].name) continue;
        run.positions.push_back(i);
        run.ids.push_back(child);
        found = found || child == node;
    }
    // The parent map named this parent, but its child list does not hold the node, so there is no
    // run to report.
    if (!found) return std::nullopt;
    run.first = run.ids.front();
    run.first_position = run.positions.front();
    run.last_position = run.positions.back();
    return run;
}

std::optional<InstanceRun> HostBindings::live_instance_run(FormNodeId node,
                                                           std::optional<std::uint64_t> node_generation) {
    // A caller that passes no generation skips the generation check; one that passes an outdated
    // generation gets no run.
    if (form == nullptr || (node_generation && *node_generation != generation) || !form_has(node) || !form_has(root))
        return std::nullopt;
    if (!is_repeatable_container(form->nodes[node].node_type)) return std::nullopt;
    return build_instance_run(form->nodes, parent_map(), node);
}

// The lookup for reading: unlike live_instance_run it spends a script operation, counts a refused
// handle as a binding error and takes any node type. A run that build_instance_run cannot form
// comes back empty without being counted.
std::optional<InstanceRun> HostBindings::read_instance_run(FormNodeId node,
                                                           std::optional<std::uint64_t> node_generation) {
    if (!take_script_op() || form == nullptr || (node_generation && *node_generation != generation) ||
        !form_has(node) || !form_has(root)) {
        bump(metadata.js_binding_errors);
        return std::nullopt;
    }
    // The root has no parent to list it, so it is reported as a run of one, with itself as parent
    // and sole instance at position 0.
    if (node == root) return InstanceRun{{0}, {root}, root, root, 0, 0};
    return build_instance_run(form->nodes, parent_map(), node);
}

// Tells a run that was emptied by a script from a name that never had one. The entry is made when
// the last instance goes and erased when one is added again.
bool HostBindings::has_zero_instance_run(FormNodeId parent, std::uint64_t node_generation, std::string_view name) {
    const std::string_view trimmed = folivane_support::text::trim_unicode_ws(name);
    if (trimmed.empty() || !take_script_op() || !node_usable(parent, node_generation)) {
        bump(metadata.js_binding_errors);
        return false;
    }
    return zero_instance_runs.contains(ZeroInstanceRun{parent, std::string(trimmed)});
}

// How many more nodes may be cloned. The base is the form's size at attach, so that clones do not
// raise their own limit; the current size stands in when none was recorded. The comparison before
// the subtraction keeps the unsigned result from wrapping once the budget is overdrawn.
std::size_t HostBindings::clone_allowance() const {
    const std::size_t base = form_nodes_at_attach != 0 ? form_nodes_at_attach : (form ? form->size() : 0);
    const std::size_t allowed = std::min(CLONE_FACTOR * base, MAX_CLONED_NODES);
    return allowed > cloned_nodes ? allowed - cloned_nodes : 0;
}

// The nodes a copy of the subtree makes (a child listed twice is copied
// twice), counted up to `MAX_CLONED_NODES` + 1 so that a looping child
// list ends too.
std::size_t HostBindings::subtree_size(FormNodeId node) const {
    std::size_t count = 0;
    std::vector<FormNodeId> stack{node};
    while (!stack.empty() && count <= MAX_CLONED_NODES) {
        const FormNodeId at = stack.back();
        stack.pop_back();
        ++count;
        for (const FormNodeId child : form->nodes[at].children)
            if (child < form->size()) stack.push_back(child);
    }
    return count;
}

std::optional<FormNodeId> HostBindings::clone_subtree(FormNodeId node) {
    // subtree_size stops at MAX_CLONED_NODES + 1, which exceeds any allowance, so a looping child
    // list is refused here and never reaches the copy loop.
    if (form == nullptr || node >= form->size() || subtree_size(node) > clone_allowance()) {
        bump(metadata.js_binding_errors);
        return std::nullopt;
    }
    // Post-order with an explicit stack: children are appended before their
    // parent, the copy of `node` last.
    struct Frame {
        FormNodeId source;
        std::size_t next = 0;
        std::vector<FormNodeId> copies;
    };
    std::vector<Frame> stack;
    stack.push_back({node, 0, {}});
    FormNodeId top = 0;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& children = form->nodes[frame.source].children;
        if (frame.next < children.size()) {
            const FormNodeId child = children[frame.next++];
            // Pushing can move the stack and leave `frame` dangling, so the child is read and
            // `next` advanced beforehand, and the loop restarts right after.
            if (child < form->size()) stack.push_back({child, 0, {}});
            continue;
        }
        // Copied by value before the append, because add_node_with_meta can move the storage that
        // the source lives in. The child list is then replaced by the ids of the copies, in source
        // order.
        form_ns::FormNode copy = form->nodes[frame.source];
        copy.children = std::move(frame.copies);
        form_ns::FormNodeMeta meta = form->metas[frame.source];
        // A new row, empty as the template made it, not a copy of the
        // first row's values.
        form_ns::make_fresh_instance_copy(copy, meta);
        const FormNodeId id = form->add_node_with_meta(std::move(copy), std::move(meta));
        ++cloned_nodes;
        stack.pop_back();
        if (stack.empty())
            top = id;
        else
            stack.back().copies.push_back(id);
    }
    // The copy is not attached yet: the cached map stays right for every
    // node it holds (detached nodes have no entry).
    if (cache_.parents && cache_.form == form) cache_.size = form->size();
    cache_.index.reset();
    return top;
}

// Keeps a detailed entry per write while diagnostics are on. Entries beyond DIAG_LOG_CAP are
// dropped, but the callers' counters still include those writes.
void HostBindings::record_instance_write_detail(FormNodeId parent, std::string_view parent_name,
                                                std::string_view run_name, std::uint64_t before, std::uint64_t after) {
    if (!dynamic::runtime_diag_enabled() || instance_writes.size() >= dynamic::DIAG_LOG_CAP) return;
    instance_writes.push_back(dynamic::InstanceWriteEntry{activity.value_or(""), std::string(parent_name),
                                                          std::string(run_name), script_index, parent, before, after});
}

// Adds one instance after the last of the run and returns its id. A run already at its limit is
// refused: with a max of 3, the fourth add fails.
std::optional<FormNodeId> HostBindings::instance_add_inner(FormNodeId node,
                                                           std::optional<std::uint64_t> node_generation) {
    bump(metadata.js_host_calls);
    std::optional<InstanceRun> run;
    if (write_activity_allowed() && form_write_budget_left() && take_script_op())
        run = live_instance_run(node, node_generation);
    if (!run || run->ids.size() >= run_limit(*form, run->first)) {
        bump(metadata.js_binding_errors);
        return std::nullopt;
    }
    const std::string name = form->nodes[node].name;
    const auto copy = clone_subtree(run->first);
    // clone_subtree has already counted the error, so it is not counted again here.
    if (!copy) return std::nullopt;
    // Taken after the clone, since growing the node list would invalidate an earlier reference.
    // With children H, R, R, F the last R is at 2, so the copy goes in at 3, before F.
    auto& children = form->nodes[run->parent].children;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(run->last_position + 1), *copy);
    subtree_attached(*copy, run->parent);
    zero_instance_runs.erase(ZeroInstanceRun{run->parent, name});
    bump(metadata.js_instance_writes);
    ++form_writes;
    record_instance_write_detail(run->parent, form->nodes[run->parent].name, name, run->ids.size(),
                                 run->ids.size() + 1);
    return copy;
}

// Removes the instance at `index`, which counts within the run and not within the parent's
// children. The rule's min is a floor: with a min of 1 and two instances one can go, and the next
// call is refused.
bool HostBindings::instance_remove_inner(FormNodeId node, std::optional<std::uint64_t> node_generation,
                                         std::uint32_t index) {
    bump(metadata.js_host_calls);
    std::optional<InstanceRun> run;
    if (write_activity_allowed() && form_write_budget_left() && take_script_op())
        run = live_instance_run(node, node_generation);
    const std::size_t count = run ? run->ids.size() : 0;
    if (!run || run_rule(*form, run->first).min >= count || index >= count) {
        bump(metadata.js_binding_errors);
        return false;
    }
    const std::string name = form->nodes[node].name;
    auto& children = form->nodes[run->parent].children;
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(run->positions[index]));
    structure_changed();
    // The last instance is gone, so the empty run is remembered by parent and name; otherwise an
    // old entry is cleared.
    if (count == 1)
        zero_instance_runs.insert(ZeroInstanceRun{run->parent, name});
    else
        zero_instance_runs.erase(ZeroInstanceRun{run->parent, name});
    bump(metadata.js_instance_writes);
    ++form_writes;
    record_instance_write_detail(run->parent, form->nodes[run->parent].name, name, count, count - 1);
    return true;
}

// The instances that exist are kept: rows a user filled survive a form that
// sets the count it already has (as many do in initialize). Only the
// difference is added (copies of the first, after the last) or removed
// (from the end), and an unchanged count is no write.
std::optional<std::uint32_t> HostBindings::instance_set_inner(FormNodeId node,
                                                              std::optional<std::uint64_t> node_generation,
                                                              std::uint32_t requested) {
    bump(metadata.js_host_calls);
    std::optional<InstanceRun> run;
    if (write_activity_allowed() && form_write_budget_left() && take_script_op())
        run = live_instance_run(node, node_generation);
    if (!run) {
        bump(metadata.js_binding_errors);
        return std::nullopt;
    }
    const std::uint32_t minimum = run_rule(*form, run->first).min;
    const std::uint32_t limit = run_limit(*form, run->first);
    // No count can satisfy a min above the limit, so the request is refused instead of clamped.
    if (minimum > limit) {
        bump(metadata.js_binding_errors);
        return std::nullopt;
    }
    // With a min of 1 and a limit of 5, a request for 0 gives 1, 9 gives 5 and 3 stays 3.
    const std::uint32_t target = requested < minimum ? minimum : std::min(requested, limit);
    const std::size_t count = run->ids.size();
    if (target == count) return target;
    const std::string name = form->nodes[node].name;
    const FormNodeId parent = run->parent;
    if (target > count) {
        // All copies or none: the whole set is checked against the clone budget first.
        const std::size_t copies = target - count;
        // For example, a first instance of 4 nodes and 3 missing copies need an allowance of 12.
        // As the total is checked here, the check inside clone_subtree holds for every single copy
        // too.
        if (subtree_size(run->first) * copies > clone_allowance()) {
            bump(metadata.js_binding_errors);
            return std::nullopt;
        }
        // Set before cloning, as the copies below start from this node's values.
        form->nodes[run->first].occur.initial = 1;
        std::vector<FormNodeId> made;
        for (std::size_t i = 0; i < copies; ++i) {
            const auto copy = clone_subtree(run->first);
            if (!copy) return std::nullopt;
            made.push_back(*copy);
        }
        auto& children = form->nodes[parent].children;
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(run->last_position + 1), made.begin(),
                        made.end());
        for (const FormNodeId copy : made) subtree_attached(copy, parent);
    } else {
        structure_changed();
        auto& children = form->nodes[parent].children;
        // Goes from the end so that the positions still to be used stay right: from 4 instances to
        // 2 it erases the one at index 3, then the one at index 2.
        for (std::size_t i = count; i-- > target;)
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(run->positions[i]));
    }
    if (target == 0)
        zero_instance_runs.insert(ZeroInstanceRun{parent, name});
    else
        zero_instance_runs.erase(ZeroInstanceRun{parent, name});
    bump(metadata.js_instance_writes);
    ++form_writes;
    record_instance_write_detail(parent, form->nodes[parent].name, name, count, target);
    return target;
}

// Records a script's write to an occurrence property without applying it to the node here. A min
// or max is stored with its value; any other property is just counted, and the call succeeds
// either way.
bool HostBindings::occur_capture(FormNodeId node, std::uint64_t, std::string_view property, std::uint64_t value) {
    bump(metadata.occur_property_writes);
    if (property == "min" || property == "max") {
        bump(property == "min" ? metadata.occur_min_writes : metadata.occur_max_writes);
        occur_mutations.push_back(OccurMutation{std::string(property), node, value});
    }
    bump(metadata.occur_mutations_captured);
    return true;
}

}  // namespace pdf_xfa::js_runtime::host
