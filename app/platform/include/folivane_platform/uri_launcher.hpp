// Hands an address to the desktop's default handler for its scheme (the
// user's browser for https) and returns once it is started: nothing waits
// for the opened program.
#pragma once

#include <expected>
#include <string>

namespace folivane_platform {

// The handler's launch failure is the desktop's message.
std::expected<void, std::string> launch_default_for_uri(const std::string& uri);

}  // namespace folivane_platform
