// The saved form packet applied to a freshly merged tree: what the user or
// the scripts of an earlier session hid, showed or added is put back.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_support/log.hpp"
#include "folivane_support/xml.hpp"
#include "pdf_xfa/flatten.hpp"

namespace pdf_xfa::flatten {

namespace {

namespace xml = folivane_support::xml;
namespace nt = xfa_layout_engine::form::node_type;
using xfa_layout_engine::form::FormNodeMeta;

constexpr std::string_view FORM_DOM_LOG_TARGET = "pdf_xfa::flatten";

std::optional<Presence> form_dom_presence_value(std::string_view text) {
    if (text == "visible") return Presence::Visible;
    if (text == "hidden") return Presence::Hidden;
    if (text == "invisible") return Presence::Invisible;
    if (text == "inactive") return Presence::Inactive;
    return std::nullopt;
}

bool form_dom_is_leaf(const FormNode& node) {
    return std::holds_alternative<nt::Field>(node.node_type) || std::holds_alternative<nt::Draw>(node.node_type) ||
           std::holds_alternative<nt::Image>(node.node_type);
}

struct FormDomApplier {
    FormTree& tree;
    std::optional<FormNodeId> restrict_to;
    bool add_instances = true;
    std::size_t clone_budget = 0;
    bool budget_warned = false;
    std::vector<FormDomChange> changes;
    // Presence as merged: a new instance starts from it, not from what the
    // packet already changed in the instance it is copied from.
    std::vector<Presence> merged_presence;
    // Page areas the packet lists more than once: the saved layout repeated
    // them for overflowing content, so they are no page areas a script
    // instantiated once.
    std::vector<FormNodeId> repeated_page_areas;

    // The nodes a copy of the subtree makes, counted up to `limit` + 1 so
    // that a child list that loops ends too.
    std::size_t subtree_size(FormNodeId node, std::size_t limit) const {
        std::size_t count = 0;
        std::vector<FormNodeId> stack{node};
        while (!stack.empty() && count <= limit) {
            const FormNodeId at = stack.back();
            stack.pop_back();
            ++count;
            for (const FormNodeId child : tree.nodes[at].children)
                if (child < tree.size()) stack.push_back(child);
        }
        return count;
    }

    // A new instance as scripts make one: a deep copy that starts as the
    // template made it (no data binding, no lookup key, template values),
    // not yet attached.
    std::optional<FormNodeId> clone(FormNodeId node) {
        if (subtree_size(node, clone_budget) > clone_budget) return std::nullopt;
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
            const auto& children = tree.nodes[frame.source].children;
            if (frame.next < children.size()) {
                const FormNodeId child = children[frame.next++];
                if (child < tree.size()) stack.push_back({child, 0, {}});
                continue;
            }
            FormNode copy = tree.nodes[frame.source];
            copy.children = std::move(frame.copies);
            FormNodeMeta meta = tree.metas[frame.source];
            if (frame.source < merged_presence.size()) meta.presence = merged_presence[frame.source];
            xfa_layout_engine::form::make_fresh_instance_copy(copy, meta);
            const FormNodeId id = tree.add_node_with_meta(std::move(copy), std::move(meta));
            --clone_budget;
            stack.pop_back();
            if (stack.empty())
                top = id;
            else
                stack.back().copies.push_back(id);
        }
        return top;
    }

    void apply_element(const xml::Node& element, FormNodeId node, bool inside) {
        inside = inside || (restrict_to && *restrict_to == node);
        if (inside) {
            if (const auto text = element.attribute("presence")) {
                if (const auto value = form_dom_presence_value(*text)) {
                    FormNodeMeta& meta = tree.metas[node];
                    if (meta.presence != *value) {
                        changes.push_back(
                            {FormDomChangeKind::Presence, node, tree.nodes[node].name, meta.presence, *value});
                        meta.presence = *value;
                    }
                }
            }
            if (std::holds_alternative<nt::PageArea>(tree.nodes[node].node_type) &&
                !tree.metas[node].runtime_instantiated) {
                tree.metas[node].runtime_instantiated = true;
                changes.push_back({FormDomChangeKind::PageAreaInstantiated, node, tree.nodes[node].name,
                                   tree.metas[node].presence, tree.metas[node].presence});
            }
        }
        if (!form_dom_is_leaf(tree.nodes[node])) walk(element, node, inside);
    }

    // Pairs the saved children of `element` with the children of `node`.
    void walk(const xml::Node& element, FormNodeId node, bool inside) {
        std::vector<bool> claimed(tree.nodes[node].children.size(), false);
        for (auto c = element.first_child(); c; c = c->next_sibling()) {
            if (!c->is_element()) continue;
            std::string_view tag = c->local_name();
            // An exclusion group is a kind of subform in the merged tree.
            if (tag == "exclGroup") tag = "subform";
            if (tag != "subform" && tag != "field" && tag != "draw" && tag != "pageSet" && tag != "pageArea") continue;
            // The merger names an unnamed page set "pageSet": the saved one
            // has no name either and must meet it.
            std::string_view name = c->attribute("name").value_or(c->local_name() == "pageSet" ? "pageSet" : "");
            const auto test = [&](FormNodeId id) { return child_matches(tree.nodes, id, tag, name); };
            const auto free = xfa_layout_engine::form::unclaimed_children_matching(tree, node, claimed, test);
            if (!free.empty()) {
                claimed[free.front().first] = true;
                apply_element(*c, free.front().second, inside);
                continue;
            }
            if (tag == "pageArea" && inside) {
                const auto& children = tree.nodes[node].children;
                const auto again = std::ranges::find_if(children, test);
                if (again != children.end() &&
                    std::ranges::find(repeated_page_areas, *again) == repeated_page_areas.end())
                    repeated_page_areas.push_back(*again);
            }
            if (tag != "subform" || !add_instances || !inside) continue;
            // One more instance than the merge made: a copy of the first,
            // placed after the last.
            const auto& children = tree.nodes[node].children;
            std::optional<std::size_t> first, last;
            for (std::size_t i = 0; i < children.size(); ++i)
                if (test(children[i])) {
                    if (!first) first = i;
                    last = i;
                }
            if (!last) continue;
            const auto copy = clone(children[*first]);
            if (!copy) {
                if (!budget_warned)
                    folivane_support::log::warn(FORM_DOM_LOG_TARGET,
                                                "saved form asks for more instances than the clone budget allows; "
                                                "the rest are left out");
                budget_warned = true;
                continue;
            }
            auto& list = tree.nodes[node].children;
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(*last + 1), *copy);
            claimed.insert(claimed.begin() + static_cast<std::ptrdiff_t>(*last + 1), true);
            changes.push_back({FormDomChangeKind::InstanceAdded, *copy, tree.nodes[*copy].name,
                               tree.metas[*copy].presence, tree.metas[*copy].presence});
            apply_element(*c, *copy, inside);
        }
    }
};

}  // namespace

bool child_matches(std::span<const FormNode> nodes, FormNodeId child, std::string_view tag, std::string_view name) {
    if (child >= nodes.size()) return false;
    const FormNode& node = nodes[child];
    const auto& type = node.node_type;
    bool kind = false;
    if (tag == "draw")
        kind = std::holds_alternative<nt::Draw>(type) || std::holds_alternative<nt::Image>(type);
    else if (tag == "field")
        kind = std::holds_alternative<nt::Field>(type);
    else if (tag == "subform")
        kind = std::holds_alternative<nt::Subform>(type) || std::holds_alternative<nt::Area>(type) ||
               std::holds_alternative<nt::ExclGroup>(type);
    else if (tag == "pageSet")
        kind = std::holds_alternative<nt::PageSet>(type);
    else if (tag == "pageArea")
        kind = std::holds_alternative<nt::PageArea>(type);
    return kind && node.name == name;
}

xml::Node form_packet_root(const xml::Document& doc) {
    // The packet's root element (<form>) stands for the tree's root node; a
    // whole XDP text holds the form packet as one child of its root.
    const xml::Node top = doc.root_element();
    if (top.local_name() == "form") return top;
    for (const xml::Node& n : top.child_elements())
        if (n.local_name() == "form") return n;
    return top;
}

std::vector<FormDomChange> apply_form_dom_presence(FormTree& tree, FormNodeId root, std::string_view form_text,
                                                   std::optional<FormNodeId> restrict_to, bool add_instances) {
    if (root >= tree.size()) return {};
    auto doc = xml::parse(std::string(form_text));
    if (!doc) {
        folivane_support::log::warn(FORM_DOM_LOG_TARGET, "form packet XML parse error: {}", doc.error().text());
        return {};
    }
    const std::size_t base = tree.size();
    FormDomApplier applier{
        tree, restrict_to, add_instances, std::min(FORM_DOM_CLONE_FACTOR * base, FORM_DOM_MAX_CLONED_NODES), false, {},
        {},   {}};
    applier.merged_presence.reserve(base);
    for (const FormNodeMeta& meta : tree.metas) applier.merged_presence.push_back(meta.presence);
    applier.walk(form_packet_root(*doc), root, !restrict_to || *restrict_to == root);
    // A filled form saved with seven pages lists its overflow page area six
    // times; marked as instantiated at run time it would get no overflow
    // page, and the saved data past the second page would not show.
    for (const FormNodeId repeated : applier.repeated_page_areas) {
        tree.metas[repeated].runtime_instantiated = false;
        std::erase_if(applier.changes, [&](const FormDomChange& c) {
            return c.kind == FormDomChangeKind::PageAreaInstantiated && c.node == repeated;
        });
    }
    return std::move(applier.changes);
}

}  // namespace pdf_xfa::flatten
