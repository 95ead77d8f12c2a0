// An optional value in an answer: the value itself, or null when there is
// none.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

namespace folivane_lib {

template <class T>
nlohmann::ordered_json json_or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace folivane_lib
