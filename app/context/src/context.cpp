/*
 * Joins configuration, assets and grants into one AppContext and answers the page's requests from
 * it. A FrontendProvider copies the policy and renders the host settings at construction, so later
 * changes to the AppConfig do not reach it.
 */
#include "folivane_context/context.hpp"

#include <nlohmann/json.hpp>

namespace folivane_context {

FrontendProvider::FrontendProvider(std::shared_ptr<const AssetSource> assets, const AppConfig& config)
    : assets_(std::move(assets)), policy_(config.security_policy) {
    nlohmann::ordered_json host;
    // Without an origin the key is still present, with the value null.
    host["reportOrigin"] = config.report_origin ? nlohmann::ordered_json(*config.report_origin) : nullptr;
    host["website"] = config.website;
    host_config_ = host.dump();
}

AssetAnswer FrontendProvider::answer(std::string_view request_path) const {
    // Compared before any normalisation and ahead of the assets, so a file of the same name does
    // not answer this path.
    if (request_path == "/host-config.json") {
        AssetAnswer answer;
        answer.key = "/host-config.json";
        answer.content_type = "application/json";
        answer.body = host_config_;
        return answer;
    }
    return serve_asset(*assets_, request_path, policy_);
}

std::expected<AppContext, std::string> build_context(std::shared_ptr<const AssetSource> assets,
                                                     std::string fingerprint) {
    auto config = build_app_config();
    if (!config) return std::unexpected(config.error());
    AppContext context;
    context.config = std::move(*config);
    context.assets = std::move(assets);
    context.fingerprint = std::move(fingerprint);
    context.authority = CapabilityAuthority(release_capabilities());
    return context;
}

}  // namespace folivane_context
