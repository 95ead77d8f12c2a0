// What the document command handlers share: the JSON text answers and the
// paths the output checks are given.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/disk_stamp.hpp"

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

// The refusal of every write that replaces the open document's own file
// (save, signing over it, compress and replace) while another program's
// change is there; the front end answers it with the same question.
inline constexpr std::string_view FILE_CHANGED_ON_DISK_TEXT =
    "file-changed-on-disk: another program changed this file since it was opened or last saved here";

inline bool same_file_path(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    return ea || eb ? a == b : ca == cb;
}

// Whether another program changed the document's own file since it was read
// or last written here. A file that is gone loses nothing by a write.
inline bool changed_on_disk(const OpenDocument& doc, const std::string& path) {
    const auto& known = doc.disk_file();
    if (!known || !same_file_path(known->path, path)) return false;
    const auto now = stamp_of(path);
    return now && *now != known->stamp;
}

// Whether a write to `target` replaces the open document's own file.
inline bool replaces_own_file(const std::optional<std::string>& current, const std::string& target) {
    return current && same_file_path(*current, target);
}

// Writing over another program's change would lose it: the user is asked
// first, and `overwrite_changed` is the answer to go on.
inline std::expected<void, std::string> refuse_over_change(const OpenDocument& doc,
                                                           const std::optional<std::string>& current,
                                                           const std::string& target, bool overwrite_changed) {
    if (!overwrite_changed && replaces_own_file(current, target) && changed_on_disk(doc, target))
        return std::unexpected(std::string(FILE_CHANGED_ON_DISK_TEXT));
    return {};
}

}  // namespace folivane_lib::commands::handlers
