/*
 * Answers questions about names and values over a flat vector of nodes linked by parent indices.
 * Reading or setting a value by name starts in find_by_name, which fills a name index on first
 * use, and then climbs from the found node for whatever it does not hold itself.
 */
#include "folivane_forms/tree.hpp"

#include <algorithm>

namespace folivane_forms::tree {

std::string FieldValue::joined() const {
    if (kind == Kind::Text) return text;
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        out += list[i];
    }
    return out;
}

std::string FieldTree::fully_qualified_name(FieldId id) const {
    std::vector<const std::string*> parts;
    // Names are gathered from the node upwards and joined in reverse. Empty ones are skipped, so
    // an unnamed widget below b in a is also called "a.b".
    for (std::optional<FieldId> at = id; at; at = nodes[at->value].parent) {
        const std::string& partial = nodes[at->value].partial_name;
        if (!partial.empty()) parts.push_back(&partial);
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty()) out.push_back('.');
        out += **it;
    }
    return out;
}

std::vector<FieldId> FieldTree::terminal_fields() const {
    std::vector<FieldId> out;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].children.empty()) out.push_back(FieldId{i});
    return out;
}

std::optional<FieldId> FieldTree::find_by_name(std::string_view name) const {
    // The node count is the only sign that the index is stale, so names and parents must stay
    // fixed once a lookup has run.
    if (!name_index_ || indexed_nodes_ != nodes.size()) {
        auto index = std::make_shared<NameIndex>();
        // Only childless nodes are indexed, and the first keeps a shared name: for a field with
        // two unnamed widgets the lookup gives the first widget.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].children.empty()) index->try_emplace(fully_qualified_name(FieldId{i}), FieldId{i});
        name_index_ = std::move(index);
        indexed_nodes_ = nodes.size();
    }
    const auto it = name_index_->find(std::string(name));
    if (it == name_index_->end()) return std::nullopt;
    return it->second;
}

FieldId FieldTree::field_of(FieldId id) const {
    const FieldNode& n = nodes[id.value];
    // Tests whether a name entry is present, not whether it has text, so a node with an empty name
    // still counts as its own field.
    if (n.has_partial_name || !n.parent) return id;
    return *n.parent;
}

std::optional<std::string> FieldTree::value_of(FieldId id) const {
    for (std::optional<FieldId> at = id; at; at = nodes[at->value].parent) {
        if (const auto& v = nodes[at->value].value) return v->joined();
    }
    return std::nullopt;
}

std::optional<std::string> FieldTree::get_value(std::string_view name) const {
    const auto found = find_by_name(name);
    if (!found) return std::nullopt;
    return value_of(*found);
}

std::expected<void, facade::FormError> FieldTree::set_value(std::string_view name, std::string_view value) {
    using facade::FormError;
    const auto found = find_by_name(name);
    if (!found) return std::unexpected(FormError{FormError::Kind::NotFound, std::string(name)});
    std::optional<FieldType> type;
    std::uint32_t flags = 0;
    for (std::optional<FieldId> at = found; at; at = nodes[at->value].parent) {
        const FieldNode& n = nodes[at->value];
        if (!type && n.field_type) type = n.field_type;
        // Type and flags are found separately and may come from different ancestors; flags of 0
        // count as unset.
        if (flags == 0 && n.flags != 0) flags = n.flags;
    }
    if (!type) return std::unexpected(FormError{FormError::Kind::InvalidValue, {}});
    if (*type == FieldType::Signature || (flags & 1u))
        return std::unexpected(FormError{FormError::Kind::ReadOnly, std::string(name)});
    // The value goes on the found node, where value_of looks first, so it hides an ancestor's
    // value.
    FieldNode& target = nodes[found->value];
    if (*type == FieldType::Choice) {
        // A choice is stored as a list of one, which joined() gives back as the same text.
        target.value = FieldValue::of_list({std::string(value)});
    } else {
        target.value = FieldValue::of_text(std::string(value));
    }
    return {};
}

}  // namespace folivane_forms::tree
