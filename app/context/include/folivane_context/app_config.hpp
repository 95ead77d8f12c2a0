// The fixed description of the application: identity, the window "main", the
// security policy, the plug-in settings and the package information. Built
// once at start-up from constants of the build; nothing is read from disk.
#pragma once

#include "folivane_context/security_policy.hpp"
#include "folivane_context/semver.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace folivane_context {

inline constexpr const char* PRODUCT_NAME = "Folivane";
inline constexpr const char* VERSION = "1.1.2";
inline constexpr const char* IDENTIFIER = "com.folivane.app";

// The options of a window that mean something to this host. Options that only
// another web engine knows (extra browser arguments, link preview, autofill,
// traffic lights and the like) are not carried.
struct WindowOptions {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = PRODUCT_NAME;
    int width = 1200;
    int height = 800;
    int min_width = 800;
    int min_height = 600;
    bool center = true;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool drag_drop_enabled = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool zoom_hotkeys_enabled = false;
};

struct PackageInfo {
    std::string name = PRODUCT_NAME;
    SemVer version;
    std::string authors = "The Folivane developers";
    std::string description = "Open, read, edit, convert and sign PDF documents locally.";
    std::string crate_name = "folivane-desktop";
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // minisign public key text, Base64-encoded (152 characters)
};

struct AppConfig {
    std::string product_name = PRODUCT_NAME;
    std::string version = VERSION;
    std::string identifier = IDENTIFIER;
    std::vector<WindowOptions> windows;
    SecurityPolicy security_policy;
    std::optional<std::string> report_origin;
    std::string website;  // "https://" + the build's domain
    UpdaterSettings updater;
    // Plug-in name to its settings: "dialog" (null) and "updater".
    nlohmann::ordered_json plugins;
    PackageInfo package;

    const WindowOptions* window(std::string_view label) const;
};

// Builds the configuration. The report origin comes from the process
// environment (FOLIVANE_REPORT_ORIGIN), read here once; a value that is not an
// https origin nor a loopback test origin counts as absent.
std::expected<AppConfig, std::string> build_app_config();
std::expected<AppConfig, std::string> build_app_config(const char* report_origin_env);

}  // namespace folivane_context
