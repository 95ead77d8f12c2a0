// The window host on GTK 3 and WebKitGTK: a `GtkApplication` ("one program
// per session": a second launch hands its files to the first), windows with
// a web view each, the application scheme "folivane" serving assets and the
// command protocol, events to the pages, file drops and native dialogs.
#pragma once

#include "folivane_platform/asset_provider.hpp"
#include "folivane_platform/host.hpp"
#include "folivane_platform/invoke.hpp"

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace folivane_platform {

struct GtkHostOptions {
    std::string application_id = "com.folivane.app";
    // Scripted dialogs for tests; the GTK dialogs otherwise.
    std::shared_ptr<DialogService> dialogs;
    // Run alone even when a session bus is there (tests).
    bool non_unique = false;
};

class GtkHost final : public Host {
public:
    GtkHost(GtkHostOptions options, Dispatch dispatch, const AssetProvider* assets);
    ~GtkHost() override;

    // Runs the application. `files` are this launch's files: when another
    // instance already runs they go to it as an "opened" run event and this
    // call answers 0 at once. Otherwise answers the exit code once the loop
    // ends. SIGTERM and SIGINT arrive as exit requested.
    int run(const std::vector<std::string>& files);

    void request_exit(int code) override;
    void exit(int code) override;

    bool has_window(const std::string& label) override;
    bool create_window(const WindowDescription& description) override;
    bool show_window(const std::string& label) override;
    bool focus_window(const std::string& label) override;
    bool unminimize_window(const std::string& label) override;
    bool close_window(const std::string& label) override;
    bool set_window_title(const std::string& label, const std::string& title) override;
    std::expected<void, std::string> set_menu(MenuBar menu,
                                              std::function<void(const std::string& id)> on_item) override;
    bool set_menu_item_checked(const std::string& id, bool checked) override;
    bool set_menu_texts(const MenuTexts& texts) override;
    void set_theme(std::optional<bool> dark) override;
    void message_dialog(const std::string& title, const std::string& message) override;
    DialogService& dialogs() override { return *dialogs_; }

    // Runs `script` in the window's page and hands its value on as JSON text
    // (tests read the page's state with it). Main thread.
    void evaluate_javascript(const std::string& label, const std::string& script,
                             std::function<void(std::expected<std::string, std::string>)> done);
    // The X window id of a window (tests drive it with xdotool), 0 if none.
    unsigned long native_window_id(const std::string& label);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<DialogService> dialogs_;
};

// The GTK dialogs: file chooser (native portal when GTK_USE_PORTAL asks for
// it) and message dialogs, always run on the main thread.
std::shared_ptr<DialogService> make_gtk_dialogs();

}  // namespace folivane_platform
