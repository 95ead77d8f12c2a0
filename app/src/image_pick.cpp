#include "folivane_lib/image_pick.hpp"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <system_error>
#include <vector>

#include "folivane_lib/base64.hpp"

namespace folivane_lib::image_pick {

namespace {

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {137, 80, 78, 71, 13, 10, 26, 10};

std::string read_failure(std::string_view why) { return fmt::format("The picture could not be read: {}", why); }

}  // namespace

std::expected<std::string, std::string> read_picture(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return std::unexpected(read_failure(ec.message()));
    if (std::filesystem::is_directory(status))
        return std::unexpected(read_failure(std::make_error_code(std::errc::is_a_directory).message()));
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(read_failure(ec.message()));
    if (size > MAX_PICTURE_BYTES)
        return std::unexpected(fmt::format("This picture is {} MB; the largest the editor places is {} MB.",
                                           size / 1'048'576, MAX_PICTURE_BYTES / 1'048'576));

    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(read_failure(std::error_code(errno, std::generic_category()).message()));
    // Read at most one byte past the limit, in case the file grew meanwhile.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::unexpected(read_failure("read error"));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > MAX_PICTURE_BYTES)
        return std::unexpected(fmt::format("This picture is {} MB; the largest the editor places is {} MB.",
                                           bytes.size() / 1'048'576, MAX_PICTURE_BYTES / 1'048'576));

    std::string_view type;
    if (bytes.size() >= PNG_SIGNATURE.size() && std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), bytes.begin()))
        type = "image/png";
    else if (bytes.size() >= 3 && bytes[0] == 255 && bytes[1] == 216 && bytes[2] == 255)
        type = "image/jpeg";
    else
        return std::unexpected(std::string("This file is not a PNG or JPEG picture."));
    return fmt::format("data:{};base64,{}", type, base64::encode(bytes));
}

}  // namespace folivane_lib::image_pick
