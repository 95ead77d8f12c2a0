// The application menu: the five submenus of the menu bar, and what a chosen
// item does. Most items only tell the page which one was chosen ("menu-event"
// with the id); quitting and the Help items are handled here.
#pragma once

#include "folivane_lib/telemetry.hpp"
#include "folivane_platform/menu.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_lib {

// The About panel's texts and the web site they point to.
folivane_platform::AboutData about_data(std::string_view website);

// Folivane (About, Quit), File, Edit, View and Help. The host's error text
// when an item cannot be built.
std::expected<folivane_platform::MenuBar, std::string> build_menu(std::string_view website);

// What a chosen item may use.
struct MenuServices {
    // Asks the close guard about a quit; true when it is held back (the page
    // has been asked instead).
    std::function<bool()> quit_held_back;
    std::function<void(int code)> request_exit;
    std::function<void(std::string_view event, std::string_view payload_json)> emit;
    telemetry::UrlOpener* url_opener = nullptr;
    // Hands a file to the desktop's opener and returns without waiting.
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> open_file;
    std::optional<std::filesystem::path> resource_dir;
    std::string website;  // "https://…", no trailing slash
};

inline constexpr std::string_view NOTICES_FILE = "legal/THIRD_PARTY.md";
inline constexpr std::string_view NOTICES_FALLBACK_FILE = "legal/THIRD_PARTY_ATTRIBUTIONS.md";

// Main thread. Failures to open pages or files, or to emit, are ignored: the
// menu keeps working.
void handle_menu_event(const MenuServices& services, std::string_view id);

}  // namespace folivane_lib
