// What a native file dialog hands back (a path, or a URL when the platform
// speaks in URLs) turned into a file path.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace folivane_lib {

// The path a dialog result names, as raw bytes (a "file" URL is decoded:
// percent escapes, host empty or "localhost"). The error is the bare reason
// ("URL is not a valid path"); each caller puts its own prefix before it.
std::expected<std::string, std::string> dialog_result_path(std::string_view result);

// The path as text, invalid UTF-8 replaced, or "Invalid dialog path: {reason}".
std::expected<std::string, std::string> dialog_path_to_string(std::string_view result);

}  // namespace folivane_lib
