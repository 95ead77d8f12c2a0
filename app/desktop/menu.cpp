#include "menu.hpp"

#include "folivane_context/app_config.hpp"
#include "folivane_lib/event_loop.hpp"

#include <nlohmann/json.hpp>

#include <iterator>
#include <utility>

namespace folivane_lib {

namespace fp = folivane_platform;

namespace {

fp::MenuItem item(std::string id, std::string text, std::optional<std::string> accelerator = std::nullopt) {
    fp::MenuItem m;
    m.id = std::move(id);
    m.text = std::move(text);
    m.accelerator = std::move(accelerator);
    return m;
}

fp::MenuItem radio(std::string id, std::string text, bool checked) {
    fp::MenuItem m = item(std::move(id), std::move(text));
    m.kind = fp::MenuItemKind::Radio;
    m.checked = checked;
    return m;
}

fp::MenuItem predefined(fp::MenuItemKind kind, std::string text = {}) {
    fp::MenuItem m;
    m.kind = kind;
    m.text = std::move(text);
    return m;
}

fp::MenuItem separator() { return predefined(fp::MenuItemKind::Separator); }

// The quit item of both menus (only the application menu's has Ctrl+Q), as
// the exit sequence describes it.
std::expected<fp::MenuItem, std::string> quit_menu_item(std::string_view id, bool with_accelerator) {
    auto described = quit_item(id, with_accelerator);
    if (!described) return std::unexpected(described.error());
    fp::MenuItem m = item(std::move(described->id), std::move(described->text), std::move(described->accelerator));
    m.enabled = described->enabled;
    return m;
}

// The page's catalogue keys of the menu's texts, which the page sends in its
// interface language (the page's list of them is in engine/bindings/menu.ts).
// The application menu's title is the product's name in every language.
constexpr std::pair<std::string_view, std::string_view> ITEM_TEXT_KEYS[] = {
    {"app_quit", "menuBar.quit"},
    {"file_quit", "menuBar.quit"},
    {"file_open", "menuBar.open"},
    {"file_new_tab", "menuBar.newTab"},
    {"file_close", "menuBar.closeTab"},
    {"window_next_tab", "menuBar.nextTab"},
    {"window_previous_tab", "menuBar.previousTab"},
    {"file_save", "common.save"},
    {"file_save_as", "commands.saveAs"},
    {"file_print", "commands.print"},
    {"edit_undo", "common.undo"},
    {"edit_redo", "common.redo"},
    {"edit_preferences", "menuBar.preferences"},
    {"view_zoom_in", "commands.zoomIn"},
    {"view_zoom_out", "commands.zoomOut"},
    {"view_actual_size", "zoom.actualSize"},
    {"view_single_page", "viewer.viewMode.single"},
    {"view_continuous", "viewer.viewMode.continuous"},
    {"view_two_page", "viewer.viewMode.twoPage"},
    {"view_two_page_cover", "viewer.viewMode.twoPageCover"},
    {"help_open_website", "editorV3.menu.website"},
    {"help_open_license", "legal.termsTitle"},
    {"help_open_notices", "legal.noticesTitle"},
    {"help_improve", "feedback.title"},
};

std::string_view text_key_of(const fp::MenuItem& m) {
    switch (m.kind) {
        case fp::MenuItemKind::About:
            return "menuBar.about";
        case fp::MenuItemKind::Cut:
            return "toolbar.cut";
        case fp::MenuItemKind::Copy:
            return "toolbar.copy";
        case fp::MenuItemKind::Paste:
            return "toolbar.paste";
        case fp::MenuItemKind::SelectAll:
            return "toolbar.selectAll";
        default:
            break;
    }
    for (const auto& [id, key] : ITEM_TEXT_KEYS)
        if (id == m.id) return key;
    return {};
}

void give_text_keys(fp::MenuBar& bar) {
    constexpr std::string_view submenu_keys[] = {"", "menuBar.file", "menuBar.edit", "menuBar.view", "menuBar.help"};
    for (std::size_t s = 0; s < bar.submenus.size(); ++s) {
        if (s < std::size(submenu_keys)) bar.submenus[s].text_key = submenu_keys[s];
        for (auto& m : bar.submenus[s].items) m.text_key = text_key_of(m);
    }
}

std::string host_of(std::string_view website) {
    std::string_view rest = website;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    return std::string(rest.substr(0, rest.find('/')));
}

// Whether the browser was started.
bool open_page(const MenuServices& s, const std::string& url) {
    return s.url_opener && telemetry::open_external_url(url, *s.url_opener).has_value();
}

}  // namespace

fp::AboutData about_data(std::string_view website) {
    fp::AboutData about;
    about.name = folivane_context::PRODUCT_NAME;
    about.version = folivane_context::VERSION;
    about.copyright = "\u00A9 2026 The Folivane developers";
    about.license =
        "Folivane is free to use, also commercially.\n\n"
        "It is built with components by other authors. They and their licences are listed in THIRD_PARTY.md and "
        "THIRD_PARTY_ATTRIBUTIONS.md: choose Help \u2192 Open Source Notices to read them, and Help \u2192 "
        "License & Terms for the terms of use.";
    about.comments = "Open, read, edit, fill, convert and sign PDF documents on your own computer.";
    about.website = std::string(website);
    about.website_label = host_of(website);
    about.title = "About " + about.name;
    // The words of the panel follow the interface language; the name, the
    // version, the copyright holder and the site are the product's.
    about.keys.title = "menuBar.about";
    about.keys.license = "about.license";
    about.keys.comments = "about.comments";
    about.keys.close_label = "common.close";
    about.keys.license_label = "about.licenseButton";
    about.keys.about_label = "about.section";
    return about;
}

std::expected<fp::MenuBar, std::string> build_menu(std::string_view website) {
    auto app_quit = quit_menu_item("app_quit", true);
    if (!app_quit) return std::unexpected(app_quit.error());
    auto file_quit = quit_menu_item("file_quit", false);
    if (!file_quit) return std::unexpected(file_quit.error());

    fp::MenuBar bar;
    bar.about = about_data(website);
    // The application menu keeps About and Quit; the services and hiding
    // items of other desktops have nothing to stand for here.
    bar.submenus.push_back(
        {folivane_context::PRODUCT_NAME, {predefined(fp::MenuItemKind::About), separator(), std::move(*app_quit)}});
    bar.submenus.push_back(
        {"File",
         {item("file_open", "Open...", "CmdOrCtrl+O"), item("file_new_tab", "New Tab...", "CmdOrCtrl+T"),
          item("file_close", "Close Tab", "CmdOrCtrl+W"), item("window_next_tab", "Next Tab"),
          item("window_previous_tab", "Previous Tab"), separator(), item("file_save", "Save", "CmdOrCtrl+S"),
          item("file_save_as", "Save As...", "CmdOrCtrl+Shift+S"), separator(),
          item("file_print", "Print...", "CmdOrCtrl+P"), separator(), std::move(*file_quit)}});
    bar.submenus.push_back(
        {"Edit",
         {item("edit_undo", "Undo", "CmdOrCtrl+Z"), item("edit_redo", "Redo", "CmdOrCtrl+Shift+Z"), separator(),
          predefined(fp::MenuItemKind::Cut, "Cut"), predefined(fp::MenuItemKind::Copy, "Copy"),
          predefined(fp::MenuItemKind::Paste, "Paste"), predefined(fp::MenuItemKind::SelectAll, "Select All"),
          separator(), item("edit_preferences", "Preferences", "CmdOrCtrl+,")}});
    bar.submenus.push_back(
        {"View",
         {item("view_zoom_in", "Zoom In", "CmdOrCtrl+="), item("view_zoom_out", "Zoom Out", "CmdOrCtrl+-"),
          item("view_actual_size", "Actual Size", "CmdOrCtrl+0"), separator(),
          // One layout at a time: a radio group, Continuous as a document opens.
          radio("view_single_page", "Single Page", false), radio("view_continuous", "Continuous", true),
          radio("view_two_page", "Two Pages", false), radio("view_two_page_cover", "Two Pages with Cover", false)}});
    bar.submenus.push_back(
        {"Help",
         {predefined(fp::MenuItemKind::About, "About Folivane"), separator(),
          item("help_open_website", "Folivane Website"), item("help_open_license", "License & Terms"),
          item("help_open_notices", "Open Source Notices"), separator(),
          item("help_improve", "Help Us Improve Folivane\u2026")}});
    give_text_keys(bar);
    if (auto checked = fp::check_menu(bar); !checked) return std::unexpected(checked.error());
    return bar;
}

void handle_menu_event(const MenuServices& s, std::string_view id) {
    if (id == "app_quit" || id == "file_quit") {
        if (s.quit_held_back && s.quit_held_back()) return;
        if (s.request_exit) s.request_exit(0);
        return;
    }
    // The web site opens in the browser; when none can be started the page
    // hears of it ("help_open_website_failed") and says where the site is.
    // The licence texts open in the application's own window (the front end
    // shows them on "help_open_license" and "help_open_notices"): a system
    // opener for a Markdown file may be nothing at all, and the site's
    // licence page says less than the texts themselves.
    std::string emitted(id);
    if (id == "help_open_website" && !open_page(s, s.website)) emitted = "help_open_website_failed";
    if (s.emit) s.emit("menu-event", nlohmann::json(emitted).dump());
}

}  // namespace folivane_lib
