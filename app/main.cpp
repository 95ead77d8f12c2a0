// folivane-desktop: the desktop application. Puts the application context
// (configuration, capabilities, the embedded front end) and the desktop host
// together; the plug-in commands go through the capability authority.
#include "folivane_context/context.hpp"
#include "folivane_context/embedded_frontend.hpp"
#include "folivane_platform/launcher.hpp"
#include "folivane_plugins/plugins.hpp"


#include <cstdio>
#include <memory>

namespace {

using folivane_platform::Host;
namespace plugins = folivane_platform::plugins;

// The front end (and "/host-config.json") as the host's transports ask for it.
class ContextAssets final : public folivane_platform::AssetProvider {
public:
    explicit ContextAssets(folivane_context::FrontendProvider provider) : provider_(std::move(provider)) {}
    std::optional<folivane_platform::Asset> get(std::string_view path) const override {
        auto answer = provider_.answer(path);
        if (answer.status != 200) return std::nullopt;
        folivane_platform::Asset asset;
        asset.bytes.assign(answer.body.begin(), answer.body.end());
        asset.content_type = std::move(answer.content_type);
        asset.headers = std::move(answer.headers);
        return asset;
    }

private:
    folivane_context::FrontendProvider provider_;
};

// What the plug-in commands do, on the host's dialogs and windows.
class HostServices final : public plugins::PluginServices {
public:
    void attach(Host& host) { host_ = &host; }

    std::optional<std::vector<std::string>> open(const plugins::OpenRequest& r) override {
        if (r.directory) {
            auto folder = host_->dialogs().pick_folder(r.title);
            if (!folder) return std::nullopt;
            return std::vector<std::string>{*folder};
        }
        return host_->dialogs().open_file({r.title, filters(r.filters), r.multiple});
    }
    std::optional<std::string> save(const plugins::SaveRequest& r) override {
        std::string name = std::filesystem::path(r.default_path).filename().string();
        return host_->dialogs().save_file({r.title, name, filters(r.filters)});
    }
    bool message(const plugins::MessageRequest& r) override {
        if (r.yes_no) return host_->dialogs().ask({r.title, r.message});
        host_->message_dialog(r.title, r.message);
        return true;
    }
    bool set_window_title(const std::string& label, const std::string& title) override {
        return host_->set_window_title(label, title);
    }
    bool close_window(const std::string& label) override { return host_->close_window(label); }
    void request_exit(int code) override { host_->request_exit(code); }
    void restart() override { host_->request_exit(folivane_platform::RESTART_EXIT_CODE); }

private:
    static std::vector<folivane_platform::FileFilter> filters(const std::vector<plugins::FileFilter>& in) {
        std::vector<folivane_platform::FileFilter> out;
        for (const auto& f : in) out.push_back({f.name, f.extensions});
        return out;
    }
    Host* host_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    auto context = folivane_context::build_context(
        std::make_shared<folivane_context::EmbeddedAssets>(folivane_context::frontend_asset_table()),
        std::string(folivane_context::frontend_fingerprint()));
    if (!context) {
        std::fprintf(stderr, "folivane-desktop: the application context could not be built: %s\n",
                     context.error().c_str());
        return 101;
    }
    auto services = std::make_shared<HostServices>();
    auto router = std::make_shared<plugins::PluginRouter>(
        context->authority, services,
        plugins::PluginSettings{context->config.updater.pubkey, context->config.package.version, {}});

    folivane_platform::LaunchConfig config;
    config.dispatch = [router](folivane_platform::InvokeMessage message) {
        // Only plug-in commands so far; every other name is the transport's to
        // answer ("Command … not found").
        if (!message.command.starts_with("plugin:")) return false;
        std::optional<std::string> args;
        if (auto* json = std::get_if<folivane_platform::JsonText>(&message.payload)) args = std::move(json->text);
        // The page over the loopback bridge is the application's own front end
        // in place of the window "main", with its rights.
        std::string label = message.window_label == "http" ? "main" : message.window_label;
        auto resolver = std::make_shared<folivane_platform::Resolver>(std::move(message.resolver));
        router->route(message.command, args, label, [resolver](plugins::PluginResult result) {
            if (result)
                resolver->resolve(*result);
            else
                resolver->reject(result.error());
        });
        return true;
    };
    config.wire = [services](Host& host, const folivane_platform::LaunchArgs&) { services->attach(host); };
    const folivane_context::AppConfig app_config = context->config;
    config.default_assets = std::make_shared<ContextAssets>(context->provider());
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
    config.folder_assets = [app_config](const std::filesystem::path& dir) -> std::shared_ptr<folivane_platform::AssetProvider> {
        return std::make_shared<ContextAssets>(
            folivane_context::FrontendProvider(std::make_shared<folivane_context::FolderAssets>(dir), app_config));
    };
    return folivane_platform::launch(argc, argv, std::move(config));
}
