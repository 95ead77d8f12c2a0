// The host without a display: the GLib main loop on the main thread, no
// windows, scripted dialogs. Serves the loopback HTTP bridge.
#pragma once

#include "folivane_platform/host.hpp"
#include "folivane_platform/menu.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

typedef struct _GMainLoop GMainLoop;

namespace folivane_platform {

class HeadlessHost final : public Host {
public:
    explicit HeadlessHost(std::shared_ptr<ScriptedDialogs> dialogs);
    ~HeadlessHost() override;

    // Runs the loop until `exit`; answers the exit code. SIGTERM and SIGINT
    // arrive as exit requested.
    int run();

    void request_exit(int code) override;
    void exit(int code) override;

    bool has_window(const std::string&) override { return false; }
    bool create_window(const WindowDescription&) override { return false; }
    bool show_window(const std::string&) override { return false; }
    bool focus_window(const std::string&) override { return false; }
    bool unminimize_window(const std::string&) override { return false; }
    bool close_window(const std::string&) override { return false; }
    // The page in the browser stands for the window "main"; it has no title bar.
    bool set_window_title(const std::string& label, const std::string&) override { return label == "main"; }
    void message_dialog(const std::string& title, const std::string& message) override;
    // The menu the page in the browser stands in for: kept as described, so
    // that the page keeps its ticks in step as in the window (there is no bar
    // to draw them on). Main thread.
    std::expected<void, std::string> set_menu(MenuBar menu,
                                              std::function<void(const std::string& id)> on_item) override;
    bool set_menu_item_checked(const std::string& id, bool checked) override;
    // Nothing to draw: accepted while there is a menu.
    bool set_menu_texts(const MenuTexts&) override { return menu_.has_value(); }
    DialogService& dialogs() override { return *dialogs_; }
    ScriptedDialogs& scripted_dialogs() { return *dialogs_; }

    // Runs the close path of the window's close button ("window") or of the
    // quit item ("quit"). Main thread.
    void simulate_close(const std::string& kind);

private:
    std::shared_ptr<ScriptedDialogs> dialogs_;
    std::optional<MenuBar> menu_;
    GMainLoop* loop_ = nullptr;
    std::atomic<int> exit_code_{0};
    std::atomic<bool> exiting_{false};
};

}  // namespace folivane_platform
