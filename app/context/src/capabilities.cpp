/*
 * Decides whether a window may call a command, by looking for a capability that grants it.
 * release_capabilities supplies the fixed grants and CapabilityAuthority keeps its own list of
 * them. A command is refused unless some entry names it, so a new plug-in command stays blocked
 * until it is added here.
 */
#include "folivane_context/capabilities.hpp"

#include <fnmatch.h>

#include <algorithm>

namespace folivane_context {

std::vector<Capability> release_capabilities() {
    // Both labels are listed because a pattern without wildcards matches the whole label: "main"
    // does not cover "main-recovery".
    const std::vector<std::string> windows{"main", "main-recovery"};
    return {
        Capability{
            "main",
            "The application window: native dialogs, its title, its menu's ticks and closing it.",
            true,
            windows,
            {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:window|set_title",
             "plugin:window|close", "plugin:menu|set_checked", "plugin:menu|set_texts", "plugin:window|set_theme"},
        },
        Capability{
            "updater",
            "Checking for updates and relaunching. Kept apart so that a build without the updater can drop it "
            "and keep \"main\" alone.",
            true,
            windows,
            {"plugin:updater|source", "plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
             "plugin:updater|download_and_install", "plugin:process|exit", "plugin:process|restart"},
        },
    };
}

CapabilityAuthority::CapabilityAuthority(std::vector<Capability> capabilities)
    : capabilities_(std::move(capabilities)) {}

std::expected<void, std::string> CapabilityAuthority::check(std::string_view command,
                                                            std::string_view window_label) const {
    // fnmatch needs a terminated string, which a string_view does not promise.
    const std::string label(window_label);
    for (const auto& cap : capabilities_) {
        if (!cap.local) continue;
        // Command names are compared exactly; only window labels are patterns. A miss moves on,
        // since a later capability may still grant the command.
        if (std::find(cap.commands.begin(), cap.commands.end(), command) == cap.commands.end()) continue;
        for (const auto& pattern : cap.windows)
            if (::fnmatch(pattern.c_str(), label.c_str(), 0) == 0) return {};
    }
    return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace folivane_context
