// The update check. On Linux this program is updated by the system package
// manager; a release description is read only from the feed a person or a
// test names in FOLIVANE_UPDATE_FEED (an https or file URL), and only after
// its detached minisign signature ("<feed>.minisig") verifies against the
// configured key.
#pragma once

#include "folivane_context/semver.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace folivane_context::updater {

inline constexpr std::string_view PACKAGE_MANAGER_TEXT = "updates are installed with the system package manager";
inline constexpr std::size_t MAX_FEED_BYTES = 1 << 20;

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// The configured form: the minisign public key file's text, Base64-encoded.
std::expected<MinisignKey, std::string> parse_public_key(std::string_view configured);

// A minisign signature file's text over `message`: the Ed25519 signature (of
// the message, or of its BLAKE2b-512 digest for the "ED" algorithm) and the
// global signature over the signature and the trusted comment.
std::expected<void, std::string> verify(std::string_view message, std::string_view signature_file,
                                        const MinisignKey& key);

// Reads an https or file URL, at most MAX_FEED_BYTES.
std::expected<std::string, std::string> fetch(std::string_view url);

// The answer of the check command: null when the feed offers nothing newer
// than `current`, else {"version", "rawJson"}. Fails with PACKAGE_MANAGER_TEXT
// when no feed is named.
std::expected<nlohmann::json, std::string> check(const char* feed, std::string_view configured_key,
                                                 const SemVer& current);

}  // namespace folivane_context::updater
