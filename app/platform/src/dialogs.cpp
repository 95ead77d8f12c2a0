/*
 * Cleans up the paths that go into and come out of file dialogs, and provides dialogs that answer
 * from a queue instead of asking a user. ScriptedDialogs takes one queued JSON value per dialog,
 * in the order pushed, under a mutex, so pushing and taking may happen on different threads.
 * load_dialog_answers() reads a list in the form that push() accepts.
 */
#include "folivane_platform/dialogs.hpp"

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace folivane_platform {

namespace {

std::optional<std::string> single_path(const nlohmann::json& answer) {
    if (answer.is_string()) return answer.get<std::string>();
    if (answer.is_array() && !answer.empty() && answer.front().is_string()) return answer.front().get<std::string>();
    return std::nullopt;
}

// A whole path of a folder that exists, as the page proposes the open
// document's folder; a relative or vanished one is no proposal.
bool existing_absolute_folder(const std::filesystem::path& folder) {
    // The error_code overload makes a missing or unreadable folder count as false instead of
    // throwing.
    std::error_code ec;
    return folder.is_absolute() && std::filesystem::is_directory(folder, ec);
}

}  // namespace

// Adds the first usable filter extension only to a name that has none: with a pdf filter "report"
// becomes "report.pdf", while "report.v2" already has an extension and stays.
std::string with_filter_extension(const std::string& chosen, const std::vector<FileFilter>& filters) {
    const std::filesystem::path path(chosen);
    if (!path.has_filename() || path.has_extension() || path.filename() == "." || path.filename() == "..")
        return chosen;
    for (const auto& filter : filters) {
        if (!filter.extensions.empty() && !filter.extensions.front().empty())
            return chosen + "." + filter.extensions.front();
    }
    return chosen;
}

// Keeps the folder only if it is absolute and exists; otherwise just the file name is left, so
// "docs/out.pdf" becomes "out.pdf".
std::string proposed_save_path(const std::string& proposal) {
    const std::filesystem::path path(proposal);
    if (!path.has_filename() || path.filename() == "." || path.filename() == "..") return {};
    if (existing_absolute_folder(path.parent_path())) return path.lexically_normal().string();
    return path.filename().string();
}

std::string proposed_start_folder(const std::string& proposal) {
    if (proposal.empty()) return {};
    const std::filesystem::path folder = std::filesystem::path(proposal).lexically_normal();
    if (!existing_absolute_folder(folder)) return {};
    // "/d/" and "/d" are one folder; the root stays "/".
    std::string out = folder.string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

void ScriptedDialogs::push(std::vector<nlohmann::json> answers) {
    std::lock_guard lock(mutex_);
    for (auto& a : answers) queue_.push_back(std::move(a));
}

std::size_t ScriptedDialogs::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// An empty queue gives null, which the dialog methods read as cancelled or as no.
nlohmann::json ScriptedDialogs::take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return nullptr;
    auto answer = std::move(queue_.front());
    queue_.pop_front();
    return answer;
}

std::optional<std::vector<std::string>> ScriptedDialogs::open_file(const OpenFileOptions& options) {
    auto answer = take();
    if (answer.is_string()) return std::vector<std::string>{answer.get<std::string>()};
    if (!answer.is_array() || answer.empty()) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& item : answer) {
        // One item that is not a string cancels the whole answer.
        if (!item.is_string()) return std::nullopt;
        paths.push_back(item.get<std::string>());
    }
    // The list is known not to be empty here, so this only ever cuts it down to the first path.
    if (!options.multiple) paths.resize(1);
    return paths;
}

std::optional<std::string> ScriptedDialogs::save_file(const SaveFileOptions&) { return single_path(take()); }

std::optional<std::string> ScriptedDialogs::pick_folder(const std::string&, const std::string&) {
    return single_path(take());
}

bool ScriptedDialogs::ask(const MessageOptions&) {
    auto answer = take();
    // Anything but a JSON true means no, and the answer is used up either way.
    return answer.is_boolean() && answer.get<bool>();
}

std::expected<std::vector<nlohmann::json>, std::string> load_dialog_answers(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::unexpected(fmt::format("cannot read dialog answers {}", file.string()));
    auto parsed = nlohmann::json::parse(in, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        return std::unexpected(fmt::format("dialog answers {} are not a JSON list", file.string()));
    }
    // The items are not checked here; each dialog judges its own answer when it takes it.
    return std::vector<nlohmann::json>(parsed.begin(), parsed.end());
}

}  // namespace folivane_platform
