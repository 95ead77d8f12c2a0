#include "xfa_layout_engine/form.hpp"

#include "folivane_support/huge_pages.hpp"
#include "folivane_support/overloaded.hpp"

namespace xfa_layout_engine::form {

std::string_view trace_name(const FormNodeType& type) {
    constexpr std::string_view NAMES[] = {"root",      "pageSet",    "pageArea", "subform", "area",
                                          "exclGroup", "subformSet", "field",    "draw",    "image"};
    return NAMES[type.index()];
}

bool is_structural(const FormNodeType& type) { return type.index() <= 2; }
bool is_container(const FormNodeType& type) { return type.index() >= 3 && type.index() <= 6; }
bool is_leaf(const FormNodeType& type) { return type.index() >= 7; }

FormNodeStyle& SharedStyle::edit() {
    if (!shared_ || shared_.use_count() > 1) shared_ = std::make_shared<FormNodeStyle>(get());
    return *shared_;
}

const FormNodeStyle& SharedStyle::default_style() {
    static const FormNodeStyle none;
    return none;
}

void make_fresh_instance_copy(FormNode& node, FormNodeMeta& meta) {
    node.occur.initial = 1;
    meta.lookup_key.reset();
    // Bound to the source's data node, an edit of the copy would be saved
    // into the source row's value; the session gives the copy data of its
    // own on its first write.
    meta.bound_data_node.reset();
    if (auto* field = std::get_if<node_type::Field>(&node.node_type))
        field->value = meta.template_value ? *meta.template_value : std::string();
}

FormNodeId FormTree::add_node_with_meta(FormNode node, FormNodeMeta meta) {
    return append_node(std::move(node), std::move(meta));
}

FormNodeId FormTree::append_node(FormNode&& node, FormNodeMeta&& meta) {
    const FormNodeId id = nodes.size();
    if (meta.lookup_key) nodes_by_key[*meta.lookup_key] = id;
    // A merged form of tens of thousands of rows fills arrays of tens of
    // megabytes: fresh storage gets huge pages before the nodes move in.
    folivane_support::reserve_one_more_advised(nodes);
    folivane_support::reserve_one_more_advised(metas);
    nodes.push_back(std::move(node));
    metas.push_back(std::move(meta));
    return id;
}

void FormTree::truncate(std::size_t length) {
    if (length >= nodes.size()) return;
    nodes.resize(length);
    metas.resize(length);
    for (auto& node : nodes) std::erase_if(node.children, [&](FormNodeId c) { return c >= length; });
    bool cut = false;
    for (const auto& [key, id] : nodes_by_key) cut |= id >= length;
    if (!cut) return;
    nodes_by_key.clear();
    for (FormNodeId id = 0; id < metas.size(); ++id)
        if (metas[id].lookup_key) nodes_by_key[*metas[id].lookup_key] = id;
}

std::vector<FormNodeId> children_matching(const FormTree& tree, FormNodeId node,
                                          const std::function<bool(FormNodeId)>& matches) {
    std::vector<FormNodeId> out;
    if (node >= tree.nodes.size()) return out;
    for (const FormNodeId c : tree.nodes[node].children)
        if (matches(c)) out.push_back(c);
    return out;
}

std::vector<FormNodeId> candidates_matching(const FormTree& tree, std::span<const FormNodeId> candidates,
                                            const std::function<bool(FormNodeId)>& contains_name) {
    std::vector<FormNodeId> out;
    for (const FormNodeId c : candidates)
        if (c < tree.nodes.size() && contains_name(c)) out.push_back(c);
    return out;
}

std::vector<FormNodeId> step_from_nodes(std::span<const FormNodeId> from,
                                        const std::function<std::vector<FormNodeId>(FormNodeId)>& step) {
    std::vector<FormNodeId> out;
    for (const FormNodeId n : from) {
        const auto reached = step(n);
        out.insert(out.end(), reached.begin(), reached.end());
    }
    return out;
}

std::vector<std::pair<FormNodeId, std::vector<EventScript>>> nodes_with_scripts(const FormTree& tree) {
    std::vector<std::pair<FormNodeId, std::vector<EventScript>>> out;
    for (FormNodeId id = 0; id < tree.metas.size(); ++id)
        if (!tree.metas[id].event_scripts.empty()) out.emplace_back(id, tree.metas[id].event_scripts);
    return out;
}

std::vector<std::pair<std::size_t, FormNodeId>> unclaimed_children_matching(
    const FormTree& tree, FormNodeId parent, const std::vector<bool>& claimed,
    const std::function<bool(FormNodeId)>& matches) {
    std::vector<std::pair<std::size_t, FormNodeId>> out;
    if (parent >= tree.nodes.size()) return out;
    const auto& children = tree.nodes[parent].children;
    for (std::size_t i = 0; i < children.size(); ++i)
        if ((i >= claimed.size() || !claimed[i]) && matches(children[i])) out.emplace_back(i, children[i]);
    return out;
}

}  // namespace xfa_layout_engine::form
