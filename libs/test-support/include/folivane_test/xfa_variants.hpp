// Variants of a test PDF made with the writable model, for the readers'
// object-stream and password paths: the same document saved with object
// streams, or encrypted with a user password. (A separate target,
// folivane::test_support_writable, so that the plain helpers do not need the
// writable model.)
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace folivane_test {

// Loaded and saved again with the non-stream objects in object streams and a
// cross-reference stream. The error is the writable model's message.
std::expected<std::string, std::string> with_object_streams(std::string_view pdf);

// Encrypted with AES-256 (revision 6): opening needs `user` (or `owner`).
// The file key is random, so two calls give different bytes.
std::expected<std::string, std::string> encrypted(std::string_view pdf, std::string_view user = "user",
                                                  std::string_view owner = "owner");

}  // namespace folivane_test
