// The application's menu bar as plain data: submenus of items, each item an
// id of the application's with a text and an optional accelerator, a check
// item, a radio item (the radio items next to each other form one group, of
// which one is chosen), a separator, or one of the host's own items (About, and the web
// view's clipboard commands). The host builds its native menu bar from it on
// every window.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_platform {

enum class MenuItemKind { Normal, Check, Radio, Separator, About, Cut, Copy, Paste, SelectAll };

// The id the host's own Select All item is reported under when chosen from
// the menu: the page decides what to select.
inline constexpr std::string_view SELECT_ALL_ITEM = "edit_select_all";

struct MenuItem {
    MenuItemKind kind = MenuItemKind::Normal;
    std::string id;    // Normal, Check and Radio only
    std::string text;  // empty for Separator; the host's own text for About when empty
    // "CmdOrCtrl+Shift+S" notation; the clipboard items have the host's own.
    std::optional<std::string> accelerator;
    bool checked = false;
    bool enabled = true;
    // The page's catalogue key of this text ("commands.zoomIn"): the page
    // sends its language's texts by these keys. Empty: the text stays.
    std::string text_key;
};

struct Submenu {
    std::string text;
    std::vector<MenuItem> items;
    std::string text_key{};
};

// What the About panel shows.
struct AboutData {
    std::string name;
    std::string version;
    std::string copyright;
    std::string license;
    std::string comments;
    std::string website;
    std::string website_label;
    // The panel's title, and the labels of the host's own buttons on it
    // (closing it, showing the licence, back to the first page); an empty
    // label leaves the toolkit's own.
    std::string title;
    std::string close_label;
    std::string license_label;
    std::string about_label;
    // The page's catalogue key of each text above that is words rather than
    // a fact of the product (name, version, copyright holder and site stay
    // as they are): the page sends its language's texts by these keys, as
    // for the menu's items. Empty: the text stays.
    struct Keys {
        std::string title;
        std::string license;
        std::string comments;
        std::string close_label;
        std::string license_label;
        std::string about_label;
    } keys;
};

struct MenuBar {
    std::vector<Submenu> submenus;
    AboutData about;
};

// The accelerator notation ("CmdOrCtrl", "Ctrl", "Shift", "Alt" joined by "+"
// before one key: a letter, a digit, "=", "-", or F1 to F12) in GTK's form
// ("<Control><Shift>s"). "CmdOrCtrl" is Ctrl here. Anything else is an error
// naming the accelerator.
std::expected<std::string, std::string> gtk_accelerator(std::string_view notation);
// Every accelerator of the menu converts; else the first error.
std::expected<void, std::string> check_menu(const MenuBar& menu);

// Ticks or clears the check or radio item `id`. Ticking a radio item clears
// the others of its group; clearing a radio item changes nothing (one of a
// group is always chosen). False when no check or radio item has that id.
bool set_item_checked(MenuBar& menu, std::string_view id, bool checked);

// The interface language's texts by catalogue key, and its direction.
struct MenuTexts {
    std::map<std::string, std::string, std::less<>> texts;
    bool right_to_left = false;
};

// `shown` with the texts of `built` (the menu as the application made it,
// item for item the same, and its About panel) replaced by those `texts`
// has for their keys; a key without a text, or with an empty one, gives the
// built text back, so that an empty map restores the application's own.
// Ticks stay as `shown` has them.
void relabel_menu(MenuBar& shown, const MenuBar& built, const MenuTexts& texts);

}  // namespace folivane_platform
