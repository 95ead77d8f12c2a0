// The application handle: what the command core needs of the desktop host.
// The host program fills it in (window, event delivery, main loop, folders);
// tools and tests supply their own. Kept free of any toolkit header so the
// library and the command-line tool build without one.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_lib {

// One file-type filter of a native file dialog.
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot: "pdf"
};

// A native open or save dialog: no title or folder of our own (the
// platform's defaults apply), optionally a proposed file name.
struct FileDialogRequest {
    std::vector<DialogFilter> filters;
    std::string default_name;
};

// The refusal of a command that shows a file dialog, on a host that has
// none (`has_file_dialogs`).
inline constexpr std::string_view FILE_DIALOGS_UNAVAILABLE =
    "No file chooser can be shown here (the browser page of the loopback bridge has none): open and save files in "
    "the Folivane window.";

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends the event with its JSON payload (compact JSON text) to every page
    // and every native listener. Answers the host's error text when the
    // event could not be delivered.
    virtual std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) = 0;

    // Ends the event loop and the process with the code; the exit sequence
    // runs. Not preventable.
    virtual void exit(int code) = 0;
    // Asks the event loop to end; listeners may prevent it.
    virtual void request_exit(int code) = 0;

    // Queues the closure to run on the main thread (the one that runs the
    // event loop and the synchronous commands) and returns at once.
    virtual void run_on_main_thread(std::function<void()> task) = 0;

    // Native file dialogs: shown on the main thread while the calling thread
    // waits (never call them from the main thread). The answer is the chosen
    // path or file URL, none when the user cancelled. A host without dialogs
    // answers cancel.
    virtual std::optional<std::string> open_file_dialog(const FileDialogRequest&) { return std::nullopt; }
    virtual std::optional<std::string> save_file_dialog(const FileDialogRequest&) { return std::nullopt; }
    // Whether those dialogs reach someone who answers them. A host whose
    // dialogs can only answer cancel (the loopback bridge's page in a
    // browser) has none: the core then leaves the dialog commands out of its
    // command list and refuses them with FILE_DIALOGS_UNAVAILABLE, instead of
    // answering a cancel nobody chose.
    virtual bool has_file_dialogs() { return false; }

    // Whether the calling thread is the one that runs the event loop.
    virtual bool on_main_thread() const { return false; }
    // Shows the system print panel for the PDF file and sends the job; on the
    // main thread only. True when the user printed, false when the panel was
    // cancelled; returns once the print system has taken the job. The page
    // shown (0-based), when given, is the panel's "Current page".
    virtual std::expected<bool, std::string> print_pdf(const std::string&, std::optional<std::size_t>) {
        return std::unexpected(std::string("the print dialog is not available"));
    }
    // Whether print_pdf can show its panel here, asked on the main thread. A
    // host without a display (the loopback bridge's page in a browser) has
    // none, and the core then leaves print_document out of its command list
    // so the shell shows Print as not available instead of failing on use.
    virtual bool can_print() { return false; }

    // The host's windows by label: whether one exists, and bringing it
    // forward. Each call answers the host's error text when it failed; a
    // host without windows has none.
    virtual bool has_window(std::string_view) { return false; }
    virtual std::expected<void, std::string> unminimize_window(std::string_view) {
        return std::unexpected(std::string("no such window"));
    }
    virtual std::expected<void, std::string> show_window(std::string_view) {
        return std::unexpected(std::string("no such window"));
    }
    virtual std::expected<void, std::string> focus_window(std::string_view) {
        return std::unexpected(std::string("no such window"));
    }

    // The host's folders, none when the host has none. Nothing is created.
    virtual std::optional<std::filesystem::path> resource_dir() const { return std::nullopt; }
    virtual std::optional<std::filesystem::path> config_dir() const { return std::nullopt; }
    virtual std::optional<std::filesystem::path> cache_dir() const { return std::nullopt; }
    virtual std::optional<std::filesystem::path> log_dir() const { return std::nullopt; }
};

}  // namespace folivane_lib
