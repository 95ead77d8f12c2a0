/*
 * Assembles the one AppConfig value that the security policy, the page's host settings and the
 * updater settings come from. The overload without parameters only reads the environment, so a
 * caller can also supply the origin itself. Order matters: the origin is parsed before
 * release_policy uses it, and the website is set before the updater endpoint is derived from it.
 */
#include "folivane_context/app_config.hpp"

#include <folivane_support/log.hpp>

#include <cstdlib>
#include <nlohmann/json.hpp>

#ifndef FOLIVANE_DOMAIN
#define FOLIVANE_DOMAIN "folivane.app"
#endif
#ifndef FOLIVANE_UPDATE_PUBKEY
#define FOLIVANE_UPDATE_PUBKEY ""
#endif

namespace folivane_context {

// The result points into `windows`, so it is valid only while that element stays in the vector;
// the first match wins.
const WindowOptions* AppConfig::window(std::string_view label) const {
    for (const auto& w : windows)
        if (w.label == label) return &w;
    return nullptr;
}

std::expected<AppConfig, std::string> build_app_config() {
    return build_app_config(std::getenv("FOLIVANE_REPORT_ORIGIN"));
}

std::expected<AppConfig, std::string> build_app_config(const char* report_origin_env) {
    AppConfig config;
    config.windows.push_back(WindowOptions{});

    // Unset and empty both mean "no origin" and log nothing; a rejected value is logged and
    // start-up goes on.
    if (report_origin_env && *report_origin_env) {
        config.report_origin = parse_report_origin(report_origin_env);
        if (!config.report_origin)
            folivane_support::log::warn("folivane_context::config",
                                        "FOLIVANE_REPORT_ORIGIN is not an https origin nor http://127.0.0.1:PORT; "
                                        "reports are off");
    }
    config.security_policy = release_policy(config.report_origin);
    config.website = std::string("https://") + FOLIVANE_DOMAIN;

    config.updater.endpoints = {config.website + "/releases/latest.json"};
    config.updater.pubkey = FOLIVANE_UPDATE_PUBKEY;
    config.plugins = nlohmann::ordered_json::object();
    config.plugins["dialog"] = nullptr;
    config.plugins["updater"] = {{"endpoints", config.updater.endpoints}, {"pubkey", config.updater.pubkey}};

    // The only step that returns an error; until it succeeds package.version is 0.0.0.
    auto version = parse_semver(config.version);
    if (!version) return std::unexpected("the application version " + config.version + " is not a semantic version");
    config.package.version = *version;
    return config;
}

}  // namespace folivane_context
