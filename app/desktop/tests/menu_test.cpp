// The application menu's table and what choosing an item does, with the
// window, the browser and the file opener replaced by recorders.
#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "desktop/menu.hpp"
#include "desktop/startup.hpp"

namespace menu_test {

namespace {

namespace fp = folivane_platform;
namespace fs = std::filesystem;
using folivane_lib::MenuServices;

// One item of the menu with its submenu's title repeated, so that a flat list can be compared for
// both order and grouping.
struct Row {
    std::string submenu;
    std::string text;
    std::string id;
    fp::MenuItemKind kind;
    std::optional<std::string> accelerator;
    bool checked = false;
};

// Flattens the bar in display order and checks on the way that every item is enabled. That check
// is not fatal, so the full list is still returned.
std::vector<Row> rows_of(const fp::MenuBar& bar) {
    std::vector<Row> rows;
    for (const auto& sub : bar.submenus) {
        for (const auto& item : sub.items) {
            rows.push_back({sub.text, item.text, item.id, item.kind, item.accelerator, item.checked});
            EXPECT_TRUE(item.enabled) << item.text;
        }
    }
    return rows;
}

TEST(Menu, TableOfSubmenusItemsIdsAndAccelerators) {
    auto bar = folivane_lib::build_menu("https://folivane.app");
    ASSERT_TRUE(bar) << bar.error();
    std::vector<std::string> titles;
    for (const auto& sub : bar->submenus) titles.push_back(sub.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"Folivane", "File", "Edit", "View", "Help"}));

    using K = fp::MenuItemKind;
    const std::optional<std::string> none;
    // Separators have neither text nor id, and the host's own items have no id. About stands
    // twice: without a text in the application menu, and as "About Folivane" under Help.
    const std::vector<std::tuple<std::string, std::string, std::string, K, std::optional<std::string>>> expected = {
        {"Folivane", "", "", K::About, none},
        {"Folivane", "", "", K::Separator, none},
        {"Folivane", "Quit Folivane", "app_quit", K::Normal, "CmdOrCtrl+Q"},
        {"File", "Open...", "file_open", K::Normal, "CmdOrCtrl+O"},
        {"File", "New Tab...", "file_new_tab", K::Normal, "CmdOrCtrl+T"},
        {"File", "Close Tab", "file_close", K::Normal, "CmdOrCtrl+W"},
        {"File", "Next Tab", "window_next_tab", K::Normal, none},
        {"File", "Previous Tab", "window_previous_tab", K::Normal, none},
        {"File", "", "", K::Separator, none},
        {"File", "Save", "file_save", K::Normal, "CmdOrCtrl+S"},
        {"File", "Save As...", "file_save_as", K::Normal, "CmdOrCtrl+Shift+S"},
        {"File", "", "", K::Separator, none},
        {"File", "Print...", "file_print", K::Normal, "CmdOrCtrl+P"},
        {"File", "", "", K::Separator, none},
        {"File", "Quit Folivane", "file_quit", K::Normal, none},
        {"Edit", "Undo", "edit_undo", K::Normal, "CmdOrCtrl+Z"},
        {"Edit", "Redo", "edit_redo", K::Normal, "CmdOrCtrl+Shift+Z"},
        {"Edit", "", "", K::Separator, none},
        {"Edit", "Cut", "", K::Cut, none},
        {"Edit", "Copy", "", K::Copy, none},
        {"Edit", "Paste", "", K::Paste, none},
        {"Edit", "Select All", "", K::SelectAll, none},
        {"Edit", "", "", K::Separator, none},
        {"Edit", "Preferences", "edit_preferences", K::Normal, "CmdOrCtrl+,"},
        {"View", "Zoom In", "view_zoom_in", K::Normal, "CmdOrCtrl+="},
        {"View", "Zoom Out", "view_zoom_out", K::Normal, "CmdOrCtrl+-"},
        {"View", "Actual Size", "view_actual_size", K::Normal, "CmdOrCtrl+0"},
        {"View", "", "", K::Separator, none},
        {"View", "Single Page", "view_single_page", K::Radio, none},
        {"View", "Continuous", "view_continuous", K::Radio, none},
        {"View", "Two Pages", "view_two_page", K::Radio, none},
        {"View", "Two Pages with Cover", "view_two_page_cover", K::Radio, none},
        {"Help", "About Folivane", "", K::About, none},
        {"Help", "", "", K::Separator, none},
        {"Help", "Folivane Website", "help_open_website", K::Normal, none},
        {"Help", "License & Terms", "help_open_license", K::Normal, none},
        {"Help", "Open Source Notices", "help_open_notices", K::Normal, none},
        {"Help", "", "", K::Separator, none},
        {"Help", "Help Us Improve Folivane\u2026", "help_improve", K::Normal, none},
    };
    const auto rows = rows_of(*bar);
    // Fatal, because the loop indexes both lists with the same counter.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [sub, text, id, kind, accel] = expected[i];
        EXPECT_EQ(rows[i].submenu, sub) << i;
        EXPECT_EQ(rows[i].text, text) << i;
        EXPECT_EQ(rows[i].id, id) << i;
        EXPECT_EQ(rows[i].kind, kind) << i;
        EXPECT_EQ(rows[i].accelerator, accel) << i;
    }
    for (const auto& r : rows) {
        // The layouts are one group, Continuous chosen as a document opens.
        if (r.kind == K::Radio) {
            EXPECT_EQ(r.checked, r.id == "view_continuous") << r.id;
        }
    }
    EXPECT_EQ(bar->about.name, "Folivane");
    EXPECT_EQ(bar->about.version, "1.1.2");
    EXPECT_EQ(bar->about.website, "https://folivane.app");
    // The licence text must name both notice files.
    EXPECT_NE(bar->about.license.find("THIRD_PARTY.md"), std::string::npos);
    EXPECT_NE(bar->about.license.find("THIRD_PARTY_ATTRIBUTIONS.md"), std::string::npos);
}

TEST(Menu, AcceleratorNotationInGtkForm) {
    // Each pair is the table's notation and GTK's. In "CmdOrCtrl+Shift+S" the modifiers become
    // `<Control><Shift>` in the same order and the key turns to lower case; signs take GTK's key
    // names, so "=" becomes "equal".
    const std::pair<const char*, const char*> ok[] = {
        {"CmdOrCtrl+O", "<Control>o"},     {"CmdOrCtrl+Shift+S", "<Control><Shift>s"},
        {"CmdOrCtrl+=", "<Control>equal"}, {"CmdOrCtrl+-", "<Control>minus"},
        {"CmdOrCtrl+0", "<Control>0"},     {"Alt+F4", "<Alt>F4"},
    };
    // A notation that fails to parse shows up as "?" in the comparison, and the loop goes on to
    // the next pair.
    for (const auto& [notation, gtk] : ok) EXPECT_EQ(fp::gtk_accelerator(notation).value_or("?"), gtk) << notation;
    // Refused are an empty text, modifiers without a key, an unknown modifier, a repeated one, and
    // keys the notation does not take, such as F13 and Tab.
    for (const char* bad : {"", "CmdOrCtrl+", "Hyper+K", "CmdOrCtrl+CmdOrCtrl+K", "CmdOrCtrl+F13", "CmdOrCtrl+Tab"}) {
        auto r = fp::gtk_accelerator(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("invalid accelerator \"") + bad + "\"");
    }
}

// Reports success for every address, so the menu takes its normal path and sends no failure event.
class RecordingOpener final : public folivane_lib::telemetry::UrlOpener {
public:
    std::vector<std::string> urls;
    std::expected<void, std::string> open(const std::string& url) override {
        urls.push_back(url);
        return {};
    }
};

// A menu with recorders behind every service.
struct MenuWorld {
    RecordingOpener browser;
    std::vector<std::pair<std::string, std::string>> emitted;
    std::vector<fs::path> opened_files;
    std::vector<int> exits;
    // Read when the menu asks, not when the object is built, so a test may set it after
    // construction.
    bool hold_quit = false;
    int quit_asks = 0;
    MenuServices services;

    // The callbacks capture `this` and `url_opener` points at a member, so a world must stay where
    // it was built: a copy's services would still write to the first object.
    explicit MenuWorld(std::optional<fs::path> resources) {
        services.quit_held_back = [this] {
            ++quit_asks;
            return hold_quit;
        };
        services.request_exit = [this](int code) { exits.push_back(code); };
        // The views are copied into strings here, since they need not outlive the call.
        services.emit = [this](std::string_view e, std::string_view p) { emitted.emplace_back(e, p); };
        services.url_opener = &browser;
        services.open_file = [this](const fs::path& p) -> std::expected<void, std::string> {
            opened_files.push_back(p);
            return std::unexpected(std::string("no viewer"));  // ignored by the menu
        };
        services.resource_dir = std::move(resources);
        services.website = "https://folivane.app";
    }
};

class MenuEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        root_ = fs::temp_directory_path() / ("folivane-menu-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left; a missing folder is
        // no error.
        fs::remove_all(root_);
        fs::create_directories(root_ / "legal");
    }
    void TearDown() override { fs::remove_all(root_); }
    // The folder must exist already, and `SetUp` creates only `legal` below the root.
    void write(const std::string& name) { std::ofstream(root_ / name) << "notices\n"; }
    fs::path root_;
};

TEST_F(MenuEvents, QuitGoesThroughTheCloseGuardAndEmitsNothing) {
    for (const char* id : {"app_quit", "file_quit"}) {
        MenuWorld held(root_);
        held.hold_quit = true;
        // The guard is asked exactly once and answers that quitting is held back, so neither an
        // exit nor an event may follow.
        folivane_lib::handle_menu_event(held.services, id);
        EXPECT_EQ(held.quit_asks, 1);
        EXPECT_TRUE(held.exits.empty()) << id;
        EXPECT_TRUE(held.emitted.empty()) << id;

        // A new world, so that the recorders start empty and the guard lets the quit through; the
        // exit code is then 0.
        MenuWorld free(root_);
        folivane_lib::handle_menu_event(free.services, id);
        EXPECT_EQ(free.exits, std::vector<int>{0}) << id;
        EXPECT_TRUE(free.emitted.empty()) << id;
    }
}

TEST_F(MenuEvents, OtherItemsReachThePage) {
    MenuWorld world(root_);
    for (const char* id : {"view_zoom_in", "file_open", "help_improve", "view_single_page"}) {
        folivane_lib::handle_menu_event(world.services, id);
    }
    // The payload is the id as a JSON string, quotes included: `view_zoom_in` arrives as
    // "\"view_zoom_in\"". The events keep the order of the choices.
    EXPECT_EQ(world.emitted,
              (std::vector<std::pair<std::string, std::string>>{{"menu-event", "\"view_zoom_in\""},
                                                                {"menu-event", "\"file_open\""},
                                                                {"menu-event", "\"help_improve\""},
                                                                {"menu-event", "\"view_single_page\""}}));
    EXPECT_TRUE(world.browser.urls.empty());
    EXPECT_TRUE(world.exits.empty());
}

// The web site opens in the browser; the licence texts are the page's to
// show in the application's own window, whatever files the resources hold.
TEST_F(MenuEvents, TheSiteOpensInTheBrowserAndTheLicenceTextsInTheWindow) {
    // With the file really present, the empty `opened_files` below shows that the handler does not
    // open it, and not merely that it found nothing to open.
    write("legal/THIRD_PARTY.md");
    MenuWorld world(root_);
    for (const char* id : {"help_open_website", "help_open_license", "help_open_notices"})
        folivane_lib::handle_menu_event(world.services, id);
    EXPECT_EQ(world.browser.urls, (std::vector<std::string>{"https://folivane.app"}));
    EXPECT_TRUE(world.opened_files.empty());
    // The website item does both: the browser gets the address and the page still hears of the
    // choice.
    EXPECT_EQ(world.emitted,
              (std::vector<std::pair<std::string, std::string>>{{"menu-event", "\"help_open_website\""},
                                                                {"menu-event", "\"help_open_license\""},
                                                                {"menu-event", "\"help_open_notices\""}}));
}

// No browser could be started: the page hears of it and says where the site is.
TEST_F(MenuEvents, ASiteThatDoesNotOpenIsToldToThePage) {
    class Failing final : public folivane_lib::telemetry::UrlOpener {
    public:
        std::expected<void, std::string> open(const std::string&) override {
            return std::unexpected(std::string("no browser"));
        }
    } failing;
    MenuWorld world(root_);
    // Replaces the recorder after construction; `failing` is declared before the world and so
    // outlives it.
    world.services.url_opener = &failing;
    folivane_lib::handle_menu_event(world.services, "help_open_website");
    // The failure event takes the place of the usual one: the page gets a single message, with
    // "_failed" added to the id.
    EXPECT_EQ(world.emitted,
              (std::vector<std::pair<std::string, std::string>>{{"menu-event", "\"help_open_website_failed\""}}));
}

// The fingerprint is written as it is, separators included; only an empty one is replaced by
// "none".
TEST(Startup, FirstLogLine) {
    EXPECT_EQ(folivane_lib::first_log_line("1.1.2", 42, "idx508|assets/a.css:1|assets/b.js:2"),
              "Folivane 1.1.2 starting (pid 42) [frontend idx508|assets/a.css:1|assets/b.js:2]");
    EXPECT_EQ(folivane_lib::first_log_line("1.1.2", 7, ""), "Folivane 1.1.2 starting (pid 7) [frontend none]");
}

}  // namespace

namespace {

// Goes through three states of the same path, absent, a file and a folder, and expects the
// variable to change only for the last. The environment is shared by the whole process, so the
// variable is removed at the end.
TEST(Startup, XfaFontCacheOnlyWhenTheFontsFolderExists) {
    const fs::path root = fs::temp_directory_path() / ("folivane-res-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "resources/fonts");
    ::setenv("XFA_FONT_CACHE", "/inherited", 1);
    // The parent `resources/fonts` exists, but that is not enough: the versioned folder inside it
    // is what counts.
    EXPECT_FALSE(folivane_lib::set_xfa_font_cache(root));
    EXPECT_STREQ(std::getenv("XFA_FONT_CACHE"), "/inherited");
    // A file of that name is not a fonts folder either.
    std::ofstream(root / "resources/fonts/liberation-2.1.5") << "x";
    EXPECT_FALSE(folivane_lib::set_xfa_font_cache(root));
    EXPECT_STREQ(std::getenv("XFA_FONT_CACHE"), "/inherited");
    // The file has to go first, since a folder cannot be created under a name that is taken.
    fs::remove(root / "resources/fonts/liberation-2.1.5");
    fs::create_directories(root / "resources/fonts/liberation-2.1.5");
    EXPECT_TRUE(folivane_lib::set_xfa_font_cache(root));
    // The variable holds the full path of the versioned folder, not the resource folder that was
    // passed in.
    EXPECT_EQ(std::string(std::getenv("XFA_FONT_CACHE")), (root / "resources/fonts/liberation-2.1.5").string());
    ::unsetenv("XFA_FONT_CACHE");
    fs::remove_all(root);
}

// The page sends the menu's texts by the keys of its list; every key the
// menu has is on it and the list names no other.
TEST(Menu, TextKeysAreThePagesList) {
    // Reads the page's source from the source tree, whose path is set at compile time, so the two
    // lists are compared without running the page.
    std::ifstream in(std::string(FOLIVANE_SOURCE_DIR) + "/frontend/viewer/keys/menuEvents.ts");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const auto start = source.find("MENU_TEXT_KEYS = [");
    ASSERT_NE(start, std::string::npos);
    // Cuts out the text from the list's name up to its closing bracket, so that quoted strings
    // elsewhere in the source are not taken for keys.
    const std::string list = source.substr(start, source.find("] as const", start) - start);
    std::set<std::string> page;
    // The group leaves out the quotes: 'menuBar.file' gives menuBar.file.
    const std::regex quoted("'([^']+)'");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted); it != std::sregex_iterator(); ++it)
        page.insert((*it)[1].str());

    auto menu = folivane_lib::build_menu("https://folivane.app");
    ASSERT_TRUE(menu);
    // A set, because items may share a key and the order of the page's list does not matter.
    std::set<std::string> host;
    for (const auto& sub : menu->submenus) {
        // An empty key means that the text is not translated, as with the application menu's
        // title, so it is not expected on the page's list.
        if (!sub.text_key.empty()) host.insert(sub.text_key);
        for (const auto& item : sub.items)
            if (!item.text_key.empty()) host.insert(item.text_key);
    }
    // The About panel's words are sent by key too, but they belong to no item and have to be added
    // separately.
    const auto& about = menu->about.keys;
    for (const auto* key :
         {&about.title, &about.license, &about.comments, &about.close_label, &about.license_label, &about.about_label})
        if (!key->empty()) host.insert(*key);
    // Equality checks both directions: a key missing from the page's list fails, and so does one
    // that the menu no longer uses.
    EXPECT_EQ(host, page);
}

}  // namespace

}  // namespace menu_test
