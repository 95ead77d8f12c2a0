// What the shell needs of the desktop host: run events, windows, events to
// the pages, exit, the main thread and dialogs. Two hosts implement it: the
// GTK window host and the headless host of the loopback HTTP bridge.
#pragma once

#include "folivane_platform/dialogs.hpp"
#include "folivane_platform/event_hub.hpp"
#include "folivane_platform/menu.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_platform {

// Exit code that relaunches the program instead of ending it.
inline constexpr int RESTART_EXIT_CODE = 2147483647;

struct WindowDescription {
    std::string label;
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool center = true;
    bool resizable = true;
    std::string url = "folivane://app/index.html";
};

// The window "main" of the application.
WindowDescription main_window_description();

struct RunEvents {
    std::function<void()> ready;
    // Answers true to keep the program running.
    std::function<bool(int code)> exit_requested;
    std::function<void(int code)> exit;
    // Files handed to the running program (URIs), from a second launch too.
    std::function<void(std::vector<std::string> uris)> opened;
};

struct WindowEvents {
    // Answers true to keep the window open.
    std::function<bool(const std::string& label)> close_requested;
    // The quit item was chosen; answers true to keep running.
    std::function<bool()> quit_requested;
    std::function<void(const std::string& label)> load_started;
    std::function<void(const std::string& label)> load_finished;
};

class Host {
public:
    virtual ~Host() = default;

    EventHub& events() { return events_; }
    // Sends the event to every page and native listener, from any thread.
    void emit(std::string_view event, std::string_view payload_json) { events_.emit(event, payload_json); }

    // Offers the exit-requested hook a veto, then exits. Any thread.
    virtual void request_exit(int code) = 0;
    // Ends the loop and the program with `code`. Any thread.
    virtual void exit(int code) = 0;

    virtual void run_on_main(std::function<void()> task);
    // Never call this from the main thread expecting the loop to run meanwhile.
    virtual bool run_on_main_and_wait(std::function<void()> task);

    // Window operations; false when there is no such window (or no windows).
    virtual bool has_window(const std::string& label) = 0;
    virtual bool create_window(const WindowDescription& description) = 0;
    virtual bool show_window(const std::string& label) = 0;
    virtual bool focus_window(const std::string& label) = 0;
    virtual bool unminimize_window(const std::string& label) = 0;
    virtual bool close_window(const std::string& label) = 0;
    virtual bool set_window_title(const std::string&, const std::string&) { return false; }

    // Makes `menu` the menu bar of every window, present and future; chosen
    // items reach `on_item` with their id, on the main thread. Answers the
    // host's error text when the menu cannot be built. A host without
    // windows has no menu and accepts any.
    virtual std::expected<void, std::string> set_menu(MenuBar menu,
                                                      std::function<void(const std::string& id)> on_item) {
        (void)menu;
        (void)on_item;
        return {};
    }

    // Ticks or clears the menu's check or radio item `id` in every window,
    // present and future, without reporting it as chosen. False when the
    // menu has no such item (and always for a host without menus).
    virtual bool set_menu_item_checked(const std::string& id, bool checked) {
        (void)id;
        (void)checked;
        return false;
    }

    // Shows the menu in the interface language: its texts by catalogue key
    // (an empty map gives the application's own texts back) and the bar's
    // direction, in every window, present and future. False when there is
    // no menu (and always for a host without menus).
    virtual bool set_menu_texts(const MenuTexts& texts) {
        (void)texts;
        return false;
    }

    // The host's own widgets (menus, the web view's popups of a select,
    // dialogs) dark or light as the page's chosen theme; none gives back
    // the desktop's own choice. A host without widgets ignores it.
    virtual void set_theme(std::optional<bool> dark) { (void)dark; }

    // A blocking message with one button (standard error without a display).
    virtual void message_dialog(const std::string& title, const std::string& message) = 0;

    virtual DialogService& dialogs() = 0;

    void set_run_events(RunEvents events) { run_events_ = std::move(events); }
    RunEvents& run_events() { return run_events_; }
    WindowEvents& window_events() { return window_events_; }
    void set_window_events(WindowEvents events) { window_events_ = std::move(events); }

protected:
    EventHub events_;
    RunEvents run_events_;
    WindowEvents window_events_;
};

}  // namespace folivane_platform
