/*
 * Shared helpers for command handlers: start() collects the state and arguments, the answer
 * functions turn results into replies or rejections, and the debug functions format values as
 * text.
 */
#include "folivane_lib/bodies/common.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace folivane_lib::bodies {

// Handlers return at once on nullopt without answering themselves. With needs_state false the
// returned state is null and must not be dereferenced.
std::optional<Start> start(Call& call, bool needs_state) {
    AppState* state = nullptr;
    if (needs_state) {
        state = call.state<AppState>("state");
        if (!state) return std::nullopt;
    }
    auto args = call.args();
    if (!args) return std::nullopt;
    return Start{state, std::move(*args)};
}

Text serialise(const Json& value) {
    // dump() throws on a string that is not valid UTF-8; the exception text becomes the error
    // value instead of leaving the handler.
    try {
        return value.dump();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

void answer_json(Call& call, const Json& value) { call.answer(serialise(value)); }

void answer_bytes(Call& call, std::expected<std::vector<std::uint8_t>, std::string> result) {
    if (!result) return call.reject(result.error());
    call.resolve_bytes(std::move(*result));
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Only quotes and backslashes are escaped; a newline passes through unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string debug_opt(const std::optional<std::string>& value) {
    return value ? "Some(" + debug_quoted(*value) + ")" : "None";
}
std::string debug_opt(const std::optional<std::uint64_t>& value) {
    return value ? fmt::format("Some({})", *value) : "None";
}
std::string debug_opt(const std::optional<bool>& value) {
    return value ? fmt::format("Some({})", *value ? "true" : "false") : "None";
}

}  // namespace folivane_lib::bodies
