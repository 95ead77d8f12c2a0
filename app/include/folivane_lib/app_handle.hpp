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

namespace folivane_lib {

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

    // The host's folders, none when the host has none. Nothing is created.
    virtual std::optional<std::filesystem::path> resource_dir() const { return std::nullopt; }
    virtual std::optional<std::filesystem::path> config_dir() const { return std::nullopt; }
    virtual std::optional<std::filesystem::path> cache_dir() const { return std::nullopt; }
    virtual std::optional<std::filesystem::path> log_dir() const { return std::nullopt; }
};

}  // namespace folivane_lib
