// FormCalc results written into the form: values, presence and the
// selection of exclusion groups. Every write answers how many nodes it
// changed, which the driver uses to decide whether to calculate again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formcalc_interpreter/value.hpp"
#include "xfa_dom_resolver/som.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::dynamic {

// The property a FormCalc path addresses.
enum class PropertyKind : std::uint8_t { Value = 0, Presence = 1, SomExpression = 2 };

// "visible", "hidden", "invisible", "inactive".
std::string_view presence_name(xfa_layout_engine::form::Presence presence);

// The expression and the property a path names: a leading "this" becomes
// "$", a last segment "rawValue", "presence" or "somExpression" is the
// property. None when the path does not parse.
std::optional<std::pair<xfa_dom_resolver::som::SomExpression, PropertyKind>> split_property_path(std::string_view path);

// The text a number is written into a field as: whole numbers in plain
// digits (those beyond the 64-bit range with their exact digits, tiny ones
// as "0"), others in the shortest digits that read back; "inf", "-inf",
// "NaN".
std::string formcalc_number_text(double x);

// Writes the value into the node's property and answers the nodes changed.
std::uint64_t write_formcalc_value(xfa_layout_engine::form::FormTree& tree, xfa_layout_engine::form::FormNodeId node,
                                   PropertyKind property, formcalc_interpreter::value::Value value);

}  // namespace pdf_xfa::dynamic
