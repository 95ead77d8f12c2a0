// Document look-ups shared by the security-handler operations.
#pragma once

#include <expected>
#include <optional>
#include <span>

#include "folivane_objkit/document.hpp"

namespace folivane_objkit::encryption::detail {

// The /Encrypt dictionary named by the trailer, written in place or as a
// reference to an indirect dictionary.
std::expected<const object::Dictionary*, Error> encrypt_dictionary(const document::Document& document);

// The first element of the trailer's /ID, taken as stored (a reference is
// not followed): MissingFileID when absent, InvalidType when not an array, an
// empty array, or a first element that is not a string.
std::expected<std::span<const std::uint8_t>, DecryptionError> file_id(const document::Document& document);

}  // namespace folivane_objkit::encryption::detail
