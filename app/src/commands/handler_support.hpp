// What the document command handlers share: the JSON text answers and the
// paths the output checks are given.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands::handlers {

using Text = std::expected<std::string, std::string>;

inline Text null_or_error(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return std::string("null");
}

inline std::string dump(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

inline std::string string_list_json(const std::vector<std::string>& items) {
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const std::string& item : items) j.push_back(item);
    return dump(j);
}

// The open document's path as the output checks take it.
inline std::optional<std::string_view> policy_view(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    return std::string_view(*path);
}

// The AppState of the call and its decoded arguments; none when the call has
// already been answered with a refusal.
struct Prepared {
    AppState* state = nullptr;
    std::optional<Args> args;
};
inline std::optional<Prepared> prepare(Call& call) {
    AppState* state = call.state<AppState>("state");
    if (!state) return std::nullopt;
    auto args = call.args();
    if (!args) return std::nullopt;
    return Prepared{state, std::move(args)};
}

}  // namespace folivane_lib::commands::handlers
