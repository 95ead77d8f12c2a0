#include "startup.hpp"

#include "desktop_core.hpp"
#include "menu.hpp"

#include "folivane_context/context.hpp"
#include "folivane_context/embedded_frontend.hpp"
#include "folivane_context/host_assets.hpp"
#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/app_handle.hpp"
#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/close_guard.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/form_scripts_policy.hpp"
#include "folivane_lib/image_decoders.hpp"
#include "folivane_lib/launch_args.hpp"
#include "folivane_lib/perf.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/session_log.hpp"
#include "folivane_lib/signature_fonts_dir.hpp"
#include "folivane_lib/startup_watchdog.hpp"
#include "folivane_lib/telemetry.hpp"
#include "folivane_platform/host_link.hpp"
#include "folivane_platform/launcher.hpp"
#include "folivane_platform/main_thread.hpp"
#include "folivane_platform/uri_launcher.hpp"
#include "folivane_plugins/plugins.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

namespace folivane_lib {

namespace {

namespace fs = std::filesystem;
namespace fp = folivane_platform;
namespace fc = folivane_context;
namespace plugins = folivane_platform::plugins;

std::vector<fp::FileFilter> filters_of(const std::vector<plugins::FileFilter>& in) {
    std::vector<fp::FileFilter> out;
    for (const auto& f : in) out.push_back({f.name, f.extensions});
    return out;
}

// The plug-ins' services on the host: the dialog plug-in's dialogs and the
// process plug-in's exit and relaunch.
// Plug-in calls run on their own threads and may outlive the host's loop:
// they reach the host only through the link (none once it is cut).
class HostServices final : public plugins::PluginServices {
public:
    fp::HostLink host;

    std::optional<std::vector<std::string>> open(const plugins::OpenRequest& r) override {
        using Chosen = std::optional<std::vector<std::string>>;
        return host.with(
            [&](fp::Host& h) -> Chosen {
                if (!r.directory) return h.dialogs().open_file({r.title, filters_of(r.filters), r.multiple});
                // A folder proposed by the page (the open document's) is
                // where the dialog opens, when it is there.
                auto folder = h.dialogs().pick_folder(r.title, fp::proposed_start_folder(r.default_path));
                if (!folder) return std::nullopt;
                return std::vector<std::string>{*folder};
            },
            Chosen());
    }
    std::optional<std::string> save(const plugins::SaveRequest& r) override {
        // The page proposes a file beside the open document: its folder and
        // a name, or a name alone. Only a proposal; the user still chooses,
        // and the dialog asks before it replaces a file.
        const std::string proposal = fp::proposed_save_path(r.default_path);
        return host.with(
            [&](fp::Host& h) {
                return h.dialogs().save_file({r.title, proposal, filters_of(r.filters)});
            },
            std::optional<std::string>());
    }
    bool message(const plugins::MessageRequest& r) override {
        return host.with(
            [&](fp::Host& h) {
                if (r.yes_no) return h.dialogs().ask({r.title, r.message});
                h.message_dialog(r.title, r.message);
                return true;
            },
            false);
    }
    bool set_window_title(const std::string& label, const std::string& title) override {
        return host.with([&](fp::Host& h) { return h.set_window_title(label, title); }, false);
    }
    bool close_window(const std::string& label) override {
        return host.with([&](fp::Host& h) { return h.close_window(label); }, false);
    }
    bool set_menu_item_checked(const std::string& id, bool checked) override {
        return host.with([&](fp::Host& h) { return h.set_menu_item_checked(id, checked); }, false);
    }
    bool set_menu_texts(const std::map<std::string, std::string>& texts, bool right_to_left) override {
        fp::MenuTexts given{{texts.begin(), texts.end()}, right_to_left};
        return host.with([&](fp::Host& h) { return h.set_menu_texts(given); }, false);
    }
    void set_theme(std::optional<bool> dark) override {
        host.run([dark](fp::Host& h) { h.set_theme(dark); });
    }
    void request_exit(int code) override {
        host.run([code](fp::Host& h) { h.request_exit(code); });
    }
    void restart() override {
        host.run([](fp::Host& h) { h.request_exit(fp::RESTART_EXIT_CODE); });
    }
};

fp::WindowDescription description_of(const fc::WindowOptions& o) {
    fp::WindowDescription d;
    d.label = o.label;
    d.title = o.title;
    d.width = o.width;
    d.height = o.height;
    d.min_width = o.min_width;
    d.min_height = o.min_height;
    d.center = o.center;
    d.resizable = o.resizable;
    return d;
}

// The watchdog's view of the desktop host.
class DesktopRecoveryHost final : public startup_watchdog::RecoveryHost {
public:
    DesktopRecoveryHost(fp::Host& host, std::shared_ptr<const fc::AppContext> context)
        : host_(host), context_(std::move(context)) {}

    bool run_on_main(std::function<void()> task) override { return fp::main_thread::post(std::move(task)); }
    std::expected<void, startup_watchdog::RebuildError> create_from_first_window(const std::string& label) override {
        if (context_->config.windows.empty()) return std::unexpected(startup_watchdog::RebuildError{});
        fp::WindowDescription copy = description_of(context_->config.windows.front());
        copy.label = label;
        if (!host_.create_window(copy)) {
            return std::unexpected(
                startup_watchdog::RebuildError{fmt::format("the window '{}' could not be created", label)});
        }
        return {};
    }
    void show_and_focus(const std::string& label) override {
        (void)host_.show_window(label);
        (void)host_.focus_window(label);
    }
    bool has_window(const std::string& label) override { return host_.has_window(label); }
    void close_window(const std::string& label) override { (void)host_.close_window(label); }
    void blocking_message(const std::string& title, const std::string& text) override {
        host_.message_dialog(title, text);
    }
    void exit(int code) override { host_.request_exit(code); }

private:
    fp::Host& host_;
    std::shared_ptr<const fc::AppContext> context_;
};

// What `run` keeps alive for the whole event loop.
struct Application {
    std::shared_ptr<const fc::AppContext> context;
    std::shared_ptr<folivane_desktop::DesktopCore> core;
    std::shared_ptr<HostServices> services;
    fs::path resource_dir;
    std::vector<std::string> launch_paths;
    std::shared_ptr<telemetry::UrlOpener> url_opener;
};

class DesktopUrlOpener final : public telemetry::UrlOpener {
public:
    std::expected<void, std::string> open(const std::string& url) override { return fp::launch_default_for_uri(url); }
};

// Hands a file to the desktop's default application; returns as soon as it
// is started.
std::expected<void, std::string> open_file_without_waiting(const fs::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return fp::launch_default_for_uri(text);
}

fs::path temp_dir() {
    std::error_code ec;
    fs::path t = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : t;
}

// The set-up hook: once the loop is ready and the window "main" exists.
std::expected<void, std::string> set_up(fp::Host& host, Application& app) {
    commands::Dispatcher& dispatcher = app.core->dispatcher();

    // Signature fonts (the XFA fonts were settled before any thread started).
    if (!signature_fonts::set_resource_dir(app.resource_dir / "resources" / "fonts" / "signature")) {
        std::fputs("signature fonts: the resource directory was already set; keeping the first\n", stderr);
    }

    form_scripts_policy::warm_up();

    const fs::path crash_log = telemetry::default_crash_log_path();
    telemetry::install_crash_hook(crash_log);

    const auto log_dir = applog_detail::app_log_dir_path();
    const fs::path session_log_path = (log_dir ? *log_dir : temp_dir()) / "sessions.log";
    if (auto recorded = session_log::record(session_log_path, "start", app.context->config.version); !recorded) {
        applog(fmt::format("session log: could not record the start: {}", recorded.error()));
    }

    dispatcher.manage(std::make_shared<telemetry::TelemetryState>(crash_log, session_log_path));

    // The recovery store's own folder on this platform (under the state
    // folder, beside the logs); not created here.
    std::optional<fs::path> recovery_root = recovery::default_root();
    if (!recovery_root) {
        applog("recovery: no app data folder, recovery copies are off: no home folder to keep them in");
    }
    dispatcher.manage(std::make_shared<recovery::RecoveryState>(recovery_root));

    if (auto stored = app.core->state()->app_handle(); stored && stored != app.core->handle()) {
        applog("history: the app handle was already set");
    } else {
        app.core->state()->set_app_handle(app.core->handle());
    }

    // Updates come through the Debian package: no updater to add here.
    // The process plug-in's exit and relaunch are the host's own.
    app.services->host.attach(host);

    auto menu = build_menu(app.context->config.website);
    if (!menu) return std::unexpected(menu.error());
    auto handle = app.core->handle();
    auto services = std::make_shared<MenuServices>();
    services->quit_held_back = [&dispatcher, handle] {
        return close_guard::close_requested(dispatcher, *handle, "quit");
    };
    services->request_exit = [&host](int code) { host.request_exit(code); };
    services->emit = [&host](std::string_view event, std::string_view payload) { host.emit(event, payload); };
    services->url_opener = app.url_opener.get();
    services->open_file = open_file_without_waiting;
    services->resource_dir = app.resource_dir;
    services->website = app.context->config.website;
    if (auto set =
            host.set_menu(std::move(*menu), [services](const std::string& id) { handle_menu_event(*services, id); });
        !set) {
        return std::unexpected(set.error());
    }

    if (host.has_window("main")) {
        (void)host.show_window("main");
        (void)host.focus_window("main");
        // The watchdog watches a window's page; the loopback bridge has none.
        startup_watchdog::spawn_startup_watchdog(std::make_shared<DesktopRecoveryHost>(host, app.context));
    }

    // Not before: until the loop is ready this may be a second launch that
    // only hands its files to the running program, and a font scan would
    // hold its exit up.
    app.core->warm_up();

    perf::mark("setup_done");
    return {};
}

}  // namespace

std::string first_log_line(std::string_view version, long pid, std::string_view fingerprint) {
    return fmt::format("Folivane {} starting (pid {}) [frontend {}]", version, pid,
                       fingerprint.empty() ? std::string_view("none") : fingerprint);
}

bool set_xfa_font_cache(const fs::path& resource_dir) {
    const fs::path fonts = resource_dir / "resources" / "fonts" / "liberation-2.1.5";
    std::error_code ec;
    if (!fs::is_directory(fonts, ec)) return false;
    return ::setenv("XFA_FONT_CACHE", fonts.c_str(), 1) == 0;
}

void run(int argc, char** argv) {
    int code = 0;
    {
        perf::set_t0();
        applog(first_log_line(fc::VERSION, static_cast<long>(::getpid()), fc::frontend_fingerprint()));
        perf::mark("starting");

        // Before anything below starts a thread (the command runtime, GLib,
        // GTK and the web view all do): changing the environment later races
        // with their getenv calls.
        Application app;
        app.resource_dir = app_dirs::resource_dir();
        (void)set_xfa_font_cache(app.resource_dir);
        folivane_lib::install_xfa_script_runtime();

        std::optional<fs::path> working_dir;
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (ec) {
            applog(fmt::format("open: no working directory for the launch arguments: {}", ec.message()));
        } else {
            working_dir = std::move(cwd);
        }
        app.launch_paths = pdf_paths_from_launch_args(std::vector<std::string>(argv, argv + argc), working_dir);

        // The context is a handful of constants and a table of the embedded
        // files: cheap enough to build right here on the main thread.
        auto built = fc::build_context(std::make_shared<fc::EmbeddedAssets>(fc::frontend_asset_table()),
                                       std::string(fc::frontend_fingerprint()));
        if (!built) {
            std::fprintf(stderr, "folivane-desktop: cannot build the application context: %s\n", built.error().c_str());
            std::fflush(stderr);
            std::exit(101);
        }
        app.context = std::make_shared<const fc::AppContext>(std::move(*built));

        app.core = std::make_shared<folivane_desktop::DesktopCore>();
        app.core->set_resource_dir(app.resource_dir);
        app.url_opener = std::make_shared<DesktopUrlOpener>();
        app.services = std::make_shared<HostServices>();
        auto version = fc::parse_semver(app.context->config.version);
        auto router = std::make_shared<plugins::PluginRouter>(
            app.context->authority, app.services,
            plugins::PluginSettings{app.context->config.updater.pubkey, version ? *version : fc::SemVer{}, [] {
                                        const char* feed = std::getenv("FOLIVANE_UPDATE_FEED");
                                        return feed ? std::optional<std::string>(feed) : std::nullopt;
                                    }});

        fp::LaunchConfig config;
        auto context = app.context;
        config.make_assets = [context](const std::optional<fs::path>& dir) {
            return fc::host_assets(context->assets, context->config, dir);
        };
        auto core = app.core;
        config.dispatch = [router, core](fp::InvokeMessage m) {
            if (!m.command.starts_with("plugin:")) return core->dispatch(std::move(m));
            std::optional<std::string> arguments;
            if (auto* json = std::get_if<fp::JsonText>(&m.payload)) arguments = json->text;
            auto resolver = std::make_shared<fp::Resolver>(std::move(m.resolver));
            router->route(m.command, arguments, m.window_label, [resolver](plugins::PluginResult result) {
                if (result) {
                    resolver->resolve(*result);
                } else {
                    resolver->reject(result.error());
                }
            });
            return true;
        };
        config.wire = [&app](fp::Host& host, const fp::LaunchArgs& args) {
            app.services->host.attach(host);
            // The core queues this launch's files for the page (the PDF
            // arguments only, made absolute), registers the close guard and
            // the exit sequence, and answers the page's commands.
            fp::LaunchArgs launch = args;
            launch.files = app.launch_paths;
            app.core->wire(host, launch);

            host.window_events().load_finished = [](const std::string&) { perf::mark("page_loaded"); };
            host.run_events().ready = [&host, &app] {
                if (auto done = set_up(host, app); !done) {
                    applog(fmt::format("start-up failed: {}", done.error()));
                    std::fprintf(stderr, "folivane-desktop: start-up failed: %s\n", done.error().c_str());
                    host.exit(1);
                }
            };
        };
        config.unwire = [&app] {
            app.services->host.cut();
            app.core->unwire();
        };
        if (const auto* main_window = app.context->config.window("main")) {
            config.main_window = description_of(*main_window);
        }
        code = fp::launch(argc, argv, std::move(config));
    }
    std::fflush(nullptr);
    std::exit(code);
}

}  // namespace folivane_lib
