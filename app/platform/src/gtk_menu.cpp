#include "folivane_platform/gtk_menu.hpp"

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane_platform {

namespace {

struct ItemAction {
    std::shared_ptr<GtkMenuActions> actions;
    MenuItemKind kind;
    std::string id;
};

// Set while the application itself ticks an item: GTK activates the item
// (and the radio item it turns off) on the way, which is no user's choice.
// GTK runs on the main thread only.
bool g_menu_ticking_quietly = false;

void on_activate(GtkMenuItem* item, gpointer data) {
    if (g_menu_ticking_quietly) return;
    auto* a = static_cast<ItemAction*>(data);
    try {
        switch (a->kind) {
            case MenuItemKind::Normal:
            case MenuItemKind::Check:
                if (a->actions->on_item) a->actions->on_item(a->id);
                break;
            case MenuItemKind::Radio:
                // A radio item reports being chosen, not the item of its
                // group that GTK turns off on the way.
                if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) && a->actions->on_item)
                    a->actions->on_item(a->id);
                break;
            case MenuItemKind::About:
                if (a->actions->on_about) a->actions->on_about();
                break;
            case MenuItemKind::Cut:
            case MenuItemKind::Copy:
            case MenuItemKind::Paste:
            case MenuItemKind::SelectAll:
                if (a->actions->on_edit) a->actions->on_edit(a->kind);
                break;
            case MenuItemKind::Separator:
                break;
        }
    } catch (...) {
        // Nothing may unwind into GTK; the handlers report their own faults.
    }
}

bool is_edit(MenuItemKind kind) {
    return kind == MenuItemKind::Cut || kind == MenuItemKind::Copy || kind == MenuItemKind::Paste ||
           kind == MenuItemKind::SelectAll;
}

std::optional<std::string> accelerator_of(const MenuItem& item) {
    switch (item.kind) {
        case MenuItemKind::Cut:
            return "<Control>x";
        case MenuItemKind::Copy:
            return "<Control>c";
        case MenuItemKind::Paste:
            return "<Control>v";
        case MenuItemKind::SelectAll:
            return "<Control>a";
        default:
            break;
    }
    if (!item.accelerator) return std::nullopt;
    auto gtk = gtk_accelerator(*item.accelerator);
    if (!gtk) return std::nullopt;
    return *gtk;
}

std::string text_of(const MenuItem& item, const AboutData& about) {
    if (!item.text.empty()) return item.text;
    switch (item.kind) {
        case MenuItemKind::About:
            return "About " + about.name;
        case MenuItemKind::Cut:
            return "Cut";
        case MenuItemKind::Copy:
            return "Copy";
        case MenuItemKind::Paste:
            return "Paste";
        case MenuItemKind::SelectAll:
            return "Select All";
        default:
            return {};
    }
}

GtkWidget* find_menu_item(GtkWidget* shell, std::string_view id) {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* c = children; c && !found; c = c->next) {
        GtkWidget* w = GTK_WIDGET(c->data);
        if (!GTK_IS_MENU_ITEM(w)) continue;
        const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(w), MENU_ID_KEY));
        if (own && id == own) {
            found = w;
        } else if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) {
            found = find_menu_item(sub, id);
        }
    }
    g_list_free(children);
    return found;
}

}  // namespace

bool set_gtk_menu_item_checked(GtkWidget* bar, std::string_view id, bool checked) {
    GtkWidget* item = bar ? find_menu_item(bar, id) : nullptr;
    if (!item || !GTK_IS_CHECK_MENU_ITEM(item)) return false;
    // A radio item cannot be cleared by hand: another of its group is ticked instead.
    if (GTK_IS_RADIO_MENU_ITEM(item) && !checked) return true;
    g_menu_ticking_quietly = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
    g_menu_ticking_quietly = false;
    return true;
}

// The top-level titles with an underlined letter each, so that Alt and the
// letter opens the menu as in every GTK application (Alt+F for File). The
// letters go from the last menu to the first: the standard menus after the
// application's own keep their first letters (File has F, not the
// application's menu before it, which takes its first letter still free).
// A title without a free letter gets none; underscores of a title are kept
// as they are.
static std::vector<std::string> mnemonic_titles(const MenuBar& menu) {
    std::vector<std::string> titles(menu.submenus.size());
    std::string taken;
    for (std::size_t i = menu.submenus.size(); i-- > 0;) {
        const std::string& text = menu.submenus[i].text;
        std::string escaped;
        bool marked = false;
        for (char c : text) {
            const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!marked && std::isalnum(static_cast<unsigned char>(c)) && taken.find(lower) == std::string::npos) {
                escaped += '_';
                taken += lower;
                marked = true;
            }
            if (c == '_') escaped += '_';
            escaped += c;
        }
        titles[i] = std::move(escaped);
    }
    return titles;
}

std::expected<GtkWidget*, std::string> build_gtk_menu_bar(const MenuBar& menu, GtkAccelGroup* accel,
                                                          GtkMenuActions actions) {
    // Check every accelerator first, so a failure leaves nothing half built.
    for (const auto& sub : menu.submenus) {
        for (const auto& item : sub.items) {
            if (!item.accelerator) continue;
            auto gtk = gtk_accelerator(*item.accelerator);
            if (!gtk) return std::unexpected(gtk.error());
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(gtk->c_str(), &key, &mods);
            if (key == 0) return std::unexpected("invalid accelerator \"" + *item.accelerator + "\"");
        }
    }
    auto shared = std::make_shared<GtkMenuActions>(std::move(actions));
    GtkWidget* bar = gtk_menu_bar_new();
    const std::vector<std::string> titles = mnemonic_titles(menu);
    for (std::size_t n = 0; n < menu.submenus.size(); ++n) {
        const auto& sub = menu.submenus[n];
        GtkWidget* top = gtk_menu_item_new_with_mnemonic(titles[n].c_str());
        GtkWidget* list = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(list), accel);
        // The radio item before this one, while they follow each other.
        GtkWidget* group = nullptr;
        for (const auto& item : sub.items) {
            GtkWidget* widget = nullptr;
            if (item.kind != MenuItemKind::Radio) group = nullptr;
            if (item.kind == MenuItemKind::Separator) {
                widget = gtk_separator_menu_item_new();
            } else {
                const std::string text = text_of(item, menu.about);
                if (item.kind == MenuItemKind::Radio) {
                    widget =
                        group ? gtk_radio_menu_item_new_with_label_from_widget(GTK_RADIO_MENU_ITEM(group), text.c_str())
                              : gtk_radio_menu_item_new_with_label(nullptr, text.c_str());
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
                    group = widget;
                } else if (item.kind == MenuItemKind::Check) {
                    widget = gtk_check_menu_item_new_with_label(text.c_str());
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
                } else {
                    widget = gtk_menu_item_new_with_label(text.c_str());
                }
                gtk_widget_set_sensitive(widget, item.enabled);
                if (!item.id.empty()) {
                    g_object_set_data_full(G_OBJECT(widget), MENU_ID_KEY, g_strdup(item.id.c_str()), g_free);
                }
                if (auto acc = accelerator_of(item)) {
                    guint key = 0;
                    GdkModifierType mods{};
                    gtk_accelerator_parse(acc->c_str(), &key, &mods);
                    if (is_edit(item.kind)) {
                        // Shown only: the key itself goes to the web view, which
                        // runs the same command in turn with the keys typed
                        // before it. Bound here, the menu's command went straight
                        // to the page while keys typed just before still waited
                        // in the view's queue (on a busy machine Ctrl+A, Ctrl+C
                        // after typing selected and copied before the last
                        // letters arrived), and the page never saw the key.
                        if (auto* label = gtk_bin_get_child(GTK_BIN(widget)); label && GTK_IS_ACCEL_LABEL(label))
                            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
                    } else {
                        gtk_widget_add_accelerator(widget, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
                    }
                }
                auto* action = new ItemAction{shared, item.kind, item.id};
                g_signal_connect_data(
                    widget, "activate", G_CALLBACK(on_activate), action,
                    [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); },
                    static_cast<GConnectFlags>(0));
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(list), widget);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), list);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    return bar;
}

namespace {

// The toggle button GTK labels `mnemonic` in its own words, below `widget`.
GtkWidget* find_toggle_labelled(GtkWidget* widget, const char* mnemonic) {
    if (GTK_IS_TOGGLE_BUTTON(widget)) {
        const char* label = gtk_button_get_label(GTK_BUTTON(widget));
        if (label && std::string_view(label) == mnemonic) return widget;
    }
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && !found; c = c->next) found = find_toggle_labelled(GTK_WIDGET(c->data), mnemonic);
    g_list_free(children);
    return found;
}

// GTK words its own buttons on the panel from the process's locale, not
// from the interface language: Close and License below the texts, or the
// About and License tabs of a header bar.
void relabel_about_buttons(GtkAboutDialog* d, const AboutData& about) {
    if (!about.close_label.empty()) {
        GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT);
        if (close && GTK_IS_BUTTON(close)) {
            gtk_button_set_use_underline(GTK_BUTTON(close), FALSE);
            gtk_button_set_label(GTK_BUTTON(close), about.close_label.c_str());
        }
    }
    if (!about.license_label.empty()) {
        if (GtkWidget* license = find_toggle_labelled(GTK_WIDGET(d), g_dgettext("gtk30", "_License"))) {
            gtk_button_set_use_underline(GTK_BUTTON(license), FALSE);
            gtk_button_set_label(GTK_BUTTON(license), about.license_label.c_str());
        }
    }
    GObject* stack = gtk_widget_get_template_child(GTK_WIDGET(d), GTK_TYPE_ABOUT_DIALOG, "stack");
    if (!stack || !GTK_IS_STACK(stack)) return;
    const std::pair<const char*, const std::string*> tabs[] = {{"main", &about.about_label},
                                                               {"license", &about.license_label}};
    for (const auto& [page, label] : tabs) {
        GtkWidget* child = gtk_stack_get_child_by_name(GTK_STACK(stack), page);
        if (child && !label->empty())
            gtk_container_child_set(GTK_CONTAINER(stack), child, "title", label->c_str(), nullptr);
    }
}

}  // namespace

GtkWidget* show_about_dialog(GtkWindow* parent, const AboutData& about) {
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* d = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(d, about.name.c_str());
    gtk_about_dialog_set_version(d, about.version.c_str());
    gtk_about_dialog_set_copyright(d, about.copyright.c_str());
    gtk_about_dialog_set_license(d, about.license.c_str());
    gtk_about_dialog_set_wrap_license(d, TRUE);
    gtk_about_dialog_set_comments(d, about.comments.c_str());
    gtk_about_dialog_set_website(d, about.website.c_str());
    gtk_about_dialog_set_website_label(d, about.website_label.c_str());
    gtk_about_dialog_set_logo_icon_name(d, nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), (about.title.empty() ? "About " + about.name : about.title).c_str());
    relabel_about_buttons(d, about);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
    return dialog;
}

}  // namespace folivane_platform
