// A picture the user picked from disk, handed to the front end as a data URL.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace folivane_lib::image_pick {

inline constexpr std::uint64_t MAX_PICTURE_BYTES = 33'554'432;

// "data:image/png;base64,…" or "data:image/jpeg;base64,…". The size is
// checked from the metadata before anything is read; the type comes from
// the first bytes, never from the file name.
std::expected<std::string, std::string> read_picture(const std::filesystem::path& path);

}  // namespace folivane_lib::image_pick
