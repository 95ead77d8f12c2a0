// The native dialog service: open file, save file, pick folder and a yes/no
// question. Callable from any thread; a call from a worker waits while the
// dialog runs on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace folivane_platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot: "pdf"
};

struct OpenFileOptions {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
};

struct SaveFileOptions {
    std::string title;
    std::string default_name;
    std::vector<FileFilter> filters;
};

struct MessageOptions {
    std::string title;
    std::string message;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Chosen paths; nothing when the user cancelled.
    virtual std::optional<std::vector<std::string>> open_file(const OpenFileOptions& options) = 0;
    virtual std::optional<std::string> save_file(const SaveFileOptions& options) = 0;
    // `start_folder` is where the dialog opens; empty for its own choice.
    virtual std::optional<std::string> pick_folder(const std::string& title, const std::string& start_folder) = 0;
    // True for yes; no and cancel are false.
    virtual bool ask(const MessageOptions& options) = 0;
    // Whether someone answers these dialogs: false where every one of them
    // can only answer cancel (the browser page of the loopback bridge, with
    // no window to show them on). The shell then offers none of what needs
    // them instead of a choice that silently does nothing.
    virtual bool available() const { return true; }
};

// The path chosen in a save dialog with the first filter's first extension
// added when its name has none: the native dialog adds none itself, and
// every export refuses a name without its format's extension. A name with
// any extension, a path without a file name and a dialog without filters
// are kept as chosen.
std::string with_filter_extension(const std::string& chosen, const std::vector<FileFilter>& filters);

// What a save dialog is opened on for a proposal of the page: a whole path
// whose folder exists stays whole (the dialog opens in that folder with that
// name), anything else proposes its file name only (the dialog's own folder).
std::string proposed_save_path(const std::string& proposal);

// Where a folder dialog opens for a proposal of the page: the same rule, a
// whole path of a folder that exists; anything else is empty (the dialog's
// own folder).
std::string proposed_start_folder(const std::string& proposal);

// Answers from a queue, for tests. Each answer is a JSON value: null
// (cancel), a path, a list of paths, or true / false for a question. An empty
// queue answers cancel; an answer of the wrong kind answers cancel too.
// `answered`: a test drives the queue, so the dialogs count as available;
// without one (the loopback bridge as a user starts it) they are not.
class ScriptedDialogs final : public DialogService {
public:
    explicit ScriptedDialogs(bool answered = true) : answered_(answered) {}
    void push(std::vector<nlohmann::json> answers);
    std::size_t pending() const;

    std::optional<std::vector<std::string>> open_file(const OpenFileOptions& options) override;
    std::optional<std::string> save_file(const SaveFileOptions& options) override;
    std::optional<std::string> pick_folder(const std::string& title, const std::string& start_folder) override;
    bool ask(const MessageOptions& options) override;
    bool available() const override { return answered_; }

private:
    nlohmann::json take();
    bool answered_;
    mutable std::mutex mutex_;
    std::deque<nlohmann::json> queue_;
};

// Reads a JSON list of answers from `file`.
std::expected<std::vector<nlohmann::json>, std::string> load_dialog_answers(const std::filesystem::path& file);

}  // namespace folivane_platform
