/*
 * Adapts FrontendProvider to the platform's asset interface and picks the source behind it. Each
 * answer's body is copied into a byte vector, while its type and headers are moved.
 */
#include "folivane_context/host_assets.hpp"

namespace folivane_context {

std::optional<folivane_platform::Asset> HostAssets::get(std::string_view path) const {
    AssetAnswer a = provider_.answer(path);
    // Only a missing entry page leads here; other unknown paths were already answered with it.
    if (a.status != 200) return std::nullopt;
    return folivane_platform::Asset{std::vector<std::uint8_t>(a.body.begin(), a.body.end()), std::move(a.content_type),
                                    std::move(a.headers)};
}

std::shared_ptr<folivane_platform::AssetProvider> host_assets(std::shared_ptr<const AssetSource> embedded,
                                                              const AppConfig& config,
                                                              const std::optional<std::filesystem::path>& folder) {
    std::shared_ptr<const AssetSource> source = std::move(embedded);
    // The folder replaces the embedded table entirely; a file missing from it is not looked up
    // there.
    if (folder) source = std::make_shared<FolderAssets>(*folder);
    if (!source) return nullptr;
    return std::make_shared<HostAssets>(FrontendProvider(source, config));
}

}  // namespace folivane_context
