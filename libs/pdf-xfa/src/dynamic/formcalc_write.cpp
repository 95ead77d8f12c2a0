/*
 * Turns the text of a property path into a node expression plus the property it addresses, and
 * puts calculated values into the form tree. Splitting works on the text alone and never looks at
 * the tree; finding the node lies between the two steps and is the caller's part. A write compares
 * before it stores and returns how many nodes it really changed, so a repeated write of the same
 * value counts as nothing.
 */
#include "pdf_xfa/dynamic/formcalc_write.hpp"

#include <cmath>
#include <string>

#include "folivane_support/text.hpp"
#include "pdf_xfa/dynamic/diag.hpp"

namespace pdf_xfa::dynamic {

namespace form = xfa_layout_engine::form;
using formcalc_interpreter::value::Value;

std::string_view presence_name(form::Presence presence) {
    switch (presence) {
        case form::Presence::Visible:
            return "visible";
        case form::Presence::Hidden:
            return "hidden";
        case form::Presence::Invisible:
            return "invisible";
        case form::Presence::Inactive:
            return "inactive";
    }
    // Reached only by a value outside the enumerators.
    return "visible";
}

// A last segment named rawValue, presence or somExpression is taken off the expression, and what
// remains names the node: this.Total.presence is parsed as $.Total.presence and gives $.Total with
// Presence. Without such a segment the property is Value. A path the parser refuses gives nullopt.
std::optional<std::pair<xfa_dom_resolver::som::SomExpression, PropertyKind>> split_property_path(
    std::string_view path) {
    std::string text;
    // The dot belongs to the match, so a name such as thisRow is left as it is.
    if (path.size() > 4 && path.starts_with("this."))
        text = "$." + std::string(path.substr(5));
    else if (path == "this")
        text = "$";
    else
        text = std::string(path);
    auto parsed = xfa_dom_resolver::som::parse_som(text);
    if (!parsed) return std::nullopt;
    PropertyKind property = PropertyKind::Value;
    if (!parsed->segments.empty()) {
        if (const auto* name = std::get_if<xfa_dom_resolver::som::SomSelectorName>(&parsed->segments.back().selector)) {
            std::optional<PropertyKind> named;
            if (name->name == "rawValue") named = PropertyKind::Value;
            if (name->name == "presence") named = PropertyKind::Presence;
            if (name->name == "somExpression") named = PropertyKind::SomExpression;
            if (named) {
                property = *named;
                // This can leave no segments at all, as for $.rawValue; the expression then stands
                // for its root alone.
                parsed->segments.pop_back();
            }
        }
    }
    return std::pair{std::move(*parsed), property};
}

std::string formcalc_number_text(double x) {
    // Whole numbers, and values so near one that only rounding separates
    // them, in plain digits; the 64-bit range is no limit, so a calculated
    // 1e20 keeps its digits instead of becoming the largest 64-bit integer.
    if (std::fabs(x - std::trunc(x)) < 0x1p-52) return formcalc_interpreter::value::number_to_text(std::trunc(x));
    // Infinity and NaN come here too: their difference above is NaN, which fails the comparison.
    return formcalc_interpreter::value::number_to_text(x);
}

namespace {

// Expects a word already trimmed and in lower case; "open" is a second spelling of visible.
std::optional<form::Presence> presence_from_text(std::string_view word) {
    if (word == "open" || word == "visible") return form::Presence::Visible;
    if (word == "hidden") return form::Presence::Hidden;
    if (word == "invisible") return form::Presence::Invisible;
    if (word == "inactive") return form::Presence::Inactive;
    return std::nullopt;
}

std::string value_text(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Number:
            return formcalc_number_text(value.as_number());
        case Value::Kind::String:
            return value.text();
        case Value::Kind::Null:
            break;
    }
    // Null becomes empty text, so writing null to a field clears it.
    return {};
}

}  // namespace

// Returns the number of nodes changed. An id outside the tree and the read-only somExpression
// change nothing and give 0.
std::uint64_t write_formcalc_value(form::FormTree& tree, form::FormNodeId node, PropertyKind property, Value value) {
    if (node >= tree.size()) return 0;
    switch (property) {
        case PropertyKind::SomExpression:
            return 0;
        case PropertyKind::Presence: {
            std::string word(
                folivane_support::text::trim_unicode_ws(formcalc_interpreter::value::to_string_val(value)));
            for (char& c : word)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            const auto presence = presence_from_text(word);
            // An unknown word leaves the presence as it was.
            if (!presence) return 0;
            form::Presence& current = tree.metas[node].presence;
            if (current == *presence) return 0;
            const form::Presence old = current;
            current = *presence;
            if (runtime_diag_enabled())
                record_presence_mutation(PresenceMutationEntry{{},
                                                               tree.nodes[node].name,
                                                               std::string(presence_name(old)),
                                                               std::string(presence_name(*presence)),
                                                               0,
                                                               node});
            return 1;
        }
        case PropertyKind::Value:
            break;
    }
    const std::string text = value_text(value);
    // A group holds no text of its own: the value picks the child field whose on_value equals it
    // and empties the other child fields. With on values 1, 2 and 3 and the first one chosen,
    // writing 2 empties the first, fills the second and returns 2. A value that matches no child
    // clears the whole group.
    if (tree.metas[node].is_excl_group) {
        std::uint64_t changed = 0;
        // A copy: the loop writes into nodes of the same arena.
        const std::vector<form::FormNodeId> children = tree.nodes[node].children;
        for (const form::FormNodeId child : children) {
            if (child >= tree.size()) continue;
            const auto& on_value = tree.metas[child].on_value;
            const std::string next = (on_value && !text.empty() && *on_value == text) ? text : std::string();
            auto* field = std::get_if<form::node_type::Field>(&tree.nodes[child].node_type);
            if (field != nullptr && field->value != next) {
                field->value = next;
                ++changed;
            }
        }
        return changed;
    }
    if (auto* field = std::get_if<form::node_type::Field>(&tree.nodes[node].node_type)) {
        if (field->value == text) return 0;
        field->value = text;
        return 1;
    }
    return 0;
}

}  // namespace pdf_xfa::dynamic
