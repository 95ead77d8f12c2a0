// The application context: the configuration, the capability authority and
// the front end's files, built once before the event loop and read-only after.
#pragma once

#include "folivane_context/app_config.hpp"
#include "folivane_context/assets.hpp"
#include "folivane_context/capabilities.hpp"

#include <expected>
#include <memory>
#include <string>

namespace folivane_context {

// Everything the page may GET: the front end's files and "/host-config.json",
// the same from the window's scheme and from the loopback bridge.
class FrontendProvider {
public:
    FrontendProvider(std::shared_ptr<const AssetSource> assets, const AppConfig& config);
    AssetAnswer answer(std::string_view request_path) const;

    // {"reportOrigin": ..., "website": ...}
    const std::string& host_config_json() const { return host_config_; }

private:
    std::shared_ptr<const AssetSource> assets_;
    SecurityPolicy policy_;
    std::string host_config_;
};

struct AppContext {
    AppConfig config;
    CapabilityAuthority authority{{}};
    std::shared_ptr<const AssetSource> assets;
    std::string fingerprint;

    FrontendProvider provider() const { return FrontendProvider(assets, config); }
};

// Moves the asset set in and assembles the rest; fails only when a constant of
// the build does not parse.
std::expected<AppContext, std::string> build_context(std::shared_ptr<const AssetSource> assets,
                                                     std::string fingerprint);

}  // namespace folivane_context
