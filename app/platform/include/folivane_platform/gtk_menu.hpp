// The GTK form of the application's menu bar: a GtkMenuBar whose items carry
// their accelerators in a GtkAccelGroup of the window.
#pragma once

#include "folivane_platform/menu.hpp"

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace folivane_platform {

struct GtkMenuActions {
    // A Normal or Check item was chosen (its id).
    std::function<void(const std::string& id)> on_item;
    std::function<void()> on_about;
    // Cut, Copy, Paste or Select All.
    std::function<void(MenuItemKind kind)> on_edit;
};

// Every item's id is kept as the object data MENU_ID_KEY of its GtkMenuItem.
inline constexpr const char* MENU_ID_KEY = "folivane-menu-id";

// Builds the bar (a floating reference) with the accelerators in `accel`,
// or answers the first accelerator that GTK cannot take; nothing is built
// then.
std::expected<GtkWidget*, std::string> build_gtk_menu_bar(const MenuBar& menu, GtkAccelGroup* accel,
                                                          GtkMenuActions actions);

// Ticks or clears the check or radio item `id` of a bar built above without
// reporting it as chosen (the application asked for the tick, the user did
// not pick anything). False when the bar has no check or radio item `id`.
bool set_gtk_menu_item_checked(GtkWidget* bar, std::string_view id, bool checked);

// The About panel for `about`, transient for `parent`, shown; it closes
// itself (the panel is returned for a look at what it shows).
GtkWidget* show_about_dialog(GtkWindow* parent, const AboutData& about);

}  // namespace folivane_platform
