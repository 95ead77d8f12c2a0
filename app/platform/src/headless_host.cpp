/*
 * Runs the program on a bare GLib main loop with no window, keeping the menu in memory and writing
 * messages to stderr. Signals and simulated closes lead to exit, in most cases through
 * request_exit, whose hook can refuse. The exit hook runs on the main thread before the loop
 * quits, and run then returns the stored code.
 */
#include "folivane_platform/headless_host.hpp"

#include "folivane_platform/main_thread.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>

namespace folivane_platform {

namespace {

// GLib calls this from the main loop and not in signal context, so ordinary code may run here. The
// source is kept, so a refused exit can be asked for again and run can remove it by id.
gboolean on_signal(gpointer data) {
    static_cast<HeadlessHost*>(data)->request_exit(0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

HeadlessHost::HeadlessHost(std::shared_ptr<ScriptedDialogs> dialogs)
    : dialogs_(std::move(dialogs)), loop_(g_main_loop_new(nullptr, FALSE)) {
    main_thread::adopt_current_thread();
}

HeadlessHost::~HeadlessHost() { g_main_loop_unref(loop_); }

int HeadlessHost::run() {
    guint term = g_unix_signal_add(SIGTERM, on_signal, this);
    guint intr = g_unix_signal_add(SIGINT, on_signal, this);
    run_on_main([this] {
        if (run_events_.ready) run_events_.ready();
    });
    if (!exiting_) g_main_loop_run(loop_);
    g_source_remove(term);
    g_source_remove(intr);
    main_thread::close();
    return exit_code_;
}

void HeadlessHost::request_exit(int code) {
    run_on_main([this, code] {
        if (run_events_.exit_requested && run_events_.exit_requested(code)) return;
        exit(code);
    });
}

void HeadlessHost::exit(int code) {
    // The first call wins: after exit(0), a later exit(3) changes nothing.
    if (exiting_.exchange(true)) return;
    exit_code_ = code;
    run_on_main([this, code] {
        if (run_events_.exit) run_events_.exit(code);
        g_main_loop_quit(loop_);
    });
}

std::expected<void, std::string> HeadlessHost::set_menu(MenuBar menu, std::function<void(const std::string&)>) {
    // A menu that fails the check leaves the previous one in place.
    if (auto checked = check_menu(menu); !checked) return checked;
    menu_ = std::move(menu);
    return {};
}

bool HeadlessHost::set_menu_item_checked(const std::string& id, bool checked) {
    return menu_ && set_item_checked(*menu_, id, checked);
}

void HeadlessHost::message_dialog(const std::string& title, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

void HeadlessHost::simulate_close(const std::string& kind) {
    if (kind == "quit") {
        if (window_events_.quit_requested && window_events_.quit_requested()) return;
        return request_exit(0);
    }
    // Unlike "quit", this path goes straight to exit and does not consult exit_requested.
    if (window_events_.close_requested && window_events_.close_requested("main")) return;
    exit(0);
}

}  // namespace folivane_platform
