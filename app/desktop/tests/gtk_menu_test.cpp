// The menu bar as GTK builds it: every id, text, accelerator and check state
// of the table, and the accelerators reaching the item handler through the
// window's accelerator group.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/menu.hpp"
#include "folivane_platform/gtk_menu.hpp"

namespace gtk_menu_test {

namespace {

namespace fp = folivane_platform;

// One menu item as read back from the live widgets, so the tests compare what GTK holds and not
// the description the bar was built from.
struct BuiltItem {
    std::string text;
    std::string accelerator;  // GTK's name, "" for none
    // Empty for an item that carries no check mark, which keeps a plain command apart from an
    // unticked layout, whose value is false.
    std::optional<bool> checked;
};

// Goes depth first in the order shown: an item's text is stored before those of its submenu, so
// `texts` begins with the first title. Only items carrying an id enter `by_id`; titles and host
// items such as Cut are found in `texts` alone. Both containers are added to, never cleared, so
// callers pass empty ones.
void collect(GtkWidget* shell, std::map<std::string, BuiltItem>& by_id, std::vector<std::string>& texts) {
    // The list cells belong to the caller and are freed at the end; the widgets in them still
    // belong to the container.
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* c = children; c; c = c->next) {
        GtkWidget* w = GTK_WIDGET(c->data);
        // GTK derives separators from menu items, so the first test alone would let them through.
        if (!GTK_IS_MENU_ITEM(w) || GTK_IS_SEPARATOR_MENU_ITEM(w)) continue;
        BuiltItem item;
        // The text as shown: a title's mnemonic underscore is no part of it.
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
        // For the application's menu the raw item label would be "F_olivane", with the underscore
        // that makes "o" its letter; the child label's text gives "Folivane". Items that do not
        // use underlines are read directly.
        item.text = gtk_menu_item_get_use_underline(GTK_MENU_ITEM(w)) && label && GTK_IS_LABEL(label)
                        ? gtk_label_get_text(GTK_LABEL(label))
                        : gtk_menu_item_get_label(GTK_MENU_ITEM(w));
        // The accelerator as the window's group holds it for this item.
        GList* closures = gtk_widget_list_accel_closures(w);
        // An item without a shortcut has no closures, so the loop does not run and `accelerator`
        // stays "".
        for (GList* k = closures; k; k = k->next) {
            auto* closure = static_cast<GClosure*>(k->data);
            GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
            // The group is searched by closure, not by key: the item's own closure is passed as
            // the data pointer, and the entry with the same pointer is the one registered for this
            // item. The lambda captures nothing because GTK takes a plain C function pointer.
            GtkAccelKey* key =
                group ? gtk_accel_group_find(
                            group, [](GtkAccelKey*, GClosure* c, gpointer data) -> gboolean { return c == data; },
                            closure)
                      : nullptr;
            if (key) {
                // GTK spells the Control modifier `<Primary>` here, so the table's "CmdOrCtrl+Q"
                // reads back as "<Primary>q". The name is newly allocated and must be freed once
                // the string has copied it.
                gchar* name = gtk_accelerator_name(key->accel_key, key->accel_mods);
                item.accelerator = name;
                g_free(name);
            }
        }
        g_list_free(closures);
        // Radio items are check items to GTK as well, so this one test covers the layouts.
        if (GTK_IS_CHECK_MENU_ITEM(w)) item.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
        texts.push_back(item.text);
        if (auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), fp::MENU_ID_KEY))) by_id[id] = item;
        // A submenu is attached to its item and is not among the shell's children, so it has to be
        // entered explicitly.
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) collect(sub, by_id, texts);
    }
    g_list_free(children);
}

// Gives each test a real window holding the built bar, with the accelerator group attached and
// both callbacks writing to `chosen_`. A test acts through the widgets or `press` and then
// compares `chosen_` with the ids it expects, in order.
class GtkMenu : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test body, but `TearDown` still runs; that is why it checks
        // both pointers before releasing them.
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        accel_ = gtk_accel_group_new();
        // `press` goes through the groups attached to the window, so without this call no shortcut
        // would reach an item.
        gtk_window_add_accel_group(GTK_WINDOW(window_), accel_);
        auto menu = folivane_lib::build_menu("https://folivane.app");
        ASSERT_TRUE(menu);
        fp::GtkMenuActions actions;
        actions.on_item = [this](const std::string& id) { chosen_.push_back(id); };
        // Every editing command is recorded as the same word, so an unexpected one still shows up
        // in `chosen_`.
        actions.on_edit = [this](fp::MenuItemKind) { chosen_.push_back("edit"); };
        auto bar = fp::build_gtk_menu_bar(*menu, accel_, actions);
        ASSERT_TRUE(bar) << bar.error();
        // A borrowed pointer: from the next line on the window owns the bar and destroys it with
        // itself.
        bar_ = *bar;
        gtk_container_add(GTK_CONTAINER(window_), bar_);
        // GTK lets a menu item's accelerator fire only while the item is visible, so the widgets
        // must be shown before `press` can work.
        gtk_widget_show_all(window_);
    }
    void TearDown() override {
        // Destroying the window takes the bar with it. The reference from `gtk_accel_group_new` is
        // the fixture's own and is dropped separately, after the window has gone.
        if (window_) gtk_widget_destroy(window_);
        if (accel_) g_object_unref(accel_);
    }

    // Activates the shortcut directly on the window's groups without making a key event, so
    // keyboard focus plays no part. The answer is false when no group handled the key.
    bool press(guint key, GdkModifierType mods) { return gtk_accel_groups_activate(G_OBJECT(window_), key, mods); }

    GtkWidget* window_ = nullptr;
    GtkAccelGroup* accel_ = nullptr;
    GtkWidget* bar_ = nullptr;
    std::vector<std::string> chosen_;
};

TEST_F(GtkMenu, EveryIdAcceleratorAndCheckState) {
    std::map<std::string, BuiltItem> items;
    std::vector<std::string> texts;
    collect(bar_, items, texts);
    // Each id maps to its shown text and its accelerator in GTK's spelling, "" where the item has
    // none. "Quit Folivane" stands under two ids, and only `app_quit` carries the shortcut.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"app_quit", {"Quit Folivane", "<Primary>q"}},
        {"file_open", {"Open...", "<Primary>o"}},
        {"file_new_tab", {"New Tab...", "<Primary>t"}},
        {"file_close", {"Close Tab", "<Primary>w"}},
        {"window_next_tab", {"Next Tab", ""}},
        {"window_previous_tab", {"Previous Tab", ""}},
        {"file_save", {"Save", "<Primary>s"}},
        {"file_save_as", {"Save As...", "<Primary><Shift>s"}},
        {"file_print", {"Print...", "<Primary>p"}},
        {"file_quit", {"Quit Folivane", ""}},
        {"edit_undo", {"Undo", "<Primary>z"}},
        {"edit_redo", {"Redo", "<Primary><Shift>z"}},
        {"edit_preferences", {"Preferences", "<Primary>comma"}},
        {"view_zoom_in", {"Zoom In", "<Primary>equal"}},
        {"view_zoom_out", {"Zoom Out", "<Primary>minus"}},
        {"view_actual_size", {"Actual Size", "<Primary>0"}},
        {"view_single_page", {"Single Page", ""}},
        {"view_continuous", {"Continuous", ""}},
        {"view_two_page", {"Two Pages", ""}},
        {"view_two_page_cover", {"Two Pages with Cover", ""}},
        {"help_open_website", {"Folivane Website", ""}},
        {"help_open_license", {"License & Terms", ""}},
        {"help_open_notices", {"Open Source Notices", ""}},
        {"help_improve", {"Help Us Improve Folivane\u2026", ""}},
    };
    // Equal sizes, together with every expected id being found below, mean that the bar has no id
    // beyond this table.
    EXPECT_EQ(items.size(), expected.size());
    for (const auto& [id, want] : expected) {
        auto it = items.find(id);
        // Fatal, because the next lines read through the iterator.
        ASSERT_NE(it, items.end()) << id;
        EXPECT_EQ(it->second.text, want.first) << id;
        EXPECT_EQ(it->second.accelerator, want.second) << id;
    }
    // The bar starts with Continuous ticked; the other layouts hold a false value, not an empty
    // one.
    EXPECT_EQ(items["view_single_page"].checked, std::optional<bool>(false));
    EXPECT_EQ(items["view_continuous"].checked, std::optional<bool>(true));
    // The top-level titles and the items of the host's own.
    for (const char* t :
         {"Folivane", "File", "Edit", "View", "Help", "About Folivane", "Cut", "Copy", "Paste", "Select All"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    }
}

TEST_F(GtkMenu, AcceleratorsReachTheItems) {
    EXPECT_TRUE(press(GDK_KEY_o, GDK_CONTROL_MASK));
    EXPECT_TRUE(press(GDK_KEY_equal, GDK_CONTROL_MASK));
    EXPECT_TRUE(press(GDK_KEY_s, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    EXPECT_TRUE(press(GDK_KEY_q, GDK_CONTROL_MASK));
    // Redo is on Ctrl+Shift+Z, so Ctrl+Y belongs to no item: the press is refused and leaves no
    // entry in the list compared below.
    EXPECT_FALSE(press(GDK_KEY_y, GDK_CONTROL_MASK));
    EXPECT_EQ(chosen_, (std::vector<std::string>{"file_open", "view_zoom_in", "file_save_as", "app_quit"}));
}

// Alt and a letter opens a menu, as in every GTK application: the standard
// menus by their first letters, the application's own by its first free one.
TEST_F(GtkMenu, TitlesHaveTheirLetters) {
    std::vector<std::pair<std::string, guint>> titles;
    GList* children = gtk_container_get_children(GTK_CONTAINER(bar_));
    for (GList* c = children; c; c = c->next) {
        // The title's label knows both the plain text and the key after its underscore. File
        // already has "f", so Folivane answers to "o".
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(c->data));
        ASSERT_TRUE(label && GTK_IS_LABEL(label));
        titles.emplace_back(gtk_label_get_text(GTK_LABEL(label)), gtk_label_get_mnemonic_keyval(GTK_LABEL(label)));
    }
    g_list_free(children);
    const std::vector<std::pair<std::string, guint>> expected = {
        {"Folivane", GDK_KEY_o}, {"File", GDK_KEY_f}, {"Edit", GDK_KEY_e}, {"View", GDK_KEY_v}, {"Help", GDK_KEY_h}};
    EXPECT_EQ(titles, expected);
}

// The editing shortcuts are the web view's own keys, taken in turn with the
// keys typed before them: the window's group leaves them alone, and the
// items only show them.
TEST_F(GtkMenu, EditingShortcutsAreShownNotTaken) {
    // False means that the group holds no such shortcut, so the keystroke remains for the focused
    // widget.
    for (guint key : {GDK_KEY_x, GDK_KEY_c, GDK_KEY_v, GDK_KEY_a}) EXPECT_FALSE(press(key, GDK_CONTROL_MASK)) << key;
    EXPECT_TRUE(chosen_.empty());
    std::map<std::string, std::string> shown;
    // A `std::function` so that the lambda can call itself by name for the submenus; it captures
    // itself by reference and is only used while this scope lives.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* shell) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
        for (GList* c = children; c; c = c->next) {
            GtkWidget* w = GTK_WIDGET(c->data);
            if (!GTK_IS_MENU_ITEM(w)) continue;
            if (auto* label = gtk_bin_get_child(GTK_BIN(w)); label && GTK_IS_ACCEL_LABEL(label)) {
                guint key = 0;
                GdkModifierType mods{};
                // Reads the key stored in the label for display. That is separate from the
                // closures `collect` looks at, which exist only for shortcuts registered with a
                // group. The key stays 0 for a label with none set.
                gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
                if (key != 0) {
                    gchar* name = gtk_accelerator_name(key, mods);
                    shown[gtk_menu_item_get_label(GTK_MENU_ITEM(w))] = name;
                    g_free(name);
                }
            }
            if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) walk(sub);
        }
        g_list_free(children);
    };
    walk(bar_);
    // A missing item would yield an empty string through `[]` and so fail the comparison.
    EXPECT_EQ(shown["Cut"], "<Primary>x");
    EXPECT_EQ(shown["Copy"], "<Primary>c");
    EXPECT_EQ(shown["Paste"], "<Primary>v");
    EXPECT_EQ(shown["Select All"], "<Primary>a");
}

// Choosing a layout ticks it alone and reports it once.
TEST_F(GtkMenu, LayoutsAreOneRadioGroup) {
    std::map<std::string, GtkWidget*> widgets;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* shell) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
        for (GList* c = children; c; c = c->next) {
            GtkWidget* w = GTK_WIDGET(c->data);
            if (!GTK_IS_MENU_ITEM(w)) continue;
            // The widgets themselves are kept here, not copies of their state, so `active` below
            // sees each change as it happens.
            if (auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), fp::MENU_ID_KEY))) widgets[id] = w;
            if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) walk(sub);
        }
        g_list_free(children);
    };
    walk(bar_);
    // Fatal, because `[]` on a missing id would insert a null pointer and hand it to GTK.
    ASSERT_TRUE(widgets.contains("view_two_page"));
    // Takes the same path as a click on the item.
    gtk_menu_item_activate(GTK_MENU_ITEM(widgets["view_two_page"]));
    const auto active = [&](const char* id) {
        return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widgets[id]));
    };
    EXPECT_TRUE(active("view_two_page"));
    EXPECT_FALSE(active("view_continuous"));
    EXPECT_FALSE(active("view_single_page"));
    EXPECT_FALSE(active("view_two_page_cover"));
    // GTK also activates the layout that loses its tick, here Continuous. The single entry shows
    // that the handler reports only the item that gained it.
    EXPECT_EQ(chosen_, (std::vector<std::string>{"view_two_page"}));
}

// The application ticks the layout of the tab it shows: the group follows,
// and nothing is reported as chosen by the user.
TEST_F(GtkMenu, TickedByTheApplicationQuietly) {
    // Walks the bar anew on every call, so it reports the state at that moment. An unknown id
    // gives an empty value, which equals neither true nor false.
    const auto active = [&](const char* id) {
        std::map<std::string, BuiltItem> items;
        std::vector<std::string> texts;
        collect(bar_, items, texts);
        return items[id].checked;
    };
    // Changing a tick from code makes GTK emit the same signals as a click, so the setter has to
    // keep them from the item callback; the empty `chosen_` below checks that it does.
    EXPECT_TRUE(fp::set_gtk_menu_item_checked(bar_, "view_single_page", true));
    EXPECT_EQ(active("view_single_page"), std::optional<bool>(true));
    EXPECT_EQ(active("view_continuous"), std::optional<bool>(false));
    EXPECT_TRUE(fp::set_gtk_menu_item_checked(bar_, "view_two_page_cover", true));
    EXPECT_EQ(active("view_two_page_cover"), std::optional<bool>(true));
    EXPECT_EQ(active("view_single_page"), std::optional<bool>(false));
    // A radio item is not cleared by hand; the group keeps its choice.
    EXPECT_TRUE(fp::set_gtk_menu_item_checked(bar_, "view_two_page_cover", false));
    EXPECT_EQ(active("view_two_page_cover"), std::optional<bool>(true));
    // The answer says whether the id names an item that can be ticked, not whether the tick
    // changed: it is true for the refused clearing above, but false for a plain command and for an
    // unknown id.
    EXPECT_FALSE(fp::set_gtk_menu_item_checked(bar_, "file_open", true));
    EXPECT_FALSE(fp::set_gtk_menu_item_checked(bar_, "no_such_item", true));
    EXPECT_TRUE(chosen_.empty());
    // The user's choice is still reported afterwards.
    EXPECT_TRUE(press(GDK_KEY_o, GDK_CONTROL_MASK));
    EXPECT_EQ(chosen_, (std::vector<std::string>{"file_open"}));
}

// The description keeps the same ticks for windows built later.
TEST(MenuDescription, TicksFollowTheGroup) {
    auto menu = folivane_lib::build_menu("https://folivane.app");
    ASSERT_TRUE(menu);
    // Looks the item up in the description on each call, so it sees what `set_item_checked` has
    // just written.
    const auto checked = [&](std::string_view id) {
        for (const auto& sub : menu->submenus)
            for (const auto& item : sub.items)
                if (item.id == id) return item.checked;
        return false;
    };
    EXPECT_TRUE(fp::set_item_checked(*menu, "view_two_page", true));
    EXPECT_TRUE(checked("view_two_page"));
    EXPECT_FALSE(checked("view_continuous"));
    // As in the built bar, clearing the chosen layout is accepted but changes nothing, since the
    // group must keep one choice.
    EXPECT_TRUE(fp::set_item_checked(*menu, "view_two_page", false));
    EXPECT_TRUE(checked("view_two_page"));
    EXPECT_FALSE(fp::set_item_checked(*menu, "file_open", true));
    EXPECT_FALSE(fp::set_item_checked(*menu, "nope", true));
}

// Every text the user reads has the key by which the page sends it in the
// interface language; the application menu's title is the product's name.
TEST(MenuDescription, EveryTextHasACatalogueKey) {
    auto menu = folivane_lib::build_menu("https://folivane.app");
    ASSERT_TRUE(menu);
    // Submenu 0 is the application's own menu, named after the product, so it has no key and the
    // loop below starts at 1.
    EXPECT_EQ(menu->submenus.at(0).text_key, "");
    for (std::size_t s = 1; s < menu->submenus.size(); ++s)
        EXPECT_FALSE(menu->submenus[s].text_key.empty()) << menu->submenus[s].text;
    for (const auto& sub : menu->submenus)
        for (const auto& item : sub.items)
            if (item.kind != fp::MenuItemKind::Separator) {
                // This includes items whose own text is empty in the description, such as the
                // About item of the first menu: the host words them, yet they still need a key.
                EXPECT_FALSE(item.text_key.empty()) << item.id;
            }
}

// The bar in another language and back: the texts the page sends by key,
// the built English where it sends none (or an empty one), the ticks as they
// were.
TEST_F(GtkMenu, ShownInTheInterfaceLanguageAndBack) {
    auto built = folivane_lib::build_menu("https://folivane.app");
    ASSERT_TRUE(built);
    // `built` stays untouched as the source of the English texts, while the copy is relabelled;
    // `relabel_menu` needs both.
    fp::MenuBar shown = *built;
    // Differs from the default, Continuous, so a relabelling that reset the ticks would be
    // noticed.
    ASSERT_TRUE(fp::set_item_checked(shown, "view_two_page", true));
    const auto bar_texts = [&](const fp::MenuBar& menu) {
        GtkAccelGroup* accel = gtk_accel_group_new();
        auto bar = fp::build_gtk_menu_bar(menu, accel, {});
        EXPECT_TRUE(bar);
        std::map<std::string, BuiltItem> items;
        std::vector<std::string> texts;
        if (bar) {
            // The new bar has only a floating reference and is put in no window, so the test takes
            // ownership, destroys the widget and then drops its reference.
            g_object_ref_sink(*bar);
            collect(*bar, items, texts);
            gtk_widget_destroy(*bar);
            g_object_unref(*bar);
        }
        g_object_unref(accel);
        return std::pair{items, texts};
    };
    // Covers the four cases: keys with a text, a key sent empty (`menuBar.quit`), a key no item
    // has, and keys not sent at all, such as that of "Open...". The last two and the empty one
    // must leave the English in place.
    fp::relabel_menu(shown, *built,
                     {{{"menuBar.file", "\u0645\u0644\u0641"},
                       {"common.save", "\u062D\u0641\u0638"},
                       {"toolbar.copy", "\u0646\u0633\u062E"},
                       {"menuBar.quit", ""},
                       {"no.such.key", "x"}},
                      true});
    auto [items, texts] = bar_texts(shown);
    const auto shows = [&](std::string_view text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(shows("\u0645\u0644\u0641"));
    EXPECT_FALSE(shows("File"));
    EXPECT_EQ(texts.at(0), "Folivane");
    EXPECT_EQ(items.at("file_save").text, "\u062D\u0641\u0638");
    EXPECT_TRUE(shows("\u0646\u0633\u062E"));
    EXPECT_EQ(items.at("app_quit").text, "Quit Folivane");
    EXPECT_EQ(items.at("file_open").text, "Open...");
    EXPECT_EQ(items.at("view_two_page").checked, std::optional<bool>(true));

    // With no texts sent, every label returns to that of `built`. The ticks are still those of
    // `shown`: Two Pages stays chosen although `built` has Continuous.
    fp::relabel_menu(shown, *built, {});
    auto [back_items, back_texts] = bar_texts(shown);
    EXPECT_EQ(back_texts, bar_texts(*built).second);
    EXPECT_EQ(back_items.at("view_two_page").checked, std::optional<bool>(true));
}

// The toggle buttons below `widget` by their labels.
void toggle_labels(GtkWidget* widget, std::vector<std::string>& labels) {
    // The label may be null for a button without a text, and such a button is left out. Only the
    // button's own visible flag counts here, not that of its parents.
    if (GTK_IS_TOGGLE_BUTTON(widget) && gtk_widget_get_visible(widget))
        if (const char* label = gtk_button_get_label(GTK_BUTTON(widget))) labels.emplace_back(label);
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) toggle_labels(GTK_WIDGET(c->data), labels);
    g_list_free(children);
}

// The About panel's words follow the interface language the page sent;
// the product's facts stay, and an empty map brings the host's English back.
TEST_F(GtkMenu, AboutPanelInTheInterfaceLanguageAndBack) {
    auto built = folivane_lib::build_menu("https://folivane.app");
    ASSERT_TRUE(built);
    fp::MenuBar shown = *built;
    const auto panel = [&](const fp::AboutData& about) {
        // Opened without a parent window. The dialog is read at once and destroyed within this
        // lambda, so one panel is gone before the next is built.
        GtkWidget* dialog = fp::show_about_dialog(nullptr, about);
        struct Shown {
            // Owns copies of the texts: GTK's getters return pointers into the dialog, which would
            // dangle once it is destroyed.
            std::string title, license, comments, version, copyright, close;
            std::vector<std::string> toggles;
        } seen;
        GtkAboutDialog* d = GTK_ABOUT_DIALOG(dialog);
        seen.title = gtk_window_get_title(GTK_WINDOW(dialog));
        seen.license = gtk_about_dialog_get_license(d);
        seen.comments = gtk_about_dialog_get_comments(d);
        seen.version = gtk_about_dialog_get_version(d);
        seen.copyright = gtk_about_dialog_get_copyright(d);
        // The close button is found by its response and not by its words, which change with the
        // language. If there is none, `close` stays empty and the comparisons fail.
        if (GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT))
            seen.close = gtk_button_get_label(GTK_BUTTON(close));
        toggle_labels(dialog, seen.toggles);
        gtk_widget_destroy(dialog);
        return seen;
    };
    fp::relabel_menu(shown, *built,
                     {{{"menuBar.about", "حول Folivane"},
                       {"about.license", "ترخيص"},
                       {"about.comments", "ملاحظة"},
                       {"common.close", "إغلاق"},
                       {"about.licenseButton", "الترخيص"}},
                      true});
    const auto arabic = panel(shown.about);
    EXPECT_EQ(arabic.title, "حول Folivane");
    EXPECT_EQ(arabic.license, "ترخيص");
    EXPECT_EQ(arabic.comments, "ملاحظة");
    EXPECT_EQ(arabic.close, "إغلاق");
    EXPECT_NE(std::find(arabic.toggles.begin(), arabic.toggles.end(), "الترخيص"), arabic.toggles.end());
    EXPECT_EQ(arabic.version, "1.1.2");
    EXPECT_EQ(arabic.copyright, built->about.copyright);

    fp::relabel_menu(shown, *built, {});
    const auto english = panel(shown.about);
    EXPECT_EQ(english.title, "About Folivane");
    EXPECT_EQ(english.license, built->about.license);
    EXPECT_EQ(english.comments, built->about.comments);
    // Without a text from the page the button keeps GTK's own label, underscore included. It is
    // looked up in GTK's catalogue, so the test holds in any locale.
    EXPECT_EQ(english.close, g_dgettext("gtk30", "_Close"));
}

// A single item whose shortcut cannot be parsed fails the whole bar: the caller receives no
// widget, only an error that quotes the notation as written.
TEST_F(GtkMenu, UnknownAcceleratorBuildsNothing) {
    fp::MenuBar bad;
    fp::MenuItem item;
    item.id = "x";
    item.text = "X";
    item.accelerator = "CmdOrCtrl+Tab";
    bad.submenus.push_back({"File", {item}});
    GtkAccelGroup* accel = gtk_accel_group_new();
    auto bar = fp::build_gtk_menu_bar(bad, accel, {});
    ASSERT_FALSE(bar);
    EXPECT_EQ(bar.error(), "invalid accelerator \"CmdOrCtrl+Tab\"");
    g_object_unref(accel);
}

}  // namespace

}  // namespace gtk_menu_test
