/*
 * Turns a picture file into a base64 data URL. The path is checked for being a directory and for
 * its size before the content is read, and the size is checked again on what was read. The type is
 * decided by the leading bytes and not by the file extension. Failures come back as a sentence.
 */
#include "folivane_lib/image_pick.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "folivane_lib/base64.hpp"

namespace folivane_lib::image_pick {

namespace {

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> JPEG_START = {0xFF, 0xD8, 0xFF};

std::string unreadable(const std::error_code& ec) {
    return fmt::format("The picture could not be read: {} (os error {})", ec.message(), ec.value());
}

template <std::size_t N>
bool starts_with(const std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, N>& head) {
    // The length is compared first, so a file shorter than the signature is a mismatch and nothing
    // is read past its end.
    return bytes.size() >= N && std::equal(head.begin(), head.end(), bytes.begin());
}

}  // namespace

std::expected<std::string, std::string> read_picture(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return std::unexpected(unreadable(ec));
    if (std::filesystem::is_directory(status)) {
        return std::unexpected(unreadable(std::make_error_code(std::errc::is_a_directory)));
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(unreadable(ec));
    if (size > MAX_PICTURE_BYTES) {
        // Both figures are whole megabytes, rounded down: 31,981,568 bytes, which is 30.5 MB, is
        // shown as 30.
        return std::unexpected(fmt::format("This picture is {} MB; the largest the editor places is {} MB.",
                                           size / 1'048'576, MAX_PICTURE_BYTES / 1'048'576));
    }
    std::ifstream in(path, std::ios::binary);
    // A failed open may leave errno at zero, which would read as success in the message, so EIO
    // stands in then.
    if (!in) return std::unexpected(unreadable(std::error_code(errno ? errno : EIO, std::generic_category())));
    // Read at most one byte past the limit: a file that grew since the size
    // was taken is still refused instead of read without bound.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The buffer is one byte longer than the measured size, so a normal read hits the end and sets
    // the fail bit. Only bad() marks a real read error.
    if (in.bad()) return std::unexpected(unreadable(std::make_error_code(std::errc::io_error)));
    // Cut to what arrived, which drops the spare byte and covers a file that shrank.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > MAX_PICTURE_BYTES) {
        return std::unexpected(fmt::format("This picture is {} MB; the largest the editor places is {} MB.",
                                           bytes.size() / 1'048'576, MAX_PICTURE_BYTES / 1'048'576));
    }
    std::string_view media;
    if (starts_with(bytes, PNG_SIGNATURE)) {
        media = "image/png";
    } else if (starts_with(bytes, JPEG_START)) {
        media = "image/jpeg";
    } else {
        return std::unexpected(std::string("This file is not a PNG or JPEG picture."));
    }
    // Tens of megabytes: built in one allocation rather than formatted.
    const std::string encoded = base64::encode(bytes);
    std::string url;
    // 5 is the length of "data:" and 8 that of ";base64,". A PNG needs 5 + 9 + 8 = 22 characters
    // before the encoded data.
    url.reserve(5 + media.size() + 8 + encoded.size());
    url.append("data:").append(media).append(";base64,").append(encoded);
    return url;
}

}  // namespace folivane_lib::image_pick
