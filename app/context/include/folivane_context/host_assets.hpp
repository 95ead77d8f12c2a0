// The front end's files as the desktop host serves them on both transports:
// the embedded table in the product, a folder with `--frontend-dir` in
// development and tests. Either way "/host-config.json" is answered and HTML
// carries the release policy, so test pages run under the policy users get.
#pragma once

#include "folivane_context/context.hpp"
#include "folivane_platform/asset_provider.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace folivane_context {

class HostAssets final : public folivane_platform::AssetProvider {
public:
    explicit HostAssets(FrontendProvider provider) : provider_(std::move(provider)) {}
    std::optional<folivane_platform::Asset> get(std::string_view path) const override;

private:
    FrontendProvider provider_;
};

// The folder when one is given, else `embedded`.
std::shared_ptr<folivane_platform::AssetProvider> host_assets(std::shared_ptr<const AssetSource> embedded,
                                                              const AppConfig& config,
                                                              const std::optional<std::filesystem::path>& folder);

}  // namespace folivane_context
