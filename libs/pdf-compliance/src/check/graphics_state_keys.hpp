// How the graphics-state rules read a key: present with a value, and the
// /TR2 value test they share. Library-internal.
#pragma once

#include <optional>
#include <string_view>

#include "pdf_syntax/object.hpp"

namespace pdf_compliance::check::graphics_state_keys {

// The key is there and, when its value is a reference, the reference
// resolves to some object.
inline std::optional<pdf_syntax::object::Object> present_value(const pdf_syntax::object::Dict& dict,
                                                               std::string_view key) {
    return dict.get<pdf_syntax::object::Object>(key);
}

inline bool is_name(const std::optional<pdf_syntax::object::Object>& value, std::string_view name) {
    const pdf_syntax::object::Name* n = value ? value->as_name() : nullptr;
    return n != nullptr && n->view() == name;
}

// /TR2 with a value other than the name Default: ISO 19005-1 and -2 allow
// that one value.
inline bool tr2_forbidden(const pdf_syntax::object::Dict& state) {
    const auto value = present_value(state, "TR2");
    return value && !is_name(value, "Default");
}

}  // namespace pdf_compliance::check::graphics_state_keys
