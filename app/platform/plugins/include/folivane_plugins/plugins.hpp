// The plug-in commands of the page ("plugin:dialog|open" and the like): each
// call is first checked by the capability authority against the calling
// window's label, then decoded and carried out on the host's services.
//
// Implemented: dialog open, save and message; window set_title and close;
// menu set_checked;
// process exit and restart; updater check, download, install and
// download_and_install (this program is updated by the system package
// manager, so only a configured feed is ever checked and nothing installs).
#pragma once

#include <folivane_context/capabilities.hpp>
#include <folivane_context/semver.hpp>

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folivane_platform::plugins {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenRequest {
    std::string title;
    bool multiple = false;
    bool directory = false;
    std::string default_path;
    std::vector<FileFilter> filters;
};

struct SaveRequest {
    std::string title;
    std::string default_path;
    std::vector<FileFilter> filters;
};

struct MessageRequest {
    std::string message;
    std::string title;
    std::string kind;  // "info", "warning" or "error"; empty for the default
    bool yes_no = false;
};

// What the plug-ins need of the desktop host. Dialog calls may come from a
// worker thread; the host runs the dialog where it must.
class PluginServices {
public:
    virtual ~PluginServices() = default;
    // Chosen paths (folders when `directory`); none when cancelled.
    virtual std::optional<std::vector<std::string>> open(const OpenRequest& request) = 0;
    virtual std::optional<std::string> save(const SaveRequest& request) = 0;
    // True for "yes" (or for the one button of a plain message).
    virtual bool message(const MessageRequest& request) = 0;
    virtual bool set_window_title(const std::string& label, const std::string& title) = 0;
    virtual bool close_window(const std::string& label) = 0;
    // The menu's check or radio item `id` ticked or cleared; false when
    // there is no such item.
    virtual bool set_menu_item_checked(const std::string& id, bool checked) {
        (void)id;
        (void)checked;
        return false;
    }
    // The menu's texts in the interface language, by the page's catalogue
    // keys, and its direction; false when there is no menu.
    virtual bool set_menu_texts(const std::map<std::string, std::string>& texts, bool right_to_left) {
        (void)texts;
        (void)right_to_left;
        return false;
    }
    // The host's widgets dark, light, or (none) as the desktop has them.
    virtual void set_theme(std::optional<bool> dark) { (void)dark; }
    virtual void request_exit(int code) = 0;
    virtual void restart() = 0;
};

// An answer (JSON) or a one-line rejection.
using PluginResult = std::expected<nlohmann::json, std::string>;
using PluginReply = std::function<void(PluginResult)>;
// Runs work that may block (dialogs, the update check) away from the caller.
using Spawn = std::function<void(std::function<void()>)>;

struct PluginSettings {
    std::string update_key;  // the configured minisign key
    folivane_context::SemVer version;
    // FOLIVANE_UPDATE_FEED, read at each check; tests replace it.
    std::function<std::optional<std::string>()> update_feed;
};

class PluginRouter {
public:
    PluginRouter(folivane_context::CapabilityAuthority authority, std::shared_ptr<PluginServices> services,
                 PluginSettings settings, Spawn spawn = {});

    // Answers `reply` exactly once, now or later from the spawned work.
    // `arguments` is the call's JSON text (an empty text counts as {}); none
    // when the page sent raw bytes.
    void route(const std::string& command, const std::optional<std::string>& arguments, const std::string& window_label,
               PluginReply reply) const;

private:
    folivane_context::CapabilityAuthority authority_;
    std::shared_ptr<PluginServices> services_;
    PluginSettings settings_;
    Spawn spawn_;
};

}  // namespace folivane_platform::plugins
