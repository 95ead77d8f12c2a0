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

// The bytes the key of revisions 2 to 4 is derived from when a file is read:
// the first element of /ID as `file_id` finds it, or no bytes at all when the
// trailer has no /ID (other readers derive the key of such files the same
// way, and the files exist). Making a new encryption state still demands a
// real identifier (`file_id`).
std::expected<std::span<const std::uint8_t>, DecryptionError> key_file_id(const document::Document& document);

}  // namespace folivane_objkit::encryption::detail
