// folivane-print: prints a PDF the way the desktop program's "print_document"
// does, from the shell.
//
//   folivane-print FILE [--password P] (--printer NAME | --dialog)
//
// The main thread runs a GLib main loop (the print panel's thread); the
// command runs on a worker: it takes the document's print copy, writes it
// into the print folder, hands it to the panel and removes it again.
// --dialog shows the GTK print panel; --printer answers the panel with that
// CUPS destination without showing it. Exit status 0 when the command
// succeeded (a cancelled panel included), 1 when it failed, 2 for bad usage.
#include <fmt/format.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/app_handle.hpp"
#include "folivane_lib/app_state.hpp"
#include "folivane_lib/bodies/print_bodies.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/commands/invocation.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_platform/main_thread.hpp"
#include "folivane_platform/print.hpp"

namespace {

using namespace folivane_lib;
namespace fp = folivane_platform;

class PrintHandle final : public AppHandle {
public:
    explicit PrintHandle(std::unique_ptr<fp::print::PrintPanel> panel) : panel_(std::move(panel)) {}

    std::expected<void, std::string> emit(std::string_view, std::string_view) override { return {}; }
    void exit(int) override {}
    void request_exit(int) override {}
    // A task the closed loop refuses is dropped: its waiter gets a broken promise.
    void run_on_main_thread(std::function<void()> task) override { fp::main_thread::post(std::move(task)); }
    bool on_main_thread() const override { return fp::main_thread::is_main(); }
    std::expected<bool, std::string> print_pdf(const std::string& path,
                                               std::optional<std::size_t> current_page) override {
        return fp::print::imp::print_pdf(path, *panel_, current_page);
    }
    std::optional<std::filesystem::path> cache_dir() const override { return app_dirs::cache_dir(); }
    std::optional<std::filesystem::path> log_dir() const override { return app_dirs::state_dir(); }

private:
    std::unique_ptr<fp::print::PrintPanel> panel_;
};

int usage() {
    fmt::print(stderr, "usage: folivane-print FILE [--password P] (--printer NAME | --dialog)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> file, password, printer;
    bool dialog = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--password" && i + 1 < argc) {
            password = argv[++i];
        } else if (a == "--printer" && i + 1 < argc) {
            printer = argv[++i];
        } else if (a == "--dialog") {
            dialog = true;
        } else if (!a.starts_with("--") && !file) {
            file = std::string(a);
        } else {
            return usage();
        }
    }
    if (!file || dialog == printer.has_value()) return usage();

    std::unique_ptr<fp::print::PrintPanel> panel;
    if (dialog) {
        // Without a display the panel answers that it is not available.
        gtk_init_check(&argc, &argv);
        panel = fp::print::gtk_print_panel();
    } else {
        fp::print::PrintChoice choice;
        choice.printer = *printer;
        panel = std::make_unique<fp::print::ScriptedPanel>(choice);
    }

    auto opened = pdf_session::OpenDocument::open_checked(*file, password);
    if (!opened) {
        fmt::print(stderr, "folivane-print: cannot open {}: {}\n", *file, opened.error().to_json().dump());
        return 1;
    }
    fp::main_thread::adopt_current_thread();
    auto handle = std::make_shared<PrintHandle>(std::move(panel));
    auto state = std::make_shared<AppState>();
    state->set_app_handle(handle);
    commands::Dispatcher dispatcher(1, 1);
    dispatcher.manage(state);
    bodies::register_print_bodies(dispatcher);
    auto installed = state->with_sessions([&](AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot& path) {
        return book.open(doc, path, std::move(*opened), *file);
    });
    if (!installed) {
        fmt::print(stderr, "folivane-print: {}\n", installed.error());
        return 1;
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int status = 1;
    dispatcher.dispatch(commands::make_invocation(
        "print_document", commands::JsonPayload{"{}"}, "main", handle, [&status, loop](commands::Answer answer) {
            // Answered on the worker: report and end the loop from the main thread.
            fp::main_thread::post([&status, loop, answer = std::move(answer)] {
                if (answer.kind == commands::AnswerKind::Reject) {
                    fmt::print(stderr, "folivane-print: {}\n", answer.json);
                } else {
                    status = 0;
                }
                g_main_loop_quit(loop);
            });
        }));
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    fp::main_thread::close();
    return status;
}
