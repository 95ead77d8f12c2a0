// Which window may call which plug-in command. The application's own commands
// are never checked here; only names of the form "plugin:<name>|<command>".
//
// The allow-list holds exactly the plug-in commands this host implements and
// the front end uses. There is no file-system plug-in and no asset scheme:
// from the page they would bypass every output-path check of the core.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_context {

struct Capability {
    std::string identifier;
    std::string description;
    bool local = true;                  // calls from the application's own front end
    std::vector<std::string> windows;   // glob patterns over the calling window's label
    std::vector<std::string> commands;  // full names, "plugin:dialog|open"
};

// "main" and "updater", both for the windows "main" and "main-recovery".
std::vector<Capability> release_capabilities();

class CapabilityAuthority {
public:
    explicit CapabilityAuthority(std::vector<Capability> capabilities);

    // Passes when a capability covering local calls grants the command to a
    // window pattern that matches the label; otherwise the rejection
    // "Command <name> not allowed by ACL".
    std::expected<void, std::string> check(std::string_view command, std::string_view window_label) const;

    const std::vector<Capability>& capabilities() const { return capabilities_; }

private:
    std::vector<Capability> capabilities_;
};

inline bool is_plugin_command(std::string_view name) { return name.starts_with("plugin:"); }

}  // namespace folivane_context
