// The crypt filters of the standard security handler: each derives the key
// of one object from the file key and encrypts or decrypts byte strings.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "folivane_objkit/encryption/decryption_error.hpp"
#include "folivane_objkit/encryption/secret_bytes.hpp"

namespace folivane_objkit::encryption::crypt_filters {

using Bytes = std::vector<std::uint8_t>;

// Filters are stateless and held through shared handles, so one filter may
// serve several states and threads at once.
class CryptFilter {
public:
    virtual ~CryptFilter() = default;

    // The kind's type name, e.g. "Aes256CryptFilter".
    virtual std::string_view debug_name() const = 0;
    // The name written as /CFM: "Identity", "V2", "AESV2" or "AESV3".
    virtual std::string_view method() const = 0;
    // The key for one object.
    virtual std::expected<SecretBytes, DecryptionError> compute_key(std::span<const std::uint8_t> file_key,
                                                                    std::uint32_t number,
                                                                    std::uint16_t generation) const = 0;
    virtual std::expected<Bytes, DecryptionError> encrypt(std::span<const std::uint8_t> key,
                                                          std::span<const std::uint8_t> data) const = 0;
    virtual std::expected<Bytes, DecryptionError> decrypt(std::span<const std::uint8_t> key,
                                                          std::span<const std::uint8_t> data) const = 0;
};

// No encryption: the data is copied.
class IdentityCryptFilter final : public CryptFilter {
public:
    std::string_view debug_name() const override { return "IdentityCryptFilter"; }
    std::string_view method() const override { return "Identity"; }
    std::expected<SecretBytes, DecryptionError> compute_key(std::span<const std::uint8_t> file_key, std::uint32_t,
                                                            std::uint16_t) const override;
    std::expected<Bytes, DecryptionError> encrypt(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> data) const override;
    std::expected<Bytes, DecryptionError> decrypt(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> data) const override;
};

// RC4 under an MD5-derived object key.
class Rc4CryptFilter final : public CryptFilter {
public:
    std::string_view debug_name() const override { return "Rc4CryptFilter"; }
    std::string_view method() const override { return "V2"; }
    std::expected<SecretBytes, DecryptionError> compute_key(std::span<const std::uint8_t> file_key,
                                                            std::uint32_t number,
                                                            std::uint16_t generation) const override;
    std::expected<Bytes, DecryptionError> encrypt(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> data) const override;
    std::expected<Bytes, DecryptionError> decrypt(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> data) const override;
};

// AES-128-CBC under an MD5-derived object key; the data carries its random
// initialisation vector in front and PKCS #7 padding.
class Aes128CryptFilter final : public CryptFilter {
public:
    std::string_view debug_name() const override { return "Aes128CryptFilter"; }
    std::string_view method() const override { return "AESV2"; }
    std::expected<SecretBytes, DecryptionError> compute_key(std::span<const std::uint8_t> file_key,
                                                            std::uint32_t number,
                                                            std::uint16_t generation) const override;
    std::expected<Bytes, DecryptionError> encrypt(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> data) const override;
    std::expected<Bytes, DecryptionError> decrypt(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> data) const override;
};

// AES-256-CBC under the file key itself, data laid out as for AES-128.
class Aes256CryptFilter final : public CryptFilter {
public:
    std::string_view debug_name() const override { return "Aes256CryptFilter"; }
    std::string_view method() const override { return "AESV3"; }
    std::expected<SecretBytes, DecryptionError> compute_key(std::span<const std::uint8_t> file_key, std::uint32_t,
                                                            std::uint16_t) const override;
    std::expected<Bytes, DecryptionError> encrypt(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> data) const override;
    std::expected<Bytes, DecryptionError> decrypt(std::span<const std::uint8_t> key,
                                                  std::span<const std::uint8_t> data) const override;
};

}  // namespace folivane_objkit::encryption::crypt_filters
