// The command line of `folivane-desktop` and the start of the right host:
//
//   folivane-desktop [--frontend-dir DIR] [--test-dialogs FILE]
//                    [--http-bridge [--port N] [--test-hooks]] [FILE.pdf ...]
//
// The launcher knows nothing of the core: the program hands it a dispatcher
// and a hook that connects the core to the host once the host exists.
#pragma once

#include "folivane_platform/asset_provider.hpp"
#include "folivane_platform/host.hpp"
#include "folivane_platform/invoke.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folivane_platform {

struct LaunchArgs {
    std::optional<std::filesystem::path> frontend_dir;
    std::optional<std::filesystem::path> test_dialogs;
    bool http_bridge = false;
    std::uint16_t port = 0;
    bool test_hooks = false;
    std::vector<std::string> files;
};

std::expected<LaunchArgs, std::string> parse_launch_args(const std::vector<std::string>& args);

struct LaunchConfig {
    Dispatch dispatch;
    // Called on the main thread once the host exists, before any window;
    // the program wires its run and window events and its handle here.
    std::function<void(Host&, const LaunchArgs&)> wire;
    // Called on the main thread once the host's loop has ended, before the
    // host is destroyed: the program cuts every link its workers have to it
    // (see HostLink), so a worker still running never reaches a gone host.
    std::function<void()> unwire;
    // The window "main" of the plain start.
    WindowDescription main_window = main_window_description();
    // The page's files: from --frontend-dir when given (none: the embedded
    // front end). Unset: the program has no page to show.
    std::function<std::shared_ptr<AssetProvider>(const std::optional<std::filesystem::path>& frontend_dir)> make_assets;
};

// Parses the arguments, runs the host and answers the exit status. The
// restart code relaunches the program in place.
int launch(int argc, char** argv, LaunchConfig config);

}  // namespace folivane_platform
