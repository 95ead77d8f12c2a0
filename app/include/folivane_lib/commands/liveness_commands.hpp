// The front end's own life and the file it shows: "frontend_ready",
// "frontend_log", "release_file_access" and "close_pdf".
#pragma once

#include <cstddef>
#include <string_view>

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

// The longest front-end log message, in characters.
inline constexpr std::size_t FRONTEND_LOG_MAX_CHARS = 2000;

// The first `max_chars` characters (Unicode scalar values) of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

void register_liveness_commands(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
