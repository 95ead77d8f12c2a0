// A picture the user picked, read into a data URL for the front end.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace folivane_lib::image_pick {

// 32 MiB; a file of exactly this size is accepted.
inline constexpr std::uint64_t MAX_PICTURE_BYTES = 33'554'432;

// "data:image/png;base64,…" or "data:image/jpeg;base64,…", the type told by
// the first bytes (the extension is not consulted). The size is checked
// before anything is read.
std::expected<std::string, std::string> read_picture(const std::filesystem::path& path);

}  // namespace folivane_lib::image_pick
