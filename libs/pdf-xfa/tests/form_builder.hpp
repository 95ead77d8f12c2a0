// Small merged forms built in code for the script-runtime tests: nodes are
// appended to a FormTree and attached to their parent in order.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa_test {

namespace form = xfa_layout_engine::form;

// Each builder method funnels into add, which stores a node with its metadata and returns the id
// that later calls take as their parent, so a parent has to exist before its children. The tree is
// the only state, and ids index its nodes directly.
struct FormBuilder {
    form::FormTree tree;

    form::FormNodeId add(form::FormNodeType type, std::string name, std::optional<form::FormNodeId> parent,
                         form::FormNodeMeta meta = {}) {
        form::FormNode node;
        node.node_type = std::move(type);
        node.name = std::move(name);
        const form::FormNodeId id = tree.add_node_with_meta(std::move(node), std::move(meta));
        // Children keep call order. Without a parent the node is stored but linked from nowhere,
        // as root needs.
        if (parent) tree.nodes[*parent].children.push_back(id);
        return id;
    }
    form::FormNodeId root(std::string name) { return add(form::node_type::Root{}, std::move(name), std::nullopt); }
    form::FormNodeId subform(std::string name, form::FormNodeId parent) {
        return add(form::node_type::Subform{}, std::move(name), parent);
    }
    form::FormNodeId field(std::string name, form::FormNodeId parent, std::string value = {}) {
        return add(form::node_type::Field{std::move(value)}, std::move(name), parent);
    }
    form::FormNodeId excl_group(std::string name, form::FormNodeId parent) {
        form::FormNodeMeta meta;
        // The group is marked in its metadata as well as by its node type.
        meta.is_excl_group = true;
        return add(form::node_type::ExclGroup{}, std::move(name), parent, std::move(meta));
    }
    form::FormNodeId check(std::string name, form::FormNodeId parent, std::string on_value, std::string value) {
        form::FormNodeMeta meta;
        // The on value is kept apart from the field's current value; they are not compared here,
        // so they may differ.
        meta.on_value = std::move(on_value);
        return add(form::node_type::Field{std::move(value)}, std::move(name), parent, std::move(meta));
    }
    // Throws std::bad_variant_access when the id names a node that is not a field.
    std::string& value(form::FormNodeId id) { return std::get<form::node_type::Field>(tree.nodes[id].node_type).value; }
};

}  // namespace pdf_xfa_test
