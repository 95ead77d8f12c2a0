// folivane-desktop: the desktop application. The host (window, web view,
// bridges) carries the page; the page's files come from the application
// context (the embedded front end, or --frontend-dir), with its security
// policy; "plugin:" commands go through the capability authority.
#include "desktop_core.hpp"
#include "folivane_context/context.hpp"
#include "folivane_context/embedded_frontend.hpp"
#include "folivane_platform/launcher.hpp"
#include "folivane_plugins/plugins.hpp"
#include "folivane_lib/applog.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fp = folivane_platform;
namespace fc = folivane_context;
namespace plugins = folivane_platform::plugins;

class ContextAssets final : public fp::AssetProvider {
public:
    explicit ContextAssets(fc::FrontendProvider provider) : provider_(std::move(provider)) {}
    std::optional<fp::Asset> get(std::string_view path) const override {
        fc::AssetAnswer a = provider_.answer(path);
        if (a.status != 200) return std::nullopt;
        return fp::Asset{fp::Bytes(a.body.begin(), a.body.end()), std::move(a.content_type), std::move(a.headers)};
    }

private:
    fc::FrontendProvider provider_;
};

std::vector<fp::FileFilter> filters_of(const std::vector<plugins::FileFilter>& in) {
    std::vector<fp::FileFilter> out;
    for (const auto& f : in) out.push_back({f.name, f.extensions});
    return out;
}

// The plug-ins' services on the host.
class HostServices final : public plugins::PluginServices {
public:
    fp::Host* host = nullptr;

    std::optional<std::vector<std::string>> open(const plugins::OpenRequest& r) override {
        if (r.directory) {
            auto folder = host->dialogs().pick_folder(r.title);
            if (!folder) return std::nullopt;
            return std::vector<std::string>{*folder};
        }
        return host->dialogs().open_file({r.title, filters_of(r.filters), r.multiple});
    }
    std::optional<std::string> save(const plugins::SaveRequest& r) override {
        std::string name = std::filesystem::path(r.default_path).filename().string();
        return host->dialogs().save_file({r.title, name, filters_of(r.filters)});
    }
    bool message(const plugins::MessageRequest& r) override {
        if (r.yes_no) return host->dialogs().ask({r.title, r.message});
        host->message_dialog(r.title, r.message);
        return true;
    }
    bool set_window_title(const std::string& label, const std::string& title) override {
        return host->set_window_title(label, title);
    }
    bool close_window(const std::string& label) override { return host->close_window(label); }
    void request_exit(int code) override { host->request_exit(code); }
    void restart() override { host->request_exit(fp::RESTART_EXIT_CODE); }
};

}  // namespace

int main(int argc, char** argv) {
    auto built = fc::build_context(std::make_shared<fc::EmbeddedAssets>(fc::frontend_asset_table()),
                                   std::string(fc::frontend_fingerprint()));
    if (!built) {
        std::fprintf(stderr, "folivane-desktop: cannot build the application context: %s\n", built.error().c_str());
        return 101;
    }
    auto context = std::make_shared<const fc::AppContext>(std::move(*built));
    auto services = std::make_shared<HostServices>();
    auto version = fc::parse_semver(context->config.version);
    auto router = std::make_shared<plugins::PluginRouter>(
        context->authority, services,
        plugins::PluginSettings{context->config.updater.pubkey, version ? *version : fc::SemVer{},
                                [] {
                                    const char* feed = std::getenv("FOLIVANE_UPDATE_FEED");
                                    return feed ? std::optional<std::string>(feed) : std::nullopt;
                                }});

    fp::LaunchConfig config;
    config.make_assets = [context](const std::optional<std::filesystem::path>& dir) -> std::shared_ptr<fp::AssetProvider> {
        std::shared_ptr<const fc::AssetSource> source = context->assets;
        if (dir) source = std::make_shared<fc::FolderAssets>(*dir);
        return std::make_shared<ContextAssets>(fc::FrontendProvider(source, context->config));
    };
    auto core = std::make_shared<folivane_desktop::DesktopCore>();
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
    config.wire = [services, core, context](fp::Host& host, const fp::LaunchArgs& args) {
        // First line of every run: which program and which front-end build it serves, so a log
        // sent with a report says exactly what was running.
        folivane_lib::applog(fmt::format("Folivane {} starting (pid {}) [frontend {}]", context->config.version,
                                         ::getpid(), context->fingerprint));
        services->host = &host;
        core->wire(host, args);
    };
    if (const auto* main_window = context->config.window("main")) {
        config.main_window.label = main_window->label;
        config.main_window.title = main_window->title;
        config.main_window.width = main_window->width;
        config.main_window.height = main_window->height;
        config.main_window.min_width = main_window->min_width;
        config.main_window.min_height = main_window->min_height;
        config.main_window.center = main_window->center;
        config.main_window.resizable = main_window->resizable;
    }
    return fp::launch(argc, argv, std::move(config));
}
