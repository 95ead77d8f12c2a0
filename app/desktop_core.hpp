// The command core behind the desktop host: the application state and the
// dispatcher with every command, the host as the core's application handle,
// and the translation between the host's invoke messages and the core's
// invocations.
#pragma once

#include "folivane_platform/host.hpp"
#include "folivane_platform/invoke.hpp"
#include "folivane_platform/launcher.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace folivane_lib {
class AppHandle;
class AppState;
namespace commands {
class Dispatcher;
}
}  // namespace folivane_lib

namespace folivane_desktop {

class DesktopCore {
public:
    DesktopCore();
    ~DesktopCore();
    DesktopCore(const DesktopCore&) = delete;
    DesktopCore& operator=(const DesktopCore&) = delete;

    // Hands one message to the core's dispatcher; false for a name no
    // handler takes (the transport then answers "Command … not found").
    bool dispatch(folivane_platform::InvokeMessage message);
    // Makes `host` the core's application handle. Before the first dispatch.
    void wire(folivane_platform::Host& host, const folivane_platform::LaunchArgs& args);
    // Cuts the handle off the host once its loop has ended, before it is
    // destroyed: a task still running then finds no host (its events are
    // dropped, its dialogs answer none) instead of a freed one.
    void unwire();

    // For start-up: managed states are registered on the dispatcher before
    // the event loop runs.
    folivane_lib::commands::Dispatcher& dispatcher();
    const std::shared_ptr<folivane_lib::AppState>& state() const;
    std::shared_ptr<folivane_lib::AppHandle> handle() const;
    // The folder the handle answers as the resource folder.
    void set_resource_dir(std::filesystem::path dir);
    // Starts building the system font list on the blocking pool, so the first
    // font command finds it ready. Called once the program knows it is the
    // running instance: a second launch only hands its files over and leaves.
    void warm_up();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace folivane_desktop
