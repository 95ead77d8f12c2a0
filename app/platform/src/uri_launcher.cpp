/*
 * Hands a URI to the desktop's default handler through GIO and returns either success or the error
 * text.
 */
#include "folivane_platform/uri_launcher.hpp"

#include <gio/gio.h>

namespace folivane_platform {

std::expected<void, std::string> launch_default_for_uri(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    // Copied into a std::string before g_error_free releases it.
    std::string message = error && error->message ? error->message : "the desktop could not open the address";
    if (error) g_error_free(error);
    return std::unexpected(std::move(message));
}

}  // namespace folivane_platform
